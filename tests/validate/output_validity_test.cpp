// The validator's judgement of a picture: finite, valid premultiplied colour, and the first bad
// pixel named by its place from the top-left corner.
#include "tools/emberlattix/media/output_validity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace qor::cli {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(OutputValidity, JudgesEachKindOfPixel) {
  struct Case {
    std::array<float, 4> pixel;
    const char* why;  // empty: valid
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, ""},
      {{0.5f, 0.25f, 0.1f, 0.5f}, ""},
      {{1, 1, 1, 1}, ""},
      {{0.5f + 0.0005f, 0, 0, 0.5f}, ""},  // float rounding
      {{kNaN, 0, 0, 1}, "not finite"},
      {{0, 0, 0, kInf}, "not finite"},
      {{-0.1f, 0, 0, 0.5f}, "negative"},
      {{0, 0, 0, 1.1f}, "alpha above 1"},
      {{0.6f, 0.2f, 0.2f, 0.5f}, "colour above alpha (not premultiplied)"},
      {{0.1f, 0.1f, 0.2f, 0.0f}, "colour above alpha (not premultiplied)"},
  };
  for (const auto& c : cases) {
    const std::vector<float> pixels(c.pixel.begin(), c.pixel.end());
    const OutputVerdict v = JudgeOutput(pixels, 1, 1);
    EXPECT_EQ(v.Valid(), std::string(c.why).empty()) << c.why;
    EXPECT_EQ(v.why, c.why);
  }
}

TEST(OutputValidity, NamesTheFirstBadPixelFromTheTopLeftAndCountsAll) {
  // 3x2, rows bottom first: the bad pixels are (1, 1) and (2, 1) from the bottom row, that is
  // row 1 from the top.
  std::vector<float> pixels(3 * 2 * 4, 0.0f);
  auto set = [&](int column, int row, std::array<float, 4> p) {
    std::copy(p.begin(), p.end(), &pixels[(row * 3 + column) * 4]);
  };
  set(1, 0, {0.9f, 0.0f, 0.0f, 0.5f});
  set(2, 0, {kNaN, 0.0f, 0.0f, 0.5f});
  const OutputVerdict v = JudgeOutput(pixels, 3, 2);
  EXPECT_FALSE(v.Valid());
  EXPECT_EQ(v.badPixels, 2);
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 1);
  EXPECT_EQ(v.Describe(),
            "pixel (1, 1) of 3x2 = (0.9, 0, 0, 0.5): colour above alpha (not premultiplied); "
            "2 of 6 pixels bad");
}

TEST(OutputValidity, APictureTooShortIsBad) {
  const OutputVerdict v = JudgeOutput(std::vector<float>(4, 0.0f), 2, 2);
  EXPECT_FALSE(v.Valid());
  EXPECT_EQ(v.Describe(), "no picture read back");
}

}  // namespace
}  // namespace qor::cli
