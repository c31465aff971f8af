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
#include "fx/size_slots.h"

namespace qor::fx {

// The pre target of one size.
struct PreTargets {
  ffglex::RenderTarget target;
  Size size;  // empty when the target does not exist

  // False when the pass sits out this frame.
  bool Ensure(Size size, GLenum format);
  void Release();

  bool Holds(Size key) const { return key == size && target.GetFramebuffer() != 0; }
  bool Empty() const { return target.GetFramebuffer() == 0; }
};

class PreUnit {
 public:
  void Run(Frame& f, PassContext& ctx, ffglqs::Plugin& effect, const PreSettings& settings);
  // The pre texture and its texel for the state and main programs; nothing while it does not
  // exist.
  void SendTo(ffglex::ShaderProgram& program, MainTextureBinder& textures) const;
  void Release() { slots_.Release(); }
  void ReleaseIdle(std::uint64_t frame) { slots_.ReleaseIdle(frame); }

  ffglex::ShaderProgram& Program() { return program_; }
  const ffglex::ShaderProgram& Program() const { return program_; }
  // The target of the size drawn last; one per size (fx/size_slots.h).
  const PreTargets& Targets() const { return slots_.Current(); }
  const SizeSlots<PreTargets>& Slots() const { return slots_; }

 private:
  ffglex::ShaderProgram program_;  // the effect's fxPre, built by FXBase
  SizeSlots<PreTargets> slots_;
};

}  // namespace qor::fx
