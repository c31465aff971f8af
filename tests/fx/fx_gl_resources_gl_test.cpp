// FXBase's GL side: the pass programs are built in OnGLReady (reveal and blit on first use), the
// target table has its sizes, formats and clearing, instances share the reduced-render target,
// OnGLRelease frees everything and a new GL side starts from scratch, repeated cycles leak no GL
// object, and steady frames create, compile and look up nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/gl/shader_program_inspection.h"
#include "fx/fx_base_inspection.h"
#include "fx/perf/pass_timing.h"
#include "fx/perf/perf_log.h"
#include "fx/shared_target_pool_inspection.h"
#include "fx/size_slots.h"
#include "platform/platform.h"
#include "tests/fx/fx_test_effects.h"
#include "tests/fx/gl_call_counter.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/gl_object_census.h"

namespace qor::fxtest {
namespace {

using fx::FramePass;
using fx::FrameRoute;
using fx::FXBaseSnapshot;
using fx::PassProgram;
using fx::Size;
using fx::TargetInfo;

class FxGlResources : public FxInstanceTest {};

// A host viewport this wide keeps the field grid at 480 x 16, which keeps frames
// cheap on a software renderer where the test does not look at the grid.
constexpr ffgl::ViewportRecord kWideViewport{0, 0, 960, 32};

bool Ready(const FXBaseSnapshot& s, PassProgram p) {
  return s.passProgramReady[static_cast<std::size_t>(p)];
}

EffectOptions AllFeatures() {
  EffectOptions o;
  o.source = FullEffectSource();
  o.state = true;
  o.stateScale = 0.5f;
  o.pre = true;
  o.historyCount = 2;
  return o;
}

using LiveObjects = host_emulator::GlLiveNames;
using qortest::SameLiveGlObjects;

GLint TextureFormatInGl(GLuint texture) {
  GLint format = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(GL_TEXTURE_2D, 0);
  return format;
}

void ExpectTarget(const TargetInfo& t, Size size, GLenum format, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(t.Exists());
  EXPECT_EQ(t.width, size.width);
  EXPECT_EQ(t.height, size.height);
  EXPECT_EQ(t.format, format);
  EXPECT_EQ(TextureFormatInGl(t.texture), static_cast<GLint>(format));
}

bool AllZero(const std::vector<float>& pixels) {
  for (float v : pixels)
    if (v != 0.0f) return false;
  return !pixels.empty();
}

TEST_F(FxGlResources, OnGLReadyBuildsEveryPassProgramAndTheEffectBodies) {
  ASSERT_TRUE(Start(AllFeatures(), 40, 24, 64, 32, 40, 24, kWideViewport));
  TestEffect& fx = Fx();

  FXBaseSnapshot s = fx::Inspect(fx);
  // Every program an instance may need, the optional reveal and blit included: none is compiled
  // in the middle of a show.
  for (PassProgram p :
       {PassProgram::kMaskField, PassProgram::kBlur, PassProgram::kMotion,
        PassProgram::kHistoryCapture, PassProgram::kPhysicsGradients, PassProgram::kPhysics,
        PassProgram::kInputStabiliser, PassProgram::kFieldStabiliser, PassProgram::kInertia,
        PassProgram::kReveal, PassProgram::kBlit})
    EXPECT_TRUE(Ready(s, p)) << fx::PassProgramName(p);
  EXPECT_TRUE(s.stateProgramReady);
  EXPECT_TRUE(s.preProgramReady);
  // No target exists before the first frame.
  EXPECT_FALSE(s.fieldWork.Exists());
  EXPECT_FALSE(s.state.Exists());

  // The first frame that needs the reveal and a reduced render compiles nothing.
  SetParam(fx, "Motion_Mode", 1.0f);
  SetParam(fx, "Render_Scale", 3.0f);
  driver.BindOutput();
  {
    ScopedGlCallCounter counter;
    EXPECT_TRUE(FrameKeepsHostState(fx, driver, 1.0));
    EXPECT_EQ(counter.Counts().compileShader, 0) << counter.Counts().Describe();
    EXPECT_EQ(counter.Counts().linkProgram, 0) << counter.Counts().Describe();
  }
  s = fx::Inspect(fx);
  EXPECT_EQ(s.lastFrame.route, FrameRoute::kScaled);
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kReveal), 1);

  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxGlResources, OnGLReadyStopsAtTheFirstFailureAndCreationLeavesNothing) {
  // State memory switched on, but the text has no fxState: the STATE body cannot compile.
  EffectOptions options;
  options.state = true;
  options.pre = true;
  options.historyCount = 1;
  TestEffect& fx = MakeInstance(options);

  const LiveObjects before = host_emulator::ListLiveGlObjects();
  EXPECT_EQ(fx.OnGLReady(), ffgl::kFail);
  FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_TRUE(Ready(s, PassProgram::kMaskField));
  EXPECT_TRUE(Ready(s, PassProgram::kBlur));
  EXPECT_TRUE(Ready(s, PassProgram::kMotion));
  EXPECT_FALSE(s.stateProgramReady);
  // Nothing after the failing step was attempted.
  EXPECT_FALSE(s.preProgramReady);
  EXPECT_FALSE(Ready(s, PassProgram::kHistoryCapture));
  EXPECT_FALSE(Ready(s, PassProgram::kPhysicsGradients));
  EXPECT_FALSE(Ready(s, PassProgram::kPhysics));
  EXPECT_FALSE(Ready(s, PassProgram::kInputStabiliser));
  EXPECT_FALSE(Ready(s, PassProgram::kFieldStabiliser));
  EXPECT_FALSE(Ready(s, PassProgram::kInertia));
  fx.OnGLRelease();
  s = fx::Inspect(fx);
  for (std::size_t i = 0; i < s.passProgramReady.size(); ++i) EXPECT_FALSE(s.passProgramReady[i]);

  // Through the plugin base: the creation fails and leaves no GL object behind.
  EXPECT_TRUE(CreateKeepsHostState(fx, {0, 0, 32, 16}, ffgl::kFail));
  EXPECT_TRUE(SameLiveGlObjects(before, host_emulator::ListLiveGlObjects()));
}

