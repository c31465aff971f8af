// The motion trail and the motion reveal of FXBase, driven like a host drives them: the
// thresholds at Motion_Sens 0 and 1 (motion 0.14 / 0.012, reveal 0.14 / 0.03), the warm-up that
// holds raw motion at 0, and the fading of both trails by decay = Motion_Decay^(60 step) per
// frame on a still input; every frame also checked pass by pass against the CPU chain.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/pipeline/pipeline_harness.h"
#include "tests/pipeline/pipeline_model.h"
#include "tests/support/gl_test.h"
#include "tests/support/image_assertions.h"

namespace qortest {
namespace {

using qor::fx::FramePass;
using ref::Image;
using ref::Vec4;

class PipelineMotion : public GlTest {
 protected:
  void TearDown() override {
    host_.Release();
    GlTest::TearDown();
  }

  // Runs one frame of an opaque grey picture of the given byte value and checks every pass.
  void GreyFrame(int grey, double dt) {
    const float v = static_cast<float>(grey) / 255.0f;
    host_.SetInput(Uniform(32, 16, {v, v, v, 1.0f}), 32, 16);
    const AnalysisTargets before = host_.ReadAnalysis();
    t_ += dt;
    clock_.Advance(t_);
    ASSERT_TRUE(host_.Frame(t_));
    ++frame_;
    if (revealOn_) ++revealFrames_;
    const qor::fx::FrameReport& report = host_.Report();
    ASSERT_EQ(report.Runs(FramePass::kMotion), 1);
    ASSERT_EQ(report.Runs(FramePass::kReveal), revealOn_ ? 1 : 0);
    const float decay = Decay(0.92, clock_.previousStep);
    EXPECT_NEAR(report.frame.motionDecay, decay, 1e-6f);
    if (revealOn_) {
      EXPECT_NEAR(report.frame.revealThreshold, 0.14f - 0.11f * sens_, 1e-7f);
    }

    StepUniforms u;
    u.stabiliser = revealOn_;  // the reveal keeps the stabiliser running (Edge_Smooth 0: amin 1)
    u.stabiliserAmin = 1.0f;
    u.stabiliserWarm = revealFrames_ > 2 ? 1.0f : 0.0f;
    u.reveal = revealOn_;
    u.revealThreshold = 0.14f - 0.11f * sens_;
    u.revealDecay = decay;
    u.revealWarm = revealFrames_ > 2 ? 1.0f : 0.0f;
    u.maskMode = 2.0f;
    u.fieldAmin = 1.0f;
    u.fieldWarm = u.motionWarm = u.physicsWarm = frame_ > 2 ? 1.0f : 0.0f;
    u.sens = sens_;
    u.motionDecay = decay;
    u.dt = clock_.step;
    before_ = before;
    after_ = host_.ReadAnalysis();
    EXPECT_TRUE(StepMatches(after_, ExpectedStep(before, after_, host_.InputTexels(), host_.MaxUV(),
                                                 host_.FieldGrid(), 32, 16, u)))
        << "frame " << frame_;
  }

  void SetSens(float sens) {
    sens_ = sens;
    host_.SetParam("Motion_Sens", sens);
  }

  // Every texel of a channel of a picture equals the value (within the tolerance).
  static ::testing::AssertionResult Everywhere(const Image& image, int channel, float value,
                                               float tolerance) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (std::fabs(image.At(x, y)[channel] - value) > tolerance)
          return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") holds "
                                               << image.At(x, y)[channel] << ", not " << value;
    return ::testing::AssertionSuccess();
  }

