/*
 * Swaps GLEW's pointers for the framebuffer check and the shader source upload with wrappers that
 * fake a failure, and restores them on destruction. The two faults keep separate file-level state,
 * so one of each can live together.
 */
#include "tests/fx/gl_fault_injector.h"

#include <GL/glew.h>

#include <string_view>
#include <utility>

namespace qor::fxtest {
namespace {

PFNGLCHECKFRAMEBUFFERSTATUSPROC originalCheck = nullptr;
int checksLeft = 0;
bool fired = false;

GLenum GLAPIENTRY CheckFramebufferStatus(GLenum target) {
  const GLenum status = originalCheck(target);
  // With 2, the first check counts down to 1 and passes the real status; the second reaches 0 and
  // fails. At 0 the countdown stays put, so later checks are real again.
  if (checksLeft > 0 && --checksLeft == 0) {
    fired = true;
    return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  }
  return status;
}

PFNGLSHADERSOURCEPROC originalSource = nullptr;
std::string sourceMarker;
int broken = 0;

void GLAPIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                             const GLint* lengths) {
  std::string text;
  // A null length array or a negative length means the piece is null-terminated. Joining the
  // pieces also finds a marker that spans two.
  for (GLsizei i = 0; i < count; ++i)
    text += lengths != nullptr && lengths[i] >= 0 ? std::string(strings[i], lengths[i])
                                                  : std::string(strings[i]);
  if (text.find(sourceMarker) == std::string::npos) {
    originalSource(shader, count, strings, lengths);
    return;
  }
  ++broken;
  static const char* kBroken = "#version 410 core\nvoid main() { this does not compile; }\n";
  originalSource(shader, 1, &kBroken, nullptr);
}

}  // namespace

ScopedFramebufferFault::ScopedFramebufferFault(int failingCheck) {
  originalCheck = glCheckFramebufferStatus;
  checksLeft = failingCheck;
  fired = false;
  glCheckFramebufferStatus = CheckFramebufferStatus;
}
ScopedFramebufferFault::~ScopedFramebufferFault() { glCheckFramebufferStatus = originalCheck; }
bool ScopedFramebufferFault::Fired() const { return fired; }

ScopedShaderSourceFault::ScopedShaderSourceFault(std::string marker) {
  originalSource = glShaderSource;
  sourceMarker = std::move(marker);
  broken = 0;
  glShaderSource = ShaderSource;
}
ScopedShaderSourceFault::~ScopedShaderSourceFault() { glShaderSource = originalSource; }
int ScopedShaderSourceFault::Broken() const { return broken; }

}  // namespace qor::fxtest
