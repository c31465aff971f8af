/*
 * Sets up and tears down the GL framebuffer and viewport state that tests treat as belonging to
 * the host.
 */
#include "tests/support/host_output.h"

namespace qortest {

host_emulator::HostGlState ApplyHostFrameState(GLuint drawFramebuffer, GLuint readFramebuffer,
                                               const std::array<int, 4>& viewport) {
  // The defaults of every item, over as many texture units as this context has.
  host_emulator::HostGlState state;
  state.checkedUnits = host_emulator::CheckedTextureUnits();
  state.drawFramebuffer = drawFramebuffer;
  state.readFramebuffer = readFramebuffer;
  state.viewport = viewport;
  host_emulator::ApplyHostGlState(state);
  return state;
}

// Call Release before a second Bind, since the stored names are overwritten here without being
// deleted.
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
  // GL_FRAMEBUFFER sets both targets, so the loop ends with both on the second object; the split
  // has to come after it.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers_[1]);
  glViewport(3, 2, width - 5, height - 3);
}

void HostOutput::Release() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, framebuffers_.data());
  glDeleteTextures(2, textures_.data());
  // Zeroed names make a repeated Release harmless, because GL ignores name 0 when deleting.
  framebuffers_ = {};
  textures_ = {};
}

}  // namespace qortest
