/*
 * Draws single effect passes and reads them back as float images. Init must succeed first, since
 * Run draws with the quad it creates. Upload supplies input textures, and Run fetches the program,
 * draws, and wraps the texels. Programs and textures accumulate until Release, so one upload can
 * feed several runs.
 */
#include "tests/pipeline/pass_runner.h"

#include <gtest/gtest.h>

#include "tests/support/gl_readback.h"

namespace qortest {

void WriteTexture(GLuint texture, const ref::Image& image) {
  WriteTextureFloats(texture, image.width, image.height, image.rgba);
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
  for (GLuint& texture : textures_) DeleteTexture(texture);
  textures_.clear();
  quad_.Release();
}

// The runner owns the texture and deletes it in Release, so callers must not delete it themselves.
GLuint PassRunner::Upload(const ref::Image& image, GLenum internalFormat) {
  textures_.push_back(MakeFloatTexture(image.width, image.height, image.rgba, internalFormat));
  return textures_.back();
}

ffglex::ShaderProgram* PassRunner::Program(qor::fx::PassProgram kind) {
  // Indexing inserts an unbuilt program on first use; later calls find it ready and skip
  // compilation.
  auto& program = programs_[kind];
  if (!program.IsReady()) {
    const std::string vertex(qor::fx::PassVertexShaderText());
    const std::string fragment(qor::fx::PassFragmentText(kind));
    if (!program.Compile(vertex, fragment)) {
      // Records a test failure without throwing, so Run still has to check for null.
      ADD_FAILURE() << "pass program \"" << qor::fx::PassProgramName(kind) << "\" does not build";
      return nullptr;
    }
  }
  return &program;
}

ref::Image PassRunner::Run(qor::fx::PassProgram kind, int width, int height,
                           const std::vector<Input>& inputs, const Uniforms& uniforms,
                           GLenum format) {
  ffglex::ShaderProgram* program = Program(kind);
  if (!program) return {};
  std::vector<float> texels =
      DrawToFloats(*program, width, height, inputs, uniforms, format, &quad_);
  if (texels.empty()) return {};
  ref::Image out(width, height);
  out.rgba = std::move(texels);
  return out;
}

}  // namespace qortest
