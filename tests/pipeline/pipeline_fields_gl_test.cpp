// The fields segment of FXBase, driven like a host drives it: the mask field in its three modes,
// the two blurs (Gaussian profiles of sigma 2 and 12 field texels, clamped at the edges of a field
// only 16 texels high) and the field stabiliser, checked frame by frame against the CPU chain and
// against the numbers the rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/pipeline/pipeline_harness.h"
#include "tests/pipeline/pipeline_model.h"
#include "tests/support/gl_test.h"
#include "tests/support/image_assertions.h"

namespace qortest {
namespace {

using qor::fx::FramePass;
using ref::Image;
using ref::Vec4;

class PipelineFields : public GlTest {
 protected:
  void TearDown() override {
    host_.Release();
    GlTest::TearDown();
  }
  PipelineHost host_;
};

// Opaque, half-transparent and fully transparent parts, lumas from dark to bright.
Image MixedContent(int w, int h) {
  return Image::Generate(w, h, [&](int x, int y) -> Vec4 {
    const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
    float a = 1.0f;
    if (u < 0.2f)
      a = 0.0f;
    else if (u < 0.45f)
      a = 0.5f;
    else if (u > 0.8f)
      a = v;
    const float grey = 0.05f + 0.9f * v;
    return {grey * a, (grey * 0.8f + 0.1f * u) * a, grey * 0.6f * a, a};
  });
}

// Output 480 x 16: the field grid is the output's own size, 480 x 16.
// Edge_Smooth 0 with the scope on "Person": no input stabiliser, and the field stabiliser takes
// the new field as it is (amin 1), so the mask field is exactly this frame's blurred field.
TEST_F(PipelineFields, MaskFieldInItsThreeModes) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 480, 16));
  host_.SetInput(MixedContent(60, 20), 64, 32);
  host_.SetParam("Edge_Smooth", 0.0f);

  struct Case {
    const char* name;
    float scope, maskSource, lumaKey;
    float maskMode;  // what the mask field pass must be given
  };
  const Case cases[] = {
      {"alpha", 1, 0, 0.12f, 0},
      {"luma key", 1, 1, 0.12f, 1},
      {"luma key at 0.3", 1, 1, 0.3f, 1},
      {"full frame", 0, 0, 0.12f, 2},
      {"full frame over luma key", 0, 1, 0.12f, 2},
  };
  FrameClock clock;
  double t = 5.0;
  int frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.SetParam("Scope", c.scope);
    host_.SetParam("Mask_Source", c.maskSource);
    host_.SetParam("Luma_Key", c.lumaKey);
    const AnalysisTargets before = host_.ReadAnalysis();
    t += 1.0 / 60.0;
    clock.Advance(t);
    ASSERT_TRUE(host_.Frame(t));
    ++frame;
    const qor::fx::FrameReport& report = host_.Report();
    ASSERT_EQ(report.frame.fieldHeight, 16);
    EXPECT_EQ(report.frame.params.maskMode, c.maskMode);
    EXPECT_FLOAT_EQ(report.frame.params.lumaKey, c.lumaKey);
    EXPECT_EQ(report.Runs(FramePass::kInputStabiliser), 0);
    EXPECT_EQ(report.frame.fieldAmin, 1.0f);

    StepUniforms u;
    u.maskMode = c.maskMode;
    u.lumaKey = c.lumaKey;
    u.fieldAmin = 1.0f;
    u.fieldWarm = u.motionWarm = u.physicsWarm = frame > 2 ? 1.0f : 0.0f;
    u.motionDecay = Decay(0.92, clock.previousStep);
    u.dt = clock.step;
    const AnalysisTargets after = host_.ReadAnalysis();
    const StepResult expected =
        ExpectedStep(before, after, host_.InputTexels(), host_.MaxUV(), host_.FieldGrid(), 0, 0, u);
    EXPECT_TRUE(StepMatches(after, expected));
    if (c.maskMode == 2) {
      // Whole frame: coverage and both blurs are 1 everywhere (the blurs repeat the border).
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 480; ++x) {
          const Vec4 m = after.mask.At(x, y);
          ASSERT_TRUE(m.r == 1.0f && m.g == 1.0f && m.b == 1.0f) << x << ", " << y;
        }
      EXPECT_GT(after.mask.At(300, 12).a, 0.3f) << "a still carries the luma";
    }
  }
}