TEST_F(FxGlResources, TargetTableSizesFormatsAndClearing) {
  // Content 40 x 24 in a 64 x 32 texture; output 48 x 24 at "50%" -> render 24 x 12, raised to
  // the 16-texel minimum side.
  ASSERT_TRUE(Start(AllFeatures(), 40, 24, 64, 32, 48, 24));
  TestEffect& fx = Fx();
  SetParam(fx, "Render_Scale", 3.0f);
  SetParam(fx, "Motion_Mode", 1.0f);
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(fx, driver, 5.0));

  const FXBaseSnapshot s = fx::Inspect(fx);
  // An output this small is analysed at its own size.
  const Size field = fx::FieldSize(48, 24);
  ASSERT_EQ(field, (Size{48, 24}));
  EXPECT_EQ(s.fieldWidth, field.width);
  EXPECT_EQ(s.fieldHeight, field.height);
  ExpectTarget(s.fieldWork, field, GL_RGBA16F, "field work");
  ExpectTarget(s.fieldBlur, field, GL_RGBA16F, "field blur");
  for (const auto& [pair, what] :
       {std::pair{&s.maskField, "mask field"}, std::pair{&s.motion, "motion"},
        std::pair{&s.physics, "physics"}, std::pair{&s.spring, "spring"}}) {
    ExpectTarget(pair->current, field, GL_RGBA16F, what);
    ExpectTarget(pair->other, field, GL_RGBA16F, what);
  }
  ExpectTarget(s.inertia, field, GL_RGBA16F, "inertia");
  const Size render{24, 16};
  EXPECT_EQ(s.lastFrame.frame.renderSize, render);
  // The stabiliser covers the allocated texture with no more texels across the picture than the
  // render shows: ceil(24 x 64 / 40) = 39 and ceil(16 x 32 / 24) = 22.
  const Size stabiliser{39, 22};
  EXPECT_EQ(s.inputStabiliserSize, stabiliser);
  ExpectTarget(s.inputStabiliser.current, stabiliser, GL_RGBA8, "input stabiliser");
  ExpectTarget(s.inputStabiliser.other, stabiliser, GL_RGBA8, "input stabiliser");
  ExpectTarget(s.reveal.current, stabiliser, GL_RGBA8, "reveal");
  ExpectTarget(s.reveal.other, stabiliser, GL_RGBA8, "reveal");
  const Size history = fx::HistorySize(48, 24, 0.5f);
  EXPECT_EQ(s.historySize, history);
  ExpectTarget(s.history[0], history, GL_RGBA8, "history 0");
  ExpectTarget(s.history[1], history, GL_RGBA8, "history 1");
  EXPECT_FALSE(s.history[2].Exists());
  const Size pre = fx::PreSize(render, {});
  EXPECT_EQ(s.preSize, pre);
  ExpectTarget(s.pre, pre, GL_RGBA16F, "pre");
  const Size state = fx::StateSize(48, 24, 0.5f);
  EXPECT_EQ(s.stateSize, state);
  ExpectTarget(s.state.current, state, GL_RGBA16F, "state");
  ExpectTarget(s.state.other, state, GL_RGBA16F, "state");
  ExpectTarget(s.scaled, render, GL_RGBA8, "scaled");
  EXPECT_EQ(s.scaledSize, render);

  // Pairs cleared on creation still hold zeros in the member this frame did not write.
  EXPECT_TRUE(AllZero(fx::ReadTargetFloats(s.motion.other)));
  EXPECT_TRUE(AllZero(fx::ReadTargetFloats(s.physics.other)));
  EXPECT_TRUE(AllZero(fx::ReadTargetFloats(s.spring.other)));
  EXPECT_TRUE(AllZero(fx::ReadTargetFloats(s.state.other)));
  // The warm-up counts ran once after their targets were made.
  EXPECT_EQ(s.warmUp.maskField, 1);
  EXPECT_EQ(s.warmUp.motion, 1);
  EXPECT_EQ(s.warmUp.physics, 1);
  EXPECT_EQ(s.warmUp.inputStabiliser, 1);
  EXPECT_EQ(s.warmUp.reveal, 1);
  EXPECT_FLOAT_EQ(s.frameStep, 1.0f / 60.0f);
  EXPECT_DOUBLE_EQ(s.physicsTime, 5.0);

  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxGlResources, AnAspectChangeRemakesTheFieldGrid) {
  // An effect that reads the motion trail and the physics field, so that both run every frame.
  EffectOptions readsFields;
  readsFields.source = FullEffectSource();
  ASSERT_TRUE(Start(readsFields, 32, 16, 32, 16, 32, 16));
  TestEffect& fx = Fx();
  ASSERT_TRUE(DrawFrames(3, 0.02));
  FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_EQ(s.fieldWidth, 32);
  EXPECT_EQ(s.fieldHeight, 16);
  EXPECT_EQ(s.warmUp.physics, 0);
  EXPECT_FLOAT_EQ(s.frameStep, 0.02f);

  // The host's viewport becomes square: the grid follows the new aspect.
  ASSERT_EQ(fx.ReceiveViewport({0, 0, 40, 40}), ffgl::kSuccess);
  ASSERT_TRUE(DrawFrames(1, 0.02));
  s = fx::Inspect(fx);
  EXPECT_EQ(s.fieldWidth, 40);
  EXPECT_EQ(s.fieldHeight, 40);
  EXPECT_EQ(s.fieldWork.width, 40);
  EXPECT_EQ(s.fieldWork.height, 40);
  EXPECT_EQ(s.physics.current.height, 40);
  EXPECT_EQ(s.warmUp.maskField, 1);
  EXPECT_EQ(s.warmUp.motion, 1);
  EXPECT_EQ(s.warmUp.physics, 1);
  // The physics time was unset with the new grid: this frame's step is the default.
  EXPECT_FLOAT_EQ(s.frameStep, 1.0f / 60.0f);
  EXPECT_TRUE(AllZero(fx::ReadTargetFloats(s.physics.current)));

  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

// A host draws one instance at two sizes in turn (a preview and the output): by the GL viewport
// alone, with a viewport record before each switch, or alternating reduced and full renders.
// After the first frames at each size no frame makes a GL object, the state pair is never reset
// again, and every family holds one slot per size. One test per case, so each stays short on a
// loaded machine.
struct TwoSizesCase {
  const char* name;
  std::array<int, 4> viewportA, viewportB;
  bool records;          // a viewport record (code 23) before each switch
  float scaleA, scaleB;  // Render_Scale options
};

class FxGlResourcesTwoSizes : public FxInstanceTest,
                              public ::testing::WithParamInterface<TwoSizesCase> {};

TEST_P(FxGlResourcesTwoSizes, MakesNothingAfterWarmUp) {
  const TwoSizesCase& c = GetParam();
  // State, pre and history memory, the reveal (input stabiliser and reveal pairs) and the
  // field grid: every family that keeps targets by size.
  ASSERT_TRUE(Start(AllFeatures(), 48, 24, 64, 32, 64, 32));
  TestEffect& fx = Fx();
  fxtest::SetParam(fx, "Motion_Mode", 1.0f);
  double t = 1.0;
  int stateResets = 0;
  auto frame = [&](int k) {
    const bool a = k % 2 == 0;
    const std::array<int, 4>& v = a ? c.viewportA : c.viewportB;
    if (c.records)
      fx.ReceiveViewport(
          {0, 0, static_cast<std::uint32_t>(v[2]), static_cast<std::uint32_t>(v[3])});
    fxtest::SetParam(fx, "Render_Scale", a ? c.scaleA : c.scaleB);
    driver.BindOutput(v);
    const bool kept = FrameKeepsHostState(fx, driver, t += 1.0 / 60.0);
    stateResets += fx::Inspect(fx).lastFrame.stateReset ? 1 : 0;
    return kept;
  };
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(frame(k));
  stateResets = 0;
  GlCallCounts counts;
  {
    ScopedGlCallCounter counter;
    for (int k = 4; k < 14; ++k) ASSERT_TRUE(frame(k));
    counts = counter.Counts();
  }
  std::printf(
      "%s: in 10 frames after warm-up %d framebuffers, %d buffers, %d compiles made, "
      "%d state resets\n",
      c.name, counts.genFramebuffers,
      counts.genBuffers + counts.genRenderbuffers + counts.genVertexArrays, counts.compileShader,
      stateResets);
  EXPECT_EQ(counts.genFramebuffers, 0) << counts.Describe();
  EXPECT_EQ(counts.genRenderbuffers + counts.genBuffers + counts.genVertexArrays, 0)
      << counts.Describe();
  EXPECT_EQ(counts.compileShader, 0) << counts.Describe();
  EXPECT_EQ(stateResets, 0);
  const fx::SizeSlotsInUse slots = fx::Inspect(fx).slotsInUse;
  EXPECT_EQ(slots.state, c.scaleA == c.scaleB ? 2 : 1);
  EXPECT_EQ(slots.fields, c.records ? 2 : 1);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FxGlResourcesTwoSizes,
    ::testing::Values(
        TwoSizesCase{"GlViewport64x32And32x16", {0, 0, 64, 32}, {0, 0, 32, 16}, false, 1.0f, 1.0f},
        TwoSizesCase{
            "ViewportRecords64x32And64x16", {0, 0, 64, 32}, {0, 0, 64, 16}, true, 1.0f, 1.0f},
        TwoSizesCase{"ReducedAndFullRender", {0, 0, 64, 32}, {0, 0, 64, 32}, false, 3.0f, 1.0f}),
    [](const ::testing::TestParamInfo<TwoSizesCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(FxGlResources, TwoInstancesShareOneScaledTarget) {
  TestEffect& a = MakeInstance();
  TestEffect& b = MakeInstance();
  ASSERT_TRUE(MakeHost(32, 16, 32, 16, 40, 20));
  ASSERT_TRUE(CreateKeepsHostState(a, kWideViewport));
  ASSERT_TRUE(CreateKeepsHostState(b, kWideViewport));
  const std::size_t poolBefore = fx::SharedTargetPoolEntryCount();
  SetParam(a, "Render_Scale", 3.0f);
  SetParam(b, "Render_Scale", 3.0f);
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(a, driver, 1.0));
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(b, driver, 1.0));

  FXBaseSnapshot sa = fx::Inspect(a), sb = fx::Inspect(b);
  ASSERT_EQ(sa.lastFrame.route, FrameRoute::kScaled);
  ASSERT_EQ(sb.lastFrame.route, FrameRoute::kScaled);
  EXPECT_EQ(sa.scaled.framebuffer, sb.scaled.framebuffer);
  EXPECT_EQ(sa.scaled.texture, sb.scaled.texture);
  EXPECT_EQ(sa.scaledHolders, 2);
  EXPECT_EQ(fx::SharedTargetPoolEntryCount(), poolBefore + 1);

  EXPECT_TRUE(ReleaseKeepsHostState(a));
  sb = fx::Inspect(b);
  EXPECT_EQ(sb.scaledHolders, 1);
  EXPECT_TRUE(glIsFramebuffer(sb.scaled.framebuffer));
  EXPECT_TRUE(glIsTexture(sb.scaled.texture));
  driver.Clear();
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(b, driver, 1.1));
  const std::vector<float> out = driver.ReadOutput();
  const float* centre = &out[(10 * 40 + 20) * 4];
  EXPECT_GT(centre[3], 0.95f);  // the disc, through the shared target and the blit

  // Back at full scale the instance keeps the scratch target for a grace of frames - a host that
  // alternates reduced and full renders would otherwise re-make it every other frame - and lets
  // it go when the grace is over.
  SetParam(b, "Render_Scale", 1.0f);
  time = 1.2;
  ASSERT_TRUE(DrawFrames(b, static_cast<int>(fx::kIdleSlotFrames), 0.02));
  EXPECT_EQ(fx::Inspect(b).lastFrame.route, FrameRoute::kDirect);
  EXPECT_EQ(fx::Inspect(b).scaledHolders, 1);
  ASSERT_TRUE(DrawFrames(b, 1, 0.02));
  EXPECT_EQ(fx::Inspect(b).scaledHolders, 0);
  EXPECT_EQ(fx::SharedTargetPoolEntryCount(), poolBefore);
  EXPECT_TRUE(ReleaseKeepsHostState(b));
}

