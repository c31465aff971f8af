// A 5 x 7 pixel bitmap font for the demo picture's text: capitals, digits and a little
// punctuation, drawn for this tool. Each glyph sits in a 6 x 8 cell (one column and one row of
// spacing), so text never touches itself and the flame sees separate shapes.
#pragma once

#include <array>
#include <string_view>

namespace qor::cli {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;
inline constexpr int kGlyphAdvance = kGlyphColumns + 1;

using GlyphRows = std::array<std::string_view, kGlyphRows>;

// True when the font draws c itself (lower-case letters count: they are drawn as capitals).
bool HasGlyph(char c);
// The glyph of c, top row first, '#' for a lit pixel and '.' for an empty one. Characters without
// a glyph of their own are drawn as '?'.
const GlyphRows& Glyph(char c);

}  // namespace qor::cli
