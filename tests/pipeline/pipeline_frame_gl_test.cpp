// The frame as a whole, driven like a host drives it: the render scale (main pass at half size,
// blitted to the whole viewport, with the main program's resolution reading the reduced size),
// the bar counter, the frame without a "stab" pass, and the host's GL state after frames on every
// route and with every feature on (the harness checks the state and glGetError after every frame;
// these tests make sure every route and pass is among those frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/pipeline/pipeline_harness.h"
#include "tests/pipeline/pipeline_model.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tests/support/image_assertions.h"

namespace qortest {
namespace {

using qor::fx::FramePass;
using qor::fx::FrameRoute;
using ref::Image;
using ref::Vec4;

class PipelineFrame : public GlTest {
 protected:
  void TearDown() override {
    host_.Release();
    GlTest::TearDown();
  }
  PipelineHost host_;
};

// The resolution probe writes (x mod 256, x / 256, y mod 256, y / 256) / 255.
std::array<int, 4> ResolutionBytes(int w, int h) { return {w % 256, w / 256, h % 256, h / 256}; }

::testing::AssertionResult OutputShowsResolution(const Image& out, int w, int h) {
  const auto bytes = ResolutionBytes(w, h);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const Vec4 v = out.At(x, y);
      for (int c = 0; c < 4; ++c)
        if (std::lround(v[c] * 255.0f) != bytes[c])
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") shows " << Describe(v)
                 << ", not the bytes of " << w << " x " << h;
    }
  return ::testing::AssertionSuccess();
}

// "50%" at 1920 x 1080: the main pass draws into a shared 960 x 540 target (the main program's
// resolution reads 960 x 540) and the blit scales it up to the whole viewport.
TEST_F(PipelineFrame, HalfRenderScaleAt1080p) {
  ASSERT_TRUE(
      host_.Create(PipelineEffectOptions{}, 1920, 1080, host_emulator::TexelFormat::kRgba8));
  host_.SetInput(Uniform(64, 36, {0.5f, 0.4f, 0.3f, 1.0f}), 64, 64);
  host_.SetParam("Probe", static_cast<float>(Probe::kResolutionBytes));
  host_.SetParam("Render_Scale", 3.0f);
  ASSERT_TRUE(host_.Frame(1.0));
  const qor::fx::FrameReport& r = host_.Report();
  EXPECT_EQ(r.route, FrameRoute::kScaled);
  EXPECT_EQ(r.frame.renderScale, 0.5f);
  EXPECT_EQ(r.mainPassSize, (qor::fx::Size{960, 540}));
  EXPECT_EQ(r.Runs(FramePass::kMain), 1);
  EXPECT_EQ(r.Runs(FramePass::kBlit), 1);
  const qor::fx::FXBaseSnapshot s = host_.Snapshot();
  EXPECT_EQ(s.scaled.width, 960);
  EXPECT_EQ(s.scaled.height, 540);
  EXPECT_EQ(s.scaled.format, static_cast<GLenum>(GL_RGBA8));
  EXPECT_EQ(s.scaledSize, (qor::fx::Size{960, 540}));
  // The reduced render itself, and the whole output after the blit.
  EXPECT_TRUE(OutputShowsResolution(host_.Read(s.scaled), 960, 540));
  EXPECT_TRUE(OutputShowsResolution(host_.ReadOutput(), 960, 540));
}

// The same rule on small outputs, and the other options: "Full" draws straight into the host
// framebuffer with the stored viewport as resolution; "75%" reduces each side (at least 16).
TEST_F(PipelineFrame, RenderScaleOptionsOnASmallOutput) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 96, 40, host_emulator::TexelFormat::kRgba8));
  host_.SetInput(Uniform(32, 16, {0.5f, 0.4f, 0.3f, 1.0f}), 32, 16);
  host_.SetParam("Probe", static_cast<float>(Probe::kResolutionBytes));
  struct Case {
    float option;
    FrameRoute route;
    int w, h;
  };
  const Case cases[] = {{1.0f, FrameRoute::kDirect, 96, 40},
                        {3.0f, FrameRoute::kScaled, 48, 20},
                        {2.0f, FrameRoute::kScaled, 72, 30},
                        {0.0f, FrameRoute::kDirect, 96, 40}};  // Auto: full size here
  double t = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Render_Scale " << c.option);
    host_.SetParam("Render_Scale", c.option);
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
    EXPECT_EQ(host_.Report().route, c.route);
    EXPECT_EQ(host_.Report().mainPassSize, (qor::fx::Size{c.w, c.h}));
    EXPECT_EQ(host_.Report().Runs(FramePass::kBlit), c.route == FrameRoute::kScaled ? 1 : 0);
    EXPECT_TRUE(OutputShowsResolution(host_.ReadOutput(), c.w, c.h));
  }
  // 50 % of a 20-pixel-high output is still 16 high.
  host_.Resize(96, 20);
  host_.SetParam("Render_Scale", 3.0f);
  ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  EXPECT_EQ(host_.Report().mainPassSize, (qor::fx::Size{48, 16}));
  EXPECT_TRUE(OutputShowsResolution(host_.ReadOutput(), 48, 16));
}

