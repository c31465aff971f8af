#include "tests/pipeline/pass_runner.h"

#include <gtest/gtest.h>

#include "base/gl/scoped_bindings.h"

namespace qortest {

ref::Image ReadTexture(GLuint texture, int width, int height) {
  ref::Image image(width, height);
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  GLint savedTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, image.rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  return image;
}

void WriteTexture(GLuint texture, const ref::Image& image) {
  GLint unpackAlignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  GLint savedTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT,
                  image.rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
}

bool PassRunner::Init(std::string* error) {
  if (!quad_.Create(false)) {
    if (error) *error = "the screen quad could not be created";
    return false;
  }
  return true;
}

void PassRunner::Release() {
  for (auto& [kind, program] : programs_) program.Release();
  programs_.clear();
  if (!textures_.empty())
    glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  textures_.clear();
  quad_.Release();
}

GLuint PassRunner::Upload(const ref::Image& image, GLenum internalFormat) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  textures_.push_back(texture);
  ffglex::Scoped2DTextureBinding binding(texture);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), image.width, image.height, 0,
               GL_RGBA, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  binding.EndScope();
  WriteTexture(texture, image);
  return texture;
}

ffglex::ShaderProgram* PassRunner::Program(qor::fx::PassProgram kind) {
  auto& program = programs_[kind];
  if (!program.IsReady()) {
    const std::string vertex(qor::fx::PassVertexShaderText());
    const std::string fragment(qor::fx::PassFragmentText(kind));
    if (!program.Compile(vertex, fragment)) {
      ADD_FAILURE() << "pass program \"" << qor::fx::PassProgramName(kind) << "\" does not build";
      return nullptr;
    }
  }
  return &program;
}

ref::Image PassRunner::Run(qor::fx::PassProgram kind, int width, int height,
                           std::initializer_list<Input> inputs, const Uniforms& uniforms,
                           GLenum format) {
  ffglex::ShaderProgram* program = Program(kind);
  if (!program) return {};
  ffglex::RenderTarget target;
  if (!target.Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     format)) {
    ADD_FAILURE() << "no " << width << " x " << height << " target";
    return {};
  }
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  {
    ffglex::FramebufferBindingScope framebuffer(target.GetFramebuffer(), true);
    target.SetViewport();
    ffglex::ProgramBindingScope programBinding(program->GetProgramName());
    GLint unit = 0;
    for (const Input& input : inputs) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, input.texture);
      program->SetInt(input.sampler, unit);
      ++unit;
    }
    glActiveTexture(GL_TEXTURE0);
    if (uniforms) uniforms(*program);
    quad_.Draw();
    for (GLint u = unit - 1; u >= 0; --u) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
      glBindTexture(GL_TEXTURE_2D, 0);
    }
  }
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  ref::Image out = ReadTexture(target.GetTextureName(), width, height);
  target.Release();
  return out;
}

}  // namespace qortest
