// flame_look_pictures FOLDER [WIDTH HEIGHT [STROKE]]: writes the look tests' input pictures as PNG
// files, so that the same inputs can be rendered by hand with `emberlattix render --input ...`:
//   text_ring.png    white text (letters ~60 px tall at 960x540, or strokes STROKE pixels wide)
//                    and a ring on transparency
//   text_opaque.png  the same, opaque on black
//   photo.png        an opaque photo-like landscape
//   disc/NN.png      a feathered disc crossing the picture in 24 frames, then 6 empty frames
//                    (render with --input-end hold to watch what it leaves behind)
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/flame/look_pictures.h"
#include "tools/image/host_picture.h"

namespace {

bool Write(const qor::flametest::InputPicture& p, const std::filesystem::path& path) {
  const qor::image::HostPicture host{p.width, p.height, p.rgba};
  std::string error;
  if (!qor::image::WritePng(path.string(), qor::image::StraightFromHost(host), &error)) {
    std::fprintf(stderr, "flame_look_pictures: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: flame_look_pictures FOLDER [WIDTH HEIGHT [STROKE]]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int width = argc == 4 ? std::stoi(argv[2]) : 960;
  const int height = argc == 4 ? std::stoi(argv[3]) : 540;
  std::error_code ec;
  std::filesystem::create_directories(folder / "disc", ec);
  if (ec) {
    std::fprintf(stderr, "flame_look_pictures: %s: %s\n", folder.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  using namespace qor::flametest;
  // Letters 60 px tall at 540 rows: one font pixel is a seventh of that.
  const double stroke = argc == 5 ? std::stod(argv[4]) : 60.0 / 7.0 * height / 540.0;
  bool ok = Write(TextAndRingPicture(width, height, stroke, false), folder / "text_ring.png") &&
            Write(TextAndRingPicture(width, height, stroke, true), folder / "text_opaque.png") &&
            Write(PhotoPicture(width, height), folder / "photo.png");
  for (int k = 0; ok && k < 30; ++k) {
    const double radius = 0.14 * height;
    const double cx = k < 24 ? width * (0.15 + 0.7 * k / 23.0) : -10.0 * radius;
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", k);
    ok = Write(FeatheredDiscPicture(width, height, cx, 0.5 * height, radius, 0.5 * radius),
               folder / "disc" / name);
  }
  return ok ? 0 : 1;
}
