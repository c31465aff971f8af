// The framework's pass programs: one row each in pass_program_table.cpp (name, fragment text,
// whether the text needs the shared input helpers). All use the pass vertex shader (attribute 0
// vec4 vPosition, attribute 1 vec2 vUV, output uv), which can also draw a pass by tiles
// (fx_tile_vertex.glsl); each fragment text is a complete program.
#pragma once

#include <iterator>
#include <string_view>

namespace qor::fx {

enum class PassProgram {
  kInputStabiliser,
  kReveal,
  kMaskField,
  kBlur,
  kFieldStabiliser,
  kMotion,
  kPhysicsGradients,
  kPhysics,
  kInertia,
  kHistoryCapture,
  kBlit,
  kContentCells,
  kContentTiles,
  kStabilisedCells,
};
inline constexpr PassProgram kAllPassPrograms[] = {
    PassProgram::kInputStabiliser,
    PassProgram::kReveal,
    PassProgram::kMaskField,
    PassProgram::kBlur,
    PassProgram::kFieldStabiliser,
    PassProgram::kMotion,
    PassProgram::kPhysicsGradients,
    PassProgram::kPhysics,
    PassProgram::kInertia,
    PassProgram::kHistoryCapture,
    PassProgram::kBlit,
    PassProgram::kContentCells,
    PassProgram::kContentTiles,
    PassProgram::kStabilisedCells,
};
inline constexpr int kPassProgramCount = static_cast<int>(std::size(kAllPassPrograms));

std::string_view PassVertexShaderText();
// The vertex stage of an effect's main, state and pre programs: the screen quad, or one instance
// per content tile (fx/tiles/content_tiles.h).
std::string_view EffectVertexText();
std::string_view PassFragmentText(PassProgram program);
// Short name of a pass program for logs ("mask field", "blur", ...).
const char* PassProgramName(PassProgram program);

}  // namespace qor::fx
