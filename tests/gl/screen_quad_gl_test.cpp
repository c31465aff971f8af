// ScreenQuad: covers the target exactly once, with the texture coordinate the right way up (or
// upside down when flipped), draws nothing before Create or after Release, and binds nothing
// it does not unbind.
#include <gtest/gtest.h>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/host_output.h"
#include "tests/support/test_shaders.h"
#include "tools/host_emulator/gl_object_census.h"

namespace {

using ffglex::ScreenQuad;

// Unequal sides expose swapped axes, and powers of two keep the coordinates of the pixel centres
// exact, for example 0.5 / 8 = 0.0625.
constexpr int kWidth = 8;
constexpr int kHeight = 4;

// Draws the quad into a cleared RGBA32F target with a program writing vec4(uv, 0.5, 1).
std::vector<float> DrawGradient(const ScreenQuad& quad, ffglex::ShaderProgram& program) {
  ffglex::RenderTarget target;
  if (!target.Create(kWidth, kHeight, GL_RGBA32F)) {
    // A fatal assertion needs a function returning void, so the failure is recorded and an empty
    // vector returned; callers must check for that before indexing.
    ADD_FAILURE() << "no target";
    return {};
  }
  // The framebuffer scope does not cover the viewport, so it is saved before SetViewport changes
  // it and put back by hand after the draw.
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  {
    ffglex::FramebufferBindingScope binding(target.GetFramebuffer(), true);
    target.SetViewport();
    // Clears to zero in all four channels. The program writes 0.5 in blue and 1 in alpha, so a
    // pixel the quad missed cannot be mistaken for a drawn one.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ffglex::ProgramBindingScope use(program.GetProgramName());
    quad.Draw();
  }
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  auto pixels = qortest::ReadPixelsFloat(target.GetFramebuffer(), kWidth, kHeight);
  target.Release();
  return pixels;
}

class ScreenQuadTest : public qortest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A fatal failure in the base class only returns from the base's SetUp, so it has to be
    // checked here before GL is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(program_.Compile(
        qortest::PassVertexShader(qortest::CurrentTestName()),
        qortest::FragmentShader(qortest::CurrentTestName(), "", "vec4(uv, 0.5, 1.0)")));
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, so the program goes before the base class cleans up.
    program_.Release();
    GlTest::TearDown();
  }
  ffglex::ShaderProgram program_;
};

TEST_F(ScreenQuadTest, TextureCoordinatesRunTheRightWayUp) {
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "normal");
    qortest::HostOutput host;
    host.Bind();
    const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
    ScreenQuad quad;
    ASSERT_TRUE(quad.Create(flipped));
    EXPECT_TRUE(quad.IsReady());
    EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()))
        << "Create changed the GL state";
    const auto pixels = DrawGradient(quad, program_);
    EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()))
        << "drawing changed the GL state";
    // 8 * 4 pixels of four components make 128 floats; the indexing below relies on it.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight * 4));
    // Interpolated at pixel centres; glReadPixels returns the bottom row first.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Rows follow each other without padding: x 3, y 2 starts at (2 * 8 + 3) * 4 = 76.
        const float* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
        const float u = (x + 0.5f) / kWidth;
        // The bottom row has v = 0.5 / 4 = 0.125, so the flipped quad must show 0.875 there.
        const float v = (y + 0.5f) / kHeight;
        EXPECT_NEAR(p[0], u, 1e-5) << "x " << x << " y " << y;
        EXPECT_NEAR(p[1], flipped ? 1.0f - v : v, 1e-5) << "x " << x << " y " << y;
        EXPECT_EQ(p[2], 0.5f) << "every pixel covered exactly once";
        EXPECT_EQ(p[3], 1.0f);
      }
    }
    quad.Release();
    EXPECT_FALSE(quad.IsReady());
    host.Release();
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ScreenQuadTest, DrawBeforeCreateOrAfterReleaseDrawsNothing) {
  ScreenQuad quad;
  // The first pass draws with a quad that was never created. The end of that pass creates and
  // releases it, which sets up the second pass.
  for (const char* when : {"before Create", "after Release"}) {
    SCOPED_TRACE(when);
    const auto pixels = DrawGradient(quad, program_);
    // An empty result would let the loop below pass without checking a single component.
    ASSERT_FALSE(pixels.empty());
    for (float component : pixels) ASSERT_EQ(component, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no draw call may reach GL";
    ASSERT_TRUE(quad.Create(false));
    quad.Release();
  }
}

TEST_F(ScreenQuadTest, CreatingTwiceReplacesTheOldNames) {
  using host_emulator::GlObjectKind;
  const host_emulator::GlLiveNames before = host_emulator::ListLiveGlObjects();
  ScreenQuad quad;
  ASSERT_TRUE(quad.Create(false));
  // There is no Release in between, so Create itself has to free the first vertex buffer and
  // vertex array.
  ASSERT_TRUE(quad.Create(true));  // re-creation, now flipped
  const auto pixels = DrawGradient(quad, program_);
  ASSERT_FALSE(pixels.empty());
  // Index 1 is the green channel of the bottom left pixel: 0.875 with the flipped table, 0.125 if
  // the first one were still used.
  EXPECT_NEAR(pixels[1], 1.0f - 0.5f / kHeight, 1e-5) << "the second Create's table is in use";
  quad.Release();
  const host_emulator::GlLiveNames after = host_emulator::ListLiveGlObjects();
  EXPECT_TRUE(qortest::SameLiveGlObjects(before, after, {GlObjectKind::kBuffer}))
      << "a vertex buffer leaked";
  EXPECT_TRUE(qortest::SameLiveGlObjects(before, after, {GlObjectKind::kVertexArray}))
      << "a vertex array leaked";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
