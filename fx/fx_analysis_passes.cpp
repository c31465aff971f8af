// Analysis passes of FXBase: what the framework learns about the input before the effect draws.
//
// The "stab" segment cleans the input at its own size: the input stabiliser smooths the keyed
// alpha over time (so a flickering key does not make the effect flicker) and, when the motion
// reveal is on, the reveal pass keeps a fading trail of where the stabilised picture changed.
// The "fields" segment works on the 480-wide field grid whatever the output size: the mask field
// (coverage and luma, four input taps per texel), a separable blur pair adding a sigma-2 and a
// sigma-12 version of the mask, the field stabiliser, the motion trail, then the two physics
// stages (optical-flow body velocity and a spring driven by the body's acceleration) and, on big
// outputs, the inertia low-pass that the main program would otherwise compute per pixel.
// Temporal passes read the current member of their pair, write the other, flip, and count down
// their warm-up. Parameter values that could break a pass's arithmetic (thresholds crossing,
// a spring driven far beyond its range) are brought into their declared ranges first, so that
// no NaN or infinity can enter a pair and stay there.
#include <algorithm>
#include <cmath>

#include "fx/fx_base.h"

using qor::fx::FramePass;
using qor::fx::PassProgram;
using qor::fx::Size;

namespace {

// (clamp(Motion_Decay, 0, 0.999))^(60 x step): the same fade per second at any frame rate.
float DecayPerFrame(float motionDecay, float frameStep) {
  const double base = std::clamp(static_cast<double>(motionDecay), 0.0, 0.999);
  return static_cast<float>(std::pow(base, 60.0 * static_cast<double>(frameStep)));
}

}  // namespace

bool FXBase::EnsureInputStabiliserTargets(Size size, const Frame& f) {
  if (size == inputStabiliserSize_ && inputStabiliser_.member[0].GetFramebuffer() != 0) return true;
  reveal_.Release();
  // Cleared: the stabiliser reads its previous picture for nearly transparent pixels even while
  // warming up, and the reveal reads it as "previous frame".
  if (!CreatePair(inputStabiliser_, size, GL_RGBA8, true, f.host)) {
    inputStabiliserSize_ = {};
    return false;
  }
  inputStabiliserSize_ = size;
  warmInputStabiliser_.Restart();
  warmReveal_.Restart();
  return true;
}

bool FXBase::EnsureRevealTargets(const Frame& f) {
  if (reveal_.Exists()) return true;
  if (!CreatePair(reveal_, inputStabiliserSize_, GL_RGBA8, true, f.host)) return false;
  warmReveal_.Restart();
  return true;
}

