/*
 * Helpers behind the GL tests: a context shared by the whole process, state snapshots, a fake host
 * output, pixel read-back and small shader texts. SharedContext has to succeed and be made current
 * first, because the other GL helpers act on whatever context is current. A test typically
 * captures a GlState around an operation and compares the two, with Describe giving the readable
 * form for a mismatch. DrawToFloatTarget ties several parts together: it draws a program into its
 * own float target and reads it back through the same ReadPixels template that serves the byte
 * variant.
 */
#include "tests/gl/gl_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "base/gl/screen_quad.h"

namespace qortest {

qorhost::GlContext* SharedContext(std::string* error) {
  static std::unique_ptr<qorhost::GlContext> context;
  static std::string failure;
  // A recorded failure blocks further attempts, so creation is tried once per process and later
  // calls report the same reason.
  if (!context && failure.empty()) {
    context = qorhost::GlContext::Create(&failure);
    // An empty reason would look like "not tried yet" to the test above and cause a retry on every
    // call.
    if (!context && failure.empty()) failure = "no GL context";
  }
  if (!context && error) *error = failure;
  return context.get();
}

GlState GlState::Capture() {
  GlState s;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
  glGetIntegerv(GL_VIEWPORT, s.viewport.data());
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
  // The 2D binding can only be queried for the active unit, so the loop switches units; the host's
  // active unit was read beforehand and is put back afterwards.
  for (GLuint unit = 0; unit < s.texture2D.size(); ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2D[unit]);
  }
  glActiveTexture(static_cast<GLenum>(s.activeTexture));
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
  glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &s.uniformBuffer);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &s.renderbuffer);
  return s;
}

std::string GlState::Describe() const {
  std::ostringstream out;
  out << "draw fb " << drawFramebuffer << ", read fb " << readFramebuffer << ", viewport ("
      << viewport[0] << ", " << viewport[1] << ", " << viewport[2] << ", " << viewport[3]
      << "), program " << program << ", active unit " << (activeTexture - GL_TEXTURE0)
      << ", 2D textures [";
  for (size_t i = 0; i < texture2D.size(); ++i) out << (i ? " " : "") << texture2D[i];
  out << "], vertex array " << vertexArray << ", array buffer " << arrayBuffer
      << ", uniform buffer " << uniformBuffer << ", renderbuffer " << renderbuffer;
  return out.str();
}

// Call Release before binding again, since the stored names are overwritten here.
void HostOutput::Bind(int width, int height) {
  glGenFramebuffers(2, framebuffers_.data());
  glGenTextures(2, textures_.data());
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[i], 0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers_[1]);
  // With the default 24 x 12 the viewport is (3, 2, 19, 9), which differs from the full output in
  // origin and size.
  glViewport(3, 2, width - 5, height - 3);
}

// The names are zeroed after deletion, and GL ignores name 0 when deleting, so a second call
// deletes nothing.
void HostOutput::Release() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, framebuffers_.data());
  glDeleteTextures(2, textures_.data());
  framebuffers_ = {};
  textures_ = {};
}

namespace {
template <typename T>
std::vector<T> ReadPixels(GLuint framebuffer, int width, int height, GLenum type) {
  // Four components per pixel: a 4 x 4 read gives 64 values. No pixel pack buffer may be bound, or
  // GL would take the data pointer as an offset into it.
  std::vector<T> pixels(static_cast<size_t>(width) * height * 4);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, type, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  return pixels;
}
}  // namespace

std::vector<float> ReadPixelsFloat(GLuint framebuffer, int width, int height) {
  return ReadPixels<float>(framebuffer, width, height, GL_FLOAT);
}

std::vector<std::uint8_t> ReadPixelsBytes(GLuint framebuffer, int width, int height) {
  return ReadPixels<std::uint8_t>(framebuffer, width, height, GL_UNSIGNED_BYTE);
}

// Returns an empty vector when the target or quad cannot be made; the test is marked failed but
// keeps running, so check the size before indexing.
std::vector<float> DrawToFloatTarget(ffglex::ShaderProgram& program,
                                     const std::function<void(ffglex::ShaderProgram&)>& setUniforms,
                                     int width, int height) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  ffglex::RenderTarget target;
  ffglex::ScreenQuad quad;
  std::vector<float> pixels;
  if (target.Create(width, height, GL_RGBA32F) && quad.Create(false)) {
    ffglex::FramebufferBindingScope framebuffer(target.GetFramebuffer(), true);
    target.SetViewport();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ffglex::ProgramBindingScope binding(program.GetProgramName());
    if (setUniforms) setUniforms(program);
    quad.Draw();
    binding.EndScope();
    framebuffer.EndScope();
    // Reading after the scopes have ended works because the read-back binds the target's
    // framebuffer itself.
    pixels = ReadPixelsFloat(target.GetFramebuffer(), width, height);
  } else {
    ADD_FAILURE() << "cannot make the target or the quad for a test draw";
  }
  quad.Release();
  target.Release();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return pixels;
}

// A name that was generated but never bound is not yet an object to glIs*, so it does not appear
// here.
std::set<GLuint> LiveNames(GLboolean (*isName)(GLuint)) {
  std::set<GLuint> names;
  for (GLuint n = 1; n <= 512; ++n)
    if (isName(n) == GL_TRUE) names.insert(n);
  return names;
}
// Plain functions give LiveNames a pointer of the type it takes, whatever calling convention or
// loader macro stands behind the GL entry points.
GLboolean IsTextureName(GLuint name) { return glIsTexture(name); }
GLboolean IsFramebufferName(GLuint name) { return glIsFramebuffer(name); }
GLboolean IsBufferName(GLuint name) { return glIsBuffer(name); }
GLboolean IsVertexArrayName(GLuint name) { return glIsVertexArray(name); }

std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "no test";
}

// The tag must stay on one line, as a line break would end the GLSL comment and turn the rest into
// code.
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

// The uniforms text holds whole declarations with their semicolons, while the expression has none:
// "vec4(uv, 0.0, 1.0)" becomes "fragColor = vec4(uv, 0.0, 1.0);". The uv input must keep the name
// PassVertexShader writes.
std::string FragmentShader(const std::string& tag, const std::string& uniforms,
                           const std::string& expression) {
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
