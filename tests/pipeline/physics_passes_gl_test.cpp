// The physics and inertia pass programs alone on llvmpipe, against their CPU models and against
// the numbers the velocity memory and the spring must give: decay by keep, a spring that only the
// Inertia parameter drives, clamps that hold, and a warm-up that holds everything at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/image_assertions.h"
#include "tests/support/pass_reference.h"
#include "tests/support/pass_runner.h"

namespace qortest {
namespace {

using qor::fx::PassProgram;
using ref::Image;
using ref::Vec4;

using PhysicsPasses = PassRunnerTest;

// Mask field with a soft disc in g (and a little luma in a) centred at (cx, cy) texels.
Image Disc(int w, int h, float cx, float cy, float radius) {
  return Image::Generate(w, h, [&](int x, int y) -> Vec4 {
    const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
    const float g = 1.0f - ref::Smoothstep(radius - 3.0f, radius + 3.0f, d);
    return {g, g, g, 0.4f * g};
  });
}

// The spring target of the previous frame carries that frame's signal parts in b and a.
Image SpringWithSignal(const Image& previousField, ref::Vec2 springVelocity) {
  return Image::Generate(previousField.width, previousField.height, [&](int x, int y) -> Vec4 {
    const Vec4 f = previousField.At(x, y);
    return {springVelocity.x, springVelocity.y, f.g, f.a};
  });
}

TEST_F(PhysicsPasses, MovingDiscMatchesModel) {
  const int w = 40, h = 24;
  const Image before = Disc(w, h, 19.5f, 12.0f, 6.0f);
  const Image now = Disc(w, h, 20.1f, 12.2f, 6.0f);
  // A previous frame with some motion and a displaced spring, so every term contributes.
  const Image phys = Image::Generate(w, h, [&](int x, int y) -> Vec4 {
    return {0.3f + 0.01f * x, -0.1f + 0.005f * y, 0.01f, -0.004f};
  });
  const Image spring = SpringWithSignal(before, {0.05f, -0.02f});
  for (float inertia : {1.0f, 0.0f}) {
    SCOPED_TRACE(::testing::Message() << "Inertia " << inertia);
    const ref::PhysicsResult gl = runner_.RunPhysics(now, phys, spring, 1.0f / 60, 1.0f, inertia);
    const ref::PhysicsResult cpu = ref::Physics(now, phys, spring, 1.0f / 60, 1.0f, inertia);
    // Velocities are a few uv/s, built from finite differences over 1/40 of the picture divided
    // by 1/60 s: the driver's filter weights show up at the 1e-3 level there.
    EXPECT_TRUE(ImagesNear(gl.physics, cpu.physics, 3e-3f, 0x3)) << "velocity";
    EXPECT_TRUE(ImagesNear(gl.physics, cpu.physics, 1e-4f, 0xC)) << "displacement";
    EXPECT_TRUE(ImagesNear(gl.spring, cpu.spring, 3e-3f, 0x3)) << "spring velocity";
    EXPECT_TRUE(ImagesNear(gl.spring, SpringWithSignal(now, {}), 1e-5f, 0xC))
        << "the spring target keeps this frame's signal parts for the next frame";
  }
  // The measurement at the disc's edge points the way the disc moved (+x, a little +y).
  const ref::PhysicsTexel edge = ref::PhysicsAt(now, Image(w, h), SpringWithSignal(before, {}),
                                                now.Centre(26, 12), 1.0f / 60, 1.0f, 1.0f);
  EXPECT_GT(edge.vn.x, 0.0f);
  EXPECT_GT(edge.wc, 0.0f);
}

// The gradients pass: per texel of the grid the central differences of sig = 0.75 g + 0.25 a per
// uv and its change per second; around the grid one more texel that holds what the clamped mask
// gives half a texel beyond the edge: no gradient across the edge, the edge's own gradient
// along it and its time derivative.
TEST_F(PhysicsPasses, GradientsPassHoldsCentralDifferencesAndABorder) {
  const int w = 14, h = 9;
  const float dt = 1.0f / 50;
  const Image field = Image::Generate(w, h, [](int x, int y) -> Vec4 {
    return {0.0f, 0.05f * x * x + 0.1f * y, 0.0f, 0.3f * std::sin(0.7f * x + 0.4f * y)};
  });
  const Image spring = Image::Generate(w, h, [](int x, int y) -> Vec4 {
    return {0.2f, -0.1f, 0.04f * x - 0.02f * y, 0.1f};
  });
  auto sig = [&](int x, int y) {
    const Vec4 f = field.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
    return 0.75f * f.g + 0.25f * f.a;
  };
  const Image expected = Image::Generate(w + 2, h + 2, [&](int gx, int gy) -> Vec4 {
    const int x = gx - 1, y = gy - 1;
    const int cx = std::clamp(x, 0, w - 1), cy = std::clamp(y, 0, h - 1);
    const Vec4 v = spring.At(cx, cy);
    return {(sig(x + 1, y) - sig(x - 1, y)) * 0.5f * w, (sig(x, y + 1) - sig(x, y - 1)) * 0.5f * h,
            (sig(cx, cy) - (0.75f * v.b + 0.25f * v.a)) / dt, 0.0f};
  });
  const Image gl = runner_.RunPhysicsGradients(field, spring, dt);
  EXPECT_TRUE(ImagesNearRelative(gl, expected, 1e-5f));
  // Across the left and bottom edges nothing changes beyond the grid (up to the driver's fused
  // multiply-adds), while just inside it does.
  EXPECT_NEAR(gl.At(0, 4).r, 0.0f, 1e-5f);
  EXPECT_NEAR(gl.At(5, 0).g, 0.0f, 1e-5f);
  EXPECT_GT(std::fabs(gl.At(1, 4).r), 0.1f);
  EXPECT_GT(std::fabs(gl.At(5, 1).g), 0.1f);
  EXPECT_GT(std::fabs(gl.At(0, 4).g), 0.1f) << "the gradient along the edge stays";
}

// The window reaches three texels beyond the grid where the subject touches a corner: the solve
// from the gradients pass gives what the per-tap differences of the mask give there too.
TEST_F(PhysicsPasses, SubjectInTheCornerMatchesModel) {
  const int w = 24, h = 16;
  const Image before = Disc(w, h, 2.0f, 1.5f, 5.0f);
  const Image now = Disc(w, h, 2.6f, 1.9f, 5.0f);
  const Image phys = Image::Generate(w, h, [&](int x, int y) -> Vec4 {
    return {0.2f - 0.01f * x, 0.1f + 0.004f * y, -0.005f, 0.008f};
  });
  const Image spring = SpringWithSignal(before, {-0.03f, 0.02f});
  const ref::PhysicsResult gl = runner_.RunPhysics(now, phys, spring, 1.0f / 60, 1.0f, 1.0f);
  const ref::PhysicsResult cpu = ref::Physics(now, phys, spring, 1.0f / 60, 1.0f, 1.0f);
  EXPECT_TRUE(ImagesNear(gl.physics, cpu.physics, 3e-3f, 0x3)) << "velocity";
  EXPECT_TRUE(ImagesNear(gl.physics, cpu.physics, 1e-4f, 0xC)) << "displacement";
  EXPECT_TRUE(ImagesNear(gl.spring, cpu.spring, 3e-3f, 0x3)) << "spring velocity";
  // The subject moved, so the corner measured something.
  const ref::PhysicsTexel corner =
      ref::PhysicsAt(now, phys, spring, now.Centre(5, 4), 1.0f / 60, 1.0f, 1.0f);
  EXPECT_GT(corner.wc, 0.0f);
}

// A still, flat picture (no structure, no change): no measurement, so the velocity only decays,
// by keep = exp(-dt x mix(4, 1.5, inside)) per frame: 0.9355 outside the body and 0.9753 inside
// at 60 frames per second.
TEST_F(PhysicsPasses, StillVelocityDecaysByKeep) {
  struct Case {
    float maskG;
    float dt;
    float keep;
  };
  const Case cases[] = {{0.0f, 1.0f / 60, 0.93551f},
                        {1.0f, 1.0f / 60, 0.97531f},
                        {0.0f, 1.0f / 30, 0.87517f},
                        {1.0f, 1.0f / 240, 0.99377f},
                        {0.5f, 1.0f / 60, 0.95520f}};  // half inside: mix(4, 1.5, 0.5) = 2.75
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << c.maskG << " dt " << c.dt);
    const Image field(12, 12, {c.maskG, c.maskG, c.maskG, 0.2f});
    const Image phys(12, 12, {0.5f, -0.3f, 0.0f, 0.0f});
    const Image spring(12, 12, {0.0f, 0.0f, c.maskG, 0.2f});
    const ref::PhysicsResult gl = runner_.RunPhysics(field, phys, spring, c.dt, 1.0f, 1.0f);
    const Vec4 v = gl.physics.At(6, 6);
    EXPECT_NEAR(v.r / 0.5f, c.keep, 1e-4f);
    EXPECT_NEAR(v.g / -0.3f, c.keep, 1e-4f);
    EXPECT_TRUE(
        ImagesNear(gl.physics, ref::Physics(field, phys, spring, c.dt, 1, 1).physics, 1e-5f));
  }
}

