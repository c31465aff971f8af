// The debris simulation program against the CPU model of its algorithm: on states given directly
// (exact integration whatever the frame step, the region a piece dies outside, dead pieces keeping
// their fields, "Collide" 0 and "Light" ignoring body, floor and walls, "Gas Fire" rising off the
// floor) and through the whole frame pipeline on a small disc, where every frame's new state is
// read back from the float targets and compared with the model run on the frame's own textures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fx/debris/debris_materials.h"
#include "fx/fx_base_inspection.h"
#include "tests/pipeline/debris_model.h"
#include "tests/pipeline/debris_runner.h"
#include "tests/pipeline/pipeline_harness.h"
#include "tests/support/pass_runner.h"

namespace qortest {
namespace {

using debris::Piece;
using debris::State;
using qor::fx::DebrisMaterialRow;
using qor::fx::kDebrisMaterials;

constexpr int kFragment = 0, kSolid = 1, kLeaf = 2, kWater = 3, kGasFire = 5, kLight = 6,
              kSparks = 7, kDigital = 9;

class DebrisSimulation : public PassRunnerTest {
 protected:
  void SetUp() override {
    PassRunnerTest::SetUp();
    ASSERT_TRUE(debris_.Init(runner_));
    const ref::Image empty(8, 8);
    none_ = {runner_.Upload(empty), runner_.Upload(empty, GL_RGBA16F),
             runner_.Upload(empty, GL_RGBA16F), runner_.Upload(empty, GL_RGBA16F)};
  }
  void TearDown() override {
    debris_.Release();
    PassRunnerTest::TearDown();
  }
  debris::DebrisRunner debris_;
  debris::DebrisRunner::Textures none_;  // no effect, no subject, no motion
  // The same for the model.
  const ref::Image emptyImage_{8, 8};
  const debris::Inputs nothing_{&emptyImage_, &emptyImage_, &emptyImage_, &emptyImage_};
};

Piece Alive(float x, float y, float vx, float vy, float grav, float size) {
  Piece p;
  p.posX = x;
  p.posY = y;
  p.velX = vx;
  p.velY = vy;
  p.life = 0.5f;
  p.grav = grav;
  p.size = size;
  p.lifeS = 1.0f;
  return p;
}

// The fields of a piece in S0..S3 order; `loose` marks fields compared with `looseTol` instead.
constexpr unsigned kVelocityAndSpin = (1u << 2) | (1u << 3) | (1u << 7) | (1u << 15);

::testing::AssertionResult Near(const Piece& gpu, const Piece& cpu, float tol, unsigned loose = 0,
                                float looseTol = 0.0f) {
  const float* a = &gpu.posX;
  const float* b = &cpu.posX;
  static const char* kNames[16] = {"pos.x", "pos.y", "vel.x", "vel.y", "life",    "grav",
                                   "ang",   "spin",  "size",  "sd",    "spawned", "lifeS",
                                   "z",     "vz",    "tilt",  "tspd"};
  for (int k = 0; k < 16; ++k)
    if (!(std::fabs(a[k] - b[k]) <=
          ((loose >> k) & 1u ? looseTol : tol) * (1.0f + std::fabs(b[k]))))
      return ::testing::AssertionFailure() << kNames[k] << " " << a[k] << " (model " << b[k] << ")";
  return ::testing::AssertionSuccess();
}

TEST_F(DebrisSimulation, DragAndGravityAreExactWhateverTheFrameStep) {
  for (int row : {kFragment, kSolid, kLeaf, kSparks, kDigital}) {
    const qor::fx::DebrisMaterial& m = kDebrisMaterials[row];
    SCOPED_TRACE(m.name);
    debris::Uniforms u;
    u.m = m;
    u.m.mLife = 50.0f;  // the pieces live through the second
    u.amount = 0.0f;
    u.aspect = 16.0f / 9.0f;
    u.mCollide = 0.0f;  // no body, floor or walls
    const float mid = 0.5f * (m.mSizeMin + m.mSizeMax);
    State start{};
    start[0] = Alive(0.3f, 0.9f, 0.2f, 0.3f, 0.5f, mid);
    start[1] = Alive(0.5f, 0.7f, -0.1f, 0.4f, 0.3f, 0.4f * m.mSizeMin);
    start[2] = Alive(0.7f, 0.95f, 0.05f, -0.2f, 0.4f, 2.0f * m.mSizeMax);
    start[3] = Alive(0.6f, 0.6f, 0.0f, 0.0f, 0.02f, mid);
    State coarse = start, fine = start;
    for (int k = 0; k < 15; ++k) {
      u.dt = 1.0f / 15.0f;
      u.seed = debris::SeedOf(k + 1);
      coarse = debris_.Simulate(coarse, none_, u);
    }
    for (int k = 0; k < 240; ++k) {
      u.dt = 1.0f / 240.0f;
      u.seed = debris::SeedOf(k + 1);
      fine = debris_.Simulate(fine, none_, u);
    }
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      ASSERT_GT(coarse[i].life, 0.0f);
      ASSERT_GT(fine[i].life, 0.0f);
      EXPECT_NEAR(coarse[i].posX, fine[i].posX, 3e-5f);
      EXPECT_NEAR(coarse[i].posY, fine[i].posY, 3e-5f);
      // And both where the closed form puts them after one second.
      const double tau = m.mTau * std::clamp(start[i].size / std::max(mid, 1e-4f), 0.35f, 2.8f);
      const double gy = -start[i].grav * tau;
      const double decay = tau * (1.0 - std::exp(-1.0 / tau));
      EXPECT_NEAR(fine[i].posX, start[i].posX + start[i].velX * decay, 5e-5);
      EXPECT_NEAR(fine[i].posY, start[i].posY + gy + (start[i].velY - gy) * decay, 5e-5);
    }
  }
}

TEST_F(DebrisSimulation, PiecesDieOutsideTheRegionAndDeadPiecesKeepTheirFields) {
  debris::Uniforms u;
  u.m = kDebrisMaterials[kSparks];
  u.amount = 0.0f;
  u.aspect = 1.5f;
  struct Case {
    float x, y;
    bool lives;
  };
  const Case cases[] = {{-0.21f, 0.5f, false}, {-0.19f, 0.5f, true},  {1.21f, 0.5f, false},
                        {1.19f, 0.5f, true},   {0.5f, -0.21f, false}, {0.5f, -0.19f, true},
                        {0.5f, 1.36f, false},  {0.5f, 1.34f, true}};
  State s{};
  for (int i = 0; i < 8; ++i) s[i] = Alive(cases[i].x, cases[i].y, 0.0f, 0.0f, 0.0f, 0.006f);
  // Dead pieces with every field set; a stored life factor of 0.1 or less counts as 1.
  s[10] = {0.3f,  0.4f, 1.0f, 2.0f,  0.0f, 3.0f, 4.0f, 5.0f,
           0.02f, 7.0f, 1.0f, 0.05f, 0.5f, 0.6f, 0.7f, 0.8f};
  s[11] = s[10];
  s[11].lifeS = 1.2f;
  const State next = debris_.Simulate(s, none_, u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(next[i].life > 0.0f, cases[i].lives);
    EXPECT_EQ(next[i].posX, cases[i].x);
    EXPECT_EQ(next[i].posY, cases[i].y);
  }
  Piece kept = s[10];
  kept.spawned = 0.0f;
  kept.lifeS = 1.0f;
  EXPECT_TRUE(Near(next[10], kept, 0.0f));
  kept.lifeS = 1.2f;
  EXPECT_TRUE(Near(next[11], kept, 0.0f));
  const State model = debris::Step(s, nothing_, u);
  for (int i = 0; i < debris::kPieces; ++i) EXPECT_TRUE(Near(next[i], model[i], 1e-6f)) << i;
}

// A subject in the middle of the field: mask 1 inside, the large blur rising from the outline to
// the centre (and falling off outside), so that the surface normal exists everywhere inside.
ref::Image BodyField() {
  return ref::Image::Generate(48, 27, [](int x, int y) -> ref::Vec4 {
    const float d = std::hypot((x + 0.5f) / 27.0f - 24.0f / 27.0f, (y + 0.5f) / 27.0f - 0.5f);
    const float b = std::clamp(0.5f + (0.25f - d) * 2.0f, 0.0f, 1.0f);
    return {d < 0.25f ? 1.0f : 0.0f, d < 0.25f ? 0.8f : 0.0f, b, 0.5f};
  });
}

TEST_F(DebrisSimulation, WithoutCollisionBodyFloorAndWallsHaveNoEffect) {
  const ref::Image field = BodyField();
  const ref::Image empty(8, 8);
  debris::DebrisRunner::Textures body = none_;
  body.field = runner_.Upload(field, GL_RGBA16F);
  State s{};
  s[0] = Alive(0.52f, 0.5f, -0.3f, 0.1f, 0.5f, 0.006f);   // inside the body, moving in
  s[1] = Alive(0.3f, 0.01f, 0.1f, -0.5f, 2.0f, 0.006f);   // below the floor, falling
  s[2] = Alive(-0.05f, 0.5f, -0.3f, 0.0f, 0.5f, 0.006f);  // beyond the left wall
  s[3] = Alive(1.05f, 0.5f, 0.3f, 0.0f, 0.5f, 0.006f);    // beyond the right wall
  struct Case {
    int row;
    float collide;  // the Collide parameter
    bool reacts;
  };
  const Case cases[] = {{kSparks, 1.0f, true},
                        {kSolid, 0.5f, true},
                        {kSparks, 0.0f, false},
                        {kSolid, 0.0f, false},
                        {kLight, 1.0f, false}};
  for (const Case& c : cases) {
    debris::Uniforms u;
    u.m = kDebrisMaterials[c.row];
    SCOPED_TRACE(std::string(u.m.name) + " Collide " + std::to_string(c.collide));
    u.amount = 0.0f;
    u.aspect = 16.0f / 9.0f;
    u.seed = 5.0f;
    u.mCollide = c.collide * u.m.mCollide;
    u.mFloor = 1.0f;
    const State withBody = debris_.Simulate(s, body, u);
    const State model = debris::Step(s, {&empty, &field, &empty, &empty}, u);
    // The same pieces in free flight: no collision strength, no floor, no body.
    debris::Uniforms freeFlight = u;
    freeFlight.mCollide = 0.0f;
    freeFlight.mFloor = 0.0f;
    const State free = debris_.Simulate(s, none_, freeFlight);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(Near(withBody[i], model[i], 2e-4f));
      const bool same = Near(withBody[i], free[i], 0.0f);
      EXPECT_EQ(same, !c.reacts);
    }
    if (c.reacts) {
      EXPECT_GT(withBody[0].velX, 0.0f) << "bounced off the body";
      EXPECT_GE(withBody[1].posY, 0.03f) << "lifted onto the floor";
      EXPECT_GE(withBody[2].posX, 0.0f) << "stopped by the left wall";
      EXPECT_LE(withBody[3].posX, 1.0f) << "stopped by the right wall";
    }
  }
}

