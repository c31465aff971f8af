// The host's side of a frame in tests: the state a host hands to a plugin, and a stand-in output
// for tests of the GL toolkit - draw and read framebuffers bound to two different objects and a
// viewport away from the origin, so that code which restores only one binding, or resets the
// viewport to its own target's, is caught by a state comparison.
#pragma once

#include <GL/glew.h>

#include <array>

#include "tools/host_emulator/gl_state.h"

namespace qortest {

// Puts the current context in the state a host hands to a plugin for a frame: the given draw and
// read framebuffers and viewport, everything else the host checks (programs, every texture unit,
// buffers, switches) at GL's defaults. Answers the state it applied.
host_emulator::HostGlState ApplyHostFrameState(GLuint drawFramebuffer, GLuint readFramebuffer,
                                               const std::array<int, 4>& viewport);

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
