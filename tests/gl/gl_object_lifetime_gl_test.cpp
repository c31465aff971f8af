// Which context deletes a GL object: a target made in one context and released in another of its
// share group gives its texture back at once but keeps its framebuffer (framebuffers belong to
// the context that made them) until the plugin next works in that context; a program released in
// another context of the group is deleted there, not leaked.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/gl/gl_object_lifetime.h"
#include "base/gl/render_target.h"
#include "base/gl/shader_program.h"
#include "tools/host_emulator/gl_context.h"

namespace {

using host_emulator::GlContext;

constexpr const char* kVertex =
    "#version 410 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, "
    "1.0); }\n";
constexpr const char* kFragment =
    "#version 410 core\nout vec4 c;\nuniform float lifetimeProbe;\nvoid main() { c = "
    "vec4(lifetimeProbe); }\n";

TEST(GlObjectLifetime, ReleasesInAnotherContextOfTheShareGroupFollowOneRule) {
  std::string error;
  std::unique_ptr<GlContext> maker = GlContext::Create(&error);
  ASSERT_NE(maker, nullptr) << error;
  std::unique_ptr<GlContext> other = GlContext::CreateShared(*maker, &error);
  ASSERT_NE(other, nullptr) << error;

  ASSERT_TRUE(maker->MakeCurrent());
  ffglex::RenderTarget target;
  ASSERT_TRUE(target.Create(8, 8, GL_RGBA8));
  const GLuint framebuffer = target.GetFramebuffer();
  const GLuint texture = target.GetTextureName();
  ffglex::ShaderProgram program;
  ASSERT_TRUE(program.Compile(kVertex, kFragment));
  const GLuint programName = program.GetProgramName();
  ASSERT_NE(programName, 0u);
  const int keptBefore = ffglex::KeptGlObjectCount();

  ASSERT_TRUE(other->MakeCurrent());
  EXPECT_TRUE(ffglex::CurrentContextSharesWith(maker->Handle()));
  target.Release();
  program.Release();
  // The texture and the program are deleted here; the framebuffer waits for its own context.
  EXPECT_EQ(glIsTexture(texture), GL_FALSE);
  EXPECT_EQ(glIsProgram(programName), GL_FALSE);
  EXPECT_EQ(ffglex::KeptGlObjectCount(), keptBefore + 1);

  ASSERT_TRUE(maker->MakeCurrent());
  EXPECT_EQ(glIsFramebuffer(framebuffer), GL_TRUE) << "not deleted from the other context";
  ffglex::DeleteKeptGlObjects();
  EXPECT_EQ(glIsFramebuffer(framebuffer), GL_FALSE);
  EXPECT_EQ(ffglex::KeptGlObjectCount(), keptBefore);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GlContext::ClearCurrent();
}

}  // namespace