TEST_F(DebrisSimulation, GasFireRisesAndTheFloorNeverActsOnIt) {
  debris::Uniforms u;
  u.m = kDebrisMaterials[kGasFire];
  u.amount = 0.0f;
  u.aspect = 16.0f / 9.0f;
  u.mFloor = 1.0f;
  State s{};
  for (int i = 0; i < 8; ++i) {
    // Gravity as a birth gives it, below the floor line and falling.
    s[i] = Alive(0.1f + 0.1f * i, 0.005f, 0.0f, -0.05f, u.m.mG * (0.8f + 0.05f * i), 0.03f);
    s[i].life = 1.0f;
  }
  State next = s;
  for (int k = 0; k < 45; ++k) {
    u.seed = debris::SeedOf(k + 1);
    const State before = next;
    next = debris_.Simulate(next, none_, u);
    const State model = debris::Step(before, nothing_, u);
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(Near(next[i], model[i], 2e-4f)) << "piece " << i << " step " << k;
      // Never lifted onto the floor line (0.03 + size / 2).
      if (k == 0) {
        EXPECT_LT(next[i].posY, 0.03f);
      }
    }
  }
  // Risen well off the floor line, against the random push of the gas's turbulence.
  float rise = 0.0f;
  for (int i = 0; i < 8; ++i) {
    EXPECT_GT(next[i].posY, 0.04f) << i;
    rise += next[i].velY / 8.0f;
  }
  EXPECT_GT(rise, 0.1f);
}

