// One frame of the analysis chain on the CPU, pass by pass: each pass's expected output is
// computed from what GL actually gave that pass in the frame (the targets held before the frame,
// the input, and the outputs of the earlier passes of the same frame, read back afterwards), so
// each pass is judged on its own and differences do not pile up along the chain or over frames.
// Each expectation is rounded to its target's storage (8-bit for the input stabiliser and the
// reveal, half floats on the field grid), as GL stores it.
#pragma once

#include "tests/pipeline/pipeline_harness.h"
#include "tests/support/image_assertions.h"
#include "tests/support/pass_reference.h"

namespace qortest {

struct StepUniforms {
  // Input stabiliser and reveal.
  bool stabiliser = false;
  float stabiliserAmin = 0.0f;
  float stabiliserWarm = 0.0f;
  bool reveal = false;
  float revealThreshold = 0.0f;
  float revealDecay = 0.0f;
  float revealWarm = 0.0f;
  // Mask field, blurs and field stabiliser.
  float maskMode = 0.0f;
  float lumaKey = 0.12f;
  float fieldAmin = 1.0f;
  float fieldWarm = 0.0f;
  // Motion.
  bool motion = true;
  float sens = 0.6f;
  float motionDecay = 0.92f;
  float motionWarm = 0.0f;
  // Physics.
  float dt = 1.0f / 60.0f;
  float physicsWarm = 0.0f;
  float inertia = 1.0f;
};

struct StepResult {
  ref::Image stabiliser;  // empty when the stabiliser does not run
  ref::Image reveal;      // empty when the reveal does not run
  ref::Image fieldBlur;   // mask field pass, then the horizontal blur
  ref::Image fieldWork;   // vertical blur
  ref::Image mask;        // field stabiliser
  ref::Image motion;
  ref::Image physics;
  ref::Image spring;
};

// before / after: the targets read back before and after the frame (a pair that does not exist
// yet counts as cleared, of the size given by stabiliserSize or the field grid `field`). hostInput:
// the allocated input texels; maxUV of the content.
StepResult ExpectedStep(const AnalysisTargets& before, const AnalysisTargets& after,
                        const ref::Image& hostInput, ref::Vec2 maxUV, qor::fx::Size field,
                        int stabiliserWidth, int stabiliserHeight, const StepUniforms& u);

// Tolerances of the comparisons, from the storage of each target and the driver's filtering:
// - the stabilised input (8-bit): GL and the model may round a value on either side of a step;
// - field values in 0..1 (half floats between passes): a few half-float steps, but where an
//   8-bit input is sampled between texels, the driver may round a filter weight the other way at
//   a few texels, which one 8-bit step of one tap shows as up to 1/255 (and through the luma
//   key's steep edge, 0.08 wide, up to about 20 times that);
// - velocities (up to 4 uv/s, half-float step 2^-9 there) built from finite differences of the
//   field, and displacements (at most 0.08).
inline constexpr float kUnorm8Tolerance = 1.0f / 255.0f + 1e-4f;
inline constexpr Closeness kUnorm8Closeness{kUnorm8Tolerance, 2.0f / 255.0f + 1e-4f, 0.01};
inline constexpr Closeness kFieldCloseness{1.5e-3f, 0.06f, 0.01};
inline constexpr Closeness kVelocityCloseness{8e-3f, 0.1f, 0.01};
inline constexpr Closeness kDisplacementCloseness{2e-4f, 2e-3f, 0.01};

}  // namespace qortest

namespace qortest {

// Compares every target the step produced with what GL holds after the frame.
::testing::AssertionResult StepMatches(const AnalysisTargets& after, const StepResult& expected);

// The frame clock as the rules give it, kept by the test independently of the framework: the
// step of a frame is 1/60 on the first frame or when the host time did not advance, else the gap
// clamped to [1/240, 1/15]; the stabilisers and the motion pass use the step of the frame before.
struct FrameClock {
  double physicsTime = -1.0;
  float step = 1.0f / 60.0f;          // stored by the last frame
  float previousStep = 1.0f / 60.0f;  // what this frame's stabilisers and motion pass use
  void Advance(double hostTime);
};

// (0.9 E)^(60 step) and the decay clamp(d, 0, 0.999)^(60 step), in double as the rules say.
float Amin(double edgeSmooth, float step);
float Decay(double motionDecay, float step);

}  // namespace qortest