void FXBase::RunStabiliserSegment(Frame& f) {
  f.edgeSmooth = ValueOr(fxParams_.edgeSmooth, 0.8f);
  f.smoothing = qor::fx::SmoothingFactor(f.edgeSmooth, frameStep_);

  const bool revealOn = motionReveal_ && ValueOr(fxParams_.motionMode, 0.0f) > 0.5f &&
                        ValueOr(fxParams_.motion, 1.0f) > 0.001f;
  report_.revealOn = revealOn;
  const bool person = fxParams_.scope == nullptr || ValueOr(fxParams_.scope, 1.0f) >= 0.5f;
  if (!((person && f.edgeSmooth > 0.001) || revealOn)) {
    stabiliserRanLastFrame_ = false;
    revealRanLastFrame_ = false;
    return;
  }
  if (!stabiliserRanLastFrame_) {
    warmInputStabiliser_.Restart();
    warmReveal_.Restart();
  }
  if (revealOn && !revealRanLastFrame_) warmReveal_.Restart();
  stabiliserRanLastFrame_ = true;
  revealRanLastFrame_ = revealOn;

  const Size size = qor::fx::InputStabiliserSize(f.allocatedWidth, f.allocatedHeight, f.renderSize,
                                                 f.renderScale);
  if (!EnsureInputStabiliserTargets(size, f)) return;  // tried again next frame
  const bool revealRuns = revealOn &&
                          EnsureLazyProgram(PassProgram::kReveal, revealProgramFailed_) &&
                          EnsureRevealTargets(f);

  const float amin = static_cast<float>(1.0 - f.smoothing);
  const float warm = warmInputStabiliser_.Uniform();
  qor::fx::RunPass(
      f.host, Quad(), inputStabiliser_.Other(), Program(PassProgram::kInputStabiliser),
      {{0, "inputTexture", f.input}, {1, "prevTex", inputStabiliser_.Current().GetTextureName()}},
      [&](ffglex::ShaderProgram& p) {
        p.SetFloat("amin", amin);
        p.SetFloat("warm", warm);
      });
  inputStabiliser_.Flip();
  warmInputStabiliser_.Ran();
  report_.Count(FramePass::kInputStabiliser);
  report_.stabiliserRan = true;
  report_.stabiliserAmin = amin;
  // From here on every pass reads the stabilised input; it covers the whole allocated texture,
  // so maxUV stays as it is.
  f.input = inputStabiliser_.Current().GetTextureName();

  if (!revealRuns) return;
  const float sens = std::clamp(ValueOr(fxParams_.motionSens, 0.6f), 0.0f, 1.0f);
  const float thr = 0.14f - 0.11f * sens;
  const float decay = DecayPerFrame(ValueOr(fxParams_.motionDecay, 0.92f), frameStep_);
  const float revealWarm = warmReveal_.Warm() && warmInputStabiliser_.Warm() ? 1.0f : 0.0f;
  const float texelX = 1.0f / static_cast<float>(inputStabiliserSize_.width);
  const float texelY = 1.0f / static_cast<float>(inputStabiliserSize_.height);
  qor::fx::RunPass(f.host, Quad(), reveal_.Other(), Program(PassProgram::kReveal),
                   {{0, "curTex", inputStabiliser_.Current().GetTextureName()},
                    {1, "prevTex", inputStabiliser_.Other().GetTextureName()},
                    {2, "histTex", reveal_.Current().GetTextureName()}},
                   [&](ffglex::ShaderProgram& p) {
                     p.SetVec2("texel", texelX, texelY);
                     p.SetFloat("thr", thr);
                     p.SetFloat("decay", decay);
                     p.SetFloat("warm", revealWarm);
                   });
  reveal_.Flip();
  warmReveal_.Ran();
  report_.Count(FramePass::kReveal);
  report_.revealThreshold = thr;
}

