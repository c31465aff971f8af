// The GL programs of the framework's passes, one per row of the pass program table.
//
// All are built when the host makes the GL side. The reveal and blit programs, which only some
// frames need, are optional: they go through EnsureLazy, which remembers a failed build so that a
// broken driver costs one compile, not one per frame, and the frame then drops their pass.
// Release frees them all and forgets the failures.
#pragma once

#include <array>

#include "base/gl/shader_program.h"
#include "fx/pass_program_table.h"

namespace qor::fx {

class PassPrograms {
 public:
  // Compiles the program; logs and answers false when it cannot be built.
  bool Build(PassProgram which);
  // Builds an optional program unless it is built; false while its build has failed since the last
  // Release.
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
