// One framebuffer drawing into the textures of two render targets at once (colour attachments 0
// and 1), for a pass whose result does not fit one RGBA texel. It owns only the framebuffer:
// the targets keep their textures and their own framebuffers, and must outlive it. The draw
// buffers are state of this framebuffer, so binding it sets nothing the host would see.
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "base/gl/render_target.h"

namespace ffglex {

class TwoTargetFramebuffer {
 public:
  TwoTargetFramebuffer() = default;

  // Attaches first's texture as colour attachment 0 and second's as 1 (same size required).
  // Fails without changing anything when a framebuffer exists already; any other failure
  // leaves nothing behind. Restores the caller's draw and read framebuffer bindings.
  bool Create(const RenderTarget& first, const RenderTarget& second);
  // Deletes the framebuffer by the rule of gl_object_lifetime.h and zeroes the name and size.
  void Release();

  GLuint GetFramebuffer() const { return framebuffer_; }
  std::uint32_t GetWidth() const { return width_; }
  std::uint32_t GetHeight() const { return height_; }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  GLuint framebuffer_ = 0;
  void* context_ = nullptr;
};

}  // namespace ffglex
