// RenderTarget: the three formats render and read back, failures leave nothing behind, and
// creation leaves the caller's bindings as they were.
#include <gtest/gtest.h>

#include <cmath>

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

using ffglex::RenderTarget;
using host_emulator::GlObjectKind;

// Reads one integer of a texture: from mip level 0 when level is true, which is where GL keeps the
// internal format, otherwise from the texture object, which holds the filters and wrap modes. The
// texture is bound on the active unit and 0 is left there afterwards, whatever was bound before.
// If GL rejects the query, the result stays 0.
GLint TextureParameter(GLuint texture, GLenum parameter, bool level) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  if (level)
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
  else
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

// The colour is both the uniform given to the shader and the value expected from the readback.
struct FormatCase {
  const char* what;
  GLenum format;
  float colour[4];
};

TEST(RenderTarget, EachFormatRendersAndReadsBack) {
  QOR_REQUIRE_GL();
  const FormatCase cases[] = {
      {"RGBA8", GL_RGBA8, {0.2f, 0.4f, 0.6f, 0.8f}},
      // Values outside [0, 1] survive only in float targets; these are exact in half floats.
      {"RGBA16F", GL_RGBA16F, {2.5f, -1.25f, 1000.0f, 0.5f}},
      {"RGBA32F", GL_RGBA32F, {123456.789f, -0.001f, 3.14159265f, 1e-7f}},
  };
  // One program and one quad serve all formats. The shader writes the uniform straight out, so
  // differences in the readback come from the target's storage.
  ffglex::ShaderProgram program;
  ASSERT_TRUE(program.Compile(
      qortest::PassVertexShader(qortest::CurrentTestName()),
      qortest::FragmentShader(qortest::CurrentTestName(), "uniform vec4 colour;", "colour")));
  ffglex::ScreenQuad quad;
  ASSERT_TRUE(quad.Create(false));
  // The sides differ so that a swapped width and height would show.
  const int width = 6, height = 5;

  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    qortest::HostOutput host;
    host.Bind();
    // Captured after the host's bindings are in place and again right after Create, so a
    // difference can only come from Create itself.
    const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
    RenderTarget target;
    ASSERT_TRUE(target.Create(width, height, c.format));
    const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
    EXPECT_TRUE(qortest::SameHostGlState(before, after));

    EXPECT_EQ(target.GetWidth(), static_cast<std::uint32_t>(width));
    EXPECT_EQ(target.GetHeight(), static_cast<std::uint32_t>(height));
    EXPECT_EQ(target.GetInternalFormat(), c.format);
    EXPECT_NE(target.GetFramebuffer(), 0u);
    EXPECT_NE(target.GetTextureName(), 0u);
    EXPECT_EQ(target.GetRenderbuffer(), 0u);
    const GLuint texture = target.GetTextureName();
    // Asks GL which storage the texture really has, independently of what the target reports about
    // itself.
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_INTERNAL_FORMAT, true),
              static_cast<GLint>(c.format));
    // GL's default minifying filter expects mipmaps, and a texture with a single level would then
    // be incomplete and not sample properly.
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MIN_FILTER, false), GL_LINEAR);
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAG_FILTER, false), GL_LINEAR);
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_S, false), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_T, false), GL_CLAMP_TO_EDGE);

    // The hardware size equals the picture size, 6 by 5 in both, so the texture has no padding.
    const ffgl::TextureRecord record = target.GetTexture();
    EXPECT_EQ(record.width, 6u);
    EXPECT_EQ(record.height, 5u);
    EXPECT_EQ(record.hardwareWidth, 6u);
    EXPECT_EQ(record.hardwareHeight, 5u);
    EXPECT_EQ(record.handle, texture);

    {
      ffglex::FramebufferBindingScope binding(target.GetFramebuffer(), true);
      target.SetViewport();
      // The viewport must be 0, 0, 6, 5; a smaller one would leave pixels undrawn and spoil the
      // readback below.
      GLint viewport[4];
      glGetIntegerv(GL_VIEWPORT, viewport);
      EXPECT_EQ(viewport[0], 0);
      EXPECT_EQ(viewport[1], 0);
      EXPECT_EQ(viewport[2], width);
      EXPECT_EQ(viewport[3], height);
      ffglex::ProgramBindingScope use(program.GetProgramName());
      program.SetVec4("colour", c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
      quad.Draw();
    }
    if (c.format == GL_RGBA8) {
      const auto bytes = qortest::ReadPixelsBytes(target.GetFramebuffer(), width, height);
      for (size_t i = 0; i < bytes.size(); ++i) {
        // Components are interleaved, so i % 4 selects the channel. The expected bytes are 51,
        // 102, 153 and 204; the tolerance of 1 allows for a driver that rounds the other way.
        const float expected = std::round(c.colour[i % 4] * 255.0f);
        ASSERT_NEAR(bytes[i], expected, 1.0) << "component " << i;
      }
    } else {
      // Floats are compared exactly: RGBA32F keeps the uniform's 32-bit values, and the RGBA16F
      // colours were chosen to fit half floats. A readback has 6 * 5 * 4 = 120 components.
      const auto floats = qortest::ReadPixelsFloat(target.GetFramebuffer(), width, height);
      for (size_t i = 0; i < floats.size(); ++i)
        ASSERT_EQ(floats[i], c.colour[i % 4]) << "component " << i;
    }
    target.Release();
    host.Release();
  }
  quad.Release();
  program.Release();
  // GL holds an error until it is read, so this one check also covers the calls made earlier in
  // the test.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The format serves twice: it is the one requested, and the one the target must still report after
