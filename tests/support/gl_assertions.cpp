/*
 * Turns comparisons and pixel checks into gtest results whose messages list the details. The state
 * checks share one pattern: get a list of differences, succeed when it is empty, otherwise print
 * one entry per line. The two colour checks pass a per-pixel rule to a common scanner, which
 * handles size, counting and positions.
 */
#include "tests/support/gl_assertions.h"

#include <cmath>
#include <sstream>

namespace qortest {
namespace {

// Limits the pixels printed, not those counted: seven bad pixels in a 4 x 4 picture give "7 of 16"
// and five lines.
constexpr int kShownPixels = 5;

template <typename T, typename Check>
::testing::AssertionResult CheckPixels(const std::vector<T>& rgba, int width, int height,
                                       Check isValid) {
  // Negative sizes are rejected before the cast to size_t, which would turn them into huge values.
  // An empty picture with a zero side passes, as it has no pixel to fail.
  if (width < 0 || height < 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    return ::testing::AssertionFailure()
           << "the picture has " << rgba.size() << " values, not 4 x " << width << " x " << height;
  int bad = 0;
  std::ostringstream shown;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Four values per pixel, rows bottom first: at width 4, pixel (1, 2) starts at (2 * 4 + 1) *
      // 4 = 36.
      const T* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      if (isValid(p)) continue;
      // The unary plus promotes 8-bit values to int, so the stream prints numbers instead of
      // characters.
      if (bad++ < kShownPixels)
        shown << "\n  (" << x << ", " << y << "): " << +p[0] << " " << +p[1] << " " << +p[2] << " "
              << +p[3];
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " of " << width * height
                                       << " pixels are not valid premultiplied colour (x, y from "
                                          "the bottom left: r g b a):"
                                       << shown.str();
}

}  // namespace

::testing::AssertionResult HostStateKept(const host_emulator::PluginHost& host) {
  if (host.StateReports().empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the plugin changed the host's GL state:";
  for (const auto& report : host.StateReports()) failure << "\n  " << report;
  return failure;
}

::testing::AssertionResult SameLiveGlObjects(
    const host_emulator::GlLiveNames& before, const host_emulator::GlLiveNames& after,
    std::initializer_list<host_emulator::GlObjectKind> kinds) {
  const auto changes = host_emulator::DescribeLiveGlObjectChanges(before, after, kinds);
  if (changes.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the live GL objects differ:";
  for (const auto& c : changes) failure << "\n  " << c;
  return failure;
}

::testing::AssertionResult SameHostGlState(const host_emulator::HostGlState& before,
                                           const host_emulator::HostGlState& after) {
  const auto changes = host_emulator::DescribeHostGlStateChanges(before, after);
  if (changes.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the GL state changed:";
  for (const auto& c : changes) failure << "\n  " << c;
  return failure;
}

::testing::AssertionResult ValidPremultiplied(const std::vector<float>& rgba, int width, int height,
                                              float slack) {
  return CheckPixels(rgba, width, height, [slack](const float* p) {
    // Finiteness is tested first because every comparison with NaN is false, so NaN would slip
    // through the range tests below.
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(p[c])) return false;
    const float a = p[3];
    // Alpha gets slack only above 1, while colour gets it on both sides: -1e-6 passes as red but
    // fails as alpha.
    if (a < 0.0f || a > 1.0f + slack) return false;
    for (int c = 0; c < 3; ++c)
      if (p[c] < -slack || p[c] > a + slack) return false;
    return true;
  });
}

::testing::AssertionResult ValidPremultiplied(const std::vector<std::uint8_t>& rgba, int width,
                                              int height, int slack) {
  return CheckPixels(rgba, width, height, [slack](const std::uint8_t* p) {
    // Bytes cannot leave 0..255, so only colour against alpha needs a test. The sum is an int and
    // does not wrap: 255 + 1 is 256.
    for (int c = 0; c < 3; ++c)
      if (p[c] > p[3] + slack) return false;
    return true;
  });
}

}  // namespace qortest