// "Luma Key" at 0.12 through the pipeline: luma 0.16 and more counts fully, 0.08 and less not at
// all, and a fully transparent pixel never counts, even with the key at 0 (where its luma of 0
// would sit in the middle of the key's edge).
TEST_F(PipelineFields, LumaKeyEdges) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 480, 16));
  host_.SetParam("Edge_Smooth", 0.0f);
  host_.SetParam("Mask_Source", 1.0f);
  struct Case {
    int grey, alpha;  // bytes of the opaque grey or the transparent pixel
    float key;
    float coverage;
  };
  const Case cases[] = {
      {20, 255, 0.12f, 0.0f},  // luma 0.078
      {41, 255, 0.12f, 1.0f},  // luma 0.161
      {0, 0, 0.12f, 0.0f},     // transparent
      {0, 0, 0.0f, 0.0f},      // transparent, key at 0
      {31, 255, 0.12f, ref::Smoothstep(0.08f, 0.16f, 31 / 255.0f)},
  };
  double t = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "grey " << c.grey << " alpha " << c.alpha << " key " << c.key);
    const float g = c.grey / 255.0f, a = c.alpha / 255.0f;
    host_.SetInput(Uniform(60, 20, {g, g, g, a}), 64, 32);
    host_.SetParam("Luma_Key", c.key);
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
    EXPECT_EQ(host_.Report().frame.params.maskMode, 1.0f);
    const Image mask = host_.ReadAnalysis(true).mask;
    // Away from the right and top edges, where the padding of the input texture is blended in.
    for (int y = 2; y < 12; ++y)
      for (int x = 20; x < 400; ++x)
        ASSERT_NEAR(mask.At(x, y).r, c.coverage, 2e-3f) << x << ", " << y;
  }
}

// A 2 x 2 input block under one field texel (the input is twice the grid's resolution, so the
// four taps of that texel hit its four input texels at their centres) makes exactly one bright
// field texel; after the two blur passes g is a Gaussian of sigma 2 field texels and b one of
// sigma 12 sampled every third texel.
void ExpectGaussians(const Image& mask, int cx, int cy) {
  // The driver places the taps to within its sub-texel precision, which can leave the bright
  // texel a few half-float steps short of 1; the blurs scale with it.
  const double peak = mask.At(cx, cy).r;
  ASSERT_NEAR(peak, 1.0, 2e-3);
  double small = 0, wide = 0;
  for (int i = -4; i <= 4; ++i) small += std::exp(-i * i / 8.0);
  for (int i = -7; i <= 7; ++i) wide += std::exp(-i * i / 32.0);
  for (int dy = -24; dy <= 24; ++dy) {
    for (int dx = -24; dx <= 24; ++dx) {
      if (cy + dy < 0 || cy + dy >= mask.height) continue;
      const Vec4 t = mask.At(cx + dx, cy + dy);
      const double g = std::abs(dx) <= 4 && std::abs(dy) <= 4
                           ? peak * std::exp(-(dx * dx + dy * dy) / 8.0) / (small * small)
                           : 0.0;
      const double b = dx % 3 == 0 && dy % 3 == 0 && std::abs(dx) <= 21 && std::abs(dy) <= 21
                           ? peak * std::exp(-(dx * dx + dy * dy) / 288.0) / (wide * wide)
                           : 0.0;
      // Half floats between the passes (three roundings of 2^-11 each at most) and the driver's
      // exp.
      ASSERT_NEAR(t.g, g, 3e-3 * g + 2e-6) << "small blur at " << dx << ", " << dy;
      ASSERT_NEAR(t.b, b, 3e-3 * b + 2e-6) << "wide blur at " << dx << ", " << dy;
      if (dx != 0 || dy != 0) {
        ASSERT_EQ(t.r, 0.0f) << dx << ", " << dy;
      }
    }
  }
}

TEST_F(PipelineFields, BlurOfOneFieldTexelIsTwoGaussians) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 480, 64));  // field 480 x 64
  Image content(960, 128);
  for (int y = 62; y < 64; ++y)
    for (int x = 480; x < 482; ++x) content.Set(x, y, {1, 1, 1, 1});
  host_.SetInput(content, 960, 128);
  host_.SetParam("Edge_Smooth", 0.0f);
  ASSERT_TRUE(host_.Frame(1.0));
  ASSERT_EQ(host_.Report().frame.fieldHeight, 64);
  const Image mask = host_.ReadAnalysis().mask;
  ExpectGaussians(mask, 240, 31);
  // The sum of each blur is 1: nothing is lost or gained.
  double sumG = 0, sumB = 0;
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) {
      sumG += mask.At(x, y).g;
      sumB += mask.At(x, y).b;
    }
  EXPECT_NEAR(sumG, mask.At(240, 31).r, 3e-3);
  EXPECT_NEAR(sumB, mask.At(240, 31).r, 3e-3);
}