// ---- Through the frame pipeline -------------------------------------------------------------

class DebrisPipeline : public GlTest {
 protected:
  void TearDown() override {
    host_.Release();
    keeper_.Release();
    GlTest::TearDown();
  }

  State ReadState() const {
    const qor::fx::FXBaseSnapshot s = host_.Snapshot();
    if (!s.debris.Exists()) return State{};
    std::array<ref::Image, 4> images;
    for (int k = 0; k < 4; ++k) images[k] = host_.Read(s.debris.state[k].current);
    return debris::FromTextures(images);
  }

  PipelineHost host_;
  // A second instance a case may keep alive beside host_; freed with it, however the case ends.
  PipelineHost keeper_;
};

constexpr int kW = 64, kH = 36;

ref::Image Disc(float cx) { return SoftDisc(kW, kH, cx, 17.0f, 8.0f, {0.9f, 0.5f, 0.2f, 1.0f}); }

struct BirthCheck {
  int births = 0;
  int drips = 0;
  int disagreements = 0;
  int compared = 0;
};

// One debris frame: the new state read back against the model run on the state before and the
// frame's own textures, and the properties every birth must have.
void CheckFrame(PipelineHost& host, const State& before, const State& after, int row,
                BirthCheck& check) {
  const qor::fx::FXBaseSnapshot s = host.Snapshot();
  ASSERT_EQ(s.lastFrame.route, qor::fx::FrameRoute::kDebris);
  ref::Image fx = host.Read(s.debrisBase);
  const ref::Image field = host.Read(s.maskField.current);
  const ref::Image phys = host.Read(s.physics.current);
  const ref::Image motion = s.motion.current.Exists() ? host.Read(s.motion.current) : ref::Image();
  debris::Uniforms u;
  u.m = kDebrisMaterials[row];
  u.dt = s.lastFrame.frame.step;
  u.amount = 1.0f;
  u.inertia = 1.0f;
  u.seed = debris::SeedOf(s.debris.counter);
  u.aspect = static_cast<float>(kW) / static_cast<float>(kH);
  u.useMotion = s.motion.current.Exists() ? 1.0f : 0.0f;
  u.mCollide = u.m.mCollide;
  u.mFloor = 1.0f;
  std::array<bool, debris::kPieces> contact{};
  const State model = debris::Step(
      before, {&fx, &field, &phys, u.useMotion > 0.5f ? &motion : &field}, u, &contact);
  for (int i = 0; i < debris::kPieces; ++i) {
    const Piece& p = after[i];
    if ((p.spawned > 0.5f) != (model[i].spawned > 0.5f) ||
        (p.life > 0.0f) != (model[i].life > 0.0f)) {
      // A draw or a threshold the GPU's filtering put on the other side.
      ++check.disagreements;
    } else {
      ++check.compared;
      // At a birth or a hit on the body, velocity and spin follow the body's velocity and the
      // field's gradient between texels, which the GPU's filter weights (8 bits on llvmpipe) give
      // less precisely than the model; everything else must agree closely.
      const bool filtered = contact[i] || model[i].spawned > 0.5f;
      EXPECT_TRUE(Near(p, model[i], 2e-3f, filtered ? kVelocityAndSpin : 0u, 0.05f))
          << "piece " << i << (contact[i] ? " (met the body)" : "")
          << (model[i].spawned > 0.5f ? " (born)" : "");
    }
    if (p.spawned < 0.5f) continue;
    ++check.births;
    const ref::Vec2 at{p.posX, p.posY};
    EXPECT_GE(ref::Sample(fx, at).a, 0.6f - 2e-3f) << "born where the effect is not visible";
    EXPECT_GE(1.0f - std::fabs(ref::Sample(field, at).b - 0.5f) * 2.0f, 0.35f - 2e-3f)
        << "born off the outline";
    EXPECT_GE(p.lifeS, 0.6f);
    EXPECT_LE(p.lifeS, 1.4f);
    EXPECT_GE(p.size, 0.4f * u.m.mSizeMin * (1.0f - 1e-6f));
    EXPECT_LE(p.size, 2.0f * u.m.mSizeMax * (1.0f + 1e-6f));
    EXPECT_EQ(p.life, 1.0f);
    EXPECT_EQ(p.z, 0.0f);
    const ref::Vec4 body = ref::Sample(phys, at);
    const float speed = std::hypot(body.r * 1.6f * u.aspect, body.g * 1.6f);
    const bool drip = p.velX == 0.0f && p.velY == -0.05f;
    if (drip) {
      ++check.drips;
      EXPECT_GT(u.m.mDrip, 0.0f);
      EXPECT_EQ(p.vz, 0.0f);
      EXPECT_LT(speed, 0.15f + 2e-3f);
    } else {
      EXPECT_GE(speed, 0.15f - 2e-3f) << "born where the body does not move";
    }
  }
}

