// Frames of FXBase at the edges a live host can produce: inputs with no allocated size, an empty
// picture or no texture at all, viewports of 0 x 0 and 16384 x 16384, a host clock that stands
// still, jumps back or jumps ahead by hours, float inputs holding NaN and infinities, and
// parameter values far outside their ranges. Each frame is either valid (host state kept, no GL
// error, no NaN in any float target, valid premultiplied output) or a clean failure answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fx/fx_base_inspection.h"
#include "tests/fx/fx_test_effects.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"

namespace qor::fxtest {
namespace {

using fx::FramePass;
using fx::FrameRoute;
using fx::FXBaseSnapshot;
using fx::Size;
using fx::TargetInfo;

class FxFrameEdges : public FxInstanceTest {
 protected:
  void TearDown() override {
    poisoned_.Release();
    FxInstanceTest::TearDown();
  }
  // A float input a case makes for itself, freed with the rest of the host side.
  host_emulator::InputTexture poisoned_;
};

constexpr ffgl::ViewportRecord kWideViewport{0, 0, 960, 32};

EffectOptions AllFeatures() {
  EffectOptions o;
  o.source = FullEffectSource();
  o.state = true;
  o.stateScale = 0.5f;
  o.pre = true;
  o.historyCount = 2;
  return o;
}

// Every float target of the instance holds finite numbers only.
::testing::AssertionResult FloatTargetsFinite(const FXBase& fx) {
  const FXBaseSnapshot s = fx::Inspect(fx);
  const std::pair<const TargetInfo*, const char*> targets[] = {
      {&s.fieldWork, "field work"},
      {&s.fieldBlur, "field blur"},
      {&s.maskField.current, "mask field"},
      {&s.maskField.other, "mask field (other)"},
      {&s.motion.current, "motion"},
      {&s.motion.other, "motion (other)"},
      {&s.physics.current, "physics"},
      {&s.physics.other, "physics (other)"},
      {&s.spring.current, "spring"},
      {&s.spring.other, "spring (other)"},
      {&s.inertia, "inertia"},
      {&s.state.current, "state"},
      {&s.state.other, "state (other)"},
      {&s.pre, "pre"},
  };
  for (const auto& [target, name] : targets) {
    if (!target->Exists()) continue;
    const std::vector<float> pixels = fx::ReadTargetFloats(*target);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      if (!std::isfinite(pixels[i]))
        return ::testing::AssertionFailure()
               << name << " holds " << pixels[i] << " at texel " << i / 4 << " channel " << i % 4;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult OutputValid(const FrameDriver& driver) {
  return qortest::ValidPremultiplied(driver.ReadOutput(), driver.OutputWidth(),
                                     driver.OutputHeight(), 2.0f / 255.0f);
}

TEST_F(FxFrameEdges, InputWithoutAllocatedSizeCountsAsUnpadded) {
  ASSERT_TRUE(Start({}, 40, 20, 40, 20, 40, 20, kWideViewport));
  TestEffect& fx = Fx();
  driver.Input().hardwareWidth = 0;
  driver.Input().hardwareHeight = 0;
  ASSERT_TRUE(DrawFrames(3));
  const FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_FLOAT_EQ(s.lastFrame.frame.maxU, 1.0f);
  EXPECT_FLOAT_EQ(s.lastFrame.frame.maxV, 1.0f);
  // The stabiliser works at the picture's size, not at a 1 x 1 "allocation".
  EXPECT_EQ(s.inputStabiliserSize, (Size{40, 20}));
  EXPECT_TRUE(FloatTargetsFinite(fx));
  EXPECT_TRUE(OutputValid(driver));
  const std::vector<float> out = driver.ReadOutput();
  EXPECT_GT(out[(10 * 40 + 20) * 4 + 3], 0.95f);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxFrameEdges, InputSizesThatDoNotFitAreHandled) {
  ASSERT_TRUE(Start({}, 40, 20, 64, 32, 40, 20, kWideViewport));
  TestEffect& fx = Fx();

  // A picture wider than its allocation is taken as exactly its allocation.
  driver.Input().width = 80;
  driver.Input().height = 20;
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(fx, driver, 1.0));
  FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_FLOAT_EQ(s.lastFrame.frame.maxU, 1.0f);
  EXPECT_FLOAT_EQ(s.lastFrame.frame.maxV, 20.0f / 32.0f);
  EXPECT_TRUE(OutputValid(driver));

  // An empty picture has nothing to process: a clean failure, nothing drawn.
  for (auto [w, h] : {std::pair{0u, 20u}, std::pair{40u, 0u}, std::pair{0u, 0u}}) {
    driver.Input().width = w;
    driver.Input().height = h;
    driver.Clear();
    driver.BindOutput();
    ASSERT_TRUE(FrameKeepsHostState(fx, driver, 1.1, ffgl::kFail)) << w << " x " << h;
    const std::vector<float> out = driver.ReadOutput();
    EXPECT_NEAR(out[(10 * 40 + 20) * 4 + 0], 0.25f, 1.0f / 255.0f);
    EXPECT_FALSE(fx::Inspect(fx).lastFrame.completed);
  }

  // No input at all, or a null descriptor.
  ffgl::FrameRecord none{};
  driver.BindOutput();
  EXPECT_EQ(fx.ProcessFrame(none), ffgl::kFail);
  ffgl::TextureRecord* nullInput[1] = {nullptr};
  ffgl::FrameRecord nullRecord{1, 0, nullInput, 0, 0};
  EXPECT_EQ(fx.ProcessFrame(nullRecord), ffgl::kFail);

  // And it recovers with a proper picture.
  driver.Input().width = 40;
  driver.Input().height = 20;
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(fx, driver, 1.2));
  EXPECT_TRUE(FloatTargetsFinite(fx));
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxFrameEdges, ZeroViewportGivesAValidEmptyFrame) {
  // The host also told the instance its viewport is 0 x 0.
  ASSERT_TRUE(Start(AllFeatures(), 40, 20, 64, 32, 40, 20, ffgl::ViewportRecord{0, 0, 0, 0}));
  TestEffect& fx = Fx();
  SetParam(fx, "Motion_Mode", 1.0f);
  for (float scale : {0.0f, 3.0f}) {
    SetParam(fx, "Render_Scale", scale);
    for (int i = 0; i < 2; ++i) {
      driver.Clear();
      driver.BindOutput({0, 0, 0, 0});
      ASSERT_TRUE(FrameKeepsHostState(fx, driver, 2.0 + i / 60.0)) << "scale option " << scale;
    }
    const FXBaseSnapshot s = fx::Inspect(fx);
    EXPECT_EQ(s.lastFrame.frame.renderSize, (Size{16, 16}));
    EXPECT_EQ(s.lastFrame.route, scale > 0.0f ? FrameRoute::kScaled : FrameRoute::kDirect);
    // A 0 x 0 viewport record gives no size: the square full grid, not a grid of one texel.
    EXPECT_EQ(s.fieldWidth, 480);
    EXPECT_EQ(s.fieldHeight, 480);
    EXPECT_EQ(s.stateSize, (Size{8, 8}));
    EXPECT_EQ(s.historySize, (Size{8, 8}));
    EXPECT_TRUE(FloatTargetsFinite(fx));
    // Nothing reaches the output through a 0 x 0 viewport.
    const std::vector<float> out = driver.ReadOutput();
    EXPECT_NEAR(out[(10 * 40 + 20) * 4 + 0], 0.25f, 1.0f / 255.0f);
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxFrameEdges, HugeViewportRendersReducedAndStaysValid) {
  GLint maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  if (maxViewport[0] < 16384 || maxViewport[1] < 16384)
    GTEST_SKIP() << "GL_MAX_VIEWPORT_DIMS is " << maxViewport[0] << " x " << maxViewport[1];
  EffectOptions options;
  options.state = false;
  // The host's framebuffer is small; only its viewport claims 16384 x 16384 (GL clips the draws).
  ASSERT_TRUE(Start(options, 40, 20, 64, 32, 32, 32, ffgl::ViewportRecord{0, 0, 16384, 16384}));
  TestEffect& fx = Fx();
  driver.BindOutput({0, 0, 16384, 16384});
  ASSERT_TRUE(FrameKeepsHostState(fx, driver, 3.0));
  const FXBaseSnapshot s = fx::Inspect(fx);
  const float scale = static_cast<float>(std::sqrt(8294400.0 / (16384.0 * 16384.0)));
  EXPECT_FLOAT_EQ(s.lastFrame.frame.renderScale, scale);
  EXPECT_EQ(s.lastFrame.frame.renderSize, fx::RenderSize(16384, 16384, scale));
  EXPECT_EQ(s.lastFrame.route, FrameRoute::kScaled);
  EXPECT_EQ(s.lastFrame.mainPassSize, s.lastFrame.frame.renderSize);
  EXPECT_TRUE(s.lastFrame.frame.bigOutput);
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kInertia), 1);
  EXPECT_FLOAT_EQ(s.lastFrame.inertiaPre, 1.0f);
  EXPECT_TRUE(FloatTargetsFinite(fx));
  EXPECT_TRUE(OutputValid(driver));
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxFrameEdges, ATargetThatCannotBeMadeSkipsItsPassAndIsTriedAgain) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  // A pre target wider than GL allows, and an input that claims an allocation wider than GL
  // allows: neither the pre target nor the input stabiliser pair can be made.
  EffectOptions options = AllFeatures();
  options.preFixedWidth = maxSize + 1;
  options.preFixedHeight = 8;
  ASSERT_TRUE(Start(options, 40, 20, 64, 32, 40, 20, kWideViewport));
  TestEffect& fx = Fx();
  driver.Input().hardwareWidth = static_cast<std::uint32_t>(maxSize) + 1;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(DrawFrames(1));
    const FXBaseSnapshot s = fx::Inspect(fx);
    EXPECT_TRUE(s.lastFrame.completed);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kPre), 0);
    EXPECT_EQ(s.preSize, Size{});
    EXPECT_FALSE(s.pre.Exists());
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kInputStabiliser), 0);
    EXPECT_EQ(s.inputStabiliserSize, Size{});
    EXPECT_FALSE(s.inputStabiliser.Exists());
    // Everything else ran.
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kPhysicsField), 1);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kState), 1);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kMain), 1);
  }
  EXPECT_TRUE(OutputValid(driver));
  EXPECT_TRUE(FloatTargetsFinite(fx));

  // With a sane allocation the stabiliser is made on the next frame.
  driver.Input().hardwareWidth = 64;
  ASSERT_TRUE(DrawFrames(1));
  const FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kInputStabiliser), 1);
  EXPECT_EQ(s.inputStabiliserSize, (Size{64, 32}));
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kPre), 0);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

