#include "fx/debris/debris_programs.h"

#include <array>
#include <string>

#include "embedded/fx_debris_atlas.h"
#include "embedded/fx_debris_backdrop.h"
#include "embedded/fx_debris_common.h"
#include "embedded/fx_debris_render.h"
#include "embedded/fx_debris_render_vertex.h"
#include "embedded/fx_debris_simulation.h"
#include "embedded/fx_debris_tiles.h"
#include "fx/pass_program_table.h"

namespace qor::fx {
namespace {

struct DebrisProgramRow {
  DebrisProgram program;
  const char* name;
  const char* text;  // a complete program (fx/glsl/passes/)
  bool common;       // uses the shared hash
  const char* vertex;  // its own vertex program, or nullptr for the framework's pass vertex shader
};

// In DebrisProgram order.
constexpr DebrisProgramRow kRows[] = {
    {DebrisProgram::kSimulation, "debris simulation", embedded::fx_debris_simulation, true, nullptr},
    {DebrisProgram::kAtlas, "debris atlas", embedded::fx_debris_atlas, false, nullptr},
    {DebrisProgram::kRender, "debris render", embedded::fx_debris_render, true,
     embedded::fx_debris_render_vertex},
    {DebrisProgram::kTiles, "debris tiles", embedded::fx_debris_tiles, false, nullptr},
    {DebrisProgram::kBackdrop, "debris backdrop", embedded::fx_debris_backdrop, false, nullptr},
};
static_assert(std::size(kRows) == std::size(kAllDebrisPrograms));

constexpr bool RowsInOrder() {
  for (int i = 0; i < kDebrisProgramCount; ++i)
    if (kRows[i].program != kAllDebrisPrograms[i] || static_cast<int>(kRows[i].program) != i)
      return false;
  return true;
}
static_assert(RowsInOrder(), "one row per debris program, in DebrisProgram order");

std::string WithCommon(std::string_view text) {
  const std::size_t body = text.find('\n') + 1;
  std::string out(text.substr(0, body));
  out += embedded::fx_debris_common;
  out += text.substr(body);
  return out;
}

int Index(DebrisProgram program) {
  const int i = static_cast<int>(program);
  return i >= 0 && i < kDebrisProgramCount ? i : -1;
}

}  // namespace

std::string_view DebrisFragmentText(DebrisProgram program) {
  // Built once; the texts live as long as the library.
  static const std::array<std::string, kDebrisProgramCount> texts = [] {
    std::array<std::string, kDebrisProgramCount> all;
    for (int i = 0; i < kDebrisProgramCount; ++i)
      all[i] = kRows[i].common ? WithCommon(kRows[i].text) : std::string(kRows[i].text);
    return all;
  }();
  const int i = Index(program);
  return i >= 0 ? std::string_view(texts[i]) : std::string_view();
}

std::string_view DebrisVertexText(DebrisProgram program) {
  const int i = Index(program);
  if (i < 0) return {};
  return kRows[i].vertex != nullptr ? std::string_view(kRows[i].vertex) : PassVertexShaderText();
}

const char* DebrisProgramName(DebrisProgram program) {
  const int i = Index(program);
  return i >= 0 ? kRows[i].name : "?";
}

}  // namespace qor::fx