TEST_F(FxGlResources, ReleaseForgetsEverythingAndTheNextGlSideStartsFromScratch) {
  ASSERT_TRUE(Start(AllFeatures(), 32, 16, 32, 16, 32, 16, kWideViewport));
  TestEffect& fx = Fx();
  SetParam(fx, "Motion_Mode", 1.0f);
  SetParam(fx, "Render_Scale", 3.0f);
  fx.ReceiveBeat(120.0f, 0.9f);
  double t = 3.0;
  for (int i = 0; i < 3; ++i) {
    driver.BindOutput();
    ASSERT_TRUE(FrameKeepsHostState(fx, driver, t += 0.2));
    fx.ReceiveBeat(120.0f, i == 0 ? 0.1f : 0.5f);
  }
  FXBaseSnapshot s = fx::Inspect(fx);
  ASSERT_TRUE(s.state.Exists());
  ASSERT_TRUE(s.reveal.Exists());
  ASSERT_GT(s.historySize.width, 0);
  ASSERT_GT(s.lastCaptureTime, 0.0);
  EXPECT_FLOAT_EQ(s.barCounter, 1.0f);
  const float frameStep = s.frameStep;

  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  s = fx::Inspect(fx);
  for (const TargetInfo* target : {&s.fieldWork,
                                   &s.fieldBlur,
                                   &s.maskField.current,
                                   &s.maskField.other,
                                   &s.motion.current,
                                   &s.motion.other,
                                   &s.physics.current,
                                   &s.physics.other,
                                   &s.spring.current,
                                   &s.spring.other,
                                   &s.inertia,
                                   &s.inputStabiliser.current,
                                   &s.inputStabiliser.other,
                                   &s.reveal.current,
                                   &s.reveal.other,
                                   &s.history[0],
                                   &s.history[1],
                                   &s.pre,
                                   &s.state.current,
                                   &s.state.other,
                                   &s.scaled,
                                   &s.debrisBase})
    EXPECT_FALSE(target->Exists());
  for (std::size_t i = 0; i < s.passProgramReady.size(); ++i) EXPECT_FALSE(s.passProgramReady[i]);
  EXPECT_FALSE(s.stateProgramReady);
  EXPECT_FALSE(s.preProgramReady);
  EXPECT_EQ(s.fieldHeight, 0);
  EXPECT_EQ(s.inputStabiliserSize, Size{});
  EXPECT_EQ(s.scaledSize, Size{});
  EXPECT_EQ(s.historySize, Size{});
  EXPECT_EQ(s.historyWritePosition, 0);
  EXPECT_LT(s.lastCaptureTime, 0.0);
  EXPECT_EQ(s.stateSize, Size{});
  EXPECT_LT(s.stateTime, 0.0);
  EXPECT_EQ(s.preSize, Size{});
  EXPECT_FALSE(s.stabiliserRanLastFrame);
  EXPECT_FALSE(s.revealRanLastFrame);
  EXPECT_FALSE(s.revealProgramFailed);
  EXPECT_FALSE(s.blitProgramFailed);
  // Kept: the bar clock, the frame step and the physics time.
  EXPECT_FLOAT_EQ(s.barCounter, 1.0f);
  EXPECT_FLOAT_EQ(s.frameStep, frameStep);
  EXPECT_DOUBLE_EQ(s.physicsTime, t);

  ASSERT_TRUE(CreateKeepsHostState(fx, driver.OutputViewport()));
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(fx, driver, t += 0.2));
  s = fx::Inspect(fx);
  EXPECT_TRUE(s.fieldWork.Exists());
  EXPECT_TRUE(s.state.Exists());
  EXPECT_TRUE(s.lastFrame.stateReset);
  EXPECT_TRUE(s.lastFrame.historyReset);
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kHistoryCapture), 2);
  EXPECT_EQ(s.warmUp.physics, 1);
  EXPECT_EQ(s.warmUp.inputStabiliser, 1);
  EXPECT_FLOAT_EQ(s.lastFrame.frame.step, 1.0f / 60.0f);
  EXPECT_EQ(s.lastFrame.route, FrameRoute::kScaled);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxGlResources, FiftyGlCyclesLeakNoGlObject) {
  ASSERT_TRUE(MakeHost(32, 16, 32, 16, 32, 16));
  const LiveObjects before = host_emulator::ListLiveGlObjects();
  const std::size_t programsBefore = ffglex::ProgramCacheEntryCount();
  const std::size_t poolBefore = fx::SharedTargetPoolEntryCount();

  // A second instance holds the shared programs, so the cycles take them from the cache instead
  // of compiling them fifty times; it is released at the end, and then everything must be gone.
  TestEffect& keeper = MakeInstance(AllFeatures());
  ASSERT_TRUE(CreateKeepsHostState(keeper, kWideViewport));
  SetParam(keeper, "Motion_Mode", 1.0f);
  SetParam(keeper, "Render_Scale", 3.0f);
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(keeper, driver, 0.5));
  {
    TestEffect& fx = MakeInstance(AllFeatures());
    SetParam(fx, "Motion_Mode", 1.0f);
    for (int cycle = 0; cycle < 50; ++cycle) {
      ASSERT_TRUE(CreateKeepsHostState(fx, kWideViewport));
      // Alternate the routes so that the scaled target and the lazy programs come and go too.
      SetParam(fx, "Render_Scale", cycle % 2 == 0 ? 3.0f : 1.0f);
      ASSERT_TRUE(DrawFrames(fx, 1, 0.5)) << "cycle " << cycle;
      EXPECT_TRUE(ReleaseKeepsHostState(fx));
    }
  }
  EXPECT_TRUE(ReleaseKeepsHostState(keeper));

  const LiveObjects after = host_emulator::ListLiveGlObjects();
  EXPECT_TRUE(SameLiveGlObjects(before, after));
  EXPECT_EQ(ffglex::ProgramCacheEntryCount(), programsBefore);
  EXPECT_EQ(fx::SharedTargetPoolEntryCount(), poolBefore);
}