struct ClockCase {
  const char* name;
  std::vector<double> times;
  std::vector<float> frameSteps;
  std::vector<bool> stateResets;
  std::vector<float> stateDts;
  std::vector<int> historyCaptures;
};

TEST_F(FxFrameEdges, HostClockStandingStillJumpingBackOrAheadByHours) {
  const float d = 1.0f / 60.0f, lo = 1.0f / 240.0f, hi = 1.0f / 15.0f;
  const ClockCase cases[] = {
      {"stands still",
       {5, 5, 5, 5},
       {d, d, d, d},
       {true, false, false, false},
       {d, lo, lo, lo},
       {2, 0, 0, 0}},
      {"jumps back",
       {10, 10.02, 10.04, 4},
       {d, 0.02f, 0.02f, d},
       {true, false, false, true},
       {d, 0.02f, 0.02f, d},
       {2, 0, 0, 2}},
      {"jumps ahead by hours",
       {10, 10.2, 10.2 + 7200, 10.2 + 7200.2},
       {d, hi, hi, hi},
       {true, false, true, false},
       {d, hi, d, hi},
       {2, 1, 2, 1}},
  };
  ASSERT_TRUE(Start(AllFeatures(), 40, 20, 64, 32, 40, 20, kWideViewport));
  TestEffect& fx = Fx();
  SetParam(fx, "Motion_Mode", 1.0f);
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh GL side per case, so every case starts from its first frame.
    EXPECT_TRUE(ReleaseKeepsHostState(fx));
    ASSERT_TRUE(CreateKeepsHostState(fx, kWideViewport));
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      SCOPED_TRACE(i);
      driver.BindOutput();
      ASSERT_TRUE(FrameKeepsHostState(fx, driver, c.times[i]));
      const FXBaseSnapshot s = fx::Inspect(fx);
      EXPECT_FLOAT_EQ(s.lastFrame.frame.step, c.frameSteps[i]);
      EXPECT_EQ(s.lastFrame.stateReset, c.stateResets[i]);
      EXPECT_NEAR(s.stateDt, c.stateDts[i], 1e-6);
      EXPECT_EQ(s.lastFrame.Runs(FramePass::kHistoryCapture), c.historyCaptures[i]);
      for (int slot = 0; slot < 2; ++slot) EXPECT_LE(s.captureTimes[slot], c.times[i]);
    }
    EXPECT_TRUE(FloatTargetsFinite(fx));
    EXPECT_TRUE(OutputValid(driver));
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

