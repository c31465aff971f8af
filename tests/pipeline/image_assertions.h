// GoogleTest assertions on pictures read back from GL, against CPU models.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/pipeline/pass_reference.h"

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

inline std::string Describe(const ref::Vec4& v) {
  std::ostringstream out;
  out << "(" << v.r << ", " << v.g << ", " << v.b << ", " << v.a << ")";
  return out.str();
}

}  // namespace qortest
