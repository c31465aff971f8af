// One headless GL context per test process for the pipeline tests, with a check that no test
// leaves a GL error behind.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/headless/gl_context.h"

namespace qortest {

inline qorhost::GlContext* PipelineGlContext(std::string* error) {
  // Kept until the process ends: tearing a context down during static destruction races the
  // driver's own teardown.
  static std::string failure;
  static qorhost::GlContext* context = [] {
    return qorhost::GlContext::Create(&failure).release();
  }();
  if (!context && error) *error = failure;
  return context;
}

class PipelineGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto* context = PipelineGlContext(&error);
    ASSERT_NE(context, nullptr) << "no GL context: " << error;
    ASSERT_TRUE(context->MakeCurrent());
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

}  // namespace qortest
