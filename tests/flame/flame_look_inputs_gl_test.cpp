// The fire on the inputs a VJ feeds it - keyed text and a ring, the same text opaque on black, an
// opaque photo, a feathered disc passing by - judged by what a layer above other layers must get
// right: a half Mix is the fire at half opacity, a transparent input stays transparent wherever
// there is no fire (with Studio 3D over the whole frame too, and after a soft edge has passed),
// and opaque footage keyed by luma shows its fire where it is dark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/flame/flame_test_support.h"
#include "tests/flame/look_pictures.h"
#include "tests/support/gl_test.h"

namespace qor::flametest {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 135;
constexpr double kStroke = 3.0;
const Rect kWhole{0, 0, kWidth, kHeight};

using Settings = std::vector<std::pair<const char*, float>>;

float MeanAlpha(const Picture& p, const Rect& region) {
  double sum = 0.0;
  for (int y = region.y0; y < region.y1; ++y)
    for (int x = region.x0; x < region.x1; ++x) sum += p.Alpha(x, y);
  return static_cast<float>(sum / ((region.x1 - region.x0) * (region.y1 - region.y0)));
}

class FlameLookInputs : public qortest::GlTest {
 protected:
  Picture Burn(const InputPicture& input, const Settings& settings, int frames = 20) {
    FlameSession session;
    if (!session.Open(kWidth, kHeight, input, InputAllocation::kExact)) return {};
    for (const auto& [name, value] : settings)
      if (!session.SetParam(name, value)) return {};
    EXPECT_TRUE(session.Run(frames));
    Picture out = session.Output();
    session.Close();
    return out;
  }
};

TEST_F(FlameLookInputs, HalfMixIsTheFireAtHalfOpacity) {
  TextAndRingLayout layout;
  const InputPicture input = TextAndRingPicture(kWidth, kHeight, kStroke, false, &layout);
  const Picture full = Burn(input, {});
  const Picture half = Burn(input, {{"Mix", 0.5f}});
  ASSERT_FALSE(full.rgba.empty());
  ASSERT_FALSE(half.rgba.empty());
  SaveForInspection(full, "inputs_mix_1");
  SaveForInspection(half, "inputs_mix_0_5");

  // Where the input is transparent, a cross-fade with it is the fire's premultiplied colour
  // halved: the same straight colour at half the alpha (and not a darker one).
  int fire = 0;
  double fullLuma = 0.0, halfLuma = 0.0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (!layout.AwayFromSubject(x, y, 2.0) || !IsFire(full, x, y)) continue;
      ++fire;
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(half.At(x, y)[c], 0.5f * full.At(x, y)[c], 2e-3f)
            << "at " << x << ", " << y << ", channel " << c;
      fullLuma += 0.299 * full.Straight(x, y, 0) + 0.587 * full.Straight(x, y, 1) +
                  0.114 * full.Straight(x, y, 2);
      halfLuma += 0.299 * half.Straight(x, y, 0) + 0.587 * half.Straight(x, y, 1) +
                  0.114 * half.Straight(x, y, 2);
    }
  ASSERT_GT(fire, 500) << "the text and the ring burn";
  EXPECT_NEAR(halfLuma / fullLuma, 1.0, 0.01) << "the fire keeps its brightness";

  // On the opaque white strokes the input and the effect (the same white with its hot edge)
  // cross-fade: the picture stays opaque.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (layout.InsideStroke(x, y, 1.0)) {
        ASSERT_GT(half.Alpha(x, y), 0.99f) << x << ", " << y;
      }
}

// A feathered disc crosses the picture, then the input is empty: once the heat has died, every
// pixel must be transparent black exactly, whatever the smoothing of keyed edges did on the way.
// Without the halo the fire's own alpha reaches 0 exactly, so anything left is the edge; a high
// Decay lets the heat die within a few frames. One test per smoothing (the default, and the
// strongest, whose slower steps stopped further from 0), each within its own time.
class SoftEdgePasses : public qortest::GlTest, public ::testing::WithParamInterface<float> {};

TEST_P(SoftEdgePasses, LeavingNoAlphaBehind) {
  {
    const float smooth = GetParam();
    SCOPED_TRACE("Edge_Smooth " + std::to_string(smooth));
    // Small and short: the edge's trace is there or not at any size.
    constexpr int w = 128, h = 72;
    FlameSession session;
    const double radius = 0.2 * h;
    ASSERT_TRUE(session.Open(w, h,
                             FeatheredDiscPicture(w, h, 0.15 * w, 0.5 * h, radius, 0.5 * radius),
                             InputAllocation::kExact));
    ASSERT_TRUE(session.SetParam("Edge_Smooth", smooth));
    ASSERT_TRUE(session.SetParam("Glow", 0.0f));
    ASSERT_TRUE(session.SetParam("Decay", 1.0f));
    for (int k = 1; k < 10; ++k) {
      const double cx = w * (0.15 + 0.7 * k / 9.0);
      ASSERT_TRUE(session.SetInput(FeatheredDiscPicture(w, h, cx, 0.5 * h, radius, 0.5 * radius)));
      ASSERT_TRUE(session.Run(1));
    }
    ASSERT_GT(CountFire(session.Output(), {0, 0, w, h}), 100) << "the disc burns";
    ASSERT_TRUE(session.SetInput(TransparentPicture(w, h)));
    ASSERT_TRUE(session.Run(20));
    const Picture out = session.Output();
    SaveForInspection(out, "inputs_after_disc_" + std::to_string(smooth));
    int left = 0;
    float worst = 0.0f;
    for (float v : out.rgba) {
      left += v != 0.0f ? 1 : 0;
      worst = std::max(worst, v);
    }
    EXPECT_EQ(left, 0) << "channels not 0, the largest " << worst * 255.0f << "/255";
  }
}