// The disc's centre on frame k: back and forth across the field, 2.5 pixels a frame.
float Sweep(int k) {
  const float x = std::fmod(k * 2.5f, 72.0f);
  return 14.0f + (x < 36.0f ? x : 72.0f - x);
}

TEST_F(DebrisPipeline, AMovingDiscBreaksUpAsTheModelSays) {
  // A second instance keeps the programs in the cache, so that each material's fresh instance
  // (all pieces dead) costs no compile.
  PipelineHost& keeper = keeper_;
  ASSERT_TRUE(keeper.Create(PipelineEffectOptions{}, kW, kH));
  keeper.SetParam("Material", 9.0f);
  keeper.SetInput(Disc(Sweep(0)), 64, 64);
  ASSERT_TRUE(keeper.Frame(1.0));
  for (int row : {kSparks, kFragment, kWater, kGasFire}) {
    SCOPED_TRACE(kDebrisMaterials[row].name);
    ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kW, kH));
    host_.SetParam("Debris", 1.0f);
    double t = 1.0;
    int k = 0;
    // The analysis warms up with debris off.
    for (; k < 3; ++k) {
      host_.SetInput(Disc(Sweep(k)), 64, 64);
      ASSERT_TRUE(host_.Frame(t += 1.0 / 60.0));
    }
    host_.SetParam("Material", static_cast<float>(row + 2));
    BirthCheck check;
    for (; k < 9; ++k) {
      host_.SetInput(Disc(Sweep(k)), 64, 64);
      const State before = ReadState();
      ASSERT_TRUE(host_.Frame(t += 1.0 / 60.0));
      const State after = ReadState();
      CheckFrame(host_, before, after, row, check);
      for (const Piece& p : after) {
        if (p.spawned > 0.5f && row == kGasFire) {
          EXPECT_LT(p.grav, 0.0f);
        }
      }
    }
    EXPECT_GT(check.births, 8);
    EXPECT_GE(check.compared, 6 * 90);
    EXPECT_LE(check.disagreements, 6 * 2);
    host_.Release();
  }
  keeper.Release();
}

