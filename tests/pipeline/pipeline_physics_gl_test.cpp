// The physics field of FXBase, driven like a host drives it: a soft disc moving at a known speed
// gives a body velocity near the truth, a still picture's velocity decays by keep per frame, the
// Inertia parameter alone drives the spring, and a sudden stop swings the spring the way the body
// was going before it settles. The first frames are also checked pass by pass against the CPU
// chain (frame step, warm-up, Inertia, pair wiring).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/pipeline/pipeline_harness.h"
#include "tests/pipeline/pipeline_model.h"
#include "tests/support/gl_test.h"
#include "tests/support/image_assertions.h"
#include "tests/support/pass_runner.h"

namespace qortest {
namespace {

using qor::fx::FramePass;
using ref::Image;
using ref::Vec4;

// Output 480 x 32: field grid 480 x 32, the output's own size (llvmpipe runs the physics passes
// per field texel, so the grid is kept small). The input is 240 x 16 (two field texels per
// pixel) in a padded 256 x 32 texture; the disc spans 20 field texels. The output is larger than
// the picture, so the input stabiliser keeps the whole allocated texture.
constexpr int kOutW = 480, kOutH = 32, kFieldH = 32;
constexpr int kInW = 240, kInH = 16, kAllocW = 256, kAllocH = 32;
constexpr float kRadius = 5.0f;  // pixels
const Vec4 kColour{0.9f, 0.6f, 0.3f, 1.0f};

class PipelinePhysics : public GlTest {
 protected:
  void TearDown() override {
    host_.Release();
    GlTest::TearDown();
  }

  // The disc at horizontal position u (of the content), vertical centre.
  void ShowDiscAt(float u) {
    host_.SetInput(SoftDisc(kInW, kInH, u * kInW, 0.5f * kInH, kRadius, kColour, 2.0f), kAllocW,
                   kAllocH);
  }

  // Mean velocity and displacement over the texels of the body's edge band (mask g in 0.5..0.9),
  // where the flow is measured.
  struct BodyMotion {
    float vx = 0, vy = 0, dx = 0, dy = 0;
    int texels = 0;
  };
  BodyMotion Body(const AnalysisTargets& a) const {
    BodyMotion m;
    for (int y = 0; y < kFieldH; ++y)
      for (int x = 0; x < host_.FieldGrid().width; ++x) {
        const float g = a.mask.At(x, y).g;
        if (g < 0.5f || g > 0.9f) continue;
        const Vec4 p = a.physics.At(x, y);
        m.vx += p.r;
        m.vy += p.g;
        m.dx += p.b;
        m.dy += p.a;
        ++m.texels;
      }
    if (m.texels > 0) {
      m.vx /= m.texels;
      m.vy /= m.texels;
      m.dx /= m.texels;
      m.dy /= m.texels;
    }
    return m;
  }

  PipelineHost host_;
};

// 0.2 uv/s to the right at 60 frames per second, host time advancing 1/60 per frame.
TEST_F(PipelinePhysics, MovingDiscGivesTheBodyVelocity) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kOutW, kOutH));
  const float speed = 0.2f;
  FrameClock clock;
  double t = 20.0;
  float u = 0.3f;
  for (int frame = 1; frame <= 30; ++frame) {
    ShowDiscAt(u);
    const AnalysisTargets before = host_.ReadAnalysis();
    t += 1.0 / 60;
    clock.Advance(t);
    ASSERT_TRUE(host_.Frame(t));
    const AnalysisTargets after = host_.ReadAnalysis();
    ASSERT_EQ(host_.Report().frame.fieldHeight, kFieldH);
    EXPECT_FLOAT_EQ(host_.Report().frame.step, clock.step);
    if (frame <= 4 || frame % 10 == 0) {
      StepUniforms u8;
      u8.stabiliser = true;
      u8.stabiliserAmin = Amin(0.8, clock.previousStep);
      u8.stabiliserWarm = frame > 2 ? 1.0f : 0.0f;
      u8.fieldAmin = u8.stabiliserAmin;
      u8.fieldWarm = u8.motionWarm = u8.physicsWarm = frame > 2 ? 1.0f : 0.0f;
      u8.motionDecay = Decay(0.92, clock.previousStep);
      u8.dt = clock.step;
      EXPECT_TRUE(StepMatches(after, ExpectedStep(before, after, host_.InputTexels(), host_.MaxUV(),
                                                  host_.FieldGrid(), kAllocW, kAllocH, u8)))
          << "frame " << frame;
    }
    if (frame <= 2) {
      EXPECT_TRUE(ImagesNear(after.physics, Image(kOutW, kFieldH), 0.0f)) << "warm-up: at rest";
    }
    u += speed / 60.0f;
  }
  const BodyMotion m = Body(host_.ReadAnalysis());
  ASSERT_GT(m.texels, 40);
  EXPECT_NEAR(m.vx, speed, 0.25f * speed) << "body velocity along the motion";
  EXPECT_LT(std::fabs(m.vy), 0.1f * speed) << "and hardly across it";
}

