// Comparing two sessions' pictures, as the host-state check and the dirty-host tests do: a pixel
// differs when one of its channels moves by more than the tolerance, and the first frame with
// such a pixel is named.
#include <gtest/gtest.h>

#include "tools/host_emulator/dirty_host_states.h"

namespace {

using host_emulator::ComparePictures;
using host_emulator::SessionPictures;

// Two frames of 2x1 pixels, all mid grey.
SessionPictures Grey() { return SessionPictures(2, std::vector<std::uint8_t>(8, 128)); }

TEST(PictureDifference, CountsPixelsWhoseChannelsMoveBeyondTheTolerance) {
  const struct {
    const char* what;
    int frame, byte, delta;
    std::size_t differing;
    int firstFrame;
  } cases[] = {
      {"the same pictures", 0, 0, 0, 0, 0},
      {"one channel by the tolerance", 1, 2, 12, 0, 0},
      {"one channel just beyond it", 1, 2, 13, 1, 2},
      {"alpha just beyond it, downwards", 0, 7, -13, 1, 1},
  };
  for (const auto& c : cases) {
    SessionPictures changed = Grey();
    changed[c.frame][c.byte] = static_cast<std::uint8_t>(128 + c.delta);
    const auto d = ComparePictures(Grey(), changed, 12);
    EXPECT_EQ(d.pixels, 4u) << c.what;
    EXPECT_EQ(d.differing, c.differing) << c.what;
    EXPECT_EQ(d.firstFrame, c.firstFrame) << c.what;
    EXPECT_DOUBLE_EQ(d.Share(), static_cast<double>(c.differing) / 4.0) << c.what;
  }
}

TEST(PictureDifference, ComparesTheFramesBothSessionsHave) {
  SessionPictures shorter = Grey();
  shorter.pop_back();
  const auto d = ComparePictures(Grey(), shorter, 12);
  EXPECT_EQ(d.pixels, 2u);
  EXPECT_EQ(d.differing, 0u);
  EXPECT_EQ(ComparePictures({}, Grey(), 12).Share(), 0.0);
}

}  // namespace
