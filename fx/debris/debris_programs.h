// The programs of the debris: the simulation (four stages, one per piece-state texture), the atlas
// capture, and the render pass in three draws - the tiles pass (which pieces reach each tile of the
// output), the backdrop (the output where no piece reaches) and the pieces drawn over the tiles
// they reach. All but the pieces use the framework's pass vertex shader; the pieces have their own,
// which places one quad per tile. The pieces program is built once per shape (the material's
// mShape), with the shape fixed in its text.
#pragma once

#include <iterator>
#include <string_view>

namespace qor::fx {

enum class DebrisProgram { kSimulation, kAtlas, kRender, kTiles, kBackdrop };
inline constexpr DebrisProgram kAllDebrisPrograms[] = {
    DebrisProgram::kSimulation, DebrisProgram::kAtlas, DebrisProgram::kRender,
    DebrisProgram::kTiles, DebrisProgram::kBackdrop};
inline constexpr int kDebrisProgramCount = static_cast<int>(std::size(kAllDebrisPrograms));
// The pieces' shapes (DebrisMaterial::mShape), one pieces program each.
inline constexpr int kDebrisShapeCount = 9;

// Every program the debris builds: the single ones (all but kRender, in DebrisProgram order), then
// the pieces program of each shape.
inline constexpr int kDebrisBuildCount = kDebrisProgramCount - 1 + kDebrisShapeCount;
// The place of a build in that order; -1 for a shape outside 0..kDebrisShapeCount - 1.
constexpr int DebrisBuildIndex(DebrisProgram program, int shape = 0) {
  const int i = static_cast<int>(program);
  const int render = static_cast<int>(DebrisProgram::kRender);
  if (program != DebrisProgram::kRender) return i < render ? i : i - 1;
  return shape >= 0 && shape < kDebrisShapeCount ? kDebrisProgramCount - 1 + shape : -1;
}

// The complete fragment program (shared debris helpers placed behind the version line). `shape`
// (0..kDebrisShapeCount - 1) picks the pieces program of kRender and is ignored for the others;
// an unknown program or shape gives an empty text.
std::string_view DebrisFragmentText(DebrisProgram program, int shape = 0);
// The vertex program: the framework's pass vertex shader, or the render's tile placement.
std::string_view DebrisVertexText(DebrisProgram program);
// Short name for logs: "debris simulation", "debris atlas", "debris render", "debris tiles",
// "debris backdrop".
const char* DebrisProgramName(DebrisProgram program);

}  // namespace qor::fx
