#include "base/gl/gl_check.h"

#include <GL/glew.h>

#include <cstdio>

#include "base/gl/gl_error_names.h"
#include "base/gl/log_line.h"

namespace ffglex {

bool CheckGLErrors(const char* file, int line) {
  bool clean = true;
  // A lost context may report the same error forever; a handful of reports is enough.
  for (int i = 0; i < 16; ++i) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    clean = false;
    const char* name = GlErrorName(error);
    char text[512];
    std::snprintf(text, sizeof text, "GL error %s (0x%04X) at %s:%d",
                  name ? name : "unknown GL error", static_cast<unsigned>(error), file ? file : "?",
                  line);
    LogLine(text);
  }
  return clean;
}

}  // namespace ffglex
