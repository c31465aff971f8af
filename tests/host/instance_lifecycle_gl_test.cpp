// Instance creation and teardown in a real GL context: the host's GL state is the same after
// every call, and many create/destroy cycles leave no GL object behind.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/host/host_test_support.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"

namespace {

class InstanceLifecycle : public qortest::GlTest {};

// Names of live GL objects of each kind, up to a little past the highest name the GL would
// hand out next (names are not reused at once, so leaked objects sit below that mark).
struct LiveObjects {
  std::vector<GLuint> programs, shaders, buffers, vertexArrays, framebuffers, textures,
      renderbuffers, queries;

  static LiveObjects Scan() {
    GLuint probeBuffer = 0, probeArray = 0, probeFramebuffer = 0, probeTexture = 0,
           probeRenderbuffer = 0, probeQuery = 0;
    glGenBuffers(1, &probeBuffer);
    glGenVertexArrays(1, &probeArray);
    glGenFramebuffers(1, &probeFramebuffer);
    glGenTextures(1, &probeTexture);
    glGenRenderbuffers(1, &probeRenderbuffer);
    glGenQueries(1, &probeQuery);
    const GLuint probeProgram = glCreateProgram();
    const GLuint probeShader = glCreateShader(GL_VERTEX_SHADER);
    GLuint top = 0;
    for (GLuint n : {probeBuffer, probeArray, probeFramebuffer, probeTexture, probeRenderbuffer,
                     probeQuery, probeProgram, probeShader})
      top = std::max(top, n);
    glDeleteBuffers(1, &probeBuffer);
    glDeleteVertexArrays(1, &probeArray);
    glDeleteFramebuffers(1, &probeFramebuffer);
    glDeleteTextures(1, &probeTexture);
    glDeleteRenderbuffers(1, &probeRenderbuffer);
    glDeleteQueries(1, &probeQuery);
    glDeleteProgram(probeProgram);
    glDeleteShader(probeShader);

    LiveObjects live;
    const GLuint limit = top + 256;
    auto scan = [&](std::vector<GLuint>& out, const std::function<GLboolean(GLuint)>& is) {
      for (GLuint name = 1; name <= limit; ++name)
        if (is(name)) out.push_back(name);
    };
    scan(live.programs, [](GLuint n) { return glIsProgram(n); });
    scan(live.shaders, [](GLuint n) { return glIsShader(n); });
    scan(live.buffers, [](GLuint n) { return glIsBuffer(n); });
    scan(live.vertexArrays, [](GLuint n) { return glIsVertexArray(n); });
    scan(live.framebuffers, [](GLuint n) { return glIsFramebuffer(n); });
    scan(live.textures, [](GLuint n) { return glIsTexture(n); });
    scan(live.renderbuffers, [](GLuint n) { return glIsRenderbuffer(n); });
    scan(live.queries, [](GLuint n) { return glIsQuery(n); });
    return live;
  }
};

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
  const LiveObjects before = LiveObjects::Scan();
  for (int cycle = 0; cycle < 50; ++cycle) {
    SCOPED_TRACE(cycle);
    const ffgl::InstanceHandle instance = host.Create(32, 24);
    ASSERT_NE(instance, 0u);
    ASSERT_EQ(host.Destroy(instance), 0u);
  }
  EXPECT_HOST_STATE_KEPT(*plugin);
  const LiveObjects after = LiveObjects::Scan();
  EXPECT_EQ(after.programs, before.programs);
  EXPECT_EQ(after.shaders, before.shaders);
  EXPECT_EQ(after.buffers, before.buffers);
  EXPECT_EQ(after.vertexArrays, before.vertexArrays);
  EXPECT_EQ(after.framebuffers, before.framebuffers);
  EXPECT_EQ(after.textures, before.textures);
  EXPECT_EQ(after.renderbuffers, before.renderbuffers);
  EXPECT_EQ(after.queries, before.queries);
  scene.Release();
}

// The scan itself must see a leak, or the test above proves nothing.
TEST_F(InstanceLifecycle, ScanSeesALeakedObject) {
  const LiveObjects before = LiveObjects::Scan();
  GLuint buffer = 0, array = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glBindVertexArray(0);
  const GLuint program = glCreateProgram();
  const LiveObjects after = LiveObjects::Scan();
  EXPECT_EQ(after.buffers.size(), before.buffers.size() + 1);
  EXPECT_EQ(after.vertexArrays.size(), before.vertexArrays.size() + 1);
  EXPECT_EQ(after.programs.size(), before.programs.size() + 1);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &array);
  glDeleteProgram(program);
}

}  // namespace
