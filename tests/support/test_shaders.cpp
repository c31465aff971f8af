/*
 * Builds GLSL 4.10 sources by joining strings; the vertex stage passes on the uv that the fragment
 * stage reads, so the two link as a pair.
 */
#include "tests/support/test_shaders.h"

#include <gtest/gtest.h>

namespace qortest {

std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // info is null outside a running test.
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "no test";
}

std::string PassVertexShader(const std::string& tag) {
  return "#version 410 core\n"
         "// " +
         tag +
         "\n"
         "layout(location = 0) in vec4 vPosition;\n"
         "layout(location = 1) in vec2 vUV;\n"
         "out vec2 uv;\n"
         "void main() {\n"
         "  gl_Position = vPosition;\n"
         "  uv = vUV;\n"
         "}\n";
}

std::string FragmentShader(const std::string& tag, const std::string& uniforms,
                           const std::string& expression) {
  // The tag follows #version, which must come first, and must hold no line break, or its rest
  // would become code.
  return "#version 410 core\n"
         "// " +
         tag + "\n" + uniforms +
         "\n"
         "in vec2 uv;\n"
         "out vec4 fragColor;\n"
         "void main() {\n"
         "  fragColor = " +
         expression +
         ";\n"
         "}\n";
}

}  // namespace qortest
