/*
 * Moves 8-bit RGBA pictures between two layouts: straight alpha with the top row first, and
 * premultiplied alpha with the bottom row first, which HostPicture holds. The overloads taking
 * images size the result and leave the pixels to the pointer versions. Flatten goes from the host
 * layout to an opaque image, while FitPicture stays in the host layout and resamples in two
 * passes, using weights from MakeTaps.
 */
#include "tools/image/host_picture.h"

#include <algorithm>
#include <cmath>

namespace qor::image {
namespace {

// Adding 127 rounds to nearest: 201 at alpha 128 gives (25728 + 127) / 255 = 101. The result never
// exceeds alpha.
std::uint8_t Premultiply(std::uint8_t colour, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((colour * alpha + 127) / 255);
}

// Low alpha loses colour for good: 200 at alpha 1 is stored as 1 and comes back as 255. The
// minimum covers colour greater than its alpha, which would overflow the byte.
std::uint8_t Unpremultiply(std::uint8_t colour, std::uint8_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255, (colour * 255 + alpha / 2) / alpha));
}

// Weights of a resampling filter along one axis: for every destination pixel, the source pixels
// it reads and their weights (summing to 1). A tent filter, widened to the source footprint when
// shrinking, so that shrinking averages instead of skipping pixels.
struct Taps {
  std::vector<int> first;     // first source index per destination pixel
  std::vector<int> count;     // number of taps
  std::vector<float> weight;  // count taps per destination pixel, packed
  // Where each destination pixel's weights start in weight; needed because counts differ, for
  // instance near the borders.
  std::vector<size_t> offset;
};

// Both sizes must be at least 1. Going from 4 pixels to 2, scale is 0.5 and support 2, so
// destination 0 has its centre at 1.0 and reads sources 0 to 3 with weights 0.75, 0.75, 0.25 and
// 0, divided by their sum 1.75.
Taps MakeTaps(int source, int destination) {
  Taps taps;
  const double scale = static_cast<double>(destination) / source;
  const double support = std::max(1.0, 1.0 / scale);  // in source pixels
  for (int d = 0; d < destination; ++d) {
    // Pixel centres lie at half units; without the 0.5 the picture would shift when its size
    // changes.
    const double centre = (d + 0.5) / scale;  // in source pixel units
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(source - 1, static_cast<int>(std::ceil(centre + support)));
    taps.first.push_back(lo);
    taps.offset.push_back(taps.weight.size());
    double sum = 0;
    const size_t start = taps.weight.size();
    for (int s = lo; s <= hi; ++s) {
      const double w = std::max(0.0, 1.0 - std::abs((s + 0.5 - centre) / support));
      // Zero weights are stored as well, so that tap t always belongs to source pixel first + t.
      taps.weight.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {  // cannot happen with support >= 1, but never divide by zero
      const int nearest = std::clamp(static_cast<int>(centre), 0, source - 1);
      taps.weight.resize(start);
      taps.first.back() = nearest;
      taps.weight.push_back(1.0f);
      sum = 1;
    }
    // Tents cut off at a border sum to less than the others; dividing by the actual sum keeps the
    // edges from darkening.
    for (size_t i = start; i < taps.weight.size(); ++i)
      taps.weight[i] = static_cast<float>(taps.weight[i] / sum);
    taps.count.push_back(static_cast<int>(taps.weight.size() - start));
  }
  return taps;
}

}  // namespace

// Both buffers hold width * height * 4 bytes and must not overlap: rows are written in reverse
// order, so working in place would overwrite rows not yet read.
void PremultiplyForHost(const std::uint8_t* straight, int width, int height, std::uint8_t* host) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = straight + static_cast<size_t>(height - 1 - y) * width * 4;
    std::uint8_t* dst = host + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      for (int c = 0; c < 3; ++c) dst[c] = Premultiply(src[c], src[3]);
      dst[3] = src[3];
    }
  }
}

void StraightFromHost(const std::uint8_t* host, int width, int height, std::uint8_t* straight) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = host + static_cast<size_t>(height - 1 - y) * width * 4;
    std::uint8_t* dst = straight + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      for (int c = 0; c < 3; ++c) dst[c] = Unpremultiply(src[c], src[3]);
      dst[3] = src[3];
    }
  }
}

HostPicture PremultiplyForHost(const Rgba8Image& image) {
  HostPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
  PremultiplyForHost(image.pixels.data(), image.width, image.height, picture.pixels.data());
  return picture;
}

