// The GL objects a VJ host owns around a plugin: the input texture it hands over each frame and
// the output framebuffer it asks the plugin to draw into. Like the plugin's own GL objects they are
// made and freed by explicit Create/Release calls with the context current, never by destructors.
//
// Pixel data everywhere here is RGBA, premultiplied by alpha, rows from bottom to top (GL order).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ffgl_records.h"

namespace host_emulator {

enum class TexelFormat { kRgba8, kRgba16F, kRgba32F };

const char* TexelFormatName(TexelFormat format);

// Smallest power of two not below n (1 for n <= 1): the allocated size older hosts and GPUs use.
int NextPowerOfTwo(int n);

// By default the texels outside the picture of an input texture hold this premultiplied colour
// (opaque magenta), so a plugin that samples past the picture shows it plainly in its output.
// Real hosts leave whatever happens to be there.
inline constexpr std::array<float, 4> kInputPaddingColour{1.0f, 0.0f, 1.0f, 1.0f};

// A GL_TEXTURE_2D whose lower-left width x height texels hold the picture; the texture itself is
// hardwareWidth x hardwareHeight, like the textures hosts allocate in steps or powers of two.
class InputTexture {
 public:
  // rgba holds width * height * 4 values. The texture is RGBA8 (from bytes) or RGBA16F/RGBA32F
  // (from floats, format chosen by the caller). False and a message in *error when the sizes do not
  // fit or GL refuses the texture; nothing is left allocated then.
  // The texels outside the picture get the padding colour (premultiplied, 0..1 per channel).
  // Called again with the same allocated size and format, the texture is updated in place (its
  // name stays the same), as a host updates its input every frame; otherwise it is made anew.
  bool CreateFromBytes(int width, int height, int hardwareWidth, int hardwareHeight,
                       const std::uint8_t* rgba, std::string* error,
                       const std::array<float, 4>& padding = kInputPaddingColour);
  bool CreateFromFloats(int width, int height, int hardwareWidth, int hardwareHeight,
                        const float* rgba, TexelFormat format, std::string* error,
                        const std::array<float, 4>& padding = kInputPaddingColour);
  void Release();

  bool IsReady() const { return texture_ != 0; }
  std::uint32_t Texture() const { return texture_; }
  // The record the host passes in the frame record of code 17.
  ffgl::TextureRecord Record() const;

 private:
  struct Layout {
    int width = 0, height = 0, hardwareWidth = 0, hardwareHeight = 0;
    TexelFormat format = TexelFormat::kRgba8;
    std::array<float, 4> padding{};
  };
  template <typename T>
  bool Fill(const Layout& layout, std::uint32_t type, const T* rgba,
            const std::array<T, 4>& padding, std::string* error);
  std::uint32_t texture_ = 0;
  Layout layout_;
};

// The host's output: a texture with a framebuffer the plugin draws into, plus a second, unrelated
// framebuffer that the host keeps bound for reading during frames. Hosts do not promise that the
// read binding equals the draw binding, and a plugin that saves and restores only one of them is
// caught by the state check because the two differ here.
class OutputTarget {
 public:
  // With depthStencil, the draw framebuffer also has a depth and stencil buffer (24 + 8 bits),
  // as the framebuffers of hosts that draw 3D do: a plugin that leaves the host's depth or
  // stencil test on then finds its draws tested against it.
  bool Create(int width, int height, TexelFormat format, std::string* error,
              bool depthStencil = false);
  void Release();

  bool IsReady() const { return framebuffer_ != 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  TexelFormat Format() const { return format_; }
  std::uint32_t Framebuffer() const { return framebuffer_; }
  std::uint32_t ReadFramebuffer() const { return readFramebuffer_; }
  std::uint32_t Texture() const { return texture_; }
  ffgl::ViewportRecord Viewport() const;

  // Fills the whole output with one premultiplied colour (what the host drew before), leaving the
  // GL state as it was.
  void Clear(float r, float g, float b, float a) const;
  // Reads the whole output back; bytes are 0..255 per channel, floats are what the target holds
  // (0..1 for RGBA8). Leaves the GL state as it was.
  std::vector<std::uint8_t> ReadBytes() const;
  // The same into width * height * 4 bytes the caller owns (no allocation per frame).
  void ReadBytes(std::uint8_t* out) const;
  std::vector<float> ReadFloats() const;

 private:
  void Read(std::uint32_t type, void* out) const;
  std::uint32_t framebuffer_ = 0, texture_ = 0, depthStencil_ = 0;
  std::uint32_t readFramebuffer_ = 0, readTexture_ = 0;
  int width_ = 0, height_ = 0;
  TexelFormat format_ = TexelFormat::kRgba8;
};

}  // namespace host_emulator
