// Studio 3D on the flame, through the built module: at 0 (and anywhere up to its 0.001 threshold)
// the picture is exactly the flat one, whatever the slider did before; at 1 the subject is relit
// and casts a drop shadow down and to the right onto the transparent background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/flame/flame_test_support.h"
#include "tests/support/gl_test.h"

namespace qor::flametest {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 72;
// A taller bar than the other tests burn: a subject with a body for the relief to bend.
constexpr Rect kBar{40, 26, 88, 42};
const Rect kWhole{0, 0, kWidth, kHeight};

class FlameStudio3D : public qortest::GlTest {};

TEST_F(FlameStudio3D, ZeroLeavesTheColourUnchanged) {
  // The same frames twice: once with Studio_3D never touched, once with it raised to 1 and then
  // brought back below its threshold and to 0. The relief keeps no memory, so once it is off the
  // two sessions agree exactly.
  std::vector<Picture> flat;
  {
    FlameSession session;
    ASSERT_TRUE(session.Open(kWidth, kHeight, BarPicture(kWidth, kHeight, kBar)));
    ASSERT_TRUE(session.Run(8));
    flat.push_back(session.Output());
    ASSERT_TRUE(session.Run(4));
    flat.push_back(session.Output());
    ASSERT_TRUE(session.Run(4));
    flat.push_back(session.Output());
  }
  FlameSession session;
  ASSERT_TRUE(session.Open(kWidth, kHeight, BarPicture(kWidth, kHeight, kBar)));
  ASSERT_TRUE(session.SetParam("Studio_3D", 1.0f));
  ASSERT_TRUE(session.Run(8));
  EXPECT_GT(session.Output().MaxDifference(flat[0], kWhole), 0.1f) << "Studio 3D at 1 shows";
  ASSERT_TRUE(session.SetParam("Studio_3D", 0.0005f));
  ASSERT_TRUE(session.Run(4));
  EXPECT_EQ(session.Output().MaxDifference(flat[1], kWhole), 0.0f) << "below the threshold";
  ASSERT_TRUE(session.SetParam("Studio_3D", 0.0f));
  ASSERT_TRUE(session.Run(4));
  EXPECT_EQ(session.Output().MaxDifference(flat[2], kWhole), 0.0f) << "at 0";
}

TEST_F(FlameStudio3D, OneRelightsTheSubjectAndCastsAShadow) {
  // Without the halo the background around the bar is transparent, so the shadow shows there.
  // The input is allocated at exactly its size: the mask field's last row samples half a texel
  // past the picture, so the opaque padding of a larger allocation would count as subject along
  // the top edge and cast a shadow of its own there.
  Picture flat, relief;
  for (float studio : {0.0f, 1.0f}) {
    FlameSession session;
    ASSERT_TRUE(
        session.Open(kWidth, kHeight, BarPicture(kWidth, kHeight, kBar), InputAllocation::kExact));
    ASSERT_TRUE(session.SetParam("Glow", 0.0f));
    ASSERT_TRUE(session.SetParam("Studio_3D", studio));
    ASSERT_TRUE(session.Run(15));
    (studio > 0.0f ? relief : flat) = session.Output();
  }
  SaveForInspection(flat, "studio3d_0");
  SaveForInspection(relief, "studio3d_1");

  // Inside the subject the colour changes.
  const Rect inside{kBar.x0 + 4, kBar.y0 + 4, kBar.x1 - 4, kBar.y1 - 4};
  EXPECT_GT(relief.MeanDifference(flat, inside), 0.03f);

  // The shadow: dark, partly opaque pixels where the flat picture was transparent.
  int right = 0, left = 0, below = 0, above = 0;
  double sumX = 0.0, sumY = 0.0;
  int shadow = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (flat.Alpha(x, y) > 1.0f / 255.0f) continue;
      const float a = relief.Alpha(x, y);
      const float brightest =
          std::max({relief.Straight(x, y, 0), relief.Straight(x, y, 1), relief.Straight(x, y, 2)});
      if (a < 0.05f || a > 0.95f || brightest > 0.2f) continue;
      ++shadow;
      sumX += x + 0.5;
      sumY += y + 0.5;
      right += x >= kBar.x1 ? 1 : 0;
      left += x < kBar.x0 ? 1 : 0;
      below += y < kBar.y0 ? 1 : 0;
      above += y >= kBar.y1 ? 1 : 0;
    }
  }
  ASSERT_GT(shadow, 60) << "a drop shadow on the transparent background";
  EXPECT_GT(right, 2 * left + 10) << "right " << right << ", left " << left;
  EXPECT_GT(below, 2 * above + 10) << "below " << below << ", above " << above;
  // Offset from the subject: its centre lies right of and below the bar's centre.
  EXPECT_GT(sumX / shadow, kBar.CentreX() + 2.0f);
  EXPECT_LT(sumY / shadow, 0.5f * (kBar.y0 + kBar.y1) - 2.0f);
}

}  // namespace
}  // namespace qor::flametest
