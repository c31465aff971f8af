#include "base/gl/render_target.h"

#include "base/gl/gl_check.h"
#include "base/gl/gl_object_lifetime.h"
#include "base/gl/scoped_bindings.h"

namespace ffglex {

namespace {
// The largest side GL will accept for a 2D texture in the current context.
std::uint32_t MaxTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}
}  // namespace

bool RenderTarget::Create(std::uint32_t width, std::uint32_t height, GLenum internalFormat) {
  if (framebuffer_ != 0) return false;
  width_ = width;
  height_ = height;
  internalFormat_ = internalFormat;
  // Asking GL for an impossible size would only leave an error in the host's error queue and
  // an incomplete framebuffer; refuse it before any object exists.
  const std::uint32_t maxSize = MaxTextureSize();
  if (width == 0 || height == 0 || width > maxSize || height > maxSize) {
    Release();
    return false;
  }
  glGenFramebuffers(1, &framebuffer_);
  if (framebuffer_ == 0) {
    Release();
    return false;
  }
  context_ = NoteGlObjectMade();
  glGenTextures(1, &texture_);
  if (texture_ == 0) {
    Release();
    return false;
  }
  NoteGlObjectMade();
  {
    Scoped2DTextureBinding textureBinding(texture_);
    const GLenum componentType = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, componentType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  FramebufferBindingScope framebufferBinding(framebuffer_, true);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // Deleted while still bound: GL then falls back to binding 0, and the scope's end puts the
    // caller's bindings back.
    Release();
    return false;
  }
  framebufferBinding.EndScope();
  QOR_GL_CHECK();
  return true;
}

void RenderTarget::Release() {
  width_ = 0;
  height_ = 0;
  ReleaseGlObject(GlObjectKind::kFramebuffer, framebuffer_, context_);
  ReleaseGlObject(GlObjectKind::kRenderbuffer, renderbuffer_, context_);
  ReleaseGlObject(GlObjectKind::kTexture, texture_, context_);
  context_ = nullptr;
}

ffgl::TextureRecord RenderTarget::GetTexture() const {
  ffgl::TextureRecord record{};
  record.width = width_;
  record.height = height_;
  record.hardwareWidth = width_;
  record.hardwareHeight = height_;
  record.handle = texture_;
  return record;
}

void RenderTarget::SetViewport() const {
  glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
}

}  // namespace ffglex
