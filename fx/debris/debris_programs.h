// The programs of the debris: the simulation (four stages, one per piece-state texture), the atlas
// capture, and the render pass in three draws - the tiles pass (which pieces reach each tile of the
// output), the backdrop (the output where no piece reaches) and the pieces drawn over the tiles
// they reach. All but the pieces use the framework's pass vertex shader; the pieces have their own,
// which places one quad per tile.
#pragma once

#include <iterator>
#include <string_view>

namespace qor::fx {

enum class DebrisProgram { kSimulation, kAtlas, kRender, kTiles, kBackdrop };
inline constexpr DebrisProgram kAllDebrisPrograms[] = {
    DebrisProgram::kSimulation, DebrisProgram::kAtlas, DebrisProgram::kRender,
    DebrisProgram::kTiles, DebrisProgram::kBackdrop};
inline constexpr int kDebrisProgramCount = static_cast<int>(std::size(kAllDebrisPrograms));

// The complete fragment program (shared debris helpers placed behind the version line).
std::string_view DebrisFragmentText(DebrisProgram program);
// The vertex program: the framework's pass vertex shader, or the render's tile placement.
std::string_view DebrisVertexText(DebrisProgram program);
// Short name for logs: "debris simulation", "debris atlas", "debris render", "debris tiles",
// "debris backdrop".
const char* DebrisProgramName(DebrisProgram program);

}  // namespace qor::fx
