#include "tools/frei0r/background.h"

#include <cstddef>

namespace qor::frei0r {

const std::vector<std::string>& BackgroundLabels() {
  static const std::vector<std::string> labels = {"Like Input", "Keep Alpha", "Black"};
  return labels;
}

void LayOverBackground(Background background, const std::uint8_t* input, int width, int height,
                       std::uint8_t* host) {
  if (background == Background::kKeepAlpha || width <= 0 || height <= 0) return;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // The host's rows run bottom to top.
    const std::uint8_t* in = input + static_cast<std::size_t>(height - 1 - y) * row;
    std::uint8_t* out = host + static_cast<std::size_t>(y) * row;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      const unsigned a = out[3];
      const unsigned b = background == Background::kBlack ? 255u : in[3];
      // a + (1 - a) b in 8 bits, rounded to nearest: 255 whenever b is 255.
      out[3] = static_cast<std::uint8_t>(a + ((255u - a) * b + 127u) / 255u);
    }
  }
}

}  // namespace qor::frei0r
