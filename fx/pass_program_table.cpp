/*
 * Keeps one constexpr row per pass program and joins the embedded shader texts into the sources
 * that callers receive as views. The rows are indexed directly by enum value, which the
 * compile-time checks make valid. Each joined text is built on the first call that needs it and
 * held in a function-local static, so the returned views stay valid after the call and later calls
 * only look up.
 */
#include "fx/pass_program_table.h"

#include <array>
#include <string>

#include "embedded/fx_blit.h"
#include "embedded/fx_blur.h"
#include "embedded/fx_content_cells.h"
#include "embedded/fx_content_tiles.h"
#include "embedded/fx_effect_vertex.h"
#include "embedded/fx_field_stabiliser.h"
#include "embedded/fx_history_capture.h"
#include "embedded/fx_inertia_lowpass.h"
#include "embedded/fx_input_stabiliser.h"
#include "embedded/fx_mask_field.h"
#include "embedded/fx_motion.h"
#include "embedded/fx_pass_input.h"
#include "embedded/fx_pass_vertex.h"
#include "embedded/fx_physics.h"
#include "embedded/fx_physics_gradients.h"
#include "embedded/fx_reveal.h"
#include "embedded/fx_stabilised_cells.h"
#include "embedded/fx_tile_vertex.h"

namespace qor::fx {
namespace {

struct PassProgramRow {
  PassProgram program;
  const char* name;
  const char* text;   // a complete program (fx/glsl/passes/)
  bool inputHelpers;  // reads pictures: the shared luma and non-finite guard go in
};

// In PassProgram order.
constexpr PassProgramRow kRows[] = {
    {PassProgram::kInputStabiliser, "input stabiliser", embedded::fx_input_stabiliser, false},
    {PassProgram::kReveal, "reveal", embedded::fx_reveal, true},
    {PassProgram::kMaskField, "mask field", embedded::fx_mask_field, true},
    {PassProgram::kBlur, "blur", embedded::fx_blur, false},
    {PassProgram::kFieldStabiliser, "field stabiliser", embedded::fx_field_stabiliser, false},
    {PassProgram::kMotion, "motion", embedded::fx_motion, true},
    {PassProgram::kPhysicsGradients, "physics gradients", embedded::fx_physics_gradients, false},
    {PassProgram::kPhysics, "physics", embedded::fx_physics, false},
    {PassProgram::kInertia, "inertia", embedded::fx_inertia_lowpass, false},
    {PassProgram::kHistoryCapture, "history capture", embedded::fx_history_capture, false},
    {PassProgram::kBlit, "blit", embedded::fx_blit, false},
    {PassProgram::kContentCells, "content cells", embedded::fx_content_cells, false},
    {PassProgram::kContentTiles, "content tiles", embedded::fx_content_tiles, false},
    {PassProgram::kStabilisedCells, "stabilised cells", embedded::fx_stabilised_cells, false},
};
// RowsInOrder stops at kPassProgramCount, so a surplus row at the end would get past it; this size
// check catches that.
static_assert(std::size(kRows) == std::size(kAllPassPrograms));

// Compares each row with both the list and its own index, because Row uses the enum value as a
// subscript. Swapping the blur and mask field rows, for instance, would put kBlur (3) at index 2
// and stop the build.
constexpr bool RowsInOrder() {
  for (int i = 0; i < kPassProgramCount; ++i)
    if (kRows[i].program != kAllPassPrograms[i] || static_cast<int>(kRows[i].program) != i)
      return false;
  return true;
}
static_assert(RowsInOrder(), "one row per pass program, in PassProgram order");

// A block of helpers goes right behind a program's #version line.
std::string WithHelpers(std::string_view program, std::string_view helpers) {
  // GLSL allows only white space and comments before #version, so the helpers can't come first.
  // With "#version 410\n..." the newline is at 12 and the body starts at 13. A text without a
  // newline gives npos + 1, which wraps to 0, and the helpers then lead.
  const std::size_t body = program.find('\n') + 1;
  std::string text(program.substr(0, body));
  text += helpers;
  text += program.substr(body);
  return text;
}

// Null for a value outside 0 to kPassProgramCount - 1, such as a cast integer; callers turn that
// into their own fallback.
const PassProgramRow* Row(PassProgram program) {
  const int i = static_cast<int>(program);
  return i >= 0 && i < kPassProgramCount ? &kRows[i] : nullptr;
}

}  // namespace

std::string_view PassVertexShaderText() {
  static const std::string text = WithHelpers(embedded::fx_pass_vertex, embedded::fx_tile_vertex);
  return text;
}
std::string_view EffectVertexText() {
  static const std::string text = WithHelpers(embedded::fx_effect_vertex, embedded::fx_tile_vertex);
  return text;
}

// The first call joins the texts of all programs, whichever one is asked for.
std::string_view PassFragmentText(PassProgram program) {
  // Built once; the texts live as long as the library.
  static const std::array<std::string, kPassProgramCount> texts = [] {
    std::array<std::string, kPassProgramCount> all;
    for (int i = 0; i < kPassProgramCount; ++i)
      all[i] = kRows[i].inputHelpers ? WithHelpers(kRows[i].text, embedded::fx_pass_input)
                                     : std::string(kRows[i].text);
    return all;
  }();
  const PassProgramRow* row = Row(program);
  // The row test guards the unchecked subscript; an unknown program gets an empty view.
  return row != nullptr ? std::string_view(texts[static_cast<int>(program)]) : std::string_view();
}

// Never null, so the result can go straight into a log format.
const char* PassProgramName(PassProgram program) {
  const PassProgramRow* row = Row(program);
  return row != nullptr ? row->name : "?";
}

}  // namespace qor::fx
