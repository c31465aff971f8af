// The fire as a host sees it: the built module burns a still, bright, opaque bar on a transparent
// background on llvmpipe, and its output is judged by properties - where the fire is, which way
// it leans, how it dies when the fuel goes, and what Mix, Source, Saturations and Glow do to it.
// Every frame of every test must keep the host's GL state and give valid premultiplied colour
// (FlameSession::Run checks both).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/flame/flame_test_support.h"
#include "tests/support/gl_test.h"

namespace qor::flametest {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 72;
// The bar: 48 x 8 pixels, centred horizontally, its top at a third of the height.
constexpr Rect kBar{40, 24, 88, 32};
// Enough frames for the heat to build up and reach its full height.
constexpr int kWarmFrames = 20;

using Settings = std::vector<std::pair<const char*, float>>;

class FlameLook : public qortest::GlTest {
 protected:
  // Burns the input for `frames` frames with the given parameter values and answers the last
  // output. Fails the test when any frame fails its checks.
  Picture Burn(const Settings& settings, int frames = kWarmFrames,
               const InputPicture& input = BarPicture(kWidth, kHeight, kBar)) {
    FlameSession session;
    if (!session.Open(kWidth, kHeight, input)) return {};
    for (const auto& [name, value] : settings)
      if (!session.SetParam(name, value)) return {};
    EXPECT_TRUE(session.Run(frames));
    Picture out = session.Output();
    session.Close();
    return out;
  }
};

// Alpha-weighted mean x of everything drawn in a region.
float AlphaCentroidX(const Picture& p, const Rect& region) {
  double sum = 0.0, weight = 0.0;
  for (int y = region.y0; y < region.y1; ++y) {
    for (int x = region.x0; x < region.x1; ++x) {
      sum += (x + 0.5) * p.Alpha(x, y);
      weight += p.Alpha(x, y);
    }
  }
  return weight > 0.0 ? static_cast<float>(sum / weight) : NAN;
}

float MaxAlpha(const Picture& p, const Rect& region) {
  float worst = 0.0f;
  for (int y = region.y0; y < region.y1; ++y)
    for (int x = region.x0; x < region.x1; ++x) worst = std::max(worst, p.Alpha(x, y));
  return worst;
}

float MeanAlpha(const Picture& p, const Rect& region) {
  double sum = 0.0;
  for (int y = region.y0; y < region.y1; ++y)
    for (int x = region.x0; x < region.x1; ++x) sum += p.Alpha(x, y);
  return static_cast<float>(sum / ((region.x1 - region.x0) * (region.y1 - region.y0)));
}

TEST_F(FlameLook, FireRisesAboveTheBarAndNotFarBelowIt) {
  const Picture out = Burn({});
  ASSERT_FALSE(out.rgba.empty());
  SaveForInspection(out, "fire_default");

  // Above the bar and over its width: a body of opaque, warm fire.
  const Rect above{kBar.x0, kBar.y1 + 1, kBar.x1, kBar.y1 + 16};
  const int area = (above.x1 - above.x0) * (above.y1 - above.y0);
  EXPECT_GT(CountFire(out, above), area / 3) << "of " << area << " pixels";
  // Fire pixels run from the hue's red through orange to yellow: red the largest channel.
  for (int y = above.y0; y < above.y1; ++y)
    for (int x = above.x0; x < above.x1; ++x)
      if (IsFire(out, x, y)) {
        EXPECT_GE(out.Straight(x, y, 0) + 1e-3f, out.Straight(x, y, 1)) << x << ", " << y;
      }

  // Far below the bar nothing burns and nothing glows; to its sides no fire either.
  const Rect farBelow{0, 0, kWidth, kBar.y0 - 16};
  EXPECT_EQ(CountFire(out, {0, 0, kWidth, kBar.y0 - 4}), 0);
  EXPECT_LT(MaxAlpha(out, farBelow), 0.01f);
  EXPECT_EQ(CountFire(out, {0, 0, kBar.x0 - 16, kHeight}), 0);
  EXPECT_EQ(CountFire(out, {kBar.x1 + 16, 0, kWidth, kHeight}), 0);
}

TEST_F(FlameLook, AngleLeansTheFireToOppositeSides) {
  const Picture left = Burn({{"Angle", -1.0f}});
  const Picture right = Burn({{"Angle", 1.0f}});
  ASSERT_FALSE(left.rgba.empty());
  ASSERT_FALSE(right.rgba.empty());
  SaveForInspection(left, "angle_minus_1");
  SaveForInspection(right, "angle_plus_1");

  // Just above the bar the fire still stands on it; higher up the lean has carried it sideways,
  // so the two pictures part further the higher one looks.
  const Rect low{0, kBar.y1 + 1, kWidth, kBar.y1 + 7};
  const Rect high{0, kBar.y1 + 10, kWidth, kBar.y1 + 22};
  const float lowShift = AlphaCentroidX(right, low) - AlphaCentroidX(left, low);
  const float highShift = AlphaCentroidX(right, high) - AlphaCentroidX(left, high);
  EXPECT_GT(lowShift, 2.0f);
  EXPECT_GT(highShift, 8.0f);
  EXPECT_GT(highShift, lowShift + 3.0f);
  // Angle -1 carries the fire to the left of the bar's centre; +1 keeps it to the right of that.
  EXPECT_LT(AlphaCentroidX(left, high), kBar.CentreX() - 6.0f);
  EXPECT_GT(AlphaCentroidX(right, high), AlphaCentroidX(left, high) + 8.0f);
  // The opaque fire itself leans the same way.
  const Rect fire{0, kBar.y1 + 2, kWidth, kHeight};
  EXPECT_GT(FireCentroidX(right, fire) - FireCentroidX(left, fire), 5.0f);
}

TEST_F(FlameLook, TransparentInputDiesToTransparentBlack) {
  FlameSession session;
  ASSERT_TRUE(session.Open(kWidth, kHeight, BarPicture(kWidth, kHeight, kBar)));
  ASSERT_TRUE(session.Run(15));
  ASSERT_GT(CountFire(session.Output(), {0, kBar.y1, kWidth, kHeight}), 100);

  // The fuel goes; the heat already in the buffer keeps burning for a moment, then fades out.
  ASSERT_TRUE(session.SetInput(TransparentPicture(kWidth, kHeight)));
  ASSERT_TRUE(session.Run(1));
  const Picture justAfter = session.Output();
  EXPECT_GT(CountFire(justAfter, {0, 0, kWidth, kHeight}), 50) << "the heat outlives its fuel";

  ASSERT_TRUE(session.Run(44));
  const Picture out = session.Output();
  SaveForInspection(out, "transparent_input");
  float worst = 0.0f;
  for (float v : out.rgba) worst = std::max(worst, std::fabs(v));
  EXPECT_LE(worst, 0.5f / 255.0f) << "not transparent black: a channel reads " << worst;
  session.Close();
}

TEST_F(FlameLook, MixZeroGivesTheInputBack) {
  // The bar, a half-transparent warm patch and a faint blue ramp: premultiplied colours of
  // several alphas, each of which must come back as it went in.
  InputPicture input = BarPicture(kWidth, kHeight, kBar);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* t = &input.rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      if (x >= 8 && x < 30 && y >= 40 && y < 60) {
        const std::uint8_t patch[4] = {120, 60, 20, 128};
        std::copy(patch, patch + 4, t);
      } else if (y >= 64) {
        // The input stabiliser keeps no colour under 2 % alpha (noise of keyed edges), so the
        // ramp starts above that.
        const auto a = static_cast<std::uint8_t>(8 + x * 19 / 10);
        t[0] = 0, t[1] = a / 4, t[2] = a / 2, t[3] = a;
      }
    }
  }
  const Picture out = Burn({{"Mix", 0.0f}}, 12, input);
  ASSERT_FALSE(out.rgba.empty());
  int worstIndex = 0;
  float worst = 0.0f;
  for (std::size_t i = 0; i < out.rgba.size(); ++i) {
    const float d = std::fabs(out.rgba[i] - input.rgba[i] / 255.0f);
    if (d > worst) worst = d, worstIndex = static_cast<int>(i);
  }
  EXPECT_LE(worst, 1.0f / 255.0f + 1e-4f)
      << "at x " << (worstIndex / 4) % kWidth << ", y " << (worstIndex / 4) / kWidth << ", channel "
      << worstIndex % 4;
}

