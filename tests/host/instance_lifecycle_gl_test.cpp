// Instance creation and teardown in a real GL context: the host's GL state is the same after
// every call, and many create/destroy cycles leave no GL object behind.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/host/host_test_support.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/gl_object_census.h"

namespace {

class InstanceLifecycle : public qortest::GlTest {};

// The host's own objects, bound the way a host binds them around a frame: its output
// framebuffer for drawing, a different one for reading, a texture on unit 0.
struct HostScene {
  GLuint drawFramebuffer = 0, readFramebuffer = 0, drawTexture = 0, readTexture = 0;

  void Create() {
    glGenTextures(1, &drawTexture);
    glGenTextures(1, &readTexture);
    for (GLuint t : {drawTexture, readTexture}) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 24, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &drawFramebuffer);
    glGenFramebuffers(1, &readFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, readTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawTexture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glViewport(3, 2, 29, 21);
  }
  void Release() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &drawFramebuffer);
    glDeleteFramebuffers(1, &readFramebuffer);
    glDeleteTextures(1, &drawTexture);
    glDeleteTextures(1, &readTexture);
  }
};

TEST_F(InstanceLifecycle, FiftyCyclesLeaveNoGlObjectAndNoStateChange) {
  auto plugin = qortest::LoadPlugin(QOR_PLUGIN_PATH);
  ASSERT_NE(plugin, nullptr);
  qor::test::Host host(*plugin);

  HostScene scene;
  scene.Create();
  // Warm up once: the first creation may make process-wide objects that live on by design.
  const ffgl::InstanceHandle first = host.Create(32, 24);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(host.Destroy(first), 0u);

  // Every call below is checked by the host against the state of this scene (its own draw and
  // read framebuffers, an odd viewport).
  const host_emulator::GlLiveNames before = host_emulator::ListLiveGlObjects();
  for (int cycle = 0; cycle < 50; ++cycle) {
    SCOPED_TRACE(cycle);
    const ffgl::InstanceHandle instance = host.Create(32, 24);
    ASSERT_NE(instance, 0u);
    ASSERT_EQ(host.Destroy(instance), 0u);
  }
  EXPECT_HOST_STATE_KEPT(*plugin);
  const host_emulator::GlLiveNames after = host_emulator::ListLiveGlObjects();
  EXPECT_TRUE(qortest::SameLiveGlObjects(before, after));
  scene.Release();
}

// The census must see a leak, or the test above proves nothing.
TEST_F(InstanceLifecycle, ScanSeesALeakedObject) {
  const host_emulator::GlLiveNames before = host_emulator::ListLiveGlObjects();
  GLuint buffer = 0, array = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glBindVertexArray(0);
  const GLuint program = glCreateProgram();
  const host_emulator::GlLiveNames after = host_emulator::ListLiveGlObjects();
  using host_emulator::GlObjectKind;
  EXPECT_EQ(after[GlObjectKind::kBuffer].size(), before[GlObjectKind::kBuffer].size() + 1);
  EXPECT_EQ(after[GlObjectKind::kVertexArray].size(),
            before[GlObjectKind::kVertexArray].size() + 1);
  EXPECT_EQ(after[GlObjectKind::kProgramOrShader].size(),
            before[GlObjectKind::kProgramOrShader].size() + 1);
  // And the comparison the leak tests use names what was left.
  const ::testing::AssertionResult same = qortest::SameLiveGlObjects(before, after);
  EXPECT_FALSE(same);
  const std::string said = same.message();
  EXPECT_NE(said.find("buffers: 1 made (" + std::to_string(buffer) + ")"), std::string::npos)
      << said;
  EXPECT_NE(said.find("vertex arrays: 1 made (" + std::to_string(array) + ")"), std::string::npos)
      << said;
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &array);
  glDeleteProgram(program);
}

}  // namespace
