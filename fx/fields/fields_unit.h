// The "fields" segment: what the framework learns about the subject, on a grid 480 texels long on
// its longer side, or the output's own size where that is smaller (FieldSize).
//
// The mask field takes coverage and luma from four input taps per texel; a separable blur pair
// adds a sigma-2 and a sigma-12 version of the mask; the field stabiliser smooths it over time;
// the motion trail keeps a fading record of where the picture changed; the physics passes
// derive the body's velocity by optical flow and drive a spring with the body's acceleration (a
// gradients pass, then one draw that writes both the spring and the physics field); on
// big outputs the inertia low-pass filters the spring once per texel, which the main program
// would otherwise do per pixel. Temporal passes read the current member of their pair, write the
// other, flip, and count down their warm-up. The unit also keeps the frame clock: the step of
// each frame comes from the host time at the physics, which restarts with the grid.
//
// The grid's size follows the host's viewport record, so an instance drawn at two sizes in turn
// (a viewport record before each switch) has two grids: they live in two slots
// (fx/size_slots.h), each with its own warm-up, physics time and frame step, and neither is
// re-made while the host keeps switching between them. A grid the host comes back to after a gap
// keeps its targets and starts its memory afresh (Restart), as a new grid does.
#pragma once

#include <array>

#include "base/gl/render_target.h"
#include "base/gl/two_target_framebuffer.h"
#include "fx/frame.h"
#include "fx/pass_context.h"
#include "fx/pass_targets.h"
#include "fx/size_slots.h"
#include "fx/tiles/content_tiles.h"

namespace qor::fx {

// The mask field and the blurs draw tiles of 32 field texels: a frame of keyed content leaves most
// of the grid empty.
inline constexpr int kFieldTilePixels = 32;

// The field grid of one size, with its warm-up and the physics time.
struct FieldTargets {
  ffglex::RenderTarget work;
  ffglex::RenderTarget blur;
  TargetPair mask;
  TargetPair motion;  // only with the motion field
  // The physics and spring pairs share one current index.
  std::array<ffglex::RenderTarget, 2> physics;
  std::array<ffglex::RenderTarget, 2> spring;
  // solve[i] draws into spring[i] (colour 0) and physics[i] (colour 1).
  std::array<ffglex::TwoTargetFramebuffer, 2> solve;
  // Gradients and time derivative of this frame, one texel larger than the grid on every side.
  ffglex::RenderTarget gradients;
  int physicsCurrent = 0;
  ffglex::RenderTarget inertia;  // only with the generic inertia
  int fieldWidth = 0;            // recorded size, 0 = none
  int fieldHeight = 0;
  WarmUp warmMask;
  WarmUp warmMotion;
  WarmUp warmPhysics;
  double physicsTime = -1.0;            // host time of the last physics step; negative = unset
  float frameStep = kDefaultFrameStep;  // the step of the last frame drawn at this grid
  // The memory of the motion trail and of the physics follows the frames: the pass ran in this
  // grid's last frame, or the grid is new. One that did not starts afresh when it runs again
  // (RestartMotion, RestartPhysics).
  bool motionLive = false;
  bool physicsLive = false;

  // Makes the grid at the field size when the recorded size differs or the work or blur target
  // is missing. False when any target cannot be made (none is kept then).
  bool Ensure(Size field, bool motionField, bool genericInertia, const HostFramebuffers& host);
  // Frees every target and forgets the size; warm-up counts, indices and the physics time stay.
  void Release();
  // Starts the grid's memory afresh as a new grid starts it, keeping the targets: warm-ups from
  // the beginning, no physics time, the motion trail, velocity and spring cleared.
  void Restart(const HostFramebuffers& host);
  // Warm-ups, physics time, frame step and pair index as a new grid has them.
  void RestartClock();
  // The motion trail, or the velocity and spring, as a new grid has them: cleared, warming up.
  void RestartMotion(const HostFramebuffers& host);
  void RestartPhysics(const HostFramebuffers& host);

  bool Holds(Size field) const {
    return field.width == fieldWidth && field.height == fieldHeight && work.GetFramebuffer() != 0 &&
           blur.GetFramebuffer() != 0;
  }
  bool Empty() const { return fieldHeight == 0 && work.GetFramebuffer() == 0; }
};

class FieldsUnit {
 public:
  // Makes the grid of this size current (made when no slot has it) for the frame `frame` at
  // host time `hostTime`; a grid that comes back after a gap restarts its memory.
  bool Ensure(Size field, bool motionField, bool genericInertia, const HostFramebuffers& host,
              std::uint64_t frame, double hostTime) {
    FieldTargets& t = slots_.Select(field, frame, hostTime);
    if (!t.Ensure(field, motionField, genericInertia, host)) return false;
    if (slots_.Resumed()) t.Restart(host);
    return true;
  }
  // Sets f.previousStep and f.step and moves the clock on; once per frame, after Ensure.
  void AdvanceClock(Frame& f);
  // Runs the segment, with the motion trail and the physics when f.readers asks for them, and
  // records its textures in f.fields.
  void Run(Frame& f, PassContext& ctx);
  void Release() {
    slots_.Release();
    maskTiles_.Release();
    blurTiles_.Release();
  }
  void ReleaseIdle(std::uint64_t frame) {
    slots_.ReleaseIdle(frame);
    maskTiles_.ReleaseIdle(frame);
    blurTiles_.ReleaseIdle(frame);
  }

  // The grid of the frame drawn last.
  const FieldTargets& Targets() const { return slots_.Current(); }
  const SizeSlots<FieldTargets>& Slots() const { return slots_; }
  float Step() const { return slots_.Current().frameStep; }

 private:
  void RunMaskField(const Frame& f, PassContext& ctx);
  // The tiles the mask field can write anything into this frame; off when every tile may.
  TileDraw MaskTiles(const Frame& f, PassContext& ctx);
  void RunBlurs(const Frame& f, PassContext& ctx);
  // The tiles the blurs can write anything into this frame; off when every tile may.
  TileDraw BlurTiles(const Frame& f, PassContext& ctx, float blurStep);
  void RunFieldStabiliser(const Frame& f, PassContext& ctx);
  void RunMotion(const Frame& f, PassContext& ctx);
  void RunPhysics(const Frame& f, PassContext& ctx);
  void RunInertia(const Frame& f, PassContext& ctx);

  FieldTargets& targets() { return slots_.Current(); }

  SizeSlots<FieldTargets> slots_;
  ContentTilesUnit maskTiles_{kFieldTilePixels};
  ContentTilesUnit blurTiles_{kFieldTilePixels};
};

}  // namespace qor::fx
