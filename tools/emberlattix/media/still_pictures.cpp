#include "tools/emberlattix/media/still_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qor::cli {
namespace {

std::uint8_t Byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
}

// Length of the overlap of [a0, a1] and [b0, b1].
double Overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

double Smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// A repeatable value in [0, 1) per integer pair (a small integer hash, no state).
double Hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return static_cast<double>(h) / 4294967296.0;
}

image::HostPicture Blank(int width, int height) {
  image::HostPicture picture;
  picture.width = std::max(1, width);
  picture.height = std::max(1, height);
  picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height * 4, 0);
  return picture;
}

}  // namespace

image::HostPicture SparseBarPicture(int width, int height) {
  image::HostPicture picture = Blank(width, height);
  const int w = picture.width, h = picture.height;
  const double x0 = w / 3.0, x1 = 2.0 * w / 3.0;
  const double y0 = 0.45 * h, y1 = 0.55 * h;
  for (int y = 0; y < h; ++y) {
    const double cy = Overlap(y0, y1, y, y + 1.0);
    if (cy <= 0) continue;
    std::uint8_t* row = &picture.pixels[static_cast<std::size_t>(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      const double c = cy * Overlap(x0, x1, x, x + 1.0);
      if (c <= 0) continue;
      // White at coverage c, premultiplied: every channel equals the alpha.
      const std::uint8_t v = Byte(c);
      for (int k = 0; k < 4; ++k) row[static_cast<std::size_t>(x) * 4 + k] = v;
    }
  }
  return picture;
}

image::HostPicture OpaqueScenePicture(int width, int height) {
  image::HostPicture picture = Blank(width, height);
  const int w = picture.width, h = picture.height;
  const double aspect = static_cast<double>(w) / h;
  // Stage lights: centre (x in picture heights, y from the bottom), radius, colour.
  struct Light {
    double x, y, r, c[3];
  };
  const Light lights[] = {{0.25 * aspect, 0.78, 0.22, {1.0, 0.55, 0.25}},
                          {0.62 * aspect, 0.86, 0.3, {0.35, 0.55, 1.0}},
                          {0.88 * aspect, 0.35, 0.18, {0.9, 0.3, 0.75}}};
  for (int y = 0; y < h; ++y) {
    const double v = (y + 0.5) / h;  // 0 at the bottom
    std::uint8_t* row = &picture.pixels[static_cast<std::size_t>(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / h;  // picture heights, so that the lights stay round
      // Backdrop: from a warm floor to a deep blue top.
      double c[3] = {0.22 - 0.16 * v, 0.12 - 0.04 * v, 0.1 + 0.22 * v};
      for (const Light& l : lights) {
        const double d = std::hypot(u - l.x, v - l.y) / l.r;
        const double glow = std::exp(-2.5 * d * d);
        for (int k = 0; k < 3; ++k) c[k] += 0.75 * glow * l.c[k];
      }
      // A band of bright blocks with hard edges across the lower middle, like a line of
      // lettering: block columns 0.06 picture heights wide, some left out.
      if (v > 0.3 && v < 0.42) {
        const double column = u / 0.06;
        const auto index = static_cast<std::uint32_t>(column);
        const double inside = column - std::floor(column);
        if (inside < 0.7 && Hash(index, 7) < 0.7) {
          const double shade = 0.75 + 0.25 * Smoothstep(0.3, 0.42, v);
          c[0] = 0.95 * shade, c[1] = 0.92 * shade, c[2] = 0.85 * shade;
        }
      }
      // Fine grain, as a camera's sensor gives.
      const double grain =
          (Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) - 0.5) * 0.06;
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      for (int k = 0; k < 3; ++k) p[k] = Byte(c[k] + grain);
      p[3] = 255;
    }
  }
  return picture;
}

}  // namespace qor::cli
