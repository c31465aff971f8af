// The GL programs of the framework's passes, one per row of the pass program table.
//
// Most are built when the host makes the GL side; the reveal and blit programs, which many
// effects never need, are built on first use (EnsureLazy), and a failed build is remembered so
// that a broken driver costs one compile, not one per frame. Release frees them all and forgets
// the failures.
#pragma once

#include <array>

#include "base/gl/shader_program.h"
#include "fx/pass_program_table.h"

namespace qor::fx {

class PassPrograms {
 public:
  // Compiles the program; logs and answers false when it cannot be built.
  bool Build(PassProgram which);
  // Builds a lazily made program once; false while its build has failed since the last Release.
  bool EnsureLazy(PassProgram which);
  void Release();

  ffglex::ShaderProgram& Get(PassProgram which) { return programs_[Index(which)]; }
  const ffglex::ShaderProgram& Get(PassProgram which) const { return programs_[Index(which)]; }
  bool Failed(PassProgram which) const { return failed_[Index(which)]; }
  // As after a failed build: frees the program and remembers the failure.
  void MarkFailed(PassProgram which);

 private:
  static int Index(PassProgram which) { return static_cast<int>(which); }

  std::array<ffglex::ShaderProgram, kPassProgramCount> programs_;
  std::array<bool, kPassProgramCount> failed_{};
};

}  // namespace qor::fx