// Pixels of the bar more than two pixels from its outline, where the white-hot edge does not
// reach.
constexpr Rect kBarInside{kBar.x0 + 3, kBar.y0 + 3, kBar.x1 - 3, kBar.y1 - 3};

bool ShowsBarColour(const Picture& p, int x, int y) {
  for (int c = 0; c < 3; ++c)
    if (std::fabs(p.Straight(x, y, c) - kBarColour[c] / 255.0f) > 0.06f) return false;
  return p.Alpha(x, y) > 0.97f;
}

TEST_F(FlameLook, SourceZeroRemovesTheInputFromTheTop) {
  struct Case {
    float source;
    bool inputShown;
  } cases[] = {{1.0f, true}, {0.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Source " + std::to_string(c.source));
    const Picture out = Burn({{"Source", c.source}});
    ASSERT_FALSE(out.rgba.empty());
    int shown = 0, fire = 0, total = 0;
    for (int y = kBarInside.y0; y < kBarInside.y1; ++y) {
      for (int x = kBarInside.x0; x < kBarInside.x1; ++x, ++total) {
        shown += ShowsBarColour(out, x, y) ? 1 : 0;
        fire += IsFire(out, x, y) ? 1 : 0;
      }
    }
    if (c.inputShown) {
      EXPECT_EQ(shown, total) << "the input covers its own fire";
      EXPECT_EQ(fire, 0);
    } else {
      EXPECT_EQ(shown, 0) << "the input's colour is still on top";
      EXPECT_GT(fire, total * 3 / 4) << "of " << total << ": the bar burns";
    }
  }
}

TEST_F(FlameLook, SaturationsZeroGivesGreyFire) {
  // The halo keeps its own orange tint whatever the saturation; without it the fire alone shows.
  struct Case {
    float saturations;
    bool grey;
  } cases[] = {{1.0f, false}, {0.0f, true}};
  const Rect above{kBar.x0 - 8, kBar.y1 + 1, kBar.x1 + 8, kHeight};
  for (const Case& c : cases) {
    SCOPED_TRACE("Saturations " + std::to_string(c.saturations));
    const Picture out = Burn({{"Saturations", c.saturations}, {"Glow", 0.0f}});
    ASSERT_FALSE(out.rgba.empty());
    int visible = 0;
    float spread = 0.0f;
    double warmth = 0.0;
    for (int y = above.y0; y < above.y1; ++y) {
      for (int x = above.x0; x < above.x1; ++x) {
        if (out.Alpha(x, y) < 0.5f) continue;
        ++visible;
        const float r = out.Straight(x, y, 0), g = out.Straight(x, y, 1), b = out.Straight(x, y, 2);
        spread = std::max({spread, std::fabs(r - g), std::fabs(g - b)});
        warmth += r - b;
      }
    }
    ASSERT_GT(visible, 200);
    if (c.grey) {
      EXPECT_LT(spread, 2.0f / 255.0f) << "r, g and b part";
    } else {
      EXPECT_GT(warmth / visible, 0.3) << "the fire is coloured";
    }
  }
}

TEST_F(FlameLook, GlowZeroRemovesTheHalo) {
  // Heat rises: under the bar there is none, so whatever shows there is the halo.
  const Rect under{kBar.x0, kBar.y0 - 12, kBar.x1, kBar.y0 - 2};
  const Picture glowing = Burn({});
  const Picture plain = Burn({{"Glow", 0.0f}});
  ASSERT_FALSE(glowing.rgba.empty());
  ASSERT_FALSE(plain.rgba.empty());
  EXPECT_GT(MeanAlpha(glowing, under), 0.01f);
  EXPECT_EQ(MaxAlpha(plain, under), 0.0f);
  // Above the bar the fire itself stays.
  EXPECT_GT(CountFire(plain, {kBar.x0, kBar.y1 + 1, kBar.x1, kBar.y1 + 16}), 200);
}

}  // namespace
}  // namespace qor::flametest
