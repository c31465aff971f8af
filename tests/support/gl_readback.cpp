/*
 * Copies RGBA pixels between CPU vectors and GL textures or framebuffers. Small guard objects save
 * a binding or a row alignment on construction and put it back on destruction, so the functions
 * can nest. The caller supplies the sizes, and they must match the GL object, because GL reads and
 * writes the vectors through raw pointers.
 */
#include "tests/support/gl_readback.h"

namespace qortest {
namespace {

// Binds a texture on the active unit for the lifetime of the object, restoring the previous one.
class TextureOnActiveUnit {
 public:
  // The old binding must be queried before the new one replaces it.
  explicit TextureOnActiveUnit(GLuint texture) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  ~TextureOnActiveUnit() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }
  TextureOnActiveUnit(const TextureOnActiveUnit&) = delete;
  TextureOnActiveUnit& operator=(const TextureOnActiveUnit&) = delete;

 private:
  GLint previous_ = 0;
};

// Sets one pixel-store alignment to 1 (rows of RGBA floats or bytes are tightly packed) for the
// lifetime of the object.
class TightRows {
 public:
  // With an alignment of 8, a row of three RGBA byte pixels (12 bytes) would be padded to 16 and
  // overrun a vector sized for tight rows.
  explicit TightRows(GLenum which) : which_(which) {
    glGetIntegerv(which_, &previous_);
    glPixelStorei(which_, 1);
  }
  ~TightRows() { glPixelStorei(which_, previous_); }
  TightRows(const TightRows&) = delete;
  TightRows& operator=(const TightRows&) = delete;

 private:
  GLenum which_;
  GLint previous_ = 4;
};

// T and type must describe the same element: float with GL_FLOAT, uint8_t with GL_UNSIGNED_BYTE.
template <typename T>
std::vector<T> ReadPixels(GLuint framebuffer, int width, int height, GLenum type) {
  std::vector<T> pixels(static_cast<size_t>(width) * height * 4);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  {
    TightRows rows(GL_PACK_ALIGNMENT);
    glReadPixels(0, 0, width, height, GL_RGBA, type, pixels.data());
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  return pixels;
}

}  // namespace

GLuint MakeFloatTexture(int width, int height, const std::vector<float>& rgba,
                        GLenum internalFormat) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  TextureOnActiveUnit binding(texture);
  // The null pointer only allocates storage; values follow through WriteTextureFloats.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
               GL_FLOAT, nullptr);
  // GL's default minifying filter expects mipmaps, and with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The nested guard restores this texture, then the outer one restores the caller's.
  if (!rgba.empty()) WriteTextureFloats(texture, width, height, rgba);
  return texture;
}

// Zeroing the caller's variable makes a second call do nothing.
void DeleteTexture(GLuint& texture) {
  if (texture != 0) glDeleteTextures(1, &texture);
  texture = 0;
}

// rgba must hold at least width * height * 4 floats.
void WriteTextureFloats(GLuint texture, int width, int height, const std::vector<float>& rgba) {
  TextureOnActiveUnit binding(texture);
  TightRows rows(GL_UNPACK_ALIGNMENT);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
}

std::vector<float> ReadTextureFloats(GLuint texture, int width, int height) {
  std::vector<float> texels(static_cast<size_t>(width) * height * 4);
  TextureOnActiveUnit binding(texture);
  TightRows rows(GL_PACK_ALIGNMENT);
  // GL writes the whole level whatever size was passed, so a larger texture would overrun texels.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  return texels;
}

std::vector<float> ReadPixelsFloat(GLuint framebuffer, int width, int height) {
  return ReadPixels<float>(framebuffer, width, height, GL_FLOAT);
}

std::vector<std::uint8_t> ReadPixelsBytes(GLuint framebuffer, int width, int height) {
  return ReadPixels<std::uint8_t>(framebuffer, width, height, GL_UNSIGNED_BYTE);
}

}  // namespace qortest
