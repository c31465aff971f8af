// The names of GL's error codes, for messages. Header-only so that the host emulator, which
// loads the plugin as a module and does not link its library, names errors the same way.
#pragma once

#include <GL/glew.h>

namespace ffglex {

// "GL_INVALID_OPERATION" for 0x0502; nullptr for a code GL does not define.
constexpr const char* GlErrorName(GLenum error) {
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
      return nullptr;
  }
}

}  // namespace ffglex
