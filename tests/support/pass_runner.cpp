#include "tests/support/pass_runner.h"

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

GLuint PassRunner::Upload(const ref::Image& image, GLenum internalFormat) {
  textures_.push_back(MakeFloatTexture(image.width, image.height, image.rgba, internalFormat));
  return textures_.back();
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

ref::PhysicsResult PassRunner::RunPhysics(const ref::Image& field, const ref::Image& phys,
                                          const ref::Image& spring, float dt, float warm,
                                          float inertia) {
  const GLuint f = Upload(field);
  const GLuint p = Upload(phys);
  const GLuint v = Upload(spring);
  ref::PhysicsResult out;
  for (int stage = 0; stage < 2; ++stage) {
    ref::Image result =
        Run(qor::fx::PassProgram::kPhysics, field.width, field.height,
            {{"fieldTex", f}, {"physTex", p}, {"physVTex", v}}, [&](ffglex::ShaderProgram& prog) {
              prog.SetVec2("fieldTexel", 1.0f / field.width, 1.0f / field.height);
              prog.SetFloat("dt", dt);
              prog.SetFloat("warm", warm);
              prog.SetFloat("inertia", inertia);
              prog.SetFloat("stage", static_cast<float>(stage));
            });
    (stage == 0 ? out.spring : out.physics) = std::move(result);
  }
  return out;
}

void PassRunnerTest::SetUp() {
  GlTest::SetUp();
  if (HasFatalFailure()) return;
  std::string error;
  ASSERT_TRUE(runner_.Init(&error)) << error;
}

void PassRunnerTest::TearDown() {
  runner_.Release();
  GlTest::TearDown();
}

}  // namespace qortest
