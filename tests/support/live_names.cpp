#include "tests/support/live_names.h"

namespace qortest {

std::set<GLuint> LiveNames(GLboolean (*isName)(GLuint)) {
  std::set<GLuint> names;
  for (GLuint n = 1; n <= 512; ++n)
    if (isName(n) == GL_TRUE) names.insert(n);
  return names;
}

// glIs* are function pointers loaded at run time; these wrappers give LiveNames plain functions.
GLboolean IsTextureName(GLuint name) { return glIsTexture(name); }
GLboolean IsFramebufferName(GLuint name) { return glIsFramebuffer(name); }
GLboolean IsBufferName(GLuint name) { return glIsBuffer(name); }
GLboolean IsVertexArrayName(GLuint name) { return glIsVertexArray(name); }

}  // namespace qortest