INSTANTIATE_TEST_SUITE_P(FlameLookInputs, SoftEdgePasses, ::testing::Values(0.8f, 1.0f));

TEST_F(FlameLookInputs, StudioThreeDOverTheWholeFrameKeepsTransparencyTransparent) {
  TextAndRingLayout layout;
  const InputPicture text = TextAndRingPicture(kWidth, kHeight, kStroke, false, &layout);
  // Full Frame is Scope 0. Below the text and the ring nothing burns and the halo does not reach.
  const Rect below{0, 0, kWidth, std::max(2, layout.text.y0 - 24)};
  for (float scope : {0.0f, 1.0f}) {
    SCOPED_TRACE("Scope " + std::to_string(scope));
    const Picture out = Burn(text, {{"Studio_3D", 1.0f}, {"Scope", scope}});
    ASSERT_FALSE(out.rgba.empty());
    SaveForInspection(out, "inputs_studio3d_scope_" + std::to_string(scope));
    float worst = 0.0f;
    for (int y = below.y0; y < below.y1; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (layout.AwayFromSubject(x, y, 40.0)) worst = std::max(worst, out.Alpha(x, y));
    EXPECT_LT(worst, 0.01f) << "a veil over the background";
    EXPECT_GT(CountFire(out, kWhole), 300) << "the subject still burns";
  }
  // A fully transparent input gives a fully transparent layer.
  const Picture empty =
      Burn(TransparentPicture(kWidth, kHeight), {{"Studio_3D", 1.0f}, {"Scope", 0.0f}}, 8);
  ASSERT_FALSE(empty.rgba.empty());
  float worst = 0.0f;
  for (float v : empty.rgba) worst = std::max(worst, v);
  EXPECT_EQ(worst, 0.0f);
}

TEST_F(FlameLookInputs, LumaKeyShowsTheFireOfOpaqueFootage) {
  TextAndRingLayout layout;
  const InputPicture opaque = TextAndRingPicture(kWidth, kHeight, kStroke, true, &layout);
  // Above the text, on the black, in the band where its flames rise (and beyond the reach of
  // the letters' white-hot edges).
  const Rect above{layout.text.x0, layout.text.y1 + 3, layout.text.x1,
                   std::min(kHeight, layout.text.y1 + 20)};
  const int area = (above.x1 - above.x0) * (above.y1 - above.y0);
  struct Case {
    float maskSource;
    bool fireShows;
  } cases[] = {{0.0f, false}, {1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask_Source " + std::to_string(c.maskSource));
    const Picture out = Burn(opaque, {{"Mask_Source", c.maskSource}});
    ASSERT_FALSE(out.rgba.empty());
    SaveForInspection(out, "inputs_opaque_mask_" + std::to_string(c.maskSource));
    if (c.fireShows) {
      EXPECT_GT(CountFire(out, above), area / 4) << "of " << area;
    } else {
      // The opaque black is drawn over its own fire.
      EXPECT_EQ(CountFire(out, above), 0);
    }
    // The white letters stay on top either way: opaque, and white but for their hot edges.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (layout.InsideStroke(x, y, 1.0)) {
          ASSERT_GT(out.Alpha(x, y), 0.99f) << x << ", " << y;
          const float luma = 0.299f * out.Straight(x, y, 0) + 0.587f * out.Straight(x, y, 1) +
                             0.114f * out.Straight(x, y, 2);
          ASSERT_GT(luma, 0.9f) << x << ", " << y;
        }
  }

  // A photo: the key lets its dark part go (the black hill in front is transparent but for the
  // fire), and keeps its bright sky. That needs no fire built up, so a few frames do.
  const Picture photo = Burn(PhotoPicture(kWidth, kHeight), {{"Mask_Source", 1.0f}}, 6);
  ASSERT_FALSE(photo.rgba.empty());
  SaveForInspection(photo, "inputs_photo_luma_key");
  const Rect hill{0, 0, kWidth, kHeight / 5};
  EXPECT_LT(MeanAlpha(photo, hill), 0.5f);
  EXPECT_GT(MeanAlpha(photo, {0, kHeight * 9 / 10, kWidth, kHeight}), 0.99f);
}

}  // namespace
}  // namespace qor::flametest
