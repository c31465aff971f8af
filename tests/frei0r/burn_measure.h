// Pictures for the frei0r tests and the measures they are judged by. Frames are what frei0r
// applications exchange: straight RGBA, 8 bits per channel, top row first.
//
// "Burns where the picture is bright" is measured as warmth (red minus blue) that the effect adds
// to the picture: near bright input the flames add a lot, far from any bright input nothing. Fire
// rises, so "far" also needs nothing bright below a pixel for a good distance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight, top row first

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
  std::uint8_t* At(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  const std::uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * width + x) * 4];
  }
};

// Opaque black with a white bar across the lower middle: rows from 60% to 70% of the height,
// columns from 20% to 60% of the width.
Picture BarPicture(int width, int height);

// Luma of a straight pixel, 0..1.
double Luma(const std::uint8_t* p);
// Red minus blue, -1..1: what the fire's ramp (dark red, orange, yellow) adds.
double Warmth(const std::uint8_t* p);
// The same of the pixel as seen over black (its colour times its alpha), which is what an
// opaque picture shows and what counts for a partly transparent one: a faint glow has the
// flame's full straight colour at a small alpha.
double WarmthOverBlack(const std::uint8_t* p);

// Measured on the dark pixels of the input (luma below 0.05), where added warmth can only come
// from flames, taken over black on both sides.
struct BurnMeasure {
  double nearBright = 0.0;     // mean warmth added to dark pixels within nearRadius of bright input
  double farFromBright = 0.0;  // the same where nothing bright is near or below
  int nearCount = 0;
  int farCount = 0;
};

// Pixels near: a bright input pixel (luma >= brightLuma) within nearRadius in both directions.
// Pixels far: no bright input pixel within farRadius to either side, farRadius above or three times
// farRadius below (the flames of bright parts below rise into it).
BurnMeasure MeasureBurn(const Picture& input, const Picture& output, double brightLuma,
                        int nearRadius, int farRadius);

// Mean absolute difference of all four channels, 0..255.
double MeanDifference(const Picture& a, const Picture& b);

// "near +0.31 over 1200 pixels, far +0.00 over 900" for failure messages.
std::string Describe(const BurnMeasure& m);

}  // namespace qortest