// The blit is a linear scale-up: a picture drawn at half size comes out as the input, smooth.
TEST_F(PipelineFrame, BlitScalesTheReducedRenderUp) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 64, 32));
  const Image content = Image::Generate(64, 32, [](int x, int) -> Vec4 {
    const float v = (x + 0.5f) / 64.0f;
    return {v, 0.5f * v, 0.25f, 1.0f};
  });
  host_.SetInput(content, 64, 32);
  host_.SetParam("Scope", 0.0f);
  host_.SetParam("Edge_Smooth", 0.0f);
  host_.SetParam("Render_Scale", 3.0f);
  ASSERT_TRUE(host_.Frame(1.0));
  ASSERT_EQ(host_.Report().route, FrameRoute::kScaled);
  const Image out = host_.ReadOutput();
  EXPECT_TRUE(ValidPremultiplied(out.rgba, out.width, out.height, 1e-3f));
  // A horizontal ramp survives halving and linear scaling up to within the 8-bit scaled target
  // (and the half-texel clamping at the edges).
  for (int x = 2; x < 62; ++x) EXPECT_NEAR(out.At(x, 16).r, content.At(x, 16).r, 2.5f / 255) << x;
}

// The bar counter advances when the bar phase falls by more than 0.5 (0.9 -> 0.1), not otherwise
// (0.6 -> 0.2). The main program gets counter + phase; the state pass, which runs earlier in the
// frame, gets counter + phase without this frame's advance.
TEST_F(PipelineFrame, BarCounterAdvancesOnAWrap) {
  PipelineEffectOptions options;
  options.state = true;
  options.stateResult = "vec4(beatClock, 0.0, 0.0, 1.0)";
  ASSERT_TRUE(host_.Create(options, 120, 8));
  host_.SetInput(Uniform(20, 10, {0.2f, 0.2f, 0.2f, 1.0f}), 32, 16);
  host_.SetParam("Probe", static_cast<float>(Probe::kNumbers));
  struct Step {
    float phase;
    float counter;   // after the frame
    float stateSaw;  // beatClock in the state pass
  };
  const Step steps[] = {{0.3f, 0, 0.3f}, {0.9f, 0, 0.9f},   {0.1f, 1, 0.1f}, {0.6f, 1, 1.6f},
                        {0.2f, 1, 1.2f}, {0.95f, 1, 1.95f}, {0.0f, 2, 1.0f}};
  double t = 1.0;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "phase " << s.phase);
    host_.Beat(120.0f, s.phase);
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
    EXPECT_EQ(host_.Snapshot().barCounter, s.counter);
    EXPECT_FLOAT_EQ(host_.Report().beatClock, s.counter + s.phase);
    const Image out = host_.ReadOutput();
    EXPECT_FLOAT_EQ(out.At(60, 4).g, s.counter + s.phase) << "main program's beatClock";
    const Image state = host_.Read(host_.Snapshot().state.current);
    EXPECT_NEAR(state.At(30, 4).r, s.stateSaw, 1e-3f) << "state pass's beatClock";
  }
}

// "Full Frame" with Edge_Smooth 0 and the reveal off: no "stab" pass; every pass and the main
// program read the host input itself. With the scope on "Person" the stabilised input is read.
TEST_F(PipelineFrame, NoStabiliserPassForFullFrameWithoutSmoothing) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 120, 8));
  const Image content = SoftDisc(120, 8, 60, 4, 3, {1, 0.5f, 0.2f, 1}, 2.0f);
  host_.SetInput(content, 128, 8);
  host_.SetParam("Scope", 0.0f);
  host_.SetParam("Edge_Smooth", 0.0f);
  const AnalysisTargets before = host_.ReadAnalysis();
  ASSERT_TRUE(host_.Frame(1.0));
  const qor::fx::FrameReport& r = host_.Report();
  EXPECT_EQ(r.Runs(FramePass::kInputStabiliser), 0);
  EXPECT_EQ(r.Runs(FramePass::kReveal), 0);
  EXPECT_FALSE(host_.Snapshot().stabiliserRanLastFrame);
  EXPECT_FALSE(host_.Snapshot().inputStabiliser.current.Exists());
  StepUniforms u;
  u.maskMode = 2.0f;
  const AnalysisTargets after = host_.ReadAnalysis();
  EXPECT_TRUE(StepMatches(after, ExpectedStep(before, after, host_.InputTexels(), host_.MaxUV(),
                                              host_.FieldGrid(), 0, 0, u)));
  // The main program's input is the host's: the output shows the input texels exactly.
  const Image out = host_.ReadOutput();
  const Image expected =
      Image::Generate(120, 8, [&](int x, int y) { return host_.InputTexels().At(x, y); });
  EXPECT_TRUE(ImagesNear(out, expected, 1e-6f));

  // Person with smoothing: the stabiliser runs and the main program reads its result (which
  // after the warm-up frames differs from the input where the alpha changed).
  host_.SetParam("Scope", 1.0f);
  host_.SetParam("Edge_Smooth", 0.8f);
  ASSERT_TRUE(host_.Frame(1.0 + 1.0 / 60));
  EXPECT_EQ(host_.Report().Runs(FramePass::kInputStabiliser), 1);
  const Image stabilised = host_.Read(host_.Snapshot().inputStabiliser.current);
  EXPECT_TRUE(ImagesNear(host_.ReadOutput(),
                         Image::Generate(120, 8, [&](int x, int y) { return stabilised.At(x, y); }),
                         1e-6f));
}

