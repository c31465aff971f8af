// PNG files in a build without libpng (the Windows cross build has none): every call says so, and
// the tools offer what they can do without (video files through ffmpeg).
#include "tools/image/png_image.h"

namespace qor::image {
namespace {
std::string Unavailable(const std::string& path) {
  return "cannot read or write " + path + ": this build has no PNG support (built without libpng)";
}
}  // namespace

bool PngSupported() { return false; }

bool ReadPng(const std::string& path, Rgba8Image*, std::string* error) {
  if (error) *error = Unavailable(path);
  return false;
}

bool WritePng(const std::string& path, const Rgba8Image&, std::string* error) {
  if (error) *error = Unavailable(path);
  return false;
}

}  // namespace qor::image
