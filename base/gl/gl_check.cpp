#include "base/gl/gl_check.h"

#include <GL/glew.h>

#include <cstdio>

#include "base/gl/log_line.h"

namespace ffglex {

namespace {
const char* ErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_STACK_OVERFLOW:
      return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
      return "GL_STACK_UNDERFLOW";
    default:
      return "unknown GL error";
  }
}
}  // namespace

bool CheckGLErrors(const char* file, int line) {
  bool clean = true;
  // A lost context may report the same error forever; a handful of reports is enough.
  for (int i = 0; i < 16; ++i) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    clean = false;
    char text[512];
    std::snprintf(text, sizeof text, "GL error %s (0x%04X) at %s:%d", ErrorName(error),
                  static_cast<unsigned>(error), file ? file : "?", line);
    LogLine(text);
  }
  return clean;
}

}  // namespace ffglex
