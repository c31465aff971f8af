/*
 * Makes a bar test picture and measures how much warmth an effect adds to the dark pixels of its
 * input. The input is first reduced to a mask of bright pixels, whose box sums then tell for each
 * dark pixel whether something bright is close by, or nowhere around or below it. Row 0 is the
 * top, so larger y means lower in the picture.
 */
#include "tests/frei0r/burn_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qortest {
namespace {

// Sums of a 0/1 mask over boxes, in constant time per box.
class BoxCounter {
 public:
  // Sum(x, y) counts the mask left of column x and above row y. The extra zero row and column
  // spare the recurrence a special case at the borders.
  BoxCounter(const std::vector<int>& mask, int width, int height)
      : width_(width), height_(height), sums_(static_cast<size_t>(width + 1) * (height + 1), 0) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        Sum(x + 1, y + 1) =
            mask[static_cast<size_t>(y) * width + x] + Sum(x, y + 1) + Sum(x + 1, y) - Sum(x, y);
  }
  // Count inside columns x0..x1 and rows y0..y1 (inclusive, clipped to the picture).
  int Count(int x0, int y0, int x1, int y1) const {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_ - 1);
    y1 = std::min(y1, height_ - 1);
    // A box wholly outside the picture is empty after clipping.
    if (x0 > x1 || y0 > y1) return 0;
    // The two strips beside the box are subtracted and their common corner, taken off twice, is
    // added back.
    return Get(x1 + 1, y1 + 1) - Get(x0, y1 + 1) - Get(x1 + 1, y0) + Get(x0, y0);
  }

 private:
  int& Sum(int x, int y) { return sums_[static_cast<size_t>(y) * (width_ + 1) + x]; }
  int Get(int x, int y) const { return sums_[static_cast<size_t>(y) * (width_ + 1) + x]; }
  int width_, height_;
  std::vector<int> sums_;
};

constexpr double kDark = 0.05;

}  // namespace

// Multiplying before dividing keeps the integer bounds exact: at 320x180 the bar fills columns 64
// to 191 and rows 108 to 125.
Picture BarPicture(int width, int height) {
  Picture p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = p.At(x, y);
      const bool band = y >= height * 6 / 10 && y < height * 7 / 10;
      std::uint8_t v = 0;
      if (band && x >= width * 2 / 10 && x < width * 6 / 10) v = 255;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  return p;
}

double Luma(const std::uint8_t* p) { return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0; }

double Warmth(const std::uint8_t* p) { return (static_cast<int>(p[0]) - p[2]) / 255.0; }

// Full red at alpha 51 has warmth 1 but counts here as 0.2.
double WarmthOverBlack(const std::uint8_t* p) { return Warmth(p) * p[3] / 255.0; }

BurnMeasure MeasureBurn(const Picture& input, const Picture& output, double brightLuma,
                        int nearRadius, int farRadius) {
  BurnMeasure m;
  // Pictures of different sizes leave both counts at 0, which tells this case apart from a
  // measured mean of zero.
  if (input.width != output.width || input.height != output.height) return m;
  const int w = input.width, h = input.height;
  std::vector<int> bright(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bright[static_cast<size_t>(y) * w + x] = Luma(input.At(x, y)) >= brightLuma ? 1 : 0;
  const BoxCounter count(bright, w, h);
  double near = 0, far = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (Luma(input.At(x, y)) >= kDark) continue;
      const double added = WarmthOverBlack(output.At(x, y)) - WarmthOverBlack(input.At(x, y));
      if (count.Count(x - nearRadius, y - nearRadius, x + nearRadius, y + nearRadius) > 0) {
        near += added;
        // Reaches three times as far down as up: with farRadius 12, a pixel in row 60 looks at
        // rows 48 to 96. Dark pixels that are neither near nor far enter no mean.
        ++m.nearCount;
      } else if (count.Count(x - farRadius, y - farRadius, x + farRadius, y + 3 * farRadius) == 0) {
        far += added;
        ++m.farCount;
      }
    }
  m.nearBright = m.nearCount ? near / m.nearCount : 0.0;
  m.farFromBright = m.farCount ? far / m.farCount : 0.0;
  return m;
}

double MeanDifference(const Picture& a, const Picture& b) {
  // Pictures that can't be compared report the largest possible difference, so they never pass as
  // equal.
  if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 255.0;
  double sum = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
  return sum / static_cast<double>(a.rgba.size());
}

std::string Describe(const BurnMeasure& m) {
  char text[160];
  std::snprintf(text, sizeof text,
                "near bright %+.3f over %d pixels, far from bright %+.3f over %d", m.nearBright,
                m.nearCount, m.farFromBright, m.farCount);
  return text;
}

}  // namespace qortest