// A still picture: no measurement where nothing changes, so a velocity decays by
// keep = exp(-dt x mix(4, 1.5, inside)): 0.9355 outside the body and 0.9753 inside at 60 frames per
// second. The velocity is written into the instance's physics field directly; the picture is
// uniform, so there is no structure to measure and the neighbours carry the same velocity.
TEST_F(PipelinePhysics, StillVelocityDecaysByKeep) {
  struct Case {
    const char* name;
    float alpha;  // 1: everything is body (mask g = 1); 0: nothing is
    double dt;
    float keep;
  };
  const Case cases[] = {{"outside at 60 fps", 0.0f, 1.0 / 60, 0.93551f},
                        {"inside at 60 fps", 1.0f, 1.0 / 60, 0.97531f},
                        {"outside at 30 fps", 0.0f, 1.0 / 30, 0.87517f},
                        {"inside at 30 fps", 1.0f, 1.0 / 30, 0.95123f}};
  // Output 120 x 4, analysed at its own size.
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 120, 4));
  const qor::fx::Size grid = host_.FieldGrid();
  ASSERT_EQ(grid, (qor::fx::Size{120, 4}));
  double t = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.SetInput(Uniform(40, 10, {0.5f * c.alpha, 0.5f * c.alpha, 0.5f * c.alpha, c.alpha}), 40,
                   10);
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(host_.Frame(t += c.dt));
    const qor::fx::FXBaseSnapshot s = host_.Snapshot();
    WriteTexture(s.physics.current.texture,
                 Image(grid.width, grid.height, {0.5f, -0.3f, 0.0f, 0.0f}));
    ASSERT_TRUE(host_.Frame(t += c.dt));
    EXPECT_FLOAT_EQ(host_.Report().frame.step, static_cast<float>(c.dt));
    const Image phys = host_.ReadAnalysis().physics;
    for (int y = 0; y < grid.height; y += 3)
      for (int x = 0; x < grid.width; x += 13) {
        // The written values and the result are stored as half floats (-0.3 is held as
        // -0.30005): the ratio is exact to about two half-float steps.
        ASSERT_NEAR(phys.At(x, y).r / ref::RoundToHalf(0.5f), c.keep, 2e-3f) << x << ", " << y;
        ASSERT_NEAR(phys.At(x, y).g / ref::RoundToHalf(-0.3f), c.keep, 2e-3f) << x << ", " << y;
      }
  }
}

