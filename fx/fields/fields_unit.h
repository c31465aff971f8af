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
#pragma once

#include <array>

#include "base/gl/render_target.h"
#include "base/gl/two_target_framebuffer.h"
#include "fx/frame.h"
#include "fx/pass_context.h"
#include "fx/pass_targets.h"

namespace qor::fx {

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
  double physicsTime = -1.0;  // host time of the last physics step; negative = unset

  // Makes the grid at the field size when the recorded size differs or the work or blur target
  // is missing. False when any target cannot be made (none is kept then).
  bool Ensure(Size field, bool motionField, bool genericInertia, const HostFramebuffers& host);
  // Frees every target and forgets the size; warm-up counts, indices and the physics time stay.
  void Release();
};

class FieldsUnit {
 public:
  bool Ensure(Size field, bool motionField, bool genericInertia, const HostFramebuffers& host) {
    return targets_.Ensure(field, motionField, genericInertia, host);
  }
  // Sets f.previousStep and f.step and moves the clock on; once per frame, after Ensure.
  void AdvanceClock(Frame& f);
  // Runs the segment and records its textures in f.fields.
  void Run(Frame& f, PassContext& ctx, bool motionField);
  void Release() { targets_.Release(); }

  const FieldTargets& Targets() const { return targets_; }
  float Step() const { return frameStep_; }

 private:
  void RunMaskField(const Frame& f, PassContext& ctx);
  void RunBlurs(const Frame& f, PassContext& ctx);
  void RunFieldStabiliser(const Frame& f, PassContext& ctx);
  void RunMotion(const Frame& f, PassContext& ctx);
  void RunPhysics(const Frame& f, PassContext& ctx);
  void RunInertia(const Frame& f, PassContext& ctx);

  FieldTargets targets_;
  float frameStep_ = kDefaultFrameStep;
};

}  // namespace qor::fx
