// The debris's GL side: its eleven targets are made as one unit, so a target that fails once leaves
// none and the next frame makes them all; a debris program that fails turns debris off with one
// diagnostic line and no retry until the GL side is made again; the programs are built with the
// GL side, so no debris frame compiles; steady debris frames create,
// compile and look up nothing; repeated GL sides with debris on leave no GL object.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/gl/shader_program_inspection.h"
#include "fx/fx_base_inspection.h"
#include "fx/shared_target_pool_inspection.h"
#include "tests/fx/fx_test_effects.h"
#include "tests/fx/gl_call_counter.h"
#include "tests/fx/gl_fault_injector.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/gl_object_census.h"

namespace qor::fxtest {
namespace {

using fx::FramePass;
using fx::FrameRoute;
using fx::FXBaseSnapshot;

class DebrisGlResources : public FxInstanceTest {};

constexpr float kSparks = 9.0f;  // Material option

// The same textures, framebuffers, programs and shaders live as in `before`.
::testing::AssertionResult SameTargetsAndPrograms(const host_emulator::GlLiveNames& before) {
  using host_emulator::GlObjectKind;
  return qortest::SameLiveGlObjects(
      before, host_emulator::ListLiveGlObjects(),
      {GlObjectKind::kTexture, GlObjectKind::kFramebuffer, GlObjectKind::kProgramOrShader});
}

// The eleven debris targets: none exists, or all do, with the state textures 96 x 1 floats, the
// atlas 384 x 256 bytes and the render's tile lists 80 x 49 floats.
::testing::AssertionResult AllOrNone(const fx::DebrisInfo& d, bool all) {
  for (const fx::PairInfo& pair : d.state)
    for (const fx::TargetInfo* t : {&pair.current, &pair.other}) {
      if (t->Exists() != all) return ::testing::AssertionFailure() << "a state target differs";
      if (all && (t->width != 96 || t->height != 1 || t->format != GL_RGBA32F))
        return ::testing::AssertionFailure()
               << "a state target is " << t->width << "x" << t->height;
    }
  for (const fx::TargetInfo* t : {&d.atlas.current, &d.atlas.other}) {
    if (t->Exists() != all) return ::testing::AssertionFailure() << "an atlas target differs";
    if (all && (t->width != 384 || t->height != 256 || t->format != GL_RGBA8))
      return ::testing::AssertionFailure() << "an atlas target is " << t->width << "x" << t->height;
  }
  if (d.tiles.Exists() != all) return ::testing::AssertionFailure() << "the tile lists differ";
  if (all && (d.tiles.width != 80 || d.tiles.height != 49 || d.tiles.format != GL_RGBA32F))
    return ::testing::AssertionFailure()
           << "the tile lists are " << d.tiles.width << "x" << d.tiles.height;
  return ::testing::AssertionSuccess();
}

TEST_F(DebrisGlResources, ATargetThatFailsOnceIsMadeWholeOnTheNextFrame) {
  // Completeness checks of a debris frame's set-up: 1 the base target, then per copy S0..S3 and
  // the atlas (2..6 copy 0, 7..11 copy 1), 12 the render's tile lists.
  struct Case {
    const char* what;
    int failingCheck;
  };
  const Case cases[] = {{"base target", 1},  {"S0 copy 0", 2}, {"S2 copy 0", 4},
                        {"atlas copy 0", 6}, {"S1 copy 1", 8}, {"atlas copy 1", 11},
                        {"tile lists", 12}};
  ASSERT_TRUE(MakeHost(40, 24, 64, 32, 40, 24));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEffect& fx = MakeInstance();
    ASSERT_TRUE(CreateKeepsHostState(fx, driver.OutputViewport()));
    // A first frame without debris makes every other target.
    ASSERT_TRUE(DrawFrames(fx, 1, 0.02));
    SetParam(fx, "Material", kSparks);
    {
      ScopedFramebufferFault fault(c.failingCheck);
      ASSERT_TRUE(DrawFrames(fx, 1, 0.02));
      EXPECT_TRUE(fault.Fired());
    }
    FXBaseSnapshot s = fx::Inspect(fx);
    EXPECT_EQ(s.lastFrame.route, FrameRoute::kDirect);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebrisSimulation), 0);
    EXPECT_TRUE(AllOrNone(s.debris, false));
    // The frame still drew the effect: the disc in the middle.
    std::vector<float> out = driver.ReadOutput();
    EXPECT_GT(out[(12 * 40 + 20) * 4 + 3], 0.95f);

