// What the frei0r module's output stands on. The effect draws premultiplied colour with its own
// alpha: transparent where nothing burns, the faint glow of the fire half transparent. Most
// programs that run frei0r filters drop that alpha when they encode (H.264, VP8 have none) and
// show the straight colour of the glow at full strength, far brighter than the fire looks over
// anything; so the module chooses, per pixel, what the premultiplied output is laid over before
// it is handed back:
//
//   Like Input  over black exactly as far as the input pixel is opaque: an opaque frame (camera
//               footage, any ordinary clip) gives an opaque frame that looks as the fire does over
//               black, while a picture with alpha (a keyed logo) keeps its transparency where it
//               had it. The default.
//   Keep Alpha  the effect's own alpha, for compositing the fire onto something else.
//   Black       everything over black.
//
// Laying premultiplied colour c with alpha a over black of opacity b keeps c and gives alpha
// a + (1 - a) b: never below a, so the colour stays valid premultiplied colour, and with b = 1
// the picture is what it is over black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::frei0r {

enum class Background { kLikeInput = 0, kKeepAlpha = 1, kBlack = 2 };

// The module's own parameter that chooses it, and its choices in the order of the enum.
inline constexpr const char* kBackgroundName = "Background";
const std::vector<std::string>& BackgroundLabels();

// input: the frame the application passed (straight RGBA8, top row first); host: the effect's
// output as read back (premultiplied RGBA8, bottom row first), changed in place. Both hold
// width x height pixels.
void LayOverBackground(Background background, const std::uint8_t* input, int width, int height,
                       std::uint8_t* host);

}  // namespace qor::frei0r
