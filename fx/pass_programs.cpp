/*
 * Compiles pass programs from the table's texts and keeps a failure flag beside each, so that
 * EnsureLazy does not retry a broken one until Release.
 */
#include "fx/pass_programs.h"

#include <string>

#include "base/gl/log_line.h"

namespace qor::fx {

// Leaves failed_ alone, so a direct call compiles again even after a recorded failure.
bool PassPrograms::Build(PassProgram which) {
  const std::string vertex(PassVertexShaderText());
  const std::string fragment(PassFragmentText(which));
  if (Get(which).Compile(vertex, fragment)) return true;
  ffglex::LogLine(std::string("FXBase: the ") + PassProgramName(which) +
                  " program could not be built");
  return false;
}

bool PassPrograms::EnsureLazy(PassProgram which) {
  if (Get(which).IsReady()) return true;
  if (failed_[Index(which)]) return false;
  if (Build(which)) return true;
  failed_[Index(which)] = true;
  return false;
}

void PassPrograms::Release() {
  for (ffglex::ShaderProgram& program : programs_) program.Release();
  failed_ = {};
}

void PassPrograms::MarkFailed(PassProgram which) {
  Get(which).Release();
  failed_[Index(which)] = true;
}

}  // namespace qor::fx
