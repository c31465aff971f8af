#include "fx/frame.h"

#include <algorithm>
#include <cmath>

#include "base/plugin.h"

namespace qor::fx {
namespace {

// The current value of a cached parameter, or the fallback when the effect has none or the
// value is not a finite number.
float ValueOr(const ffglqs::Param* param, float fallback) {
  if (param == nullptr) return fallback;
  const float value = param->CurrentValue();
  return std::isfinite(value) ? value : fallback;
}

// (clamp(Motion_Decay, 0, 0.999))^(60 x step): the same fade per second at any frame rate.
float DecayPerFrame(float motionDecay, float frameStep) {
  const double base = std::clamp(static_cast<double>(motionDecay), 0.0, 0.999);
  return static_cast<float>(std::pow(base, 60.0 * static_cast<double>(frameStep)));
}

}  // namespace

FxParamRefs FxParamRefs::Resolve(const ffglqs::Plugin& plugin) {
  auto find = [&plugin](const char* name) { return plugin.FindParam(name).get(); };
  FxParamRefs refs;
  refs.maskSource = find("Mask_Source");
  refs.scope = find("Scope");
  refs.lumaKey = find("Luma_Key");
  refs.renderScale = find("Render_Scale");
  refs.edgeSmooth = find("Edge_Smooth");
  refs.motionMode = find("Motion_Mode");
  refs.motion = find("Motion");
  refs.motionSens = find("Motion_Sens");
  refs.motionDecay = find("Motion_Decay");
  refs.inertia = find("Inertia");
  refs.delay = find("Delay");
  refs.debris = find("Debris");
  refs.material = find("Material");
  refs.collide = find("Collide");
  refs.ground = find("Ground");
  refs.studio3D = find("Studio_3D");
  return refs;
}

FrameParams ReadFrameParams(const FxParamRefs& refs, bool motionReveal) {
  FrameParams p;
  p.person = refs.scope == nullptr || ValueOr(refs.scope, 1.0f) >= 0.5f;
  p.maskMode = p.person ? ValueOr(refs.maskSource, 0.0f) : 2.0f;
  // Within its range the key's soft edge is 0.08 wide; far outside, the edges of the smoothstep
  // in the mask pass would round to one value, for which GLSL defines no result.
  p.lumaKey = std::clamp(ValueOr(refs.lumaKey, 0.12f), 0.0f, 1.0f);
  p.edgeSmooth = ValueOr(refs.edgeSmooth, 0.8f);
  p.revealOn =
      motionReveal && ValueOr(refs.motionMode, 0.0f) > 0.5f && ValueOr(refs.motion, 1.0f) > 0.001f;
  p.motionSens = std::clamp(ValueOr(refs.motionSens, 0.6f), 0.0f, 1.0f);
  p.motionDecay = ValueOr(refs.motionDecay, 0.92f);
  // The spring's drive; outside its 0..2 range it could only blow the spring up.
  p.inertia = std::clamp(ValueOr(refs.inertia, 1.0f), 0.0f, 2.0f);
  if (refs.renderScale != nullptr) p.renderScaleOption = ValueOr(refs.renderScale, 0.0f);
  if (refs.delay != nullptr) p.delay = ValueOr(refs.delay, 0.0f);
  p.debris = ValueOr(refs.debris, 0.0f);
  p.material = Nint(ValueOr(refs.material, 0.0f));
  // A collision strength beyond 0..1 would turn a bounce into a push into the body.
  p.collide = std::clamp(ValueOr(refs.collide, 1.0f), 0.0f, 1.0f);
  p.ground = ValueOr(refs.ground, 1.0f);
  p.studio3D = ValueOr(refs.studio3D, 0.0f);
  return p;
}

FieldReaders DecideFieldReaders(const FrameParams& params, const FieldReadSetup& setup) {
  const bool debris = params.material != 0 && params.debris > 0.001f;
  const bool relief = setup.make3D && params.studio3D > 0.001f;
  const bool riding = setup.genericInertia && params.inertia > 0.0f;
  FieldReaders readers;
  readers.physics = setup.effectReadsPhysics || debris || relief || riding;
  readers.motion = setup.motionField && (setup.effectReadsMotion || debris);
  return readers;
}

void DeriveStepNumbers(Frame& f) {
  f.smoothing = SmoothingFactor(f.params.edgeSmooth, f.previousStep);
  f.stabiliserAmin = static_cast<float>(1.0 - f.smoothing);
  f.fieldAmin = f.params.edgeSmooth > 0.001 ? f.stabiliserAmin : 1.0f;
  f.revealThreshold = 0.14f - 0.11f * f.params.motionSens;
  f.motionDecay = DecayPerFrame(f.params.motionDecay, f.previousStep);
}

}  // namespace qor::fx
