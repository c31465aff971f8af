// Runs one framework pass program on pictures given as CPU images and reads the result back as
// floats, so that each pass can be judged alone against its CPU model before the whole chain is.
// The programs are the ones the library ships (PassFragmentText), compiled with the pass vertex
// shader and drawn with the library's screen quad, exactly as the pipeline draws them.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"
#include "fx/fx_assembly.h"
#include "fx/pass_program_table.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_test.h"
#include "tests/support/pass_reference.h"

namespace qortest {

// Writes an image into an existing RGBA texture of the same size. Leaves the GL state as it was.
void WriteTexture(GLuint texture, const ref::Image& image);

class PassRunner {
 public:
  // Bound to the texture units in list order from unit 0.
  using Input = SamplerInput;
  using Uniforms = UniformSetter;

  // Creates the quad; programs are compiled on first use. A GL context must be current.
  bool Init(std::string* error);
  // Frees every program, texture and target made here.
  void Release();

  // A texture holding the image (linear filtering, clamp-to-edge), freed by Release.
  GLuint Upload(const ref::Image& image, GLenum internalFormat = GL_RGBA32F);

  // Draws the program into a new width x height target of the given format with the inputs and
  // uniforms, and returns the target's texels. Empty image (and a test failure) when the program
  // does not build.
  ref::Image Run(qor::fx::PassProgram program, int width, int height,
                 const std::vector<Input>& inputs, const Uniforms& uniforms,
                 GLenum format = GL_RGBA32F);

  // The physics passes on the given pictures (uploaded for the call), as the pipeline runs them:
  // the gradients pass, then one draw of the physics program into the spring target and the
  // physics field (RGBA32F, so that nothing is rounded), at the field's size.
  ref::PhysicsResult RunPhysics(const ref::Image& field, const ref::Image& phys,
                                const ref::Image& spring, float dt, float warm, float inertia);
  // The gradients pass alone: (field width + 2) x (field height + 2) texels.
  ref::Image RunPhysicsGradients(const ref::Image& field, const ref::Image& spring, float dt);

  ffglex::ShaderProgram* Program(qor::fx::PassProgram program);

 private:
  ffglex::ScreenQuad quad_;
  std::map<qor::fx::PassProgram, ffglex::ShaderProgram> programs_;
  std::vector<GLuint> textures_;
};

// Fixture for tests of pass programs: the shared GL context (GlTest) and a runner, released after
// the test.
class PassRunnerTest : public GlTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  PassRunner runner_;
};

}  // namespace qortest