// Inertia 0: the spring is never driven, so the displacement stays exactly 0 while the body moves;
// with Inertia 1 the same motion displaces it. The velocity does not depend on Inertia.
TEST_F(PipelinePhysics, InertiaZeroLeavesTheSpringAtRest) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kOutW, kOutH));
  host_.SetParam("Edge_Smooth", 0.0f);
  float u = 0.3f;
  double t = 4.0;
  std::vector<float> velocities;
  for (float inertia : {0.0f, 1.0f}) {
    SCOPED_TRACE(::testing::Message() << "Inertia " << inertia);
    host_.SetParam("Inertia", inertia);
    float largest = 0.0f;
    for (int frame = 0; frame < 12; ++frame) {
      ShowDiscAt(u += 0.2f / 60);
      ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
      EXPECT_EQ(host_.Report().Runs(FramePass::kInertia), 0) << "not a big output";
      const AnalysisTargets a = host_.ReadAnalysis(true);
      for (size_t i = 0; i < a.physics.rgba.size(); i += 4) {
        largest =
            std::max({largest, std::fabs(a.physics.rgba[i + 2]), std::fabs(a.physics.rgba[i + 3])});
        if (inertia == 0.0f) {
          ASSERT_EQ(a.spring.rgba[i], 0.0f) << "spring velocity";
          ASSERT_EQ(a.spring.rgba[i + 1], 0.0f) << "spring velocity";
        }
      }
      if (frame == 11) velocities.push_back(Body(a).vx);
    }
    if (inertia == 0.0f) {
      EXPECT_EQ(largest, 0.0f) << "displacement";
    } else {
      EXPECT_GT(largest, 1e-4f) << "displacement";
    }
  }
  ASSERT_EQ(velocities.size(), 2u);
  EXPECT_GT(velocities[0], 0.1f);
  EXPECT_GT(velocities[1], 0.1f);
}

// A body that moves steadily and then stops: while it slows down the acceleration points back,
// and the spring displacement swings the other way (forward, where the body was going), then
// overshoots back (damping ratio 0.35) and settles at about 1.6 Hz.
TEST_F(PipelinePhysics, SuddenStopSwingsTheSpringWhichSettles) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kOutW, kOutH));
  host_.SetParam("Edge_Smooth", 0.0f);
  float u = 0.25f;
  double t = 30.0;
  // Steady motion long enough for the start's swing to die down.
  for (int frame = 0; frame < 50; ++frame) {
    ShowDiscAt(u += 0.2f / 60);
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  }
  const BodyMotion moving = Body(host_.ReadAnalysis());
  EXPECT_GT(moving.vx, 0.1f);
  // Then the disc stands still.
  std::vector<float> dx;
  for (int frame = 0; frame < 100; ++frame) {
    ShowDiscAt(u);
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
    dx.push_back(Body(host_.ReadAnalysis(true)).dx);
  }
  // The spring lives on the fixed field texels, so while the body moves it already sits a little
  // behind where the edges gain speed; the stop swings it well forward of that.
  const auto peak = std::max_element(dx.begin(), dx.begin() + 40);
  EXPECT_GT(*peak, 0.005f) << "the spring swings forward";
  EXPECT_GT(*peak - moving.dx, 0.02f) << "by a clear swing from where it was";
  const auto back = std::min_element(peak, dx.begin() + 70);
  EXPECT_LT(*back, 0.0f) << "then overshoots back";
  EXPECT_GT(*back, -0.6f * *peak) << "by less than it swung (damping ratio 0.35: about 0.3)";
  // From the peak to the opposite extreme is half a period of the damped 1.6 Hz spring: about
  // 0.33 s, 20 frames.
  const auto halfPeriod = back - peak;
  EXPECT_GE(halfPeriod, 15);
  EXPECT_LE(halfPeriod, 25);
  // Settled after 1.3 seconds at rest.
  for (size_t i = 80; i < dx.size(); ++i)
    EXPECT_LT(std::fabs(dx[i]), 0.1f * *peak) << "frame " << i << " after the stop";
}

