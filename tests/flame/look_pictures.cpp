/*
 * Draws the flame tests' input pictures in code, so that a test knows to a fraction of a pixel
 * where the bright parts lie. Each picture starts transparent, gets its colour and alpha per pixel
 * in doubles, with y counted from the bottom, and is stored as premultiplied bytes. The text and
 * ring geometry is settled before any pixel is painted from it, so the layout handed back, with
 * its inside and distance queries, describes the very shapes that were drawn.
 */
#include "tests/flame/look_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "tools/emberlattix/media/bitmap_font.h"

namespace qor::flametest {
namespace {

constexpr std::string_view kText = "FIRE 42";

// Length shared by two intervals, zero when they lie apart. An x overlap times a y overlap is the
// area of a pixel that a square covers: a square from 2.3 to 5 covers 0.7 of pixel column 2.
double Overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

std::uint8_t Byte(double v) {
  // The clamp keeps the cast in range, and adding 0.5 rounds to nearest: 0.5 becomes 128, 1.0
  // becomes 255.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
}

// Writes straight colour c with alpha a, premultiplied, at (x, y) from the bottom.
void Put(InputPicture& p, int x, int y, const double c[3], double a) {
  std::uint8_t* t = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
  for (int k = 0; k < 3; ++k) t[k] = Byte(c[k] * a);
  t[3] = Byte(a);
}

// Smoothstep from 0 at e0 to 1 at e1. The edges may come in falling order, but equal edges would
// divide by zero.
double Smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

bool TextAndRingLayout::InText(double x, double y) const {
  for (const auto& s : squares)
    if (x >= s[0] && x <= s[2] && y >= s[1] && y <= s[3]) return true;
  return false;
}

// Probes the pixel's centre and eight points `margin` away from it. They may land in different
// squares, so a pixel on the seam between two lit font pixels still counts as inside.
bool TextAndRingLayout::InsideStroke(int x, int y, double margin) const {
  const double cx = x + 0.5, cy = y + 0.5;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i)
      if (!InText(cx + i * margin, cy + j * margin)) return false;
  return true;
}

double TextAndRingLayout::DistanceToSubject(double x, double y) const {
  // Negative within the ring's band, while a point inside a square gives 0 further down; either
  // way a positive margin rejects it.
  double best = std::fabs(std::hypot(x - ringX, y - ringY) - ringRadius) - 0.5 * ringWidth;
  for (const auto& s : squares) {
    const double dx = std::max({s[0] - x, 0.0, x - s[2]});
    const double dy = std::max({s[1] - y, 0.0, y - s[3]});
    best = std::min(best, std::hypot(dx, dy));
  }
  return best;
}

bool TextAndRingLayout::AwayFromSubject(int x, int y, double margin) const {
  return DistanceToSubject(x + 0.5, y + 0.5) >= margin;
}

InputPicture TextAndRingPicture(int width, int height, double stroke, bool opaqueBlack,
                                TextAndRingLayout* layoutOut) {
  TextAndRingLayout layout;
  layout.stroke = stroke;
  const int columns = static_cast<int>(kText.size()) * cli::kGlyphAdvance - 1;
  const double textWidth = columns * stroke, textHeight = cli::kGlyphRows * stroke;
  // The text in the left part, the ring in the right part, both centred vertically.
  const double left = std::max(0.0, 0.06 * width);
  const double bottom = 0.5 * (height - textHeight);
  // Rounded outwards, so the whole-pixel box also holds the partly covered pixels at the text's
  // edges.
  layout.text = {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(bottom)),
                 static_cast<int>(std::ceil(left + textWidth)),
                 static_cast<int>(std::ceil(bottom + textHeight))};
  for (std::size_t i = 0; i < kText.size(); ++i) {
    const cli::GlyphRows& glyph = cli::Glyph(kText[i]);
    for (int row = 0; row < cli::kGlyphRows; ++row)
      for (int column = 0; column < cli::kGlyphColumns; ++column) {
        if (glyph[row][column] != '#') continue;
        const double x0 = left + (static_cast<double>(i) * cli::kGlyphAdvance + column) * stroke;
        // With 7 rows, stroke 10 and bottom 100, row 0 spans 160 to 170 and row 6 spans 100 to
        // 110.
        const double y1 = bottom + textHeight - row * stroke;  // glyph rows run from the top
        layout.squares.push_back({x0, y1 - stroke, x0 + stroke, y1});
      }
  }
  layout.ringRadius = 0.22 * height;
  layout.ringWidth = 0.09 * height;
  // The first term pushes the ring right when the text is long. At 960x540 it leaves 76.8 pixels
  // from the text to the middle of the band, or 52.5 to its outer edge.
  layout.ringX = std::max(left + textWidth + layout.ringRadius + 0.08 * width, 0.78 * width);
  layout.ringY = 0.5 * height;