// Field height 16: the vertical blur still takes its taps over +-21 texels; those beyond the
// border repeat the edge row.
TEST_F(PipelineFields, ShortFieldBlursWithClampedEdges) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 480, 16));
  Image content(960, 32);
  for (int y = 30; y < 32; ++y)  // field row 15, the top one
    for (int x = 480; x < 482; ++x) content.Set(x, y, {1, 1, 1, 1});
  host_.SetInput(content, 960, 32);
  host_.SetParam("Edge_Smooth", 0.0f);
  const AnalysisTargets before = host_.ReadAnalysis();
  ASSERT_TRUE(host_.Frame(1.0));
  ASSERT_EQ(host_.Report().frame.fieldHeight, 16);
  StepUniforms u;
  const AnalysisTargets after = host_.ReadAnalysis();
  const StepResult expected =
      ExpectedStep(before, after, host_.InputTexels(), host_.MaxUV(), host_.FieldGrid(), 0, 0, u);
  EXPECT_TRUE(StepMatches(after, expected));

  // Column of the bright texel after the horizontal pass: g = 1 / Ss and b = 1 / Sw (the centre
  // tap). The vertical pass then sums, for each row y, the weights of the taps that land on the
  // bright row 15, directly or clamped: y + i for g, y + 3i for b.
  double ss = 0, sw = 0;
  for (int i = -4; i <= 4; ++i) ss += std::exp(-i * i / 8.0);
  for (int i = -7; i <= 7; ++i) sw += std::exp(-i * i / 32.0);
  for (int y = 0; y < 16; ++y) {
    double g = 0, b = 0;
    for (int i = -4; i <= 4; ++i)
      if (std::clamp(y + i, 0, 15) == 15) g += std::exp(-i * i / 8.0);
    for (int i = -7; i <= 7; ++i)
      if (std::clamp(y + 3 * i, 0, 15) == 15) b += std::exp(-i * i / 32.0);
    g /= ss * ss;
    b /= sw * sw;
    EXPECT_NEAR(after.mask.At(240, y).g, g, 3e-3 * g + 2e-6) << "row " << y;
    EXPECT_NEAR(after.mask.At(240, y).b, b, 3e-3 * b + 2e-6) << "row " << y;
  }
  // Even the bottom row, 15 texels away, gets the taps at +15, +18 and +21.
  EXPECT_GT(after.mask.At(240, 0).b, 0.1 / (sw * sw));
  EXPECT_EQ(after.mask.At(240, 10).g, 0.0f);
}

// The blurs draw only the tiles that the mask field reaches within their 21 texels. Two instances
// get the same frames, one of them drawing every pixel: the field after one blur and after both,
// and the stabilised mask, are the same to the bit (the debris turns the field's last bits into
// where pieces break off), with small dots, whose wide blur
// reaches farthest for its height and whose tails are faint, at tile corners, next to the grid's
// edges and in the middle, moving from frame to frame; on a full-size grid and on a small output's
// grid, whose blurs take taps between texels (blur step below 1).
TEST_F(PipelineFields, BlursByTilesAreTheWholeBlurs) {
  struct Case {
    const char* name;
    int outW, outH;
  } const cases[] = {{"grid 480 x 96", 480, 96}, {"grid 200 x 120", 200, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineHost whole;
    ASSERT_TRUE(CreateTiledAndWhole(host_, whole, c.outW, c.outH));
    const int w = 2 * c.outW, h = 2 * c.outH;  // two pixels per field texel
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      Image content(w, h);
      // Field texel 43 is the blurs' 21 texels from the tiles that start at 64: a reach taken a
      // third short leaves them out (shorter errors hide in the cells' 4 texels and the margin
      // the tiles keep).
      const int dots[][2] = {
          {86, 86}, {0, 0}, {w - 2, h / 2}, {w / 2 + 6 * frame, 2}, {130 + 10 * frame, h - 2}};
      for (const auto& d : dots)
        for (int y = d[1]; y < std::min(d[1] + 2, h); ++y)
          for (int x = d[0]; x < std::min(d[0] + 2, w); ++x) content.Set(x, y, {1, 1, 1, 1});
      for (PipelineHost* host : {&host_, &whole}) host->SetInput(content, w, h);
      ASSERT_TRUE(host_.Frame(1.0 + frame / 60.0));
      ASSERT_TRUE(whole.Frame(1.0 + frame / 60.0));
      const AnalysisTargets a = host_.ReadAnalysis(), b = whole.ReadAnalysis();
      EXPECT_TRUE(ImagesNear(a.fieldBlur, b.fieldBlur, 0.0f)) << "horizontal blur";
      EXPECT_TRUE(ImagesNear(a.fieldWork, b.fieldWork, 0.0f)) << "both blurs";
      EXPECT_TRUE(ImagesNear(a.mask, b.mask, 0.0f)) << "stabilised mask";
    }
    host_.Release();
    whole.Release();
  }
}

