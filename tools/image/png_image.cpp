#include "tools/image/png_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qor::image {
namespace {

// Below this alpha a premultiplied colour carries too little information to divide by.
constexpr float kMinAlpha = 1.0f / 512.0f;

float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(Clamp01(v) * 255.0f + 0.5f); }

}  // namespace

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

std::vector<float> ToPremultipliedBottomUp(const Rgba8Image& image) {
  std::vector<float> out(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src =
        &image.pixels[static_cast<size_t>(image.height - 1 - y) * image.width * 4];
    float* dst = &out[static_cast<size_t>(y) * image.width * 4];
    for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
      const float a = src[3] / 255.0f;
      for (int c = 0; c < 3; ++c) dst[c] = src[c] / 255.0f * a;
      dst[3] = a;
    }
  }
  return out;
}

Rgba8Image FromPremultipliedBottomUp(const float* rgba, int width, int height) {
  Rgba8Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const float* src = rgba + static_cast<size_t>(height - 1 - y) * width * 4;
    std::uint8_t* dst = &image.pixels[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      const float a = Clamp01(src[3]);
      for (int c = 0; c < 3; ++c) dst[c] = a > kMinAlpha ? ToByte(Clamp01(src[c]) / a) : 0;
      dst[3] = ToByte(a);
    }
  }
  return image;
}

}  // namespace qor::image
