// Whether a picture a plugin drew is one a host can use: every value finite, and valid
// premultiplied colour (0 <= r, g, b <= a <= 1, within a tolerance for float rounding). A NaN
// in one pixel spreads through every blur and mix the host does next; colour above its alpha
// adds light where the host composites, and both are invisible in an 8-bit preview.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qor::cli {

struct OutputVerdict {
  int width = 0, height = 0;
  int badPixels = 0;
  // The first bad pixel, counted from the top-left corner of the picture.
  int x = 0, y = 0;
  std::array<float, 4> rgba{};
  std::string why;  // "not finite", "colour above alpha", "alpha above 1", "negative"

  bool Valid() const { return badPixels == 0; }
  // "pixel (12, 3) of 64x36 = (0.9, 0.2, 0.1, 0.5): colour above alpha; 120 of 2304 pixels bad"
  std::string Describe() const;
};

inline constexpr float kPremultipliedTolerance = 1.0f / 1024.0f;

// pixels: width * height RGBA floats, bottom row first (as GL reads them back).
OutputVerdict JudgeOutput(const std::vector<float>& pixels, int width, int height,
                          float tolerance = kPremultipliedTolerance);

}  // namespace qor::cli