  InputPicture p = TransparentPicture(width, height);
  const double white[3] = {1.0, 1.0, 1.0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double text = 0.0;
      for (const auto& s : layout.squares)
        text += Overlap(s[0], s[2], x, x + 1.0) * Overlap(s[1], s[3], y, y + 1.0);
      // The ring: coverage ramps over one pixel across both of its edges.
      const double d = std::hypot(x + 0.5 - layout.ringX, y + 0.5 - layout.ringY);
      // At 540 rows the band is 48.6 wide: coverage is 1 up to 23.8 pixels from its middle line,
      // 0.5 at 24.3 and 0 from 24.8.
      const double ring =
          std::clamp(0.5 * layout.ringWidth - std::fabs(d - layout.ringRadius) + 0.5, 0.0, 1.0);
      const double cover = std::min(1.0, text + ring);
      if (opaqueBlack) {
        const double c[3] = {cover, cover, cover};
        Put(p, x, y, c, 1.0);
      } else if (cover > 0.0) {
        Put(p, x, y, white, cover);
      }
    }
  if (layoutOut) *layoutOut = layout;
  return p;
}

InputPicture PhotoPicture(int width, int height) {
  InputPicture p = TransparentPicture(width, height);
  const double sunX = 0.7 * width, sunY = 0.72 * height, sunR = 0.09 * height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width, v = (y + 0.5) / height;
      // Sky: night blue at the bottom, warm haze at the top.
      double c[3] = {0.02 + 0.85 * v * v, 0.03 + 0.62 * v * v, 0.08 + 0.38 * v};
      // The sun with a soft halo.
      const double ds = std::hypot(x + 0.5 - sunX, y + 0.5 - sunY);
      const double sun = 1.0 - Smooth(sunR * 0.9, sunR * 1.1, ds);
      const double halo = 0.35 * std::exp(-ds / (2.5 * sunR));
      const double sunColour[3] = {1.0, 0.95, 0.8};
      // The halo's sum is capped at 1 before the blend towards the sun's colour, so no channel can
      // leave the range 0 to 1.
      for (int k = 0; k < 3; ++k)
        c[k] = std::min(1.0, c[k] + halo * sunColour[k]) * (1.0 - sun) + sunColour[k] * sun;
      // A black hill in front, its ridge a slow wave over the lower third.
      const double ridge = 0.3 + 0.06 * std::sin(u * 7.0) + 0.03 * std::sin(u * 23.0 + 1.0);
      // The edges are swapped on purpose: the hill is 1 below the ridge and 0 above it, with a
      // soft step two pixel rows high.
      const double hill = Smooth(ridge + 1.0 / height, ridge - 1.0 / height, v);
      for (double& ch : c) ch = ch * (1.0 - hill) + 0.02 * hill;
      Put(p, x, y, c, 1.0);
    }
  return p;
}

InputPicture FeatheredDiscPicture(int width, int height, double cx, double cy, double radius,
                                  double feather) {
  InputPicture p = TransparentPicture(width, height);
  const double colour[3] = {1.0, 0.92, 0.75};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // Alpha is 0.5 at the radius itself. Radius 75.6 with feather 37.8 is solid up to 56.7 and
      // gone from 94.5. The feather must not be zero, and a centre far outside leaves the picture
      // empty.
      const double a = std::clamp((radius + 0.5 * feather - d) / feather, 0.0, 1.0);
      if (a > 0.0) Put(p, x, y, colour, a);
    }
  return p;
}

}  // namespace qor::flametest
