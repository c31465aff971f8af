// Running GLSL under test on the shared headless context (tests use the qortest::GlTest fixture):
// float textures for arguments and synthetic analysis fields, and a draw into an RGBA32F target
// whose pixels come back as floats. Every helper leaves the GL state as it found it.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <string>
#include <vector>

#include "base/gl/shader_program.h"
#include "fx/fx_assembly.h"

namespace qor::testing {

// RGBA32F texture of width x height texels (rows bottom first), linear filtering, clamped at the
// edges like every texture of the framework. Texel values are stored exactly.
GLuint MakeFloatTexture(int width, int height, const std::vector<float>& rgba);
void DeleteTexture(GLuint& texture);

struct TextureBinding {
  const char* sampler;
  GLuint texture;
};

// Draws the screen quad with the program into a new width x height RGBA32F target. Texture i of
// the list is bound on unit i and its sampler set to i; setUniforms runs with the program bound.
// Returns the pixels as RGBA floats, bottom row first.
std::vector<float> DrawToFloats(ffglex::ShaderProgram& program, int width, int height,
                                const std::vector<TextureBinding>& textures,
                                const std::function<void(ffglex::ShaderProgram&)>& setUniforms);

// Parameters declared for library tests: the flame's and the framework's standard ones.
std::vector<std::string> TestParameterNames();

// Compiles an effect's main body (assembled with the given switches) behind the fragment
// header, with the effect vertex stage. Fails the calling test on a build error.
bool BuildMainProgram(ffglex::ShaderProgram& program, const std::string& effectSource,
                      const fx::MainBodySwitches& switches);
bool BuildStateProgram(ffglex::ShaderProgram& program, const std::string& effectSource);
bool BuildPreProgram(ffglex::ShaderProgram& program, const std::string& effectSource);

// Sets every parameter of TestParameterNames() to a neutral value (0, Scope 0 = full frame) so
// that no uniform is left undefined; tests override what they need afterwards.
void SetNeutralParameters(ffglex::ShaderProgram& program);

// Pixel (x, y) of a DrawToFloats result.
struct Pixel {
  float r, g, b, a;
};
inline Pixel At(const std::vector<float>& pixels, int width, int x, int y) {
  const float* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace qor::testing