    ASSERT_TRUE(DrawFrames(fx, 1, 0.02));
    s = fx::Inspect(fx);
    EXPECT_EQ(s.lastFrame.route, FrameRoute::kDebris);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebrisSimulation), 4);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebris), 1);
    EXPECT_TRUE(AllOrNone(s.debris, true));
    EXPECT_TRUE(s.debrisBase.Exists());
    EXPECT_EQ(s.debris.counter, 1u);
    out = driver.ReadOutput();
    EXPECT_GT(out[(12 * 40 + 20) * 4 + 3], 0.95f);
    EXPECT_TRUE(ReleaseKeepsHostState(fx));
  }
}

TEST_F(DebrisGlResources, AFailingProgramTurnsDebrisOffUntilTheGlSideIsMadeAgain) {
  ASSERT_TRUE(MakeHost(40, 24, 64, 32, 40, 24));
  TestEffect& fx = Fx();
  std::string log;
  {
    // Only the simulation program declares the spawn rate. The debris programs are built with
    // the GL side, which is made all the same.
    ScopedShaderSourceFault fault("uniform float mSpawn;");
    ::testing::internal::CaptureStdout();
    const ::testing::AssertionResult created = CreateKeepsHostState(fx, driver.OutputViewport());
    SetParam(fx, "Material", kSparks);
    const ::testing::AssertionResult first = DrawFrames(1, 0.02);
    log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(created);
    ASSERT_TRUE(first);
    EXPECT_EQ(fault.Broken(), 1);
  }
  // One line of the debris, after the compiler's own report.
  const std::string line = "debris simulation program could not be built";
  const std::size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  EXPECT_NE(log.find("Fragment Shader error"), std::string::npos) << log;

  FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_TRUE(s.debris.programsFailed);
  for (GLuint program : s.debris.programs) EXPECT_EQ(program, 0u);
  EXPECT_EQ(s.lastFrame.route, FrameRoute::kDirect);
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebris), 0);
  EXPECT_TRUE(AllOrNone(s.debris, false));
  const std::vector<float> out = driver.ReadOutput();
  EXPECT_GT(out[(12 * 40 + 20) * 4 + 3], 0.95f);

  // A new GL side compiles again.
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  ASSERT_TRUE(CreateKeepsHostState(fx, driver.OutputViewport()));
  ASSERT_TRUE(DrawFrames(1, 0.02));
  s = fx::Inspect(fx);
  EXPECT_FALSE(s.debris.programsFailed);
  for (GLuint program : s.debris.programs) EXPECT_NE(program, 0u);
  EXPECT_EQ(s.lastFrame.route, FrameRoute::kDebris);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(DebrisGlResources, TheDebrisProgramsAreBuiltWithTheGlSideNotByTheFirstDebrisFrame) {
  ASSERT_TRUE(Start({}, 40, 24, 64, 32, 40, 24));
  TestEffect& fx = Fx();
  FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_FALSE(s.debris.programsFailed);
  for (GLuint program : s.debris.programs) EXPECT_NE(program, 0u);
  // Frames without debris first, then the first one with it: no compile in the show.
  ASSERT_TRUE(DrawFrames(1, 0.02));
  SetParam(fx, "Material", kSparks);
  {
    ScopedGlCallCounter counter;
    ASSERT_TRUE(DrawFrames(1, 0.02));
    EXPECT_EQ(counter.Counts().createShader, 0) << counter.Counts().Describe();
    EXPECT_EQ(counter.Counts().linkProgram, 0) << counter.Counts().Describe();
  }
  s = fx::Inspect(fx);
  EXPECT_EQ(s.lastFrame.route, FrameRoute::kDebris);
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebris), 1);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  // Released with the GL side.
  s = fx::Inspect(fx);
  for (GLuint program : s.debris.programs) EXPECT_EQ(program, 0u);
}

