// The shared target pool in GL: one target per (context, size), counted holders, nothing left
// behind by a failed creation, the caller's bindings untouched.
#include <gtest/gtest.h>

#include <vector>

#include "fx/shared_target_pool.h"
#include "fx/shared_target_pool_inspection.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/host_output.h"
#include "tools/host_emulator/gl_object_census.h"

namespace qor::fx {
namespace {

using host_emulator::GlObjectKind;

GLint TextureInternalFormat(GLuint texture) {
  GLint format = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(GL_TEXTURE_2D, 0);
  return format;
}

TEST(SharedTargetPool, UsersOfOneSizeInOneContextShareOneTarget) {
  QOR_REQUIRE_GL();
  const size_t entriesBefore = SharedTargetPoolEntryCount();
  qortest::HostOutput host;
  host.Bind();
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();

  SharedTargetHandle a, b;
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Target(), nullptr);
  ASSERT_TRUE(AcquireSharedTarget(a, 20, 10));
  ASSERT_TRUE(AcquireSharedTarget(b, 20, 10));
  const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
  EXPECT_TRUE(qortest::SameHostGlState(before, after));

  ASSERT_NE(a.Target(), nullptr);
  EXPECT_EQ(a.Target(), b.Target());
  EXPECT_EQ(SharedTargetHolderCount(a), 2);
  EXPECT_EQ(SharedTargetHolderCount(b), 2);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore + 1);
  const ffglex::RenderTarget& target = *a.Target();
  EXPECT_EQ(target.GetWidth(), 20u);
  EXPECT_EQ(target.GetHeight(), 10u);
  EXPECT_EQ(target.GetInternalFormat(), static_cast<GLenum>(GL_RGBA8));
  EXPECT_EQ(TextureInternalFormat(target.GetTextureName()), GL_RGBA8);

  // Asking again for what the handle already holds changes nothing.
  ASSERT_TRUE(AcquireSharedTarget(a, 20, 10));
  EXPECT_EQ(SharedTargetHolderCount(a), 2);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore + 1);

  // The first user leaves; the second keeps a working target.
  const GLuint framebuffer = target.GetFramebuffer();
  const GLuint texture = target.GetTextureName();
  ReleaseSharedTarget(a);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(SharedTargetHolderCount(a), 0);
  EXPECT_EQ(SharedTargetHolderCount(b), 1);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore + 1);
  EXPECT_EQ(glIsFramebuffer(framebuffer), GL_TRUE);
  {
    glBindFramebuffer(GL_FRAMEBUFFER, b.Target()->GetFramebuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 20, 10);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto pixels = qortest::ReadPixelsBytes(b.Target()->GetFramebuffer(), 20, 10);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[pixels.size() - 3], 255);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.draw());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, host.read());
    glViewport(before.viewport[0], before.viewport[1], before.viewport[2], before.viewport[3]);
  }

  // Releasing an empty handle is harmless.
  ReleaseSharedTarget(a);
  EXPECT_EQ(SharedTargetHolderCount(b), 1);

  // The last user leaves: the target is deleted and the entry gone.
  ReleaseSharedTarget(b);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore);
  EXPECT_EQ(glIsFramebuffer(framebuffer), GL_FALSE);
  EXPECT_EQ(glIsTexture(texture), GL_FALSE);
  host.Release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(SharedTargetPool, ANewSizeMovesOnlyThatHandle) {
  QOR_REQUIRE_GL();
  const size_t entriesBefore = SharedTargetPoolEntryCount();
  SharedTargetHandle a, b, c;
  ASSERT_TRUE(AcquireSharedTarget(a, 32, 16));
  ASSERT_TRUE(AcquireSharedTarget(b, 32, 16));
  const ffglex::RenderTarget* shared = a.Target();

  ASSERT_TRUE(AcquireSharedTarget(a, 48, 16));  // the output of a's instance was resized
  EXPECT_NE(a.Target(), shared);
  EXPECT_EQ(b.Target(), shared);
  EXPECT_EQ(a.Target()->GetWidth(), 48u);
  EXPECT_EQ(SharedTargetHolderCount(a), 1);
  EXPECT_EQ(SharedTargetHolderCount(b), 1);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore + 2);

  // A third user of the new size joins a's entry.
  ASSERT_TRUE(AcquireSharedTarget(c, 48, 16));
  EXPECT_EQ(c.Target(), a.Target());
  EXPECT_EQ(SharedTargetHolderCount(c), 2);

  for (SharedTargetHandle* h : {&a, &b, &c}) ReleaseSharedTarget(*h);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore);
}