// The spring is driven by the body's acceleration times 3 x Inertia and nothing else: with
// Inertia 0 a spring at rest stays at rest while the body slows down; with Inertia 1 or 2 it
// swings the opposite way of the acceleration, twice as far at 2. The velocity does not depend on
// Inertia.
TEST_F(PhysicsPasses, OnlyInertiaDrivesTheSpring) {
  const float dt = 1.0f / 60;
  const Image field(10, 10, {1.0f, 1.0f, 1.0f, 0.3f});
  const Image spring(10, 10, {0.0f, 0.0f, 1.0f, 0.3f});
  const Image phys(10, 10, {1.0f, -0.5f, 0.0f, 0.0f});
  const float keep = std::exp(-dt * 1.5f);
  const float accX = (keep - 1.0f) / dt, accY = (-0.5f * keep + 0.5f) / dt;
  float previousDx = 0.0f;
  for (float inertia : {0.0f, 1.0f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "Inertia " << inertia);
    const ref::PhysicsResult gl = runner_.RunPhysics(field, phys, spring, dt, 1.0f, inertia);
    const Vec4 p = gl.physics.At(5, 5);
    const Vec4 s = gl.spring.At(5, 5);
    EXPECT_NEAR(p.r, keep, 1e-5f);
    EXPECT_NEAR(p.g, -0.5f * keep, 1e-5f);
    const float svx = -3.0f * inertia * accX * dt, svy = -3.0f * inertia * accY * dt;
    EXPECT_NEAR(s.r, svx, 1e-5f);
    EXPECT_NEAR(s.g, svy, 1e-5f);
    EXPECT_NEAR(p.b, svx * dt, 1e-6f);
    EXPECT_NEAR(p.a, svy * dt, 1e-6f);
    if (inertia == 0.0f) {
      EXPECT_EQ(s.r, 0.0f);
      EXPECT_EQ(p.b, 0.0f);
      EXPECT_EQ(p.a, 0.0f);
    } else {
      EXPECT_GT(p.b, 0.0f) << "slowing down in +x swings the spring towards +x";
      EXPECT_LT(p.a, 0.0f);
      EXPECT_GT(p.b, previousDx);
    }
    previousDx = p.b;
  }
}

