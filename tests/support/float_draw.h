// One draw of a program over the screen quad into a new float target, read back as floats: the
// way tests judge a shader's arithmetic on llvmpipe against a CPU computation of the same
// formula. The helper leaves the GL state as it found it and fails the calling test on a GL error.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <vector>

#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"

namespace qortest {

// A texture for one sampler uniform of the program.
struct SamplerInput {
  const char* sampler;
  GLuint texture;
};

using UniformSetter = std::function<void(ffglex::ShaderProgram&)>;

// Draws the screen quad with the program into a new, cleared width x height target of the given
// format. Input i is bound on texture unit i and its sampler set to i; setUniforms runs with the
// program bound, after the samplers. Returns the target's pixels as RGBA floats, bottom row
// first (empty, with a test failure, when the target or the quad cannot be made). A caller that
// draws often passes its own quad; otherwise one is made and freed for the draw.
std::vector<float> DrawToFloats(ffglex::ShaderProgram& program, int width, int height,
                                const std::vector<SamplerInput>& inputs = {},
                                const UniformSetter& setUniforms = {}, GLenum format = GL_RGBA32F,
                                const ffglex::ScreenQuad* quad = nullptr);

// A program without inputs into a small RGBA32F target.
inline std::vector<float> DrawToFloatTarget(ffglex::ShaderProgram& program,
                                            const UniformSetter& setUniforms = {}, int width = 4,
                                            int height = 4) {
  return DrawToFloats(program, width, height, {}, setUniforms);
}

}  // namespace qortest