void FXBase::RunFieldsSegment(Frame& f) {
  const qor::fx::Texel texel = f.fieldTexel;

  qor::fx::RunPass(f.host, Quad(), fieldWork_, Program(PassProgram::kMaskField),
                   {{0, "inputTexture", f.input}}, [&](ffglex::ShaderProgram& p) {
                     p.SetVec2("maxUV", f.maxU, f.maxV);
                     p.SetVec2("fieldTexel", texel.x, texel.y);
                     p.SetFloat("maskMode", f.maskMode);
                     p.SetFloat("lumaKey", f.lumaKey);
                   });
  report_.Count(FramePass::kMaskField);

  ffglex::ShaderProgram& blur = Program(PassProgram::kBlur);
  qor::fx::RunPass(f.host, Quad(), fieldBlur_, blur, {{0, "src", fieldWork_.GetTextureName()}},
                   [&](ffglex::ShaderProgram& p) {
                     p.SetVec2("dir", texel.x, 0.0f);
                     p.SetFloat("passIndex", 0.0f);
                   });
  report_.Count(FramePass::kBlurHorizontal);
  qor::fx::RunPass(f.host, Quad(), fieldWork_, blur, {{0, "src", fieldBlur_.GetTextureName()}},
                   [&](ffglex::ShaderProgram& p) {
                     p.SetVec2("dir", 0.0f, texel.y);
                     p.SetFloat("passIndex", 1.0f);
                   });
  report_.Count(FramePass::kBlurVertical);

  const float fieldAmin = f.edgeSmooth > 0.001 ? static_cast<float>(1.0 - f.smoothing) : 1.0f;
  const float maskWarm = warmMaskField_.Uniform();
  qor::fx::RunPass(f.host, Quad(), maskField_.Other(), Program(PassProgram::kFieldStabiliser),
                   {{0, "curTex", fieldWork_.GetTextureName()},
                    {1, "prevTex", maskField_.Current().GetTextureName()}},
                   [&](ffglex::ShaderProgram& p) {
                     p.SetFloat("amin", fieldAmin);
                     p.SetFloat("warm", maskWarm);
                   });
  maskField_.Flip();
  warmMaskField_.Ran();
  report_.Count(FramePass::kFieldStabiliser);
  report_.fieldAmin = fieldAmin;

  // The motion trail runs whatever Motion_Mode says, so motionField is always current.
  if (motionField_) {
    const float sens = std::clamp(ValueOr(fxParams_.motionSens, 0.6f), 0.0f, 1.0f);
    const float decay = DecayPerFrame(ValueOr(fxParams_.motionDecay, 0.92f), frameStep_);
    const float warm = warmMotion_.Uniform();
    qor::fx::RunPass(
        f.host, Quad(), motionPair_.Other(), Program(PassProgram::kMotion),
        {{0, "inputTexture", f.input}, {1, "prevTex", motionPair_.Current().GetTextureName()}},
        [&](ffglex::ShaderProgram& p) {
          p.SetVec2("maxUV", f.maxU, f.maxV);
          p.SetVec2("fieldTexel", texel.x, texel.y);
          p.SetFloat("sens", sens);
          p.SetFloat("decay", decay);
          p.SetFloat("warm", warm);
        });
    motionPair_.Flip();
    warmMotion_.Ran();
    report_.Count(FramePass::kMotion);
    report_.motionDecay = decay;
  }

  // The frame step: the passes above used last frame's, the physics uses this one.
  frameStep_ = qor::fx::FrameStep(physicsTime_, f.hostTime);
  physicsTime_ = f.hostTime;
  report_.frameStep = frameStep_;

  const int cur = physicsCurrent_;
  const GLuint field = maskField_.Current().GetTextureName();
  const GLuint phys = physics_[cur].GetTextureName();
  const GLuint spring = spring_[cur].GetTextureName();
  const float physWarm = warmPhysics_.Uniform();
  ffglex::ShaderProgram& physics = Program(PassProgram::kPhysics);
  for (int stage = 0; stage < 2; ++stage) {
    const ffglex::RenderTarget& out = stage == 0 ? spring_[1 - cur] : physics_[1 - cur];
    qor::fx::RunPass(f.host, Quad(), out, physics,
                     {{0, "fieldTex", field}, {1, "physTex", phys}, {2, "physVTex", spring}},
                     [&](ffglex::ShaderProgram& p) {
                       p.SetVec2("fieldTexel", texel.x, texel.y);
                       p.SetFloat("dt", frameStep_);
                       p.SetFloat("warm", physWarm);
                       p.SetFloat("inertia", f.inertia);
                       p.SetFloat("stage", static_cast<float>(stage));
                     });
    report_.Count(stage == 0 ? FramePass::kPhysicsSpring : FramePass::kPhysicsField);
  }
  physicsCurrent_ = 1 - cur;
  warmPhysics_.Ran();

  if (f.bigOutput && f.inertia > 0.0f && inertia_.GetFramebuffer() != 0) {
    const float aspYX =
        static_cast<float>(f.viewport.height) / static_cast<float>(std::max(1, f.viewport.width));
    qor::fx::RunPass(f.host, Quad(), inertia_, Program(PassProgram::kInertia),
                     {{0, "physTex", physics_[physicsCurrent_].GetTextureName()}},
                     [&](ffglex::ShaderProgram& p) { p.SetFloat("aspYX", aspYX); });
    report_.Count(FramePass::kInertia);
  }
}