// A displaced spring with Inertia 0 relaxes towards 0 (it is not driven, only pulled back).
TEST_F(PhysicsPasses, UndrivenSpringRelaxes) {
  const float dt = 1.0f / 60;
  const Image field(8, 8, {0.0f, 0.0f, 0.0f, 0.0f});
  const Image spring(8, 8, {0.0f, 0.0f, 0.0f, 0.0f});
  const Image phys(8, 8, {0.0f, 0.0f, 0.05f, -0.03f});
  const ref::PhysicsResult gl = runner_.RunPhysics(field, phys, spring, dt, 1.0f, 0.0f);
  const Vec4 p = gl.physics.At(4, 4);
  // sv = -k D dt, D' = D + sv dt = D (1 - k dt^2).
  EXPECT_NEAR(p.b, 0.05f * (1.0f - 101.0f * dt * dt), 1e-6f);
  EXPECT_NEAR(p.a, -0.03f * (1.0f - 101.0f * dt * dt), 1e-6f);
  EXPECT_NEAR(gl.spring.At(4, 4).r, -101.0f * 0.05f * dt, 1e-5f);
}

// A bad frame cannot blow up the spring: the acceleration is held to +-6 uv/s^2 and the
// displacement to +-0.08 uv.
TEST_F(PhysicsPasses, ClampsHold) {
  const float dt = 1.0f / 240;
  const Image field(8, 8, {0.0f, 0.0f, 0.0f, 0.0f});
  const Image spring(8, 8, {0.0f, 0.0f, 0.0f, 0.0f});
  const Image phys(8, 8, {4.0f, -4.0f, 0.079f, -0.079f});
  const ref::PhysicsResult gl = runner_.RunPhysics(field, phys, spring, dt, 1.0f, 2.0f);
  const Vec4 p = gl.physics.At(4, 4);
  const Vec4 s = gl.spring.At(4, 4);
  // acc = (4 keep - 4) / dt = -15.9, clamped to -6: sv = (-k D + 3 x 2 x 6) dt in x.
  EXPECT_NEAR(s.r, (-101.0f * 0.079f + 36.0f) * dt, 1e-5f);
  EXPECT_NEAR(s.g, (101.0f * 0.079f - 36.0f) * dt, 1e-5f);
  EXPECT_LE(std::fabs(p.b), 0.08f);
  EXPECT_LE(std::fabs(p.a), 0.08f);
  EXPECT_TRUE(ImagesNear(gl.physics, ref::Physics(field, phys, spring, dt, 1, 2).physics, 1e-5f));

  // A displacement already at the limit and pushed further stays at the limit.
  const Image pushed(8, 8, {4.0f, -4.0f, 0.08f, -0.08f});
  const ref::PhysicsResult again = runner_.RunPhysics(field, pushed, spring, dt, 1.0f, 2.0f);
  EXPECT_FLOAT_EQ(again.physics.At(4, 4).b, 0.08f);
  EXPECT_FLOAT_EQ(again.physics.At(4, 4).a, -0.08f);
}

