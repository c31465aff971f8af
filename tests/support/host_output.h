// Stand-in for a host's output in tests of the GL toolkit: draw and read framebuffers bound to two
// different objects and a viewport away from the origin, so that code which restores only one
// binding, or resets the viewport to its own target's, is caught by a state comparison.
#pragma once

#include <GL/glew.h>

#include <array>

namespace qortest {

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

}  // namespace qortest
