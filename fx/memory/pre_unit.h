// The pre pass: the effect's fxPre drawn once per frame into a smaller target, for the smooth,
// expensive part of a look, which the state and main programs then read. A target that cannot be
// made records a size of 0 x 0: the pass sits out the frame, the other programs get none of its
// uniforms, and the next frame tries again.
#pragma once

#include "base/gl/render_target.h"
#include "base/gl/shader_program.h"
#include "base/plugin.h"
#include "fx/frame.h"
#include "fx/main_textures.h"
#include "fx/memory/memory_features.h"
#include "fx/pass_context.h"

namespace qor::fx {

// The pre target of one size.
struct PreTargets {
  ffglex::RenderTarget target;
  Size size;  // empty when the target does not exist

  // False when the pass sits out this frame.
  bool Ensure(Size size, GLenum format);
  void Release();
};

class PreUnit {
 public:
  void Run(Frame& f, PassContext& ctx, ffglqs::Plugin& effect, const PreSettings& settings);
  // The pre texture and its texel for the state and main programs; nothing while it does not
  // exist.
  void SendTo(ffglex::ShaderProgram& program, MainTextureBinder& textures) const;
  void Release() { targets_.Release(); }

  ffglex::ShaderProgram& Program() { return program_; }
  const ffglex::ShaderProgram& Program() const { return program_; }
  const PreTargets& Targets() const { return targets_; }

 private:
  ffglex::ShaderProgram program_;  // the effect's fxPre, built by FXBase
  PreTargets targets_;
};

}  // namespace qor::fx
