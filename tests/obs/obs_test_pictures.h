// The pictures the OBS tests show and how they judge what comes back: a bright opaque figure on a
// transparent background (what a streamer keys: a logo, a title), and the properties a fire over it
// must have. Pictures are premultiplied, first row at the top, as the test host reads them.
#pragma once

#include <cstdint>
#include <string>

#include "tests/obs/obs_test_host.h"

namespace qortest::obs {

// An opaque warm-white disc in the lower middle of a transparent picture, with an anti-aliased
// edge. The fire should rise from it towards the top.
struct Figure {
  double centreX = 0.5;   // fraction of the width
  double centreY = 0.72;  // fraction of the height, from the top
  double radius = 0.16;   // fraction of the height
};
Picture FigurePicture(int width, int height, const Figure& figure = {});

// The same picture in straight colour (colour divided by alpha; black where alpha is 0), as video
// frames carry it.
Picture Straight(const Picture& premultiplied);

// An opaque square of one colour (straight = premultiplied, it is opaque).
Picture SolidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Premultiplied colour that no channel exceeds its alpha (with a tolerance for rounding).
bool ValidPremultiplied(const std::uint8_t* pixel, int tolerance = 1);
// The warm, visible colours of the fire at its default hue: red above green above blue.
bool IsFire(const std::uint8_t* pixel);

// Counts over a rectangle [x0, x1) x [y0, y1) of a picture.
int CountPixels(const Picture& picture, int x0, int y0, int x1, int y1,
                bool (*predicate)(const std::uint8_t*));

// The largest difference of any channel between two pictures of the same size (256 when the sizes
// differ), and where it is.
struct Difference {
  int largest = 0;
  int x = -1, y = -1;
};
Difference Compare(const Picture& a, const Picture& b);

// Saves the picture as a PNG (straight colour over a checkerboard, for viewing) in the folder that
// QOR_OBS_TEST_PICTURES names, when it is set; nothing otherwise.
void KeepForViewing(const Picture& picture, const std::string& name);

}  // namespace qortest::obs