// A host that draws the instance at another size for a second and then comes back: the grid of
// the first size kept its targets but starts its memory afresh, so the return shows no burst of
// velocity or motion trail beyond what a continuous run shows (without the fresh start its next
// frame took the second's jump of the disc for one 1/15 s step). A host that draws the two sizes
// in turn, frame after frame, keeps the memory of both: no fresh starts, the velocity measured.
TEST_F(PipelinePhysics, ASizeComingBackAfterAGapStartsItsMemoryAfresh) {
  constexpr int kOtherW = 240;  // size B: grid 240 x 32, the first size's grid stays in its slot
  const float speed = 0.2f;
  struct Peaks {
    float velocity = 0.0f;  // largest |velocity| of the grid
    float trail = 0.0f;     // the motion trail summed over the grid (in texels of a full trail)
  };
  auto peaks = [](const AnalysisTargets& a) {
    Peaks p;
    for (size_t i = 0; i < a.physics.rgba.size(); i += 4)
      p.velocity =
          std::max({p.velocity, std::fabs(a.physics.rgba[i]), std::fabs(a.physics.rgba[i + 1])});
    for (size_t i = 0; i < a.motion.rgba.size(); i += 4) p.trail += a.motion.rgba[i];
    return p;
  };
  auto larger = [](Peaks a, Peaks b) {
    return Peaks{std::max(a.velocity, b.velocity), std::max(a.trail, b.trail)};
  };

  // Each run starts at the same place and time; a frame moves the disc on by 1/60 s.
  float u = 0.2f;
  double t = 50.0;
  auto frame = [&] {
    ShowDiscAt(u += speed / 60);
    return host_.Frame(t += 1.0 / 60);
  };

  // The continuous run at size A: the peaks after the warm-up frames.
  Peaks continuous;
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kOutW, kOutH));
  for (int n = 1; n <= 90; ++n) {
    ASSERT_TRUE(frame());
    if (n > 2) continuous = larger(continuous, peaks(host_.ReadAnalysis()));
  }
  host_.Release();
  ASSERT_GT(continuous.velocity, 0.5f * speed);
  ASSERT_GT(continuous.trail, 10.0f);

  // 30 frames at A, one second (60 frames) at B, back to A, the disc moving all along.
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kOutW, kOutH));
  u = 0.2f;
  t = 50.0;
  for (int n = 1; n <= 30; ++n) ASSERT_TRUE(frame());
  host_.Resize(kOtherW, kOutH);
  for (int n = 1; n <= 60; ++n) ASSERT_TRUE(frame());
  ASSERT_EQ(host_.Report().frame.fieldWidth, kOtherW);
  host_.Resize(kOutW, kOutH);
  Peaks returned;
  for (int n = 1; n <= 30; ++n) {
    ASSERT_TRUE(frame());
    const AnalysisTargets a = host_.ReadAnalysis();
    ASSERT_EQ(host_.Report().frame.fieldWidth, kOutW);
    if (n == 1) {
      // As a new grid starts: the default step, the physics at rest, no trail.
      EXPECT_FLOAT_EQ(host_.Report().frame.step, 1.0f / 60.0f);
      EXPECT_TRUE(ImagesNear(a.physics, Image(kOutW, kFieldH), 0.0f)) << "warm-up: at rest";
    }
    returned = larger(returned, peaks(a));
  }
  EXPECT_EQ(host_.Snapshot().slotsInUse.fields, 2) << "the first size's grid was kept, not re-made";
  EXPECT_LE(returned.velocity, 1.25f * continuous.velocity)
      << "continuous run " << continuous.velocity;
  EXPECT_LE(returned.trail, 1.25f * continuous.trail) << "continuous run " << continuous.trail;
  // The fresh start measures the motion again.
  EXPECT_NEAR(Body(host_.ReadAnalysis()).vx, speed, 0.25f * speed);

  // Sizes in turn, every frame: B, away for half a second, starts afresh once; from then on
  // neither grid starts again, and each measures the motion.
  for (int n = 1; n <= 40; ++n) {
    host_.Resize(n % 2 ? kOtherW : kOutW, kOutH);
    ASSERT_TRUE(frame());
    if (n > 4) {  // past B's two warm-up frames (1 and 3)
      // Each grid's step is the two frames since its last one.
      EXPECT_FLOAT_EQ(host_.Report().frame.step, static_cast<float>(2.0 / 60.0)) << n;
      EXPECT_FALSE(ImagesNear(host_.ReadAnalysis(true).physics,
                              Image(host_.Report().frame.fieldWidth, kFieldH), 0.0f))
          << "frame " << n << ": the physics restarted";
    }
  }
  EXPECT_NEAR(Body(host_.ReadAnalysis()).vx, speed, 0.25f * speed);
}

