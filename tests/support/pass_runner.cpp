/*
 * Compiles pass programs on demand, uploads CPU images as textures, draws, and reads the targets
 * back as floats. Init must come before a draw, since the draws share one quad, and Release ends
 * the life of the cached programs and uploads. Single-target passes go through Run; the physics
 * solve is drawn by hand because it writes two targets at once, and it reads the gradients picture
 * that Run made just before. A program that does not build is recorded as a test failure and
 * yields empty images.
 */
#include "tests/support/pass_runner.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "base/gl/two_target_framebuffer.h"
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

// Deletes the GL objects and empties both containers, so pointers from Program and texture names
// from Upload are dead after this call.
void PassRunner::Release() {
  for (auto& [kind, program] : programs_) program.Release();
  programs_.clear();
  for (GLuint& texture : textures_) DeleteTexture(texture);
  textures_.clear();
  quad_.Release();
}

GLuint PassRunner::Upload(const ref::Image& image, GLenum internalFormat) {
  // The name stays in textures_ until Release, so callers do not delete it and repeated uploads
  // add up over a test.
  textures_.push_back(MakeFloatTexture(image.width, image.height, image.rgba, internalFormat));
  return textures_.back();
}

ffglex::ShaderProgram* PassRunner::Program(qor::fx::PassProgram kind) {
  // operator[] makes an entry on first use, which is then compiled in place. Map nodes do not move
  // when others are added, so the returned pointer holds until Release.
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
  // No texels gives a default image of width 0, the sign RunPhysics checks for.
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
  const ref::Image gradients = RunPhysicsGradients(field, spring, dt);
  ffglex::ShaderProgram* program = Program(qor::fx::PassProgram::kPhysics);
  if (gradients.width == 0 || program == nullptr) return out;
  const GLuint g = Upload(gradients);

  // The solve writes two targets in one draw, as the pipeline draws it.
  const auto w = static_cast<std::uint32_t>(field.width);
  const auto h = static_cast<std::uint32_t>(field.height);
  ffglex::RenderTarget springOut, physicsOut;
  ffglex::TwoTargetFramebuffer both;
  if (!springOut.Create(w, h, GL_RGBA32F) || !physicsOut.Create(w, h, GL_RGBA32F) ||
      !both.Create(springOut, physicsOut)) {
    ADD_FAILURE() << "cannot make the physics targets";
  } else {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    {
      // These scope objects end with the inner block, before the viewport is put back and the
      // targets are read.
      ffglex::FramebufferBindingScope framebuffer(both.GetFramebuffer(), true);
      glViewport(0, 0, field.width, field.height);
      ffglex::ProgramBindingScope binding(program->GetProgramName());
      const std::pair<const char*, GLuint> inputs[] = {
          {"fieldTex", f}, {"physTex", p}, {"physVTex", v}, {"gradTex", g}};
      for (GLuint i = 0; i < 4; ++i) {
        ffglex::TextureUnitScope unit(i);
        glBindTexture(GL_TEXTURE_2D, inputs[i].second);
        // A sampler uniform takes the unit number, not the texture name: gradTex gets 3.
        program->SetInt(inputs[i].first, static_cast<GLint>(i));
      }
      program->SetVec2("fieldTexel", 1.0f / field.width, 1.0f / field.height);
      program->SetFloat("dt", dt);
      program->SetFloat("warm", warm);
      program->SetFloat("inertia", inertia);
      quad_.Draw();
      for (GLuint i = 0; i < 4; ++i) {
        ffglex::TextureUnitScope unit(i);
        glBindTexture(GL_TEXTURE_2D, 0);
      }
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    out.spring = ref::Image(field.width, field.height);
    out.spring.rgba = ReadTextureFloats(springOut.GetTextureName(), field.width, field.height);
    out.physics = ref::Image(field.width, field.height);
    out.physics.rgba = ReadTextureFloats(physicsOut.GetTextureName(), field.width, field.height);
  }
  // Reached on failure too; the framebuffer goes before the targets it refers to.
  both.Release();
  springOut.Release();
  physicsOut.Release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "after the physics draw";
  return out;
}

ref::Image PassRunner::RunPhysicsGradients(const ref::Image& field, const ref::Image& spring,
                                           float dt) {
  const GLuint f = Upload(field);
  const GLuint v = Upload(spring);
  // The target is two texels larger each way, but fieldTexel stays that of the field: a 480 x 16
  // field gives a 482 x 18 target and steps of 1/480 and 1/16.
  return Run(qor::fx::PassProgram::kPhysicsGradients, field.width + 2, field.height + 2,
             {{"fieldTex", f}, {"physVTex", v}}, [&](ffglex::ShaderProgram& prog) {
               prog.SetVec2("fieldTexel", 1.0f / field.width, 1.0f / field.height);
               prog.SetFloat("dt", dt);
             });
}

void PassRunnerTest::SetUp() {
  GlTest::SetUp();
  // A fatal failure in the base SetUp returns only from that function, so it is checked here
  // before the runner makes anything.
  if (HasFatalFailure()) return;
  std::string error;
  ASSERT_TRUE(runner_.Init(&error)) << error;
}

void PassRunnerTest::TearDown() {
  runner_.Release();
  GlTest::TearDown();
}

}  // namespace qortest
