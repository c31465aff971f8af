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
#include "fx/tiles/content_tiles.h"
#include "fx/tiles/empty_output.h"

namespace qor::fx {

// The state pair of one size, with its clock.
struct StateTargets {
  TargetPair pair;
  Size size;           // empty when the pair does not exist
  double time = -1.0;  // host time of the last step; negative = unset
  float dt = kDefaultFrameStep;
  // The content cells (kStateCellTexels) of the pair's current member, in this pair's current
  // member: where its channel cellsChannel is above cellsFloor. The next step draws only the tiles
  // they or the input reach, and the main pass takes them for its own tiles. Valid while they
  // describe the current member; after a reset they hold nothing, for any rule.
  TargetPair cells;
  bool cellsValid = false;
  int cellsChannel = kAnyChannel;
  float cellsFloor = 0.0f;
  static constexpr int kAnyChannel = -1;

  // The cells describe the current member for this rule.
  bool CellsFor(int channel, float floorValue) const {
    return cellsValid &&
           (cellsChannel == kAnyChannel || (cellsChannel == channel && cellsFloor == floorValue));
  }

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
  // With `empty` (the effect's rule) a single step draws only the tiles that hold or receive
  // something worth keeping.
  void Run(Frame& f, PassContext& ctx, ffglqs::Plugin& effect, const StateFeature& feature,
           const PreUnit* pre, const EmptyStateRule* empty);
  // The cells of the current state where its channel `channel` is above `floorValue`, or 0 when the
  // last step made none for that rule.
  GLuint Cells(int channel, float floorValue) const {
    const StateTargets& s = slots_.Current();
    return s.CellsFor(channel, floorValue) ? s.cells.Current().GetTextureName() : 0;
  }
  // The state texture, its texel and step for the main program; nothing while the pair does not
  // exist.
  void SendTo(ffglex::ShaderProgram& program, MainTextureBinder& textures) const;
  void Release() {
    slots_.Release();
    tiles_.Release();
  }
  void ReleaseIdle(std::uint64_t frame) {
    slots_.ReleaseIdle(frame);
    tiles_.ReleaseIdle(frame);
  }

  ffglex::ShaderProgram& Program() { return program_; }
  const ffglex::ShaderProgram& Program() const { return program_; }
  // The pair of the size drawn last. Each size keeps its own pair and clock (fx/size_slots.h), so
  // the memory of both sizes lives on while a host draws the instance at two sizes in turn.
  const StateTargets& Targets() const { return slots_.Current(); }
  const SizeSlots<StateTargets>& Slots() const { return slots_; }

 private:
  // The tiles of this step's target that the input or the state reach.
  TileDraw StepTiles(const Frame& f, PassContext& ctx, const StateTargets& s,
                     const EmptyStateRule& empty);
  // The cells of the state the step just made, looked at only within its tiles.
  void MakeCells(const Frame& f, PassContext& ctx, StateTargets& s, const EmptyStateRule& empty,
                 const TileDraw& tiles);

  ffglex::ShaderProgram program_;  // the effect's fxState, built by FXBase
  SizeSlots<StateTargets> slots_;
  ContentTilesUnit tiles_;
};

}  // namespace qor::fx