// the failure.
struct FailureCase {
  const char* what;
  std::uint32_t width, height;
  GLenum format;
};

TEST(RenderTarget, FailedCreationLeavesNothingButTheFormat) {
  QOR_REQUIRE_GL();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // The smallest size GL must refuse: with a limit of 16384 this is 16385.
  const auto beyond = static_cast<std::uint32_t>(maxSize) + 1;
  // Each entry has one thing wrong and is otherwise valid, so a failure points at that one cause.
  const FailureCase cases[] = {
      // Shared-exponent colour can be sampled but never rendered to.
      {"format that cannot be rendered to", 8, 8, GL_RGB9_E5},
      {"depth format as colour", 8, 8, GL_DEPTH_COMPONENT24},
      {"zero width", 0, 8, GL_RGBA8},
      {"zero height", 8, 0, GL_RGBA16F},
      {"wider than GL allows", beyond, 4, GL_RGBA8},
      {"taller than GL allows", 4, beyond, GL_RGBA32F},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    qortest::HostOutput host;
    host.Bind();
    // Listed before Create runs, so that names generated by a creation that fails halfway and are
    // not deleted appear as a difference.
    const host_emulator::GlLiveNames live = host_emulator::ListLiveGlObjects();
    const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
    RenderTarget target;
    EXPECT_FALSE(target.Create(c.width, c.height, c.format));
    const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
    EXPECT_TRUE(qortest::SameHostGlState(before, after));
    EXPECT_EQ(target.GetWidth(), 0u);
    EXPECT_EQ(target.GetHeight(), 0u);
    EXPECT_EQ(target.GetFramebuffer(), 0u);
    EXPECT_EQ(target.GetRenderbuffer(), 0u);
    EXPECT_EQ(target.GetTextureName(), 0u);
    // The refused format is still reported, so the format does not tell whether a target exists; a
    // framebuffer name other than 0 does.
    EXPECT_EQ(target.GetInternalFormat(), c.format);
    const host_emulator::GlLiveNames liveAfter = host_emulator::ListLiveGlObjects();
    // The kinds are compared one at a time so that the message names the kind that leaked.
    EXPECT_TRUE(qortest::SameLiveGlObjects(live, liveAfter, {GlObjectKind::kTexture}))
        << "a texture was left behind";
    EXPECT_TRUE(qortest::SameLiveGlObjects(live, liveAfter, {GlObjectKind::kFramebuffer}))
        << "a framebuffer was left behind";
    host.Release();
    glGetError();  // GL may have reported the refused format; that is GL's own answer
  }
}

TEST(RenderTarget, CreateOnALiveTargetFailsAndChangesNothing) {
  QOR_REQUIRE_GL();
  RenderTarget target;
  ASSERT_TRUE(target.Create(4, 3, GL_RGBA16F));
  const GLuint framebuffer = target.GetFramebuffer();
  const GLuint texture = target.GetTextureName();
  // The second request differs from the first in width, height and format, so even a partial
  // overwrite would be seen in the checks that follow.
  EXPECT_FALSE(target.Create(9, 9, GL_RGBA8));
  EXPECT_EQ(target.GetWidth(), 4u);
  EXPECT_EQ(target.GetHeight(), 3u);
  EXPECT_EQ(target.GetInternalFormat(), static_cast<GLenum>(GL_RGBA16F));
  EXPECT_EQ(target.GetFramebuffer(), framebuffer);
  EXPECT_EQ(target.GetTextureName(), texture);
  // Unchanged names are not enough, since the objects behind them could have been deleted; GL is
  // asked as well.
  EXPECT_EQ(glIsFramebuffer(framebuffer), GL_TRUE);
  EXPECT_EQ(glIsTexture(texture), GL_TRUE);
  target.Release();
}

TEST(RenderTarget, ReleaseDeletesEverythingAndKeepsTheFormat) {
  QOR_REQUIRE_GL();
  RenderTarget target;
  ASSERT_TRUE(target.Create(4, 3, GL_RGBA32F));
  // The names are kept here because Release resets the getters to 0, and GL must still be asked
  // about the old objects.
  const GLuint framebuffer = target.GetFramebuffer();
  const GLuint texture = target.GetTextureName();
  target.Release();
  EXPECT_EQ(glIsFramebuffer(framebuffer), GL_FALSE);
  EXPECT_EQ(glIsTexture(texture), GL_FALSE);
  EXPECT_EQ(target.GetWidth(), 0u);
  EXPECT_EQ(target.GetHeight(), 0u);
  EXPECT_EQ(target.GetFramebuffer(), 0u);
  EXPECT_EQ(target.GetTextureName(), 0u);
  EXPECT_EQ(target.GetInternalFormat(), static_cast<GLenum>(GL_RGBA32F));
  target.Release();  // a second release has nothing left to free
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Released targets can be created again, at another size.
  ASSERT_TRUE(target.Create(2, 7, GL_RGBA8));
  // 7 differs from the earlier height of 3, so a size left over from the first creation would
  // show.
  EXPECT_EQ(target.GetHeight(), 7u);
  target.Release();
}

}  // namespace