// An effect that reads neither the physics nor the motion trail itself, and rides no spring: the
// two run only while the debris, which reads both, is on. When the debris comes back after a
// while, the disc has moved far from where the fields last saw it; the fields start afresh, as a
// new grid does (at rest for the warm-up, then the motion measured again), instead of taking the
// whole move for one frame's.
TEST_F(PipelinePhysics, FieldsNobodyReadsStopAndStartAfreshForTheNextReader) {
  PipelineEffectOptions options;
  options.readFields = false;
  ASSERT_TRUE(host_.Create(options, kOutW, kOutH));
  const float speed = 0.2f;
  float u = 0.2f;
  double t = 70.0;
  auto frame = [&] {
    ShowDiscAt(u += speed / 60);
    return host_.Frame(t += 1.0 / 60);
  };
  auto runs = [&](FramePass pass) { return host_.Report().Runs(pass); };
  auto largestVelocity = [](const AnalysisTargets& a) {
    float v = 0.0f;
    for (size_t i = 0; i < a.physics.rgba.size(); i += 4)
      v = std::max({v, std::fabs(a.physics.rgba[i]), std::fabs(a.physics.rgba[i + 1])});
    return v;
  };
  auto trail = [](const AnalysisTargets& a) {
    float sum = 0.0f;
    for (size_t i = 0; i < a.motion.rgba.size(); i += 4) sum += a.motion.rgba[i];
    return sum;
  };

  // The debris on: both fields run and measure the moving disc.
  host_.SetParam("Material", 9.0f);  // Sparks
  host_.SetParam("Debris", 0.5f);
  float onVelocity = 0.0f, onTrail = 0.0f;
  for (int n = 1; n <= 30; ++n) {
    ASSERT_TRUE(frame());
    EXPECT_EQ(runs(FramePass::kPhysicsField), 1);
    EXPECT_EQ(runs(FramePass::kMotion), 1);
    const AnalysisTargets a = host_.ReadAnalysis();
    if (n > 2) {
      onVelocity = std::max(onVelocity, largestVelocity(a));
      onTrail = std::max(onTrail, trail(a));
    }
  }
  ASSERT_GT(onVelocity, 0.5f * speed);
  ASSERT_GT(onTrail, 10.0f);

  // Off for half a second, the disc moving on: nobody reads the two fields.
  host_.SetParam("Material", 0.0f);
  for (int n = 1; n <= 30; ++n) {
    ASSERT_TRUE(frame());
    EXPECT_EQ(runs(FramePass::kPhysicsGradients), 0);
    EXPECT_EQ(runs(FramePass::kPhysicsField), 0);
    EXPECT_EQ(runs(FramePass::kMotion), 0);
    EXPECT_EQ(runs(FramePass::kMaskField), 1) << "the mask field is read by every frame";
  }

  host_.SetParam("Material", 9.0f);
  float backVelocity = 0.0f, backTrail = 0.0f;
  for (int n = 1; n <= 30; ++n) {
    ASSERT_TRUE(frame());
    const AnalysisTargets a = host_.ReadAnalysis();
    if (n <= 2) {
      EXPECT_TRUE(ImagesNear(a.physics, Image(kOutW, kFieldH), 0.0f))
          << "frame " << n << " back: the warm-up starts again, at rest";
      EXPECT_FLOAT_EQ(trail(a), 0.0f) << "frame " << n << " back: no trail while warming up";
    }
    backVelocity = std::max(backVelocity, largestVelocity(a));
    backTrail = std::max(backTrail, trail(a));
  }
  EXPECT_LE(backVelocity, 1.25f * onVelocity) << "no burst of velocity from the stale spring";
  EXPECT_LE(backTrail, 1.25f * onTrail) << "no burst of trail from the stale luma";
  EXPECT_NEAR(Body(host_.ReadAnalysis()).vx, speed, 0.25f * speed) << "measured again";
}

}  // namespace
}  // namespace qortest
