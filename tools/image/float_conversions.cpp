// The float conversions of png_image.h; they need no PNG library.
#include <algorithm>
#include <cmath>

#include "tools/image/png_image.h"

namespace qor::image {
namespace {

// Below this alpha a premultiplied colour carries too little information to divide by.
constexpr float kMinAlpha = 1.0f / 512.0f;

// NaN is caught first because std::clamp would hand it back, and converting NaN to an integer is
// undefined. Infinities end up at 0 or 1.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Adding 0.5 before the cut rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(Clamp01(v) * 255.0f + 0.5f); }

}  // namespace

// Row 0 of the result is the last row of the image, and colour is scaled by alpha after both are
// brought to 0..1.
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
      // Colour brighter than its alpha gives a quotient above 1, which ToByte holds at 255. At or
      // below kMinAlpha the alpha byte rounds to 0 too (255 / 512 + 0.5 is under 1).
      for (int c = 0; c < 3; ++c) dst[c] = a > kMinAlpha ? ToByte(Clamp01(src[c]) / a) : 0;
      dst[3] = ToByte(a);
    }
  }
  return image;
}

}  // namespace qor::image
