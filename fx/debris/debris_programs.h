// The three programs of the debris: the simulation (four stages, one per piece-state texture),
// the atlas capture and the render pass. All use the framework's pass vertex shader.
#pragma once

#include <iterator>
#include <string_view>

namespace qor::fx {

enum class DebrisProgram { kSimulation, kAtlas, kRender };
inline constexpr DebrisProgram kAllDebrisPrograms[] = {
    DebrisProgram::kSimulation, DebrisProgram::kAtlas, DebrisProgram::kRender};
inline constexpr int kDebrisProgramCount = static_cast<int>(std::size(kAllDebrisPrograms));

// The complete fragment program (shared debris helpers placed behind the version line).
std::string_view DebrisFragmentText(DebrisProgram program);
// Short name for logs: "debris simulation", "debris atlas", "debris render".
const char* DebrisProgramName(DebrisProgram program);

}  // namespace qor::fx
