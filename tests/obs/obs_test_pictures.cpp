/*
 * Builds synthetic pictures for the tests and judges what is read back, all on the CPU over
 * tightly packed RGBA rows. The makers return new pictures and the judging functions keep no
 * state, so they can be called in any order. Only KeepForViewing reaches outside memory, reading
 * an environment variable and writing a file.
 */
#include "tests/obs/obs_test_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tools/image/host_picture.h"

namespace qortest::obs {

Picture FigurePicture(int width, int height, const Figure& figure) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  const double cx = figure.centreX * width, cy = figure.centreY * height;
  const double radius = figure.radius * height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // Distance runs from the pixel's centre, so coverage falls linearly across one pixel at the
      // edge: with radius 28.8, distance 28.3 gives 1, 28.8 gives 0.5 and 29.3 gives 0.
      const double coverage = std::clamp(radius - d + 0.5, 0.0, 1.0);
      std::uint8_t* q = &p.pixels[(static_cast<size_t>(y) * width + x) * 4];
      const double a = coverage * 255.0;
      // No factor exceeds 1, so no colour rounds above its alpha.
      q[0] = static_cast<std::uint8_t>(std::lround(a * 1.0));
      q[1] = static_cast<std::uint8_t>(std::lround(a * 0.96));
      q[2] = static_cast<std::uint8_t>(std::lround(a * 0.88));
      q[3] = static_cast<std::uint8_t>(std::lround(a));
    }
  }
  return p;
}

Picture Straight(const Picture& premultiplied) {
  Picture p = premultiplied;
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    const int a = p.pixels[i + 3];
    // Adding a / 2 rounds to nearest: 122 at alpha 128 gives (31110 + 64) / 128 = 243. The cap
    // stops a colour above its alpha from wrapping in 8 bits.
    for (int c = 0; c < 3; ++c)
      p.pixels[i + c] =
          a == 0 ? 0
                 : static_cast<std::uint8_t>(std::min(255, (p.pixels[i + c] * 255 + a / 2) / a));
  }
  return p;
}

Picture SolidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = r;
    p.pixels[i + 1] = g;
    p.pixels[i + 2] = b;
    p.pixels[i + 3] = 255;
  }
  return p;
}

bool ValidPremultiplied(const std::uint8_t* pixel, int tolerance) {
  const int a = pixel[3];
  return pixel[0] <= a + tolerance && pixel[1] <= a + tolerance && pixel[2] <= a + tolerance;
}

bool IsFire(const std::uint8_t* pixel) {
  // The red-blue gap rejects the default figure itself: its opaque 255, 245, 224 passes the
  // ordering, but the gap is only 31.
  return pixel[3] >= 40 && pixel[0] >= 60 && pixel[0] > pixel[1] && pixel[1] >= pixel[2] &&
         pixel[0] - pixel[2] >= 40;
}

int CountPixels(const Picture& picture, int x0, int y0, int x1, int y1,
                bool (*predicate)(const std::uint8_t*)) {
  int count = 0;
  // The rectangle is clipped to the picture, so it may reach outside; an empty or inverted one
  // counts 0.
  for (int y = std::max(0, y0); y < std::min(picture.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(picture.width, x1); ++x)
      if (predicate(picture.At(x, y))) ++count;
  return count;
}

Difference Compare(const Picture& a, const Picture& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height) {
    // Above the 255 that 8-bit channels can differ by, so a size mismatch exceeds every real
    // difference; x and y stay -1.
    d.largest = 256;
    return d;
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int diff = std::abs(static_cast<int>(a.At(x, y)[c]) - b.At(x, y)[c]);
        // Strictly greater keeps the first position, in row order, among equal differences.
        if (diff > d.largest) {
          d.largest = diff;
          d.x = x;
          d.y = y;
        }
      }
    }
  }
  return d;
}

void KeepForViewing(const Picture& picture, const std::string& name) {
  const char* folder = std::getenv("QOR_OBS_TEST_PICTURES");
  if (!folder || !*folder || picture.width == 0) return;
  // The image tools hold host pictures with the first row at the bottom.
  qor::image::HostPicture host;
  host.width = picture.width;
  host.height = picture.height;
  host.pixels.resize(picture.pixels.size());
  const size_t row = static_cast<size_t>(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&picture.pixels[static_cast<size_t>(y) * row], row,
                &host.pixels[static_cast<size_t>(picture.height - 1 - y) * row]);
  std::filesystem::create_directories(folder);
  std::string error;
  qor::image::WritePng((std::filesystem::path(folder) / (name + ".png")).string(),
                       qor::image::Flatten(host, qor::image::Background::kChecker), &error);
}

}  // namespace qortest::obs