// A float input holding NaN, infinities and huge values in and around the subject.
std::vector<float> PoisonedPicture(int w, int h) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> rgba(static_cast<std::size_t>(w) * h * 4, 0.0f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
      if (dx * dx + dy * dy < 0.09f) p[0] = p[1] = p[2] = p[3] = 1.0f;
      switch ((x + 3 * y) % 7) {
        case 0:
          p[0] = nan;
          break;
        case 1:
          p[3] = nan;
          break;
        case 2:
          p[1] = inf;
          break;
        case 3:
          p[3] = -inf;
          break;
        case 4:
          p[2] = 3e38f;
          p[3] = 1e-30f;
          break;
        default:
          break;
      }
    }
  }
  return rgba;
}

TEST_F(FxFrameEdges, NoNaNFromAFloatInputReachesAFloatTarget) {
  const int w = 40, h = 20;
  const std::vector<float> picture = PoisonedPicture(w, h);
  std::string error;
  ASSERT_TRUE(poisoned_.CreateFromFloats(w, h, 64, 32, picture.data(),
                                         host_emulator::TexelFormat::kRgba32F, &error))
      << error;

  TestEffect& fx = MakeInstance(AllFeatures());
  ASSERT_TRUE(MakeHost(w, h, 64, 32, w, h));
  driver.Input() = poisoned_.Record();
  ASSERT_TRUE(CreateKeepsHostState(fx, kWideViewport));
  SetParam(fx, "Motion_Mode", 1.0f);
  // With the input stabiliser (its 8-bit target cannot hold NaN) and without it (scope on the
  // full frame, no edge smoothing, no reveal: the analysis reads the float input directly).
  const struct {
    const char* what;
    float scope, edgeSmooth, motionMode, maskSource;
  } cases[] = {{"stabilised", 1, 0.8f, 1, 0},
               {"direct alpha", 1, 0, 0, 0},
               {"direct luma key", 1, 0, 0, 1},
               {"direct full frame", 0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(fx, "Scope", c.scope);
    SetParam(fx, "Edge_Smooth", c.edgeSmooth);
    SetParam(fx, "Motion_Mode", c.motionMode);
    SetParam(fx, "Mask_Source", c.maskSource);
    ASSERT_TRUE(DrawFrames(4));
    EXPECT_EQ(fx::Inspect(fx).lastFrame.Runs(fx::FramePass::kInputStabiliser),
              c.edgeSmooth > 0.0f ? 1 : 0);
    EXPECT_TRUE(FloatTargetsFinite(fx));
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxFrameEdges, ParametersFarOutsideTheirRangesKeepEveryTargetFinite) {
  ASSERT_TRUE(Start(AllFeatures(), 40, 20, 64, 32, 40, 20, kWideViewport));
  TestEffect& fx = Fx();
  // Two sets, so that both the full-frame and the luma-key mask see the wild values.
  const std::vector<std::pair<const char*, float>> sets[] = {
      {{"Inertia", 1e30f},
       {"Motion_Sens", -5.0f},
       {"Motion_Decay", 7.0f},
       {"Edge_Smooth", -3.0f},
       {"Luma_Key", 1e20f},
       {"Render_Scale", -1.0f},
       {"Material", 1e9f},
       {"Debris", 1e9f},
       {"Scope", 1e9f},
       {"Mask_Source", -7.0f},
       {"Motion_Mode", 1.0f},
       {"Motion", 1e9f},
       {"Studio_3D", 1e9f}},
      {{"Inertia", -1e30f},
       {"Motion_Sens", 1e30f},
       {"Motion_Decay", -2.0f},
       {"Edge_Smooth", 1e30f},
       {"Luma_Key", -1e20f},
       {"Scope", 1.0f},
       {"Mask_Source", 1.0f},
       {"Studio_3D", -1e9f}},
  };
  double t = 1.0;
  for (const auto& set : sets) {
    for (const auto& [name, value] : set) SetParam(fx, name, value);
    for (int i = 0; i < 6; ++i) {
      driver.BindOutput();
      ASSERT_TRUE(FrameKeepsHostState(fx, driver, t += (i % 2 ? 0.5 : 1e-3)));
    }
    EXPECT_TRUE(FloatTargetsFinite(fx));
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

}  // namespace
}  // namespace qor::fxtest
