// The debug GL error check: reports file and line in debug builds, vanishes in release builds.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/gl/gl_check.h"
#include "tests/support/gl_test.h"

namespace qortest {
int RunEnabledGlCheck();
void RunDisabledGlCheck();
}  // namespace qortest

namespace {

TEST(GlCheck, DebugBuildReportsEachPendingErrorWithFileAndLine) {
  QOR_REQUIRE_GL();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glEnable(0x7FFF);  // not a capability: GL_INVALID_ENUM
  ::testing::internal::CaptureStdout();
  const int line = qortest::RunEnabledGlCheck();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("GL_INVALID_ENUM"), std::string::npos) << output;
  EXPECT_NE(output.find("gl_check_enabled.cpp:" + std::to_string(line)), std::string::npos)
      << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the check drains the queue";
}

TEST(GlCheck, ReleaseBuildCompilesTheCheckOut) {
  QOR_REQUIRE_GL();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glEnable(0x7FFF);
  ::testing::internal::CaptureStdout();
  qortest::RunDisabledGlCheck();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(output.empty()) << output;
  // Nothing asked GL for its errors, so the error is still pending.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST(GlCheck, CleanQueueReportsNothing) {
  QOR_REQUIRE_GL();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ::testing::internal::CaptureStdout();
  const bool clean = ffglex::CheckGLErrors("here.cpp", 7);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(clean);
  EXPECT_TRUE(output.empty()) << output;
}

}  // namespace
