/*
 * Assembles the debris shader texts from embedded parts and looks them up by program. A constant
 * table, checked against the enum at compile time, says which helpers and which vertex text a
 * program takes. The fragment texts are put together from it on the first request and kept in a
 * static array, so the views handed out stay valid. An unknown program gives an empty text, or a
 * question mark as its name.
 */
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
#include "embedded/fx_debris_view.h"
#include "fx/pass_program_table.h"

namespace qor::fx {
namespace {

struct DebrisProgramRow {
  DebrisProgram program;
  const char* name;
  const char* text;    // a complete program (fx/glsl/passes/)
  bool hash;           // uses the pieces' shared hash
  bool view;           // uses the shared view of a piece (projection and reach)
  const char* vertex;  // its own vertex program, or nullptr for the framework's pass vertex shader
};

// In DebrisProgram order.
constexpr DebrisProgramRow kRows[] = {
    {DebrisProgram::kSimulation, "debris simulation", embedded::fx_debris_simulation, true, false,
     nullptr},
    {DebrisProgram::kAtlas, "debris atlas", embedded::fx_debris_atlas, false, false, nullptr},
    {DebrisProgram::kRender, "debris render", embedded::fx_debris_render, true, true,
     embedded::fx_debris_render_vertex},
    {DebrisProgram::kTiles, "debris tiles", embedded::fx_debris_tiles, false, true, nullptr},
    {DebrisProgram::kBackdrop, "debris backdrop", embedded::fx_debris_backdrop, false, false,
     nullptr},
};
static_assert(std::size(kRows) == std::size(kAllDebrisPrograms));

// Index turns an enum value straight into a row number, so a row out of place would hand out
// another program's text. Here it stops the build instead.
constexpr bool RowsInOrder() {
  for (int i = 0; i < kDebrisProgramCount; ++i)
    if (kRows[i].program != kAllDebrisPrograms[i] || static_cast<int>(kRows[i].program) != i)
      return false;
  return true;
}
static_assert(RowsInOrder(), "one row per debris program, in DebrisProgram order");

// `text` with `head` placed right behind its version line.
std::string WithHead(std::string_view text, std::string_view head) {
  // GLSL wants the version line ahead of the code, so the head goes in after the first line break.
  // Without a line break, find gives npos, npos + 1 wraps to 0 and the head lands in front of the
  // whole text.
  const std::size_t body = text.find('\n') + 1;
  std::string out(text.substr(0, body));
  out += head;
  out += text.substr(body);
  return out;
}

std::string FullText(int row, int shape) {
  const DebrisProgramRow& r = kRows[row];
  std::string head;
  // Shape 3 gives a head that opens with "#define PIECE_SHAPE 3"; for the other programs the shape
  // has no effect.
  if (r.program == DebrisProgram::kRender)
    head = "#define PIECE_SHAPE " + std::to_string(shape) + "\n";
  if (r.hash) head += embedded::fx_debris_common;
  if (r.view) head += embedded::fx_debris_view;
  return WithHead(r.text, head);
}

int Index(DebrisProgram program) {
  const int i = static_cast<int>(program);
  return i >= 0 && i < kDebrisProgramCount ? i : -1;
}

}  // namespace

std::string_view DebrisFragmentText(DebrisProgram program, int shape) {
  // Built once; the texts live as long as the library. The pieces program has one text per
  // shape, the others one text.
  static const std::array<std::array<std::string, kDebrisShapeCount>, kDebrisProgramCount> texts =
      [] {
        std::array<std::array<std::string, kDebrisShapeCount>, kDebrisProgramCount> all;
        for (int i = 0; i < kDebrisProgramCount; ++i) {
          // Only the render row fills a column for each shape. The other rows fill column 0, the
          // one DebrisFragmentText reads for them.
          const int shapes = kRows[i].program == DebrisProgram::kRender ? kDebrisShapeCount : 1;
          for (int s = 0; s < shapes; ++s) all[i][s] = FullText(i, s);
        }
        return all;
      }();
  const int i = Index(program);
  if (i < 0) return {};
  if (program != DebrisProgram::kRender) return texts[i][0];
  return shape >= 0 && shape < kDebrisShapeCount ? std::string_view(texts[i][shape])
                                                 : std::string_view();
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
