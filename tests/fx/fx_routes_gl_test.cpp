// A frame of FXBase on each output route - straight into the host framebuffer, through the
// reduced-size target and the blit, through the debris base target - leaves the host's GL state
// as it was, leaves no GL error and writes a valid premultiplied picture of the input.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/fx_base_inspection.h"
#include "tests/fx/fx_test_effects.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"

namespace qor::fxtest {
namespace {

using fx::FramePass;
using fx::FrameRoute;

struct RouteCase {
  const char* name;
  float renderScale;  // Render_Scale option position
  bool debris;
  FrameRoute route;
};

class FxRoutes : public FxInstanceTest {};

TEST_F(FxRoutes, EveryRouteKeepsHostStateAndDrawsTheInput) {
  EffectOptions options;
  options.source = FullEffectSource();
  options.state = true;
  options.stateScale = 0.5f;
  options.pre = true;
  options.historyCount = 2;
  ASSERT_TRUE(Start(options, 40, 24, 64, 32, 40, 24));
  TestEffect& fx = Fx();

  const RouteCase cases[] = {
      {"direct", 1.0f, false, FrameRoute::kDirect},
      {"scaled", 3.0f, false, FrameRoute::kScaled},
      {"debris", 1.0f, true, FrameRoute::kDebris},
      {"debris reduced", 3.0f, true, FrameRoute::kDebris},
  };
  time = 10.0;
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(fx, "Render_Scale", c.renderScale);
    SetParam(fx, "Material", c.debris ? 9.0f : 0.0f);
    SetParam(fx, "Motion_Mode", 1.0f);
    EXPECT_TRUE(DrawFrames(3));
    const fx::FXBaseSnapshot s = fx::Inspect(fx);
    EXPECT_EQ(s.lastFrame.route, c.route);
    EXPECT_TRUE(s.lastFrame.completed);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kMain), 1);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kBlit), c.route == FrameRoute::kScaled ? 1 : 0);
    const bool debris = c.route == FrameRoute::kDebris;
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebrisSimulation), debris ? 4 : 0);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebrisAtlas), debris ? 1 : 0);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kDebris), debris ? 1 : 0);

    // The picture: valid premultiplied colour, the disc in the middle opaque, the corners
    // transparent-ish (the effect only adds a faint glow there).
    const std::vector<float> out = driver.ReadOutput();
    const int w = driver.OutputWidth(), h = driver.OutputHeight();
    EXPECT_TRUE(qortest::ValidPremultiplied(out, w, h, 2.0f / 255.0f));
    const float* centre = &out[(static_cast<std::size_t>(h / 2) * w + w / 2) * 4];
    EXPECT_GT(centre[3], 0.95f);
    EXPECT_GT(centre[0], 0.6f);
    const float* corner = &out[0];
    EXPECT_LT(corner[3], 0.5f);
  }

  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The main pass draws with the lean main program exactly while every parameter it reads as a
// constant holds that value (here the framework's three: Studio_3D, Motion_Mode and Inertia at
// 0), on every route, and with the main program otherwise.
TEST_F(FxRoutes, TheLeanMainProgramDrawsWhileItsValuesHold) {
  ASSERT_TRUE(Start({}, 40, 24, 64, 32, 40, 24));
  TestEffect& fx = Fx();
  ASSERT_NE(fx::Inspect(fx).leanMainProgram, 0u);

  struct Case {
    const char* name;
    float studio3D, motionMode, inertia, renderScale;
    bool lean;
  };
  const Case cases[] = {
      {"defaults (Inertia 1)", 0, 0, 1, 0, false},
      {"all off", 0, 0, 0, 0, true},
      {"relief", 0.5f, 0, 0, 0, false},
      {"a trace of relief", 1e-6f, 0, 0, 0, false},
      {"reveal", 0, 1, 0, 0, false},
      {"all off again", 0, 0, 0, 0, true},
      {"all off, reduced", 0, 0, 0, 3, true},
  };
  time = 10.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(fx, "Studio_3D", c.studio3D);
    SetParam(fx, "Motion_Mode", c.motionMode);
    SetParam(fx, "Inertia", c.inertia);
    SetParam(fx, "Render_Scale", c.renderScale);
    EXPECT_TRUE(DrawFrames(1));
    const fx::FXBaseSnapshot s = fx::Inspect(fx);
    EXPECT_EQ(s.lastFrame.leanMain, c.lean);
    EXPECT_EQ(s.lastFrame.Runs(FramePass::kMain), 1);
    // The plain effect passes its input on whichever program draws: the disc is there.
    const std::vector<float> out = driver.ReadOutput();
    const int w = driver.OutputWidth(), h = driver.OutputHeight();
    EXPECT_GT(out[(static_cast<std::size_t>(h / 2) * w + w / 2) * 4 + 3], 0.95f);
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
  EXPECT_EQ(fx::Inspect(fx).leanMainProgram, 0u);
}

}  // namespace
}  // namespace qor::fxtest
