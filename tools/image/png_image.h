// PNG files for the tools: pictures in, rendered frames out. PNG stores straight (not
// premultiplied) colour with rows from top to bottom; the host side works in premultiplied colour
// with rows from bottom to top. The conversions between the two live here too, so every tool
// crosses that border the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::image {

// 8-bit RGBA, straight alpha, rows from top to bottom (as stored in a PNG file).
struct Rgba8Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

// False in a build without a PNG library: ReadPng and WritePng then always fail, saying so.
bool PngSupported();

// Pictures wider or taller than this are refused before any pixel memory is taken: a PNG header
// can claim sizes that would need terabytes.
inline constexpr unsigned kMaxPngSide = 32768;

// Reads any PNG (grey, palette, 16-bit, with or without alpha) as 8-bit RGBA. False and a message
// in *error when the file is missing, larger than kMaxPngSide or not a readable PNG.
bool ReadPng(const std::string& path, Rgba8Image* image, std::string* error);
// Writes 8-bit RGBA. False and a message in *error when the file cannot be written.
bool WritePng(const std::string& path, const Rgba8Image& image, std::string* error);

// Straight 8-bit RGBA (top row first) -> premultiplied float RGBA (bottom row first), as a host
// uploads a picture.
std::vector<float> ToPremultipliedBottomUp(const Rgba8Image& image);
// Premultiplied float RGBA (bottom row first) -> straight 8-bit RGBA (top row first). Values are
// clamped to 0..1 and NaN counts as 0; colour is divided by alpha where alpha is above a small
// threshold and black where it is not.
Rgba8Image FromPremultipliedBottomUp(const float* rgba, int width, int height);

}  // namespace qor::image