  PipelineHost host_;
  FrameClock clock_;
  double t_ = 7.0;
  int frame_ = 0, revealFrames_ = 0;
  bool revealOn_ = false;
  float sens_ = 0.6f;
  AnalysisTargets before_, after_;
};

// Motion threshold mix(0.14, 0.012, sens): a luma change up to the threshold is no motion, from
// 2.5 x threshold + 0.02 on it is full motion. The input is a uniform grey in 8-bit steps.
TEST_F(PipelineMotion, MotionThresholdsAndTrailDecay) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 120, 4));
  host_.SetParam("Scope", 0.0f);  // whole frame, no stabiliser: the motion pass reads the input
  host_.SetParam("Edge_Smooth", 0.0f);
  const double dt = 1.0 / 60;

  // Warm-up: a change in the first two frames is no motion.
  SetSens(0.0f);
  GreyFrame(100, dt);
  GreyFrame(200, dt);
  EXPECT_TRUE(Everywhere(after_.motion, 1, 0.0f, 0.0f)) << "warm-up";

  struct Step {
    float sens;
    int from, to;
    float raw;
  };
  const Step steps[] = {
      {0.0f, 100, 135, 0.0f},  // 0.137 < 0.14
      {0.0f, 135, 231, 1.0f},  // 0.376 >= 2.5 x 0.14 + 0.02 = 0.37
      {1.0f, 100, 103, 0.0f},  // 0.0118 < 0.012
      {1.0f, 103, 116, 1.0f},  // 0.051 >= 2.5 x 0.012 + 0.02 = 0.05
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message()
                 << "Motion_Sens " << s.sens << ", grey " << s.from << " -> " << s.to);
    SetSens(s.sens);
    GreyFrame(s.from, dt);
    GreyFrame(s.to, dt);
    EXPECT_TRUE(Everywhere(after_.motion, 1, s.raw, 1e-3f)) << "raw motion";
    EXPECT_TRUE(Everywhere(after_.motion, 2, static_cast<float>(s.to) / 255, 1e-3f)) << "luma";
  }

  // The last step left a full trail (1 everywhere). A still picture: it fades by the decay per
  // frame, 0.92 at 60 frames per second and 0.92^2 at 30 (one frame late: the first frame at the
  // new rate still uses the old step).
  const double rates[] = {1.0 / 60, 1.0 / 60, 1.0 / 60, 1.0 / 30, 1.0 / 30, 1.0 / 30};
  float expected = 1.0f;
  for (double rate : rates) {
    const float previousStep = clock_.step;
    GreyFrame(116, rate);
    const float decay = std::pow(0.92f, 60.0f * previousStep);
    expected *= decay;
    EXPECT_TRUE(Everywhere(after_.motion, 1, 0.0f, 0.0f)) << "no raw motion";
    EXPECT_TRUE(Everywhere(after_.motion, 0, expected, 3e-3f * expected + 1e-3f))
        << "trail after a frame of " << rate << " s";
  }
  EXPECT_NEAR(std::pow(0.92f, 60.0f * (1.0f / 30)), 0.8464f, 1e-4f);
}

// Reveal threshold 0.14 - 0.11 x sens on the stabilised picture (3 x 3 neighbourhoods), trail in
// 8-bit steps fading by the decay.
TEST_F(PipelineMotion, RevealThresholdsAndTrailDecay) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 120, 4));
  host_.SetParam("Scope", 0.0f);
  host_.SetParam("Edge_Smooth", 0.0f);
  host_.SetParam("Motion_Mode", 1.0f);
  revealOn_ = true;
  const double dt = 1.0 / 60;

  SetSens(0.0f);
  GreyFrame(100, dt);
  GreyFrame(200, dt);
  EXPECT_TRUE(Everywhere(after_.reveal, 1, 0.0f, 0.0f)) << "warm-up";
  EXPECT_EQ(host_.Snapshot().reveal.current.format, static_cast<GLenum>(GL_RGBA8));

  struct Step {
    float sens;
    int from, to;
    float raw;
  };
  const Step steps[] = {
      {0.0f, 100, 135, 0.0f},  // 0.137 < 0.14
      {0.0f, 135, 175, 1.0f},  // 0.157 >= 0.14
      {1.0f, 100, 107, 0.0f},  // 0.0275 < 0.03
      {1.0f, 107, 116, 1.0f},  // 0.0353 >= 0.03
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message()
                 << "Motion_Sens " << s.sens << ", grey " << s.from << " -> " << s.to);
    SetSens(s.sens);
    GreyFrame(s.from, dt);
    GreyFrame(s.to, dt);
    EXPECT_TRUE(Everywhere(after_.reveal, 1, s.raw, 0.0f)) << "raw reveal";
  }

  // A full trail fading on a still picture: each frame keeps round8(previous x decay).
  float expected = after_.reveal.At(5, 5).r;
  ASSERT_EQ(expected, 1.0f);
  for (int k = 0; k < 6; ++k) {
    const float previousStep = clock_.step;
    GreyFrame(116, k < 3 ? 1.0 / 60 : 1.0 / 30);
    expected = ref::RoundToUnorm8(expected * Decay(0.92, previousStep));
    EXPECT_TRUE(Everywhere(after_.reveal, 0, expected, 1.0f / 255 + 1e-6f)) << "frame " << k;
    EXPECT_TRUE(Everywhere(after_.reveal, 1, 0.0f, 0.0f));
  }
}

}  // namespace
}  // namespace qortest