TEST_F(DebrisGlResources, SteadyDebrisFramesCreateCompileAndLookUpNothing) {
  ASSERT_TRUE(Start({}, 40, 24, 64, 32, 40, 24));
  TestEffect& fx = Fx();
  SetParam(fx, "Material", kSparks);
  SetParam(fx, "Debris", 1.0f);
  ASSERT_TRUE(DrawFrames(2, 0.02));
  const FXBaseSnapshot warm = fx::Inspect(fx);
  const host_emulator::GlLiveNames live = host_emulator::ListLiveGlObjects();
  {
    ScopedGlCallCounter counter;
    ASSERT_TRUE(DrawFrames(5, 0.02));
    EXPECT_EQ(counter.Counts().Total(), 0) << counter.Counts().Describe();
  }
  EXPECT_TRUE(SameTargetsAndPrograms(live));
  const FXBaseSnapshot steady = fx::Inspect(fx);
  EXPECT_EQ(steady.lastFrame.route, FrameRoute::kDebris);
  EXPECT_EQ(steady.debris.counter, warm.debris.counter + 5);
  EXPECT_EQ(steady.debrisBase.texture, warm.debrisBase.texture);
  // Five flips: the copies have changed places, the names are the same.
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(steady.debris.state[k].current.texture, warm.debris.state[k].other.texture);
    EXPECT_EQ(steady.debris.state[k].other.texture, warm.debris.state[k].current.texture);
  }
  EXPECT_EQ(steady.debris.atlas.current.texture, warm.debris.atlas.other.texture);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(DebrisGlResources, FiftyGlSidesWithDebrisLeaveNoGlObject) {
  ASSERT_TRUE(MakeHost(40, 24, 64, 32, 40, 24));
  const host_emulator::GlLiveNames before = host_emulator::ListLiveGlObjects();
  const std::size_t programsBefore = ffglex::ProgramCacheEntryCount();
  const std::size_t poolBefore = fx::SharedTargetPoolEntryCount();
  // A second instance holds the shared programs (and the base target), so that the cycles take
  // them from the cache; once it is released everything must be gone.
  TestEffect& keeper = MakeInstance();
  ASSERT_TRUE(CreateKeepsHostState(keeper, driver.OutputViewport()));
  SetParam(keeper, "Material", kSparks);
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(keeper, driver, 0.5));
  {
    TestEffect& fx = MakeInstance();
    SetParam(fx, "Material", kSparks);
    SetParam(fx, "Debris", 1.0f);
    for (int cycle = 0; cycle < 50; ++cycle) {
      ASSERT_TRUE(CreateKeepsHostState(fx, driver.OutputViewport()));
      // Every other cycle at a reduced render size: a base target of its own.
      SetParam(fx, "Render_Scale", cycle % 2 == 0 ? 1.0f : 3.0f);
      ASSERT_TRUE(DrawFrames(fx, 1, 0.5)) << "cycle " << cycle;
      EXPECT_EQ(fx::Inspect(fx).lastFrame.route, FrameRoute::kDebris);
      EXPECT_TRUE(ReleaseKeepsHostState(fx));
    }
  }
  EXPECT_TRUE(ReleaseKeepsHostState(keeper));
  EXPECT_TRUE(SameTargetsAndPrograms(before));
  EXPECT_EQ(ffglex::ProgramCacheEntryCount(), programsBefore);
  EXPECT_EQ(fx::SharedTargetPoolEntryCount(), poolBefore);
}

}  // namespace
}  // namespace qor::fxtest
