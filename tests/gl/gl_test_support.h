// Shared pieces of the GL toolkit tests: one headless context per test process, a snapshot of
// the GL state a host cares about, a stand-in host output (separate draw and read framebuffers,
// an odd viewport) and small read-back helpers.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/gl/shader_program.h"
#include "tools/headless/gl_context.h"

namespace qortest {

// The process's context, made on first use and current afterwards. Null (with the reason in
// *error) when the machine cannot give a 4.1 core context.
qorhost::GlContext* SharedContext(std::string* error);

// Makes the shared context current or fails the calling test.
#define QOR_REQUIRE_GL()                                                 \
  do {                                                                   \
    std::string glError_;                                                \
    ASSERT_NE(::qortest::SharedContext(&glError_), nullptr) << glError_; \
    ASSERT_TRUE(::qortest::SharedContext(&glError_)->MakeCurrent());     \
  } while (0)

// What a host expects to find unchanged after a plugin call.
struct GlState {
  GLint drawFramebuffer = 0;
  GLint readFramebuffer = 0;
  std::array<GLint, 4> viewport{};
  GLint program = 0;
  GLint activeTexture = 0;
  std::array<GLint, 16> texture2D{};  // GL_TEXTURE_BINDING_2D of units 0..15
  GLint vertexArray = 0;
  GLint arrayBuffer = 0;
  GLint uniformBuffer = 0;
  GLint renderbuffer = 0;

  static GlState Capture();
  bool operator==(const GlState&) const = default;
  std::string Describe() const;
};

// Stand-in for a host's output: draw and read framebuffers bound to two different objects and
// a viewport that is not the origin, so a pass that restores only one binding is caught.
class HostOutput {
 public:
  // Creates both framebuffers (width x height RGBA8 each) and binds them with the viewport.
  void Bind(int width = 24, int height = 12);
  // Unbinds and deletes them.
  void Release();
  GLuint draw() const { return framebuffers_[0]; }
  GLuint read() const { return framebuffers_[1]; }

 private:
  std::array<GLuint, 2> framebuffers_{};
  std::array<GLuint, 2> textures_{};
};

// Reads the colour attachment of a framebuffer as floats (RGBA per pixel, bottom row first).
// Restores the read framebuffer binding.
std::vector<float> ReadPixelsFloat(GLuint framebuffer, int width, int height);
// The same as 8-bit values.
std::vector<std::uint8_t> ReadPixelsBytes(GLuint framebuffer, int width, int height);

// Draws the screen quad with the program into a new width x height RGBA32F target and returns
// its pixels as floats. setUniforms runs with the program bound. Restores the GL state.
std::vector<float> DrawToFloatTarget(
    ffglex::ShaderProgram& program,
    const std::function<void(ffglex::ShaderProgram&)>& setUniforms = {}, int width = 4,
    int height = 4);

// Names in [1, 512] that a glIs* query recognises: compared before and after an operation it
// shows objects left behind (tests run one per process, so names stay small).
std::set<GLuint> LiveNames(GLboolean (*isName)(GLuint));
GLboolean IsTextureName(GLuint name);
GLboolean IsFramebufferName(GLuint name);
GLboolean IsBufferName(GLuint name);
GLboolean IsVertexArrayName(GLuint name);

// Name of the running test, for tags in shader texts.
std::string CurrentTestName();

// Pass-through vertex shader for the screen quad: position unchanged, texture coordinate as uv.
// The tag ends up in a comment, so tests can build texts no other test shares in the cache.
std::string PassVertexShader(const std::string& tag);
// Fragment shader writing the given GLSL expression (a vec4 over uv) to the only output.
std::string FragmentShader(const std::string& tag, const std::string& uniforms,
                           const std::string& expression);

}  // namespace qortest
