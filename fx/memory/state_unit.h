// The state memory: the effect's fxState run one or more times per frame on a ping-pong pair,
// each pass reading what the previous one wrote. It restarts from black when its targets are
// made, after a pause of more than a second of host time and when the host clock goes back; its
// step is the host-time gap clamped to 1/240..1/15 s. A pair that cannot be made records a size
// of 0 x 0: the memory sits out the frame, the main program gets none of its uniforms, and the
// next frame tries again.
#pragma once

#include "base/gl/shader_program.h"
#include "base/plugin.h"
#include "fx/frame.h"
#include "fx/main_textures.h"
#include "fx/memory/memory_features.h"
#include "fx/memory/pre_unit.h"
#include "fx/pass_context.h"
#include "fx/pass_targets.h"
#include "fx/size_slots.h"

namespace qor::fx {

// The state pair of one size, with its clock.
struct StateTargets {
  TargetPair pair;
  Size size;           // empty when the pair does not exist
  double time = -1.0;  // host time of the last step; negative = unset
  float dt = kDefaultFrameStep;

  // True when the pair was made in this call. A failure leaves the size empty.
  bool Ensure(Size size, const HostFramebuffers& host);
  // Frees the pair and forgets the size and the time.
  void Release();

  bool Holds(Size key) const { return key == size && pair.member[0].GetFramebuffer() != 0; }
  bool Empty() const {
    return pair.member[0].GetFramebuffer() == 0 && pair.member[1].GetFramebuffer() == 0;
  }
};

class StateUnit {
 public:
  // `pre` is the pre pass when the effect has one (its texture is an input of every iteration).
  void Run(Frame& f, PassContext& ctx, ffglqs::Plugin& effect, const StateFeature& feature,
           const PreUnit* pre);
  // The state texture, its texel and step for the main program; nothing while the pair does not
  // exist.
  void SendTo(ffglex::ShaderProgram& program, MainTextureBinder& textures) const;
  void Release() { slots_.Release(); }
  void ReleaseIdle(std::uint64_t frame) { slots_.ReleaseIdle(frame); }

  ffglex::ShaderProgram& Program() { return program_; }
  const ffglex::ShaderProgram& Program() const { return program_; }
  // The pair of the size drawn last. Each size keeps its own pair and clock (fx/size_slots.h), so
  // the memory of both sizes lives on while a host draws the instance at two sizes in turn.
  const StateTargets& Targets() const { return slots_.Current(); }
  const SizeSlots<StateTargets>& Slots() const { return slots_; }

 private:
  ffglex::ShaderProgram program_;  // the effect's fxState, built by FXBase
  SizeSlots<StateTargets> slots_;
};

}  // namespace qor::fx
