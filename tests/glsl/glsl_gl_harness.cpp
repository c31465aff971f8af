#include "tests/glsl/glsl_gl_harness.h"

#include <gtest/gtest.h>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "base/gl/screen_quad.h"
#include "tests/fx_glsl_support/effect_programs.h"

namespace qor::testing {

GLuint MakeFloatTexture(int width, int height, const std::vector<float>& rgba) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  ffglex::Scoped2DTextureBinding binding(texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

void DeleteTexture(GLuint& texture) {
  if (texture != 0) glDeleteTextures(1, &texture);
  texture = 0;
}

std::vector<float> DrawToFloats(ffglex::ShaderProgram& program, int width, int height,
                                const std::vector<TextureBinding>& textures,
                                const std::function<void(ffglex::ShaderProgram&)>& setUniforms) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  ffglex::RenderTarget target;
  ffglex::ScreenQuad quad;
  std::vector<float> pixels;
  if (!target.Create(width, height, GL_RGBA32F) || !quad.Create(false)) {
    ADD_FAILURE() << "cannot make the target or the quad of a test draw";
  } else {
    {
      ffglex::FramebufferBindingScope framebuffer(target.GetFramebuffer(), true);
      target.SetViewport();
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      ffglex::ProgramBindingScope binding(program.GetProgramName());
      for (size_t i = 0; i < textures.size(); ++i) {
        ffglex::TextureUnitScope unit(static_cast<GLuint>(i));
        glBindTexture(GL_TEXTURE_2D, textures[i].texture);
        program.SetInt(textures[i].sampler, static_cast<GLint>(i));
      }
      if (setUniforms) setUniforms(program);
      quad.Draw();
      for (size_t i = 0; i < textures.size(); ++i) {
        ffglex::TextureUnitScope unit(static_cast<GLuint>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
      }
    }
    pixels.resize(static_cast<size_t>(width) * height * 4);
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.GetFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  }
  quad.Release();
  target.Release();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  return pixels;
}

std::vector<std::string> TestParameterNames() {
  return Concat(FlameParameterNames(), StandardFxParameterNames(true, true));
}

namespace {
bool Build(ffglex::ShaderProgram& program, const std::string& body) {
  const bool ok =
      program.Compile(EffectVertexShader(), EffectFragmentProgram(TestParameterNames(), body));
  EXPECT_TRUE(ok) << "the program did not build (the log line above says why)";
  return ok;
}
}  // namespace

bool BuildMainProgram(ffglex::ShaderProgram& program, const std::string& effectSource,
                      const fx::MainBodySwitches& switches) {
  return Build(program, fx::AssembleMainBody(effectSource, switches));
}
bool BuildStateProgram(ffglex::ShaderProgram& program, const std::string& effectSource) {
  return Build(program, fx::AssembleStateBody(effectSource));
}
bool BuildPreProgram(ffglex::ShaderProgram& program, const std::string& effectSource) {
  return Build(program, fx::AssemblePreBody(effectSource));
}

void SetNeutralParameters(ffglex::ShaderProgram& program) {
  for (const auto& name : TestParameterNames()) program.SetFloat(name.c_str(), 0.0f);
  program.SetVec2("resolution", 64.0f, 32.0f);
  program.SetVec2("maxUV", 1.0f, 1.0f);
  program.SetFloat("time", 0.0f);
}

}  // namespace qor::testing
