/*
 * Checks a float picture pixel by pixel and sums the result up in a verdict. JudgeOutput counts
 * the pixels Fault objects to and keeps the details of the first; Describe turns them into one
 * line of text.
 */
#include "tools/emberlattix/media/output_validity.h"

#include <cmath>
#include <cstdio>

namespace qor::cli {
namespace {

// Finiteness is tested first because comparisons with NaN are false, so a NaN would pass the later
// tests. With a tolerance of 1/1024 and alpha 0.5, colour 0.5005 passes and 0.502 does not.
const char* Fault(const float* p, float tolerance) {
  for (int c = 0; c < 4; ++c)
    if (!std::isfinite(p[c])) return "not finite";
  for (int c = 0; c < 4; ++c)
    if (p[c] < -tolerance) return "negative";
  if (p[3] > 1.0f + tolerance) return "alpha above 1";
  for (int c = 0; c < 3; ++c)
    if (p[c] > p[3] + tolerance) return "colour above alpha (not premultiplied)";
  return nullptr;
}

}  // namespace

OutputVerdict JudgeOutput(const std::vector<float>& pixels, int width, int height,
                          float tolerance) {
  OutputVerdict verdict;
  verdict.width = width;
  verdict.height = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // A short buffer is never indexed; all its pixels count as bad.
  if (pixels.size() < count * 4) {
    verdict.badPixels = static_cast<int>(count);
    verdict.why = "no picture read back";
    return verdict;
  }
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const float* p = &pixels[(static_cast<std::size_t>(row) * width + column) * 4];
      const char* why = Fault(p, tolerance);
      if (!why) continue;
      if (verdict.badPixels++ == 0) {
        verdict.x = column;
        // Rows arrive bottom first, so row 0 of 36 is reported as y = 35.
        verdict.y = height - 1 - row;
        verdict.rgba = {p[0], p[1], p[2], p[3]};
        verdict.why = why;
      }
    }
  }
  return verdict;
}

std::string OutputVerdict::Describe() const {
  if (Valid()) return "valid";
  if (width * height == 0 || why == "no picture read back") return why;
  char text[256];
  std::snprintf(text, sizeof text,
                "pixel (%d, %d) of %dx%d = (%g, %g, %g, %g): %s; %d of %d pixels bad", x, y, width,
                height, static_cast<double>(rgba[0]), static_cast<double>(rgba[1]),
                static_cast<double>(rgba[2]), static_cast<double>(rgba[3]), why.c_str(), badPixels,
                width * height);
  return text;
}

}  // namespace qor::cli
