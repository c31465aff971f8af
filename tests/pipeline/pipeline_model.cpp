/*
 * Predicts one frame's analysis targets on the CPU, compares them with the GL read-back, and
 * supplies the time-dependent numbers the prediction needs. A test reads the targets, advances the
 * clock, runs the frame, reads the targets again, then passes both sets to ExpectedStep and its
 * result to StepMatches. An image of width 0 means "no such target" throughout: as history it
 * counts as cleared, as an expectation it is skipped.
 */
#include "tests/pipeline/pipeline_model.h"

#include <algorithm>
#include <cmath>

namespace qortest {

StepResult ExpectedStep(const AnalysisTargets& before, const AnalysisTargets& after,
                        const ref::Image& hostInput, ref::Vec2 maxUV, qor::fx::Size field,
                        int stabiliserWidth, int stabiliserHeight, const StepUniforms& u) {
  StepResult r;
  const int fw = field.width, fieldHeight = field.height;
  auto orCleared = [](const ref::Image& image, int w, int h, bool unorm8 = false) {
    if (image.width > 0) return image;
    ref::Image cleared(w, h);
    cleared.unorm8 = unorm8;
    return cleared;
  };

  // What the field passes read: the host input, or the stabilised input GL made this frame.
  const ref::Image* input = &hostInput;
  if (u.stabiliser) {
    const ref::Image stabPrev =
        orCleared(before.stabiliser, stabiliserWidth, stabiliserHeight, true);
    r.stabiliser = ref::RoundToUnorm8(
        ref::InputStabiliser(hostInput, stabPrev, u.stabiliserAmin, u.stabiliserWarm));
    // From here the field and motion passes read GL's stabilised picture, not r.stabiliser, so a
    // stabiliser mismatch is reported once and not again downstream.
    input = &after.stabiliser;
    if (u.reveal) {
      const ref::Image revealPrev =
          orCleared(before.reveal, stabiliserWidth, stabiliserHeight, true);
      r.reveal = ref::RoundToUnorm8(ref::Reveal(after.stabiliser, stabPrev, revealPrev,
                                                u.revealThreshold, u.revealDecay, u.revealWarm));
    }
  }

  // Kept local because GL's own mask field is gone after the frame; an error in it shows up in the
  // fieldBlur comparison.
  const ref::Image work =
      ref::RoundToHalf(ref::MaskField(*input, maxUV, fw, fieldHeight, u.maskMode, u.lumaKey));
  const float step = qor::fx::FieldBlurStep(field);
  r.fieldBlur = ref::RoundToHalf(ref::Blur(work, true, step));
  r.fieldWork = ref::RoundToHalf(ref::Blur(after.fieldBlur, false, step));
  const ref::Image maskPrev = orCleared(before.mask, fw, fieldHeight);
  r.mask =
      ref::RoundToHalf(ref::FieldStabiliser(after.fieldWork, maskPrev, u.fieldAmin, u.fieldWarm));

  if (u.motion) {
    const ref::Image motionPrev = orCleared(before.motion, fw, fieldHeight);
    r.motion = ref::RoundToHalf(
        ref::Motion(*input, maxUV, motionPrev, u.sens, u.motionDecay, u.motionWarm));
  }

  const ref::Image physPrev = orCleared(before.physics, fw, fieldHeight);
  const ref::Image springPrev = orCleared(before.spring, fw, fieldHeight);
  // Physics reads this frame's mask but last frame's physics and spring.
  ref::PhysicsResult p =
      ref::Physics(after.mask, physPrev, springPrev, u.dt, u.physicsWarm, u.inertia);
  r.physics = ref::RoundToHalf(p.physics);
  r.spring = ref::RoundToHalf(p.spring);
  return r;
}

::testing::AssertionResult StepMatches(const AnalysisTargets& after, const StepResult& e) {
  struct Check {
    const char* what;
    const ref::Image& gl;
    const ref::Image& cpu;
    Closeness closeness;
    unsigned channels;
  };
  // Physics and spring are each checked twice, by channel pair (0x3, then 0xC), because velocities
  // need a looser tolerance than the values stored beside them.
  const Check checks[] = {
      {"input stabiliser", after.stabiliser, e.stabiliser, kUnorm8Closeness, 0xF},
      {"reveal", after.reveal, e.reveal, kUnorm8Closeness, 0xF},
      {"mask field and horizontal blur", after.fieldBlur, e.fieldBlur, kFieldCloseness, 0xF},
      {"vertical blur", after.fieldWork, e.fieldWork, kFieldCloseness, 0xF},
      {"field stabiliser", after.mask, e.mask, kFieldCloseness, 0xF},
      {"motion field", after.motion, e.motion, kFieldCloseness, 0xF},
      {"physics velocity", after.physics, e.physics, kVelocityCloseness, 0x3},
      {"physics displacement", after.physics, e.physics, kDisplacementCloseness, 0xC},
      {"spring velocity", after.spring, e.spring, kVelocityCloseness, 0x3},
      {"spring signal", after.spring, e.spring, kFieldCloseness, 0xC},
  };
  for (const Check& c : checks) {
    if (c.cpu.width == 0) continue;  // the pass does not run in this step
    ::testing::AssertionResult r = ImagesClose(c.gl, c.cpu, c.closeness, c.channels);
    if (!r) return r << " (" << c.what << ")";
  }
  return ::testing::AssertionSuccess();
}

void FrameClock::Advance(double hostTime) {
  // Must come before step is overwritten: with gaps of 1/60 then 1/30, the second frame has step
  // 1/30 and previousStep 1/60.
  previousStep = step;
  // The negated comparison also catches equal and backward times. A gap of 0.5 s is cut to 1/15.
  if (physicsTime < 0.0 || !(physicsTime < hostTime)) {
    step = 1.0f / 60.0f;
  } else {
    step = static_cast<float>(std::min(std::max(hostTime - physicsTime, 1.0 / 240.0), 1.0 / 15.0));
  }
  physicsTime = hostTime;
}

float Amin(double edgeSmooth, float step) {
  return static_cast<float>(1.0 - ref::SmoothingC(edgeSmooth, step));
}

// The cap at 0.999 keeps a trail fading even at setting 1. For 0.92 and a step of 1/30 the
// exponent is 2, giving 0.8464.
float Decay(double motionDecay, float step) {
  return static_cast<float>(
      std::pow(std::min(std::max(motionDecay, 0.0), 0.999), 60.0 * static_cast<double>(step)));
}

}  // namespace qortest