// Every route and every pass, with every feature on: each frame must keep the host's GL state
// (draw and read framebuffers, viewport, program, active unit, textures on every unit, vertex
// array, buffers) and leave no GL error; the harness checks that after each frame.
TEST_F(PipelineFrame, EveryRouteAndPassKeepsTheHostState) {
  PipelineEffectOptions options;
  options.state = true;
  options.stateIterations = 2;
  options.pre = true;
  options.historyCount = 4;
  options.optOutOfGenericInertia = false;  // generic inertia on: inertia pass on big outputs
  ASSERT_TRUE(host_.Create(options, 120, 8, host_emulator::TexelFormat::kRgba8));
  host_.SetInput(SoftDisc(60, 20, 30, 10, 6, {1, 0.6f, 0.3f, 1}), 64, 32);
  host_.SetParam("Motion_Mode", 1.0f);  // the reveal runs too
  struct Route {
    const char* name;
    float renderScale;
    bool debris;
    FrameRoute route;
  };
  const Route routes[] = {{"direct", 1.0f, false, FrameRoute::kDirect},
                          {"scaled", 3.0f, false, FrameRoute::kScaled},
                          {"debris", 1.0f, true, FrameRoute::kDebris},
                          {"debris at 50%", 3.0f, true, FrameRoute::kDebris}};
  double t = 1.0;
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    host_.SetParam("Render_Scale", r.renderScale);
    host_.SetParam("Material", r.debris ? 9.0f : 0.0f);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(host_.Frame(t += 0.05));
    const qor::fx::FrameReport& report = host_.Report();
    EXPECT_EQ(report.route, r.route);
    for (FramePass pass :
         {FramePass::kInputStabiliser, FramePass::kReveal, FramePass::kMaskField,
          FramePass::kBlurHorizontal, FramePass::kBlurVertical, FramePass::kFieldStabiliser,
          FramePass::kMotion, FramePass::kPhysicsGradients, FramePass::kPhysicsField,
          FramePass::kPre, FramePass::kState, FramePass::kMain})
      EXPECT_GE(report.Runs(pass), 1) << qor::fx::FramePassName(pass);
    const Image out = host_.ReadOutput();
    EXPECT_TRUE(ValidPremultiplied(out.rgba, out.width, out.height, 1.5f / 255));
  }
  // A sub-rectangle viewport of the host output, with and without debris.
  for (float material : {0.0f, 9.0f}) {
    host_.SetParam("Material", material);
    for (float scale : {1.0f, 3.0f}) {
      host_.SetParam("Render_Scale", scale);
      ASSERT_TRUE(host_.Frame(t += 0.05, {10, 2, 100, 5}));
    }
  }
  host_.SetParam("Material", 0.0f);
  // A big output (more than 4,000,000 render pixels): the inertia low-pass runs on the field grid
  // (480 x 340 here), from the physics field of the frame, kept round on screen by aspYX. The disc
  // moves so that the spring is displaced once the physics has warmed up again.
  host_.Resize(2400, 1700);
  host_.SetParam("Render_Scale", 1.0f);
  for (int k = 0; k < 4; ++k) {
    host_.SetInput(SoftDisc(60, 20, 20.0f + 4.0f * k, 10, 6, {1, 0.6f, 0.3f, 1}), 64, 32);
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  }
  EXPECT_TRUE(host_.Report().frame.bigOutput);
  EXPECT_EQ(host_.Report().Runs(FramePass::kInertia), 1);
  EXPECT_EQ(host_.Report().inertiaPre, 1.0f);
  const qor::fx::FXBaseSnapshot s = host_.Snapshot();
  const Image physics = host_.Read(s.physics.current);
  const Image inertia = host_.Read(s.inertia);
  ASSERT_EQ(inertia.height, 340);
  float largest = 0.0f;
  for (size_t i = 0; i < physics.rgba.size(); i += 4)
    largest = std::max(largest, std::fabs(physics.rgba[i + 2]));
  EXPECT_GT(largest, 1e-4f) << "the spring is displaced";
  EXPECT_TRUE(
      ImagesNear(inertia, ref::RoundToHalf(ref::Inertia(physics, 1700.0f / 2400.0f)), 2e-4f));
}

}  // namespace
}  // namespace qortest