TEST_F(FxGlResources, SteadyFramesCreateCompileAndLookUpNothing) {
  ASSERT_TRUE(Start(AllFeatures(), 32, 16, 32, 16, 32, 16, kWideViewport));
  TestEffect& fx = Fx();
  SetParam(fx, "Motion_Mode", 1.0f);
  SetParam(fx, "Render_Scale", 3.0f);
  ASSERT_TRUE(DrawFrames(3, 0.05));
  const FXBaseSnapshot warm = fx::Inspect(fx);
  const LiveObjects live = host_emulator::ListLiveGlObjects();
  {
    ScopedGlCallCounter counter;
    ASSERT_TRUE(DrawFrames(6, 0.05));
    EXPECT_EQ(counter.Counts().Total(), 0) << counter.Counts().Describe();
  }
  EXPECT_TRUE(SameLiveGlObjects(live, host_emulator::ListLiveGlObjects()));
  const FXBaseSnapshot steady = fx::Inspect(fx);
  EXPECT_EQ(steady.fieldWork.texture, warm.fieldWork.texture);
  EXPECT_EQ(steady.scaled.texture, warm.scaled.texture);
  EXPECT_EQ(steady.state.current.texture, warm.state.current.texture);
  EXPECT_EQ(steady.history[1].texture, warm.history[1].texture);
  EXPECT_EQ(steady.pre.texture, warm.pre.texture);
  // The counter does see the plugin's calls: a new GL side compiles again.
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  {
    ScopedGlCallCounter counter;
    ASSERT_TRUE(CreateKeepsHostState(fx, kWideViewport));
    ASSERT_TRUE(DrawFrames(1, 0.05));
    EXPECT_GT(counter.Counts().genFramebuffers, 0);
    EXPECT_GT(counter.Counts().getUniformLocation, 0);
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

// With neither measuring aid asked for, a frame makes no timer query and issues no timer query
// call: the aids cost a few flag tests and one clock read. The one query object an instance makes
// is the tile economy's occlusion query, with the GL side.
TEST_F(FxGlResources, WithBothMeasuringAidsOffNoTimerQueryIsUsed) {
  if (fx::PassTimesEnabled() || std::getenv("FX_PERF") != nullptr)
    GTEST_SKIP() << "FX_PASS_TIMES or FX_PERF is set in this test's environment";
  for (const std::string& folder : fx::ProcessPerfCandidateFolders())
    if (platform::FileExists(folder + fx::kPerfMarkerName))
      GTEST_SKIP() << "a perf_on marker lies in " << folder;
  const LiveObjects before = host_emulator::ListLiveGlObjects();
  TestEffect& fx = MakeInstance(AllFeatures());
  ASSERT_TRUE(MakeHost(32, 16, 32, 16, 32, 16));
  {
    ScopedGlCallCounter counter;
    ASSERT_TRUE(CreateKeepsHostState(fx, kWideViewport));
    ASSERT_TRUE(DrawFrames(4, 0.05));
    EXPECT_EQ(counter.Counts().genQueries, 1) << "the tile economy's";
    EXPECT_EQ(counter.Counts().timerQueryUse, 0);
    const FXBaseSnapshot s = fx::Inspect(fx);
    EXPECT_FALSE(s.perfLogEnabled);
    EXPECT_FALSE(s.perfQueriesMade);
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  EXPECT_TRUE(SameLiveGlObjects(before, host_emulator::ListLiveGlObjects(),
                                {host_emulator::GlObjectKind::kQuery}))
      << "the GL side's query object outlived it";
}

TEST_F(FxGlResources, AFailedLazyProgramIsNotRetriedUntilRelease) {
  ASSERT_TRUE(Start({}, 32, 16, 32, 16, 32, 16, kWideViewport));
  TestEffect& fx = Fx();
  SetParam(fx, "Render_Scale", 3.0f);
  SetParam(fx, "Motion_Mode", 1.0f);
  fx::MarkLazyProgramFailed(fx, PassProgram::kBlit);
  fx::MarkLazyProgramFailed(fx, PassProgram::kReveal);
  {
    ScopedGlCallCounter counter;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(DrawFrames(1, 0.05));
      const FXBaseSnapshot s = fx::Inspect(fx);
      // Drawn at full size straight into the host framebuffer; no reveal.
      EXPECT_EQ(s.lastFrame.route, FrameRoute::kDirect);
      EXPECT_EQ(s.lastFrame.mainPassSize, (Size{32, 16}));
      EXPECT_EQ(s.scaledSize, Size{});
      EXPECT_EQ(s.lastFrame.Runs(FramePass::kReveal), 0);
      EXPECT_FALSE(s.reveal.Exists());
      EXPECT_EQ(s.lastFrame.Runs(FramePass::kInputStabiliser), 1);
    }
    EXPECT_EQ(counter.Counts().createShader, 0) << counter.Counts().Describe();
  }
  const std::vector<float> out = driver.ReadOutput();
  EXPECT_GT(out[(8 * 32 + 16) * 4 + 3], 0.95f);

  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  ASSERT_TRUE(CreateKeepsHostState(fx, kWideViewport));
  ASSERT_TRUE(DrawFrames(1, 0.05));
  const FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_EQ(s.lastFrame.route, FrameRoute::kScaled);
  EXPECT_EQ(s.lastFrame.Runs(FramePass::kReveal), 1);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxGlResources, WithoutItsTrailTheRevealIsNotApplied) {
  // An effect that paints every pixel opaque green: where the wrapper applies the reveal with no
  // motion, the input shows instead.
  EffectOptions options;
  options.source = "void main() { fragColor = vec4(0.0, 1.0, 0.0, 1.0); }";
  options.make3D = false;
  ASSERT_TRUE(Start(options, 32, 16, 32, 16, 32, 16, kWideViewport));
  TestEffect& fx = Fx();
  SetParam(fx, "Motion_Mode", 1.0f);
  SetParam(fx, "Motion", 1.0f);
  // The reveal pair is never made when its program is missing, as when its targets fail.
  fx::MarkLazyProgramFailed(fx, PassProgram::kReveal);
  ASSERT_TRUE(DrawFrames(3, 0.05));
  FXBaseSnapshot s = fx::Inspect(fx);
  EXPECT_FALSE(s.reveal.Exists());
  EXPECT_EQ(s.lastFrame.revealOn, 0.0f);
  std::vector<float> out = driver.ReadOutput();
  int green = 0;
  for (std::size_t i = 0; i < out.size(); i += 4)
    if (out[i] < 0.01f && out[i + 1] > 0.99f && out[i + 2] < 0.01f && out[i + 3] > 0.99f) ++green;
  EXPECT_EQ(green, 32 * 16) << "the effect's picture everywhere, untouched by a reveal";

  // With its trail the reveal applies: a still picture shows the input (the disc) again.
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  ASSERT_TRUE(CreateKeepsHostState(fx, kWideViewport));
  ASSERT_TRUE(DrawFrames(3, 0.05));
  s = fx::Inspect(fx);
  EXPECT_TRUE(s.reveal.Exists());
  EXPECT_EQ(s.lastFrame.revealOn, 1.0f);
  out = driver.ReadOutput();
  green = 0;
  for (std::size_t i = 0; i < out.size(); i += 4)
    if (out[i] < 0.01f && out[i + 1] > 0.99f && out[i + 2] < 0.01f) ++green;
  EXPECT_LT(green, 32 * 16 / 4);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

TEST_F(FxGlResources, HooksRunOncePerFrameInOrder) {
  ASSERT_TRUE(Start({}, 32, 16, 32, 16, 32, 16, kWideViewport));
  TestEffect& fx = Fx();
  time = 0.0;
  ASSERT_TRUE(DrawFrames(2, 1.0));
  EXPECT_EQ(fx.hookCalls, "FBAFBA");
  ASSERT_EQ(fx.programAtHook.size(), 6u);
  // Fields ready: the host's program 0; around the main draw: the main program.
  EXPECT_EQ(fx.programAtHook[0], 0);
  EXPECT_NE(fx.programAtHook[1], 0);
  EXPECT_EQ(fx.programAtHook[1], fx.programAtHook[2]);
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

}  // namespace
}  // namespace qor::fxtest
