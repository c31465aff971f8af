// Inputs a VJ feeds the fire, drawn by code at any size: white text in the tool's bitmap font with
// a ring beside it (keyed on transparent, or opaque on black), an opaque photo-like landscape, and
// a feathered disc. Anti-aliased by exact box filtering, premultiplied, rows from the bottom, as a
// host uploads them. The look tests burn these; flame_look_pictures writes them as PNG files for
// renders by hand.
#pragma once

#include <array>
#include <vector>

#include "tests/flame/flame_test_support.h"

namespace qor::flametest {

// Where text and ring lie, in pixels, y counted from the bottom row as GL does.
struct TextAndRingLayout {
  Rect text;                                   // bounding box of the glyphs
  double stroke;                               // width of a glyph stroke in pixels (one font pixel)
  double ringX, ringY, ringRadius, ringWidth;  // centre, radius of the ring's middle, width
  // True when (x, y) is at least `margin` pixels inside a glyph stroke.
  bool InsideStroke(int x, int y, double margin) const;
  // True when (x, y) is at least `margin` pixels away from every glyph stroke and the ring.
  bool AwayFromSubject(int x, int y, double margin) const;

  // The lit font pixels, each a stroke x stroke square: x0, y0, x1, y1 in pixels from the
  // bottom-left corner.
  std::vector<std::array<double, 4>> squares;
  bool InText(double x, double y) const;
  double DistanceToSubject(double x, double y) const;
};

// White text (one glyph pixel = `stroke` pixels, so the letters are 7 strokes tall) on the left
// half and a ring on the right half of the picture. `opaqueBlack` puts both on opaque black
// instead of transparency.
InputPicture TextAndRingPicture(int width, int height, double stroke, bool opaqueBlack,
                                TextAndRingLayout* layout = nullptr);

// An opaque landscape: a sky from a dark blue-black at the horizon's foot up to a light warm
// haze, a bright sun, and a black hill in front. Luma spans 0.02 to 0.95.
InputPicture PhotoPicture(int width, int height);

// A bright disc of `radius` pixels with an alpha ramp `feather` pixels wide centred on its rim,
// on transparency; centre in pixels from the bottom-left corner.
InputPicture FeatheredDiscPicture(int width, int height, double cx, double cy, double radius,
                                  double feather);

}  // namespace qor::flametest
