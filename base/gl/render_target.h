// One 2D colour texture with its own framebuffer: what every pass of the plugin draws into.
// Textures filter linearly and clamp at the edges, so passes can sample them at any scale.
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "host/ffgl_records.h"

namespace ffglex {

class RenderTarget {
 public:
  RenderTarget() = default;

  // Creates the texture (GL_RGBA8, GL_RGBA16F or GL_RGBA32F) and the framebuffer. Fails without
  // changing anything when the target already has a framebuffer (release first to re-create).
  // Any other failure (a size GL refuses, a format that cannot be rendered to) releases
  // everything it made and leaves every field zero except the format. Restores the caller's
  // draw and read framebuffer bindings and leaves texture 0 bound on the active unit.
  bool Create(std::uint32_t width, std::uint32_t height, GLenum internalFormat);
  // Deletes what exists and zeroes the size and names; the format is kept. The framebuffer is
  // deleted only in the context that made the target, the texture in any context of its share
  // group; elsewhere their names are kept for that context (base/gl/gl_object_lifetime.h).
  void Release();

  GLuint GetFramebuffer() const { return framebuffer_; }
  GLuint GetRenderbuffer() const { return renderbuffer_; }
  GLuint GetTextureName() const { return texture_; }
  std::uint32_t GetWidth() const { return width_; }
  std::uint32_t GetHeight() const { return height_; }
  GLenum GetInternalFormat() const { return internalFormat_; }
  // The texture as a host texture record: content size = allocated size = the target size.
  ffgl::TextureRecord GetTexture() const;
  // glViewport(0, 0, width, height).
  void SetViewport() const;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t internalFormat_ = 0;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t renderbuffer_ = 0;  // room for a depth attachment; never created here
  std::uint32_t texture_ = 0;
  void* context_ = nullptr;  // the context the objects were made in
};

}  // namespace ffglex
