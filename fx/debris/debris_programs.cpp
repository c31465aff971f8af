#include "fx/debris/debris_programs.h"

#include <array>
#include <string>

#include "embedded/fx_debris_atlas.h"
#include "embedded/fx_debris_common.h"
#include "embedded/fx_debris_render.h"
#include "embedded/fx_debris_simulation.h"

namespace qor::fx {
namespace {

struct DebrisProgramRow {
  DebrisProgram program;
  const char* name;
  const char* text;  // a complete program (fx/glsl/passes/)
  bool common;       // uses the shared hash
};

// In DebrisProgram order.
constexpr DebrisProgramRow kRows[] = {
    {DebrisProgram::kSimulation, "debris simulation", embedded::fx_debris_simulation, true},
    {DebrisProgram::kAtlas, "debris atlas", embedded::fx_debris_atlas, false},
    {DebrisProgram::kRender, "debris render", embedded::fx_debris_render, true},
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

const char* DebrisProgramName(DebrisProgram program) {
  const int i = Index(program);
  return i >= 0 ? kRows[i].name : "?";
}

}  // namespace qor::fx
