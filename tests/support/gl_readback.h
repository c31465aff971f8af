// Moving pixels between tests and GL: float textures made from CPU pictures, and framebuffers or
// textures read back as floats or bytes. Every helper leaves the bindings and pixel-store
// alignment it touches as it found them, so that a test's own state check stays meaningful.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

namespace qortest {

// A width x height texture of the given float-capable format holding rgba (RGBA floats, rows
// bottom first; empty leaves it undefined), with linear filtering and clamp-to-edge wrapping like
// every texture of the framework. Float formats store the values exactly.
GLuint MakeFloatTexture(int width, int height, const std::vector<float>& rgba,
                        GLenum internalFormat = GL_RGBA32F);
// Deletes the texture when there is one and zeroes the name.
void DeleteTexture(GLuint& texture);

// Replaces the whole level 0 of a width x height RGBA texture with the given floats.
void WriteTextureFloats(GLuint texture, int width, int height, const std::vector<float>& rgba);
// Level 0 of an RGBA texture as floats (RGBA per texel, bottom row first).
std::vector<float> ReadTextureFloats(GLuint texture, int width, int height);

// The colour attachment of a framebuffer as floats (RGBA per pixel, bottom row first).
std::vector<float> ReadPixelsFloat(GLuint framebuffer, int width, int height);
// The same as 8-bit values.
std::vector<std::uint8_t> ReadPixelsBytes(GLuint framebuffer, int width, int height);

}  // namespace qortest
