/*
 * Renders one quad into a temporary float target and returns its pixels. The caller's viewport is
 * saved first and restored last, because drawing at the target's size replaces it. Scope objects
 * hold the framebuffer and program only for the draw, and the pixels are read after they close.
 * The final error check also covers the releases and the viewport restore.
 */
#include "tests/support/float_draw.h"

#include <gtest/gtest.h>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "tests/support/gl_readback.h"

namespace qortest {

std::vector<float> DrawToFloats(ffglex::ShaderProgram& program, int width, int height,
                                const std::vector<SamplerInput>& inputs,
                                const UniformSetter& setUniforms, GLenum format,
                                const ffglex::ScreenQuad* quad) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  ffglex::RenderTarget target;
  ffglex::ScreenQuad ownQuad;
  // The short circuit creates the local quad only when the caller passed none.
  const bool haveQuad = quad != nullptr || ownQuad.Create(false);
  std::vector<float> pixels;
  if (!haveQuad || !target.Create(static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height), format)) {
    ADD_FAILURE() << "cannot make the " << width << " x " << height
                  << " target or the quad of a test draw";
  } else {
    {
      ffglex::FramebufferBindingScope framebuffer(target.GetFramebuffer(), true);
      target.SetViewport();
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      ffglex::ProgramBindingScope binding(program.GetProgramName());
      // Unit and sampler share the index, so inputs[2] is bound on unit 2 and its sampler reads 2.
      for (size_t i = 0; i < inputs.size(); ++i) {
        ffglex::TextureUnitScope unit(static_cast<GLuint>(i));
        glBindTexture(GL_TEXTURE_2D, inputs[i].texture);
        program.SetInt(inputs[i].sampler, static_cast<GLint>(i));
      }
      if (setUniforms) setUniforms(program);
      (quad ? *quad : ownQuad).Draw();
      for (size_t i = 0; i < inputs.size(); ++i) {
        ffglex::TextureUnitScope unit(static_cast<GLuint>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
      }
    }
    pixels = ReadPixelsFloat(target.GetFramebuffer(), width, height);
  }
  // Both releases also run after a failed creation, since neither branch returns early.
  ownQuad.Release();
  target.Release();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "after a test draw";
  return pixels;
}

}  // namespace qortest