Rgba8Image StraightFromHost(const HostPicture& picture) {
  Rgba8Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.resize(picture.pixels.size());
  StraightFromHost(picture.pixels.data(), picture.width, picture.height, image.pixels.data());
  return image;
}

// Without a background the alpha survives; otherwise the result is opaque, over the checkerboard
// or, for any other value, over black.
Rgba8Image Flatten(const HostPicture& picture, Background background) {
  if (background == Background::kNone) return StraightFromHost(picture);
  Rgba8Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.resize(picture.pixels.size());
  for (int y = 0; y < picture.height; ++y) {  // y counts from the top
    const std::uint8_t* src =
        &picture.pixels[static_cast<size_t>(picture.height - 1 - y) * picture.width * 4];
    std::uint8_t* dst = &image.pixels[static_cast<size_t>(y) * picture.width * 4];
    for (int x = 0; x < picture.width; ++x, src += 4, dst += 4) {
      int under = 0;
      if (background == Background::kChecker)
        under = ((x / kCheckerSquare + y / kCheckerSquare) % 2 == 0) ? kCheckerLight : kCheckerDark;
      // With colour 100, alpha 128 and 200 underneath, uncovered is 127, the background adds
      // (25400 + 127) / 255 = 100, and the result is 200.
      const int uncovered = 255 - src[3];
      // Premultiplied "over": colour + background * (1 - alpha), saturated for faulty colour.
      for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<std::uint8_t>(std::min(255, src[c] + (under * uncovered + 127) / 255));
      dst[3] = 255;
    }
  }
  return image;
}

HostPicture FitPicture(const HostPicture& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return picture;
  HostPicture out;
  out.width = width;
  out.height = height;
  // Zero bytes are transparent black, which is what remains in the margins and in the whole result
  // when the source is empty.
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  if (picture.width < 1 || picture.height < 1 || width < 1 || height < 1) return out;

  // The smaller ratio makes the whole picture fit with its proportions kept: 200x100 into 100x100
  // gives scale 0.5, a 100x50 picture and bottom = 25.
  const double scale = std::min(static_cast<double>(width) / picture.width,
                                static_cast<double>(height) / picture.height);
  // A very thin picture could round to nothing: 1000x1 into 10x10 has a height of 0.01, which the
  // clamp raises to 1.
  const int fitW = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, width);
  const int fitH = std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, height);
  const int left = (width - fitW) / 2;
  const int bottom = (height - fitH) / 2;

  // Horizontal pass into floats (source rows x fitW), then vertical pass into the output.
  const Taps across = MakeTaps(picture.width, fitW);
  const Taps down = MakeTaps(picture.height, fitH);
  // Floats carry the unrounded sums to the second pass, so rounding to bytes happens once.
  std::vector<float> rows(static_cast<size_t>(picture.height) * fitW * 4);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* src = &picture.pixels[static_cast<size_t>(y) * picture.width * 4];
    for (int x = 0; x < fitW; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int t = 0; t < across.count[x]; ++t) {
        const float w = across.weight[across.offset[x] + t];
        const std::uint8_t* p = src + static_cast<size_t>(across.first[x] + t) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      float* dst = &rows[(static_cast<size_t>(y) * fitW + x) * 4];
      for (int c = 0; c < 4; ++c) dst[c] = sum[c];
    }
  }
  // Source and output both count rows from the bottom, so no flip is needed. Averaging
  // premultiplied values keeps the colour of transparent pixels from bleeding into their
  // neighbours.
  for (int y = 0; y < fitH; ++y) {
    std::uint8_t* dst = &out.pixels[(static_cast<size_t>(bottom + y) * width + left) * 4];
    for (int x = 0; x < fitW; ++x, dst += 4) {
      float sum[4] = {0, 0, 0, 0};
      for (int t = 0; t < down.count[y]; ++t) {
        const float w = down.weight[down.offset[y] + t];
        const float* p = &rows[(static_cast<size_t>(down.first[y] + t) * fitW + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      const float alpha = std::clamp(sum[3], 0.0f, 255.0f);
      // Alpha is stored before the colours because their clamp reads the rounded byte, which keeps
      // every colour at or below its alpha.
      dst[3] = static_cast<std::uint8_t>(alpha + 0.5f);
      // Non-negative weights keep colour within alpha; the clamp only absorbs rounding.
      for (int c = 0; c < 3; ++c)
        dst[c] =
            static_cast<std::uint8_t>(std::clamp(sum[c], 0.0f, static_cast<float>(dst[3])) + 0.5f);
    }
  }
  return out;
}

}  // namespace qor::image
