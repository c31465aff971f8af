// Studio 3D on the flame, through the built module: at 0 (and anywhere up to its 0.001 threshold)
// the picture is exactly the flat one, whatever the slider did before; at 1 the subject is relit
// and casts a drop shadow down and to the right onto the transparent background, and thin letter
// strokes at HD sizes come out as smooth relief, without stripes or beads along them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// Thin strokes at HD output sizes. The analysis grid is 480 texels wide whatever the output, so
// at 1280x720 one texel covers 2.7 pixels and at 1920x1080 four: a stroke 6 pixels wide is then
// barely two texels across, and a relief that follows the grid's texels shows along it as
// stripes and beads at the grid's pitch. The stroke is a thin circle, so that it crosses the grid
// at every angle and phase and has no ends or junctions whose bevels would count as ripples.
// Along its centre line a smooth relief changes only as slowly as the light around the circle,
// so the measure is the second difference of the lit colour's luma along it, one pixel apart.
struct StrokeCase {
  int width, height;
  double stroke;     // width of the circle's line in pixels
  double maxRipple;  // largest root mean square of the second difference along the line
  double maxStep;    // largest single second difference
};

class Studio3DOnThinStrokes : public qortest::GlTest,
                              public ::testing::WithParamInterface<StrokeCase> {};

// A white circle line of `stroke` pixels on transparency, coverage ramping over one pixel
// across both of its edges.
InputPicture CirclePicture(int width, int height, double cx, double cy, double radius,
                           double stroke) {
  InputPicture p = TransparentPicture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double a = std::clamp(0.5 * stroke - std::fabs(d - radius) + 0.5, 0.0, 1.0);
      const auto v = static_cast<std::uint8_t>(a * 255.0 + 0.5);
      std::uint8_t* t = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      t[0] = t[1] = t[2] = t[3] = v;
    }
  return p;
}

double Luma(const Picture& p, int x, int y) {
  return 0.299 * p.Straight(x, y, 0) + 0.587 * p.Straight(x, y, 1) + 0.114 * p.Straight(x, y, 2);
}

// The luma at a point between pixel centres, interpolated from the four around it.
double LumaAt(const Picture& p, double px, double py) {
  const double fx = px - 0.5, fy = py - 0.5;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  return (Luma(p, x0, y0) * (1.0 - tx) + Luma(p, x0 + 1, y0) * tx) * (1.0 - ty) +
         (Luma(p, x0, y0 + 1) * (1.0 - tx) + Luma(p, x0 + 1, y0 + 1) * tx) * ty;
}

TEST_P(Studio3DOnThinStrokes, GetASmoothRelief) {
  const StrokeCase& c = GetParam();
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  SCOPED_TRACE(size + ", strokes " + std::to_string(c.stroke) + " px");
  const double cx = 0.5 * c.width, cy = 0.5 * c.height, radius = 0.3 * c.height;
  FlameSession session;
  ASSERT_TRUE(session.Open(c.width, c.height,
                           CirclePicture(c.width, c.height, cx, cy, radius, c.stroke),
                           InputAllocation::kExact));
  ASSERT_TRUE(session.SetParam("Studio_3D", 1.0f));
  // The relief follows the mask field, which takes a still input in its first frame: no fire
  // needs to build, one frame shows it.
  ASSERT_TRUE(session.Run(1));
  const Picture out = session.Output();
  session.Close();
  SaveForInspection(out, "studio3d_circle_" + size + "_" + std::to_string(c.stroke));

  const int n = static_cast<int>(std::round(2.0 * M_PI * radius));
  std::vector<double> line(n);
  for (int k = 0; k < n; ++k) {
    const double t = 2.0 * M_PI * k / n;
    const double px = cx + radius * std::cos(t), py = cy + radius * std::sin(t);
    ASSERT_GT(out.Alpha(static_cast<int>(px), static_cast<int>(py)), 0.99f)
        << "the line stays opaque at " << px << ", " << py;
    line[k] = LumaAt(out, px, py);
  }
  double sum = 0.0, mean = 0.0, worst = 0.0;
  for (int k = 0; k < n; ++k) {
    const double d2 = line[(k + n - 1) % n] - 2.0 * line[k] + line[(k + 1) % n];
    sum += d2 * d2;
    mean += line[k];
    worst = std::max(worst, std::fabs(d2));
  }
  const double ripple = std::sqrt(sum / n);
  std::printf(
      "[ measure ] %s, line %.1f px: ripple along it %.4f (largest %.4f), mean luma "
      "%.3f\n",
      size.c_str(), c.stroke, ripple, worst, mean / n);
  // The relief is there: the line is lit, not the flat white.
  EXPECT_LT(mean / n, 0.95);
  EXPECT_LT(ripple, c.maxRipple);
  EXPECT_LT(worst, c.maxStep);
}

INSTANTIATE_TEST_SUITE_P(FlameStudio3D, Studio3DOnThinStrokes,
                         ::testing::Values(StrokeCase{1280, 720, 6.0, 0.012, 0.035},
                                           StrokeCase{1920, 1080, 6.0, 0.012, 0.035},
                                           StrokeCase{1920, 1080, 12.0, 0.012, 0.035}),
                         [](const ::testing::TestParamInfo<StrokeCase>& info) {
                           return std::to_string(info.param.height) + "p_stroke" +
                                  std::to_string(static_cast<int>(info.param.stroke));
                         });

}  // namespace
}  // namespace qor::flametest