TEST_F(DebrisPipeline, AStillDiscOnlyDrips) {
  // An effect without the motion passes: a still body has no motion trail that would hold every
  // birth back, so only the body's own speed decides.
  PipelineEffectOptions options;
  options.ownMotion = true;
  ASSERT_TRUE(host_.Create(options, kW, kH));
  ASSERT_FALSE(host_.Snapshot().motion.current.Exists());
  host_.SetParam("Debris", 1.0f);
  host_.SetInput(Disc(32.0f), 64, 64);
  double t = 1.0;
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(host_.Frame(t += 1.0 / 60.0));
  for (int row : {kSparks, kWater}) {
    SCOPED_TRACE(kDebrisMaterials[row].name);
    host_.SetParam("Material", static_cast<float>(row + 2));
    BirthCheck check;
    for (int k = 0; k < 8; ++k) {
      const State before = ReadState();
      ASSERT_TRUE(host_.Frame(t += 1.0 / 60.0));
      const State after = ReadState();
      CheckFrame(host_, before, after, row, check);
      for (const Piece& p : after) {
        if (p.spawned > 0.5f) {
          EXPECT_LT(p.posY, 17.0f / kH) << "a drip off the top";
        }
      }
    }
    if (row == kWater) {
      EXPECT_GT(check.drips, 0);
      EXPECT_EQ(check.drips, check.births);
    } else {
      EXPECT_EQ(check.births, 0);
    }
    EXPECT_LE(check.disagreements, 8 * 2);
  }
}

}  // namespace
}  // namespace qortest
