// Runs the debris programs the library ships on states and pictures given on the CPU: the
// simulation's four stages (each drawn into a 96 x 1 float target, read back and put together as
// the new state) and the render pass - its tiles pass, backdrop and pieces, drawn by the
// library's own sequence - into a float target, for comparison with the CPU model and for
// properties of the picture.
#pragma once

#include <GL/glew.h>

#include <array>
#include <vector>

#include "base/gl/render_target.h"
#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"
#include "fx/debris/debris_programs.h"
#include "tests/pipeline/debris_model.h"
#include "tests/support/pass_runner.h"

namespace qortest::debris {

// The render pass's uniforms besides the material's look.
struct RenderUniforms {
  float lastDt = 1.0f / 60.0f;
  float aspect = 1.0f;
  float ptime = 1.0f;
  qor::fx::DebrisMaterial m{};
};

class DebrisRunner {
 public:
  // Needs a current context; `runner` uploads the pictures and keeps them until its Release.
  bool Init(PassRunner& runner);
  void Release();

  // One frame of the simulation program on `state` with the textures (uploaded by the caller).
  struct Textures {
    GLuint fx = 0, field = 0, phys = 0, motion = 0;
  };
  State Simulate(const State& state, const Textures& t, const Uniforms& u);
  // The render pass over an output of width x height; the state's pictures in `atlas`. With
  // `everyPiece` the tile lists are not built but name every piece in every tile (and as a
  // possible floor shadow), so that every pixel runs the loop over all 96 pieces. `pieces`, when
  // given, draws the pieces instead of the library's program for the material's shape.
  std::vector<float> Render(const State& state, GLuint fx, GLuint atlas, int width, int height,
                            const RenderUniforms& u, bool everyPiece = false,
                            ffglex::ShaderProgram* pieces = nullptr);
  // The tile lists the tiles pass builds for `state`: per tile (row-major, bottom row first,
  // then the floor-shadow row) the 96 flags.
  std::vector<std::array<bool, kPieces>> TileLists(const State& state, const RenderUniforms& u);

 private:
  PassRunner* runner_ = nullptr;
  ffglex::ShaderProgram sim_;
  // The pieces program of each shape, built when a render first needs it.
  std::array<ffglex::ShaderProgram, qor::fx::kDebrisShapeCount> pieces_;
  ffglex::ShaderProgram tiles_;
  ffglex::ShaderProgram backdrop_;
  ffglex::RenderTarget tileLists_;
  ffglex::ScreenQuad quad_;
  std::array<GLuint, 4> stateTextures_{};
};

}  // namespace qortest::debris
