#include "tools/emberlattix/media/demo_picture.h"

#include <algorithm>
#include <cmath>

#include "tools/emberlattix/media/bitmap_font.h"

namespace qor::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Layout, as fractions of the picture: the text spans at most this much of the width and its
// glyphs at most this much of the height; its middle sits at kTextMiddle from the top. The disc
// sweeps across kSweep of the width either side of the middle every kSweepPeriod seconds and bobs
// up and down below the text.
constexpr double kTextWidth = 0.84;
constexpr double kGlyphHeight = 0.3;
constexpr double kTextMiddle = 0.42;
constexpr double kDiscRadius = 0.08;
constexpr double kDiscMiddle = 0.73;
constexpr double kSweep = 0.36;
constexpr double kSweepPeriod = 4.0;
constexpr double kBob = 0.06;
constexpr double kBobPeriod = 1.3;

// Length of the overlap of [a0, a1] and [b0, b1].
double Overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

std::uint8_t Byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

DemoPicture::DemoPicture(int width, int height, std::string text)
    : width_(std::max(1, width)), height_(std::max(1, height)) {
  textCoverage_.assign(static_cast<size_t>(width_) * height_, 0.0f);
  discRadius_ = kDiscRadius * height_;

  const int columns = text.empty() ? 0 : static_cast<int>(text.size()) * kGlyphAdvance - 1;
  const double cell =
      columns > 0 ? std::min(kTextWidth * width_ / columns, kGlyphHeight * height_ / kGlyphRows)
                  : 0.0;
  const double textWidth = cell * columns;
  const double textHeight = cell * kGlyphRows;
  textBox_.left = (width_ - textWidth) / 2;
  textBox_.right = textBox_.left + textWidth;
  textBox_.top = kTextMiddle * height_ - textHeight / 2;
  textBox_.bottom = textBox_.top + textHeight;
  if (cell <= 0) return;

  // Every lit font pixel is a square of cell x cell; a picture pixel's coverage is the area of
  // its overlap with the squares (exact box filtering, so edges are anti-aliased at any size).
  for (size_t i = 0; i < text.size(); ++i) {
    const GlyphRows& glyph = Glyph(text[i]);
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int column = 0; column < kGlyphColumns; ++column) {
        if (glyph[row][column] != '#') continue;
        const double x0 = textBox_.left + (static_cast<double>(i) * kGlyphAdvance + column) * cell;
        const double y0 = textBox_.top + row * cell;
        const double x1 = x0 + cell, y1 = y0 + cell;
        const int px0 = std::max(0, static_cast<int>(std::floor(x0)));
        const int px1 = std::min(width_ - 1, static_cast<int>(std::ceil(x1)));
        const int py0 = std::max(0, static_cast<int>(std::floor(y0)));
        const int py1 = std::min(height_ - 1, static_cast<int>(std::ceil(y1)));
        for (int py = py0; py <= py1; ++py) {
          const double oy = Overlap(y0, y1, py, py + 1.0);
          if (oy <= 0) continue;
          for (int px = px0; px <= px1; ++px) {
            const double ox = Overlap(x0, x1, px, px + 1.0);
            textCoverage_[static_cast<size_t>(py) * width_ + px] += static_cast<float>(ox * oy);
          }
        }
      }
    }
  }
  for (float& c : textCoverage_) c = std::min(c, 1.0f);
}

void DemoPicture::DiscCentre(double seconds, double* x, double* y) const {
  *x = width_ * (0.5 + kSweep * std::sin(2 * kPi * seconds / kSweepPeriod));
  *y = height_ * (kDiscMiddle + kBob * std::sin(2 * kPi * seconds / kBobPeriod));
}

image::HostPicture DemoPicture::At(double seconds) const {
  image::HostPicture picture;
  picture.width = width_;
  picture.height = height_;
  picture.pixels.assign(static_cast<size_t>(width_) * height_ * 4, 0);
  double cx, cy;
  DiscCentre(seconds, &cx, &cy);
  const double textHeight = std::max(1e-6, textBox_.bottom - textBox_.top);

  for (int y = 0; y < height_; ++y) {  // from the top
    // The text's colour warms from its top to its bottom edge.
    const float t = static_cast<float>(std::clamp((y + 0.5 - textBox_.top) / textHeight, 0.0, 1.0));
    float textColour[3];
    for (int c = 0; c < 3; ++c) textColour[c] = kTextTop[c] + (kTextBottom[c] - kTextTop[c]) * t;
    const double dy = y + 0.5 - cy;
    std::uint8_t* row = &picture.pixels[static_cast<size_t>(height_ - 1 - y) * width_ * 4];
    for (int x = 0; x < width_; ++x) {
      const float text = textCoverage_[static_cast<size_t>(y) * width_ + x];
      const double dx = x + 0.5 - cx;
      // Coverage of the disc: one pixel wide ramp across its rim.
      const float disc = static_cast<float>(
          std::clamp(discRadius_ - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0));
      if (text <= 0 && disc <= 0) continue;
      // The disc passes in front of the text: premultiplied "over".
      std::uint8_t* p = row + static_cast<size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) p[c] = Byte(kDisc[c] * disc + textColour[c] * text * (1 - disc));
      p[3] = Byte(disc + text * (1 - disc));
    }
  }
  return picture;
}

}  // namespace qor::cli
