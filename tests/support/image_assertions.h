// GoogleTest assertions on pictures read back from GL, against CPU models.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "tests/support/pass_reference.h"

namespace qortest {

// Success when both pictures have the same size and every compared channel (mask bit 0 = r ..
// bit 3 = a) of every included texel differs by at most tolerance; the failure names the worst
// texel.
inline ::testing::AssertionResult ImagesNear(const ref::Image& gl, const ref::Image& cpu,
                                             float tolerance, unsigned channelMask = 0xF,
                                             const std::function<bool(int, int)>& include = {}) {
  if (gl.width != cpu.width || gl.height != cpu.height || gl.width == 0)
    return ::testing::AssertionFailure() << "sizes differ: GL " << gl.width << " x " << gl.height
                                         << ", CPU " << cpu.width << " x " << cpu.height;
  const ref::Difference d = ref::Compare(gl, cpu, channelMask, include);
  if (d.finite && d.max <= tolerance)
    return ::testing::AssertionSuccess() << "largest difference " << d.max;
  static const char kChannels[] = "rgba";
  return ::testing::AssertionFailure()
         << "largest difference " << d.max << " > " << tolerance << " at texel (" << d.x << ", "
         << d.y << ") channel " << (d.channel >= 0 ? kChannels[d.channel] : '?') << ": GL " << d.gl
         << ", CPU " << d.cpu << (d.finite ? "" : " (GL holds NaN or infinity)");
}

// Success when both pictures have the same size and every channel of every texel is within
// tolerance x (1 + |cpu|) of the model: for comparisons with models that follow the shader's
// arithmetic operation by operation, where what is left is rounding that grows with the value.
// The failure counts the channels beyond it and names the worst one.
inline ::testing::AssertionResult ImagesNearRelative(const ref::Image& gl, const ref::Image& cpu,
                                                     float tolerance) {
  if (gl.width != cpu.width || gl.height != cpu.height || gl.width == 0)
    return ::testing::AssertionFailure() << "sizes differ: GL " << gl.width << " x " << gl.height
                                         << ", CPU " << cpu.width << " x " << cpu.height;
  int failures = 0;
  float worst = -1.0f;
  std::ostringstream where;
  for (int y = 0; y < gl.height; ++y)
    for (int x = 0; x < gl.width; ++x) {
      const ref::Vec4 g = gl.At(x, y), c = cpu.At(x, y);
      for (int ch = 0; ch < 4; ++ch) {
        const float scale = 1.0f + std::fabs(c[ch]);
        // NaN compares false, so it fails too.
        if (std::fabs(g[ch] - c[ch]) <= tolerance * scale) continue;
        ++failures;
        const float relative = std::isnan(g[ch]) ? INFINITY : std::fabs(g[ch] - c[ch]) / scale;
        if (relative > worst) {
          worst = relative;
          where.str("");
          where << "texel (" << x << ", " << y << ") channel "
                << "rgba"[ch] << ": GL " << g[ch] << ", CPU " << c[ch];
        }
      }
    }
  if (failures == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failures << " channels differ by more than " << tolerance
                                       << " x (1 + |CPU|); the worst at " << where.str();
}

// Two-level comparison for pictures computed from 8-bit sources, where the driver and the model
// may round a filter weight on either side of a step at a few texels: every compared channel
// within `coarse`, and all but `maxOutliers` (a fraction of the compared texels) within `fine`.
struct Closeness {
  float fine = 0.0f;
  float coarse = 0.0f;
  double maxOutliers = 0.0;
};

inline ::testing::AssertionResult ImagesClose(const ref::Image& gl, const ref::Image& cpu,
                                              Closeness c, unsigned channelMask = 0xF) {
  ::testing::AssertionResult all = ImagesNear(gl, cpu, c.coarse, channelMask);
  if (!all) return all;
  int outliers = 0, compared = 0;
  for (int y = 0; y < gl.height; ++y)
    for (int x = 0; x < gl.width; ++x) {
      ++compared;
      const ref::Vec4 g = gl.At(x, y), p = cpu.At(x, y);
      for (int ch = 0; ch < 4; ++ch)
        if ((channelMask & (1u << ch)) && std::fabs(g[ch] - p[ch]) > c.fine) {
          ++outliers;
          break;
        }
    }
  if (outliers <= c.maxOutliers * compared)
    return ::testing::AssertionSuccess() << outliers << " texels beyond " << c.fine;
  return ::testing::AssertionFailure()
         << outliers << " of " << compared << " texels differ by more than " << c.fine
         << " (at most " << c.maxOutliers * compared << " may); "
         << ImagesNear(gl, cpu, c.fine, channelMask).message();
}

inline std::string Describe(const ref::Vec4& v) {
  std::ostringstream out;
  out << "(" << v.r << ", " << v.g << ", " << v.b << ", " << v.a << ")";
  return out.str();
}

}  // namespace qortest
