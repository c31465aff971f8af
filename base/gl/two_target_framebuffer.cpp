/*
 * Makes and frees one framebuffer that draws into two textures of equal size, recording that size
 * only once GL has reported the framebuffer complete.
 */
#include "base/gl/two_target_framebuffer.h"

#include "base/gl/gl_check.h"
#include "base/gl/gl_object_lifetime.h"
#include "base/gl/scoped_bindings.h"

namespace ffglex {

bool TwoTargetFramebuffer::Create(const RenderTarget& first, const RenderTarget& second) {
  if (framebuffer_ != 0) return false;
  // GL itself would accept attachments of different sizes, so the single size kept in width_ and
  // height_ is guaranteed here.
  if (first.GetTextureName() == 0 || second.GetTextureName() == 0 ||
      first.GetWidth() != second.GetWidth() || first.GetHeight() != second.GetHeight())
    return false;
  glGenFramebuffers(1, &framebuffer_);
  if (framebuffer_ == 0) return false;
  // Noted as soon as the name exists, so the Release on the failure path below already has the
  // context to pass on.
  context_ = NoteGlObjectMade();
  FramebufferBindingScope binding(framebuffer_, true);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         first.GetTextureName(), 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                         second.GetTextureName(), 0);
  static constexpr GLenum kBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  // A new framebuffer draws into attachment 0 alone; without this call the second texture would
  // receive nothing.
  glDrawBuffers(2, kBuffers);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Release();  // deleted while bound: GL falls back to 0, the scope puts the caller's back
    return false;
  }
  binding.EndScope();
  width_ = first.GetWidth();
  height_ = first.GetHeight();
  QOR_GL_CHECK();
  return true;
}

void TwoTargetFramebuffer::Release() {
  width_ = 0;
  height_ = 0;
  ReleaseGlObject(GlObjectKind::kFramebuffer, framebuffer_, context_);
  context_ = nullptr;
}

}  // namespace ffglex
