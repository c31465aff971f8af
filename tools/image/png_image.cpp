/*
 * Reads and writes PNG files through libpng's simplified API, in which one png_image structure
 * carries the size, the pixel format and any error text between calls. Decoding fills a local
 * picture that is moved to the caller only on success, so a failed read leaves *image as it was.
 */
#include "tools/image/png_image.h"

#include <png.h>

#include <cstring>

namespace qor::image {

bool PngSupported() { return true; }

bool ReadPng(const std::string& path, Rgba8Image* image, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *error = "cannot read " + path + ": " + png.message;
    return false;
  }
  if (png.width > kMaxPngSide || png.height > kMaxPngSide) {
    *error = "cannot read " + path + ": " + std::to_string(png.width) + "x" +
             std::to_string(png.height) + " is larger than the " + std::to_string(kMaxPngSide) +
             " pixels per side the tools accept";
    // The begun read holds libpng state until it is finished or freed, so leaving early has to
    // free it.
    png_image_free(&png);
    return false;
  }
  // Set before the buffer is sized: PNG_IMAGE_SIZE depends on the format.
  png.format = PNG_FORMAT_RGBA;
  Rgba8Image result;
  result.width = static_cast<int>(png.width);
  result.height = static_cast<int>(png.height);
  result.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, result.pixels.data(), 0, nullptr)) {
    *error = "cannot decode " + path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  *image = std::move(result);
  return true;
}

bool WritePng(const std::string& path, const Rgba8Image& image, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  // libpng is given no buffer length, so a short vector would be read past its end; 2x3 needs
  // exactly 24 bytes.
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    *error = "cannot write " + path + ": the picture has no pixels or the wrong number of them";
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
    *error = "cannot write " + path + ": " + png.message;
    return false;
  }
  return true;
}

}  // namespace qor::image