TEST(SharedTargetPool, TwoContextsGetTwoEntries) {
  QOR_REQUIRE_GL();
  std::string error;
  host_emulator::GlContext* first = qortest::SharedGlContext(&error);
  const size_t entriesBefore = SharedTargetPoolEntryCount();
  SharedTargetHandle inFirst, inSecond;
  ASSERT_TRUE(AcquireSharedTarget(inFirst, 24, 24));
  const GLuint firstFramebuffer = inFirst.Target()->GetFramebuffer();
  const GLuint firstTexture = inFirst.Target()->GetTextureName();

  // The second host context has framebuffers of its own, so names of the first context's
  // objects mean something there too.
  std::unique_ptr<host_emulator::GlContext> second = host_emulator::GlContext::Create(&error);
  ASSERT_NE(second, nullptr) << error;
  // Earlier cases in this process may have taken the first context's low names: the second
  // context makes framebuffers until the first's name is one of its own too.
  std::vector<GLuint> overlap;
  while (glIsFramebuffer(firstFramebuffer) != GL_TRUE && overlap.size() < 256) {
    overlap.push_back(0);
    glGenFramebuffers(1, &overlap.back());
    glBindFramebuffer(GL_FRAMEBUFFER, overlap.back());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  qortest::HostOutput host;
  host.Bind();
  ASSERT_EQ(glIsFramebuffer(firstFramebuffer), GL_TRUE) << "the names should overlap";
  ASSERT_TRUE(AcquireSharedTarget(inSecond, 24, 24));
  EXPECT_NE(inSecond.Target(), inFirst.Target());
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore + 2);
  EXPECT_EQ(SharedTargetHolderCount(inFirst), 1);
  EXPECT_EQ(SharedTargetHolderCount(inSecond), 1);
  const GLuint secondFramebuffer = inSecond.Target()->GetFramebuffer();
  EXPECT_EQ(glIsFramebuffer(secondFramebuffer), GL_TRUE);

  // The first context's last holder lets go while the second context is current: nothing of
  // the second context may be deleted in its place.
  ReleaseSharedTarget(inFirst);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore + 1);
  EXPECT_EQ(glIsFramebuffer(firstFramebuffer), GL_TRUE);
  EXPECT_EQ(glIsFramebuffer(host.draw()), GL_TRUE);
  EXPECT_EQ(glIsFramebuffer(host.read()), GL_TRUE);
  EXPECT_EQ(glIsFramebuffer(secondFramebuffer), GL_TRUE);
  ReleaseSharedTarget(inSecond);
  EXPECT_EQ(glIsFramebuffer(secondFramebuffer), GL_FALSE);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore);
  if (!overlap.empty()) glDeleteFramebuffers(static_cast<GLsizei>(overlap.size()), overlap.data());
  host.Release();
  second.reset();
  ASSERT_TRUE(first->MakeCurrent());
  // Dropped, not deleted: nothing could delete it from the wrong context. Clean up here.
  EXPECT_EQ(glIsFramebuffer(firstFramebuffer), GL_TRUE);
  glDeleteFramebuffers(1, &firstFramebuffer);
  glDeleteTextures(1, &firstTexture);
}

TEST(SharedTargetPool, FailedCreationLeavesNoEntryAndAnEmptyHandle) {
  QOR_REQUIRE_GL();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const size_t entriesBefore = SharedTargetPoolEntryCount();
  struct Case {
    const char* what;
    int width, height;
  };
  const Case cases[] = {
      {"wider than GL allows", maxSize + 1, 8},
      {"taller than GL allows", 8, maxSize + 1},
      {"zero size", 0, 0},
      {"negative size", -4, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qortest::HostOutput host;
    host.Bind();
    const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
    const host_emulator::GlLiveNames live = host_emulator::ListLiveGlObjects();
    SharedTargetHandle handle;
    EXPECT_FALSE(AcquireSharedTarget(handle, c.width, c.height));
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_EQ(handle.Target(), nullptr);
    EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore);
    EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
    const host_emulator::GlLiveNames liveAfter = host_emulator::ListLiveGlObjects();
    EXPECT_TRUE(qortest::SameLiveGlObjects(live, liveAfter, {GlObjectKind::kTexture}));
    EXPECT_TRUE(qortest::SameLiveGlObjects(live, liveAfter, {GlObjectKind::kFramebuffer}));
    host.Release();
  }

  // A handle that held a target and then asks for an impossible one ends empty, and its old
  // entry loses that holder.
  SharedTargetHandle keeper, mover;
  ASSERT_TRUE(AcquireSharedTarget(keeper, 16, 16));
  ASSERT_TRUE(AcquireSharedTarget(mover, 16, 16));
  ASSERT_EQ(SharedTargetHolderCount(keeper), 2);
  EXPECT_FALSE(AcquireSharedTarget(mover, maxSize + 1, 16));
  EXPECT_TRUE(mover.IsEmpty());
  EXPECT_EQ(SharedTargetHolderCount(keeper), 1);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore + 1);
  ReleaseSharedTarget(keeper);
  EXPECT_EQ(SharedTargetPoolEntryCount(), entriesBefore);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace qor::fx