// The field stabiliser: amin = 1 - (0.9 E)^(60 step) when E > 0.001, else 1; the first two frames
// after the grid is made take the new field as it is; large changes pass at once.
TEST_F(PipelineFields, FieldStabiliserSmoothsWithAmin) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 480, 16));
  host_.SetParam("Scope", 0.0f);  // whole frame: no input stabiliser unless the reveal is on
  const double edgeSmooth[] = {0.8, 1.0, 0.0};
  FrameClock clock;
  double t = 2.0;
  int frame = 0;
  for (double e : edgeSmooth) {
    SCOPED_TRACE(::testing::Message() << "Edge_Smooth " << e);
    host_.SetParam("Edge_Smooth", static_cast<float>(e));
    // A small and a large change of the luma (carried in a) between frames.
    for (int k = 0; k < 4; ++k) {
      const float grey = (k % 2 == 0) ? 0.4f : 0.45f;
      Image content = Uniform(60, 20, {grey, grey, grey, 1.0f});
      for (int y = 0; y < 20; ++y)
        for (int x = 40; x < 60; ++x) {
          const float g = (k % 2 == 0) ? 0.1f : 0.9f;
          content.Set(x, y, {g, g, g, 1.0f});
        }
      host_.SetInput(content, 64, 32);
      const AnalysisTargets before = host_.ReadAnalysis();
      t += 1.0 / 60.0;
      clock.Advance(t);
      ASSERT_TRUE(host_.Frame(t));
      ++frame;
      const float amin = e > 0.001 ? Amin(e, clock.previousStep) : 1.0f;
      EXPECT_NEAR(host_.Report().frame.fieldAmin, amin, 1e-6f);
      EXPECT_EQ(host_.Report().Runs(FramePass::kInputStabiliser), 0);
      StepUniforms u;
      u.maskMode = 2.0f;
      u.fieldAmin = amin;
      u.fieldWarm = u.motionWarm = u.physicsWarm = frame > 2 ? 1.0f : 0.0f;
      u.motionDecay = Decay(0.92, clock.previousStep);
      u.dt = clock.step;
      const AnalysisTargets after = host_.ReadAnalysis();
      const StepResult expected = ExpectedStep(before, after, host_.InputTexels(), host_.MaxUV(),
                                               host_.FieldGrid(), 0, 0, u);
      EXPECT_TRUE(StepMatches(after, expected)) << "frame " << frame;
      if (frame > 2 && k > 0) {
        // Left part: luma 0.4 <-> 0.45, a step of 0.05 that follows with weight amin.
        const float prev = before.mask.At(100, 8).a, now = after.mask.At(100, 8).a;
        const float target = (k % 2 == 0) ? 0.4f : 0.45f;
        EXPECT_NEAR(now, prev + (target - prev) * amin, 2e-3f);
        // Right part: 0.1 <-> 0.9 passes at once.
        EXPECT_NEAR(after.mask.At(420, 8).a, (k % 2 == 0) ? 0.1f : 0.9f, 2e-3f);
      }
    }
  }
  EXPECT_NEAR(Amin(0.8, 1.0f / 60), 0.28f, 1e-6f);
  EXPECT_NEAR(Amin(1.0, 1.0f / 60), 0.1f, 1e-6f);
}

}  // namespace
}  // namespace qortest
