// Pictures on the host side of the plugin: 8-bit RGBA premultiplied by alpha, rows from bottom to
// top, exactly what a VJ host uploads as the input texture and reads back from its output. The
// conversions here are the border to files (straight colour, rows from top to bottom) and to
// viewing (composited over a background).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/image/png_image.h"

namespace qor::image {

struct HostPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, premultiplied, bottom row first
};

// Straight colour, top row first -> premultiplied, bottom row first (colour rounded to nearest).
HostPicture PremultiplyForHost(const Rgba8Image& image);
// The inverse: colour divided by alpha (black where alpha is 0), top row first. Premultiplied
// colour above its alpha (not valid, but possible from a faulty plugin) saturates at 255.
Rgba8Image StraightFromHost(const HostPicture& picture);
// The same two conversions between buffers the caller owns, width * height * 4 bytes each, for
// callers that convert every frame of a video (the frei0r module) without allocating.
void PremultiplyForHost(const std::uint8_t* straight, int width, int height, std::uint8_t* host);
void StraightFromHost(const std::uint8_t* host, int width, int height, std::uint8_t* straight);

enum class Background {
  kNone,     // keep the alpha: straight colour with its alpha
  kBlack,    // over opaque black
  kChecker,  // over an opaque grey checkerboard of kCheckerSquare-pixel squares, for viewing
};
inline constexpr int kCheckerSquare = 16;
// The two greys of the checkerboard (0..255); the top-left square is the light one.
inline constexpr std::uint8_t kCheckerLight = 153;
inline constexpr std::uint8_t kCheckerDark = 102;

// The picture for a file or a video: over the background (opaque), or straight with alpha for
// kNone. Top row first.
Rgba8Image Flatten(const HostPicture& picture, Background background);

// The picture scaled to fit inside width x height with its aspect ratio kept and centred; the
// uncovered bars are transparent. Filtering is done on premultiplied colour, so transparent
// pixels do not bleed their colour into edges. A picture of the same size is returned unchanged.
HostPicture FitPicture(const HostPicture& picture, int width, int height);

}  // namespace qor::image
