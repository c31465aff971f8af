// GL object names alive in the current context, for tests that prove an operation leaves no
// object behind (or frees the ones it replaced).
#pragma once

#include <GL/glew.h>

#include <set>

namespace qortest {

// Names in [1, 512] that a glIs* query recognises: compared before and after an operation it
// shows objects left behind (each test runs in its own process, so names stay small).
std::set<GLuint> LiveNames(GLboolean (*isName)(GLuint));
GLboolean IsTextureName(GLuint name);
GLboolean IsFramebufferName(GLuint name);
GLboolean IsBufferName(GLuint name);
GLboolean IsVertexArrayName(GLuint name);

}  // namespace qortest