// Warm-up frames hold everything at rest while the spring target collects the signal.
TEST_F(PhysicsPasses, WarmUpHoldsRest) {
  const Image field = Disc(20, 12, 10.0f, 6.0f, 4.0f);
  const Image phys(20, 12, {0.7f, 0.2f, 0.03f, 0.01f});
  const Image spring(20, 12, {0.1f, 0.1f, 0.0f, 0.0f});
  const ref::PhysicsResult gl = runner_.RunPhysics(field, phys, spring, 1.0f / 60, 0.0f, 1.0f);
  EXPECT_TRUE(ImagesNear(gl.physics, Image(20, 12), 0.0f));
  EXPECT_TRUE(ImagesNear(gl.spring, Image(20, 12), 0.0f, 0x3));
  EXPECT_TRUE(ImagesNear(gl.spring,
                         Image::Generate(20, 12,
                                         [&](int x, int y) -> Vec4 {
                                           const Vec4 f = field.At(x, y);
                                           return {0, 0, f.g, f.a};
                                         }),
                         1e-5f, 0xC));
}

// The inertia low-pass: nine golden-angle taps over a disc of 0.04 picture heights, the centre
// counted twice, kept round on screen by aspYX.
TEST_F(PhysicsPasses, InertiaLowPassMatchesModel) {
  const int w = 48, h = 27;
  const Image phys = Image::Generate(w, h, [&](int x, int y) -> Vec4 {
    const float dx = (x - 30) / 6.0f, dy = (y - 10) / 4.0f;
    return {0.0f, 0.0f, 0.05f * std::exp(-(dx * dx + dy * dy)),
            -0.02f * (x % 5 == 0 ? 1.0f : 0.0f)};
  });
  const GLuint texture = runner_.Upload(phys);
  for (float aspYX : {9.0f / 16.0f, 1.0f}) {
    SCOPED_TRACE(::testing::Message() << "aspYX " << aspYX);
    const Image gl = runner_.Run(PassProgram::kInertia, w, h, {{"physTex", texture}},
                                 [&](ffglex::ShaderProgram& p) { p.SetFloat("aspYX", aspYX); });
    EXPECT_TRUE(ImagesNear(gl, ref::Inertia(phys, aspYX), 2e-5f));
  }
  // A uniform displacement comes through unchanged (the weights sum to 10).
  const Image uniform(w, h, {0, 0, 0.03f, -0.01f});
  const GLuint flat = runner_.Upload(uniform);
  const Image gl = runner_.Run(PassProgram::kInertia, w, h, {{"physTex", flat}},
                               [&](ffglex::ShaderProgram& p) { p.SetFloat("aspYX", 0.5f); });
  EXPECT_TRUE(ImagesNear(gl, Image(w, h, {0.03f, -0.01f, 0.0f, 1.0f}), 1e-6f));
}

}  // namespace
}  // namespace qortest
