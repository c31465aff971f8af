#include "fx/stabiliser/stabiliser_unit.h"

namespace qor::fx {

bool StabiliserTargets::Ensure(Size newSize, const HostFramebuffers& host) {
  if (newSize == size && input.member[0].GetFramebuffer() != 0) return true;
  reveal.Release();
  // Cleared: the stabiliser reads its previous picture for nearly transparent pixels even while
  // warming up, and the reveal reads it as "previous frame".
  if (!input.Create(newSize, GL_RGBA8, true, host)) {
    size = {};
    return false;
  }
  size = newSize;
  warmInput.Restart();
  warmReveal.Restart();
  return true;
}

bool StabiliserTargets::EnsureReveal(const HostFramebuffers& host) {
  if (reveal.Exists()) return true;
  if (!reveal.Create(size, GL_RGBA8, true, host)) return false;
  warmReveal.Restart();
  return true;
}

void StabiliserTargets::Release() {
  input.Release();
  reveal.Release();
  size = {};
}

void StabiliserUnit::Run(Frame& f, PassContext& ctx) {
  const bool revealOn = f.params.revealOn;
  if (!((f.params.person && f.params.edgeSmooth > 0.001) || revealOn)) {
    ranLastFrame_ = false;
    revealRanLastFrame_ = false;
    return;
  }
  if (!ranLastFrame_) {
    targets_.warmInput.Restart();
    targets_.warmReveal.Restart();
  }
  if (revealOn && !revealRanLastFrame_) targets_.warmReveal.Restart();
  ranLastFrame_ = true;
  revealRanLastFrame_ = revealOn;

  const Size size =
      InputStabiliserSize(f.allocatedWidth, f.allocatedHeight, f.renderSize, f.renderScale);
  if (!targets_.Ensure(size, f.host)) return;  // tried again next frame
  const bool revealRuns =
      revealOn && ctx.programs.EnsureLazy(PassProgram::kReveal) && targets_.EnsureReveal(f.host);

  TargetPair& input = targets_.input;
  const float amin = f.stabiliserAmin;
  const float warm = targets_.warmInput.Uniform();
  ctx.Run(FramePass::kInputStabiliser, f.host, input.Other(), PassProgram::kInputStabiliser,
          {{0, "inputTexture", f.input}, {1, "prevTex", input.Current().GetTextureName()}},
          [&](ffglex::ShaderProgram& p) {
            p.SetFloat("amin", amin);
            p.SetFloat("warm", warm);
          });
  input.Flip();
  targets_.warmInput.Ran();
  // From here on every pass reads the stabilised input; it covers the whole allocated texture,
  // so maxUV stays as it is.
  f.input = input.Current().GetTextureName();

  if (revealRuns) RunReveal(f, ctx);
}

void StabiliserUnit::RunReveal(const Frame& f, PassContext& ctx) {
  TargetPair& input = targets_.input;
  TargetPair& reveal = targets_.reveal;
  const float thr = f.revealThreshold;
  const float decay = f.motionDecay;
  const float warm = targets_.warmReveal.Warm() && targets_.warmInput.Warm() ? 1.0f : 0.0f;
  const float texelX = 1.0f / static_cast<float>(targets_.size.width);
  const float texelY = 1.0f / static_cast<float>(targets_.size.height);
  ctx.Run(FramePass::kReveal, f.host, reveal.Other(), PassProgram::kReveal,
          {{0, "curTex", input.Current().GetTextureName()},
           {1, "prevTex", input.Other().GetTextureName()},
           {2, "histTex", reveal.Current().GetTextureName()}},
          [&](ffglex::ShaderProgram& p) {
            p.SetVec2("texel", texelX, texelY);
            p.SetFloat("thr", thr);
            p.SetFloat("decay", decay);
            p.SetFloat("warm", warm);
          });
  reveal.Flip();
  targets_.warmReveal.Ran();
}

void StabiliserUnit::Release() {
  targets_.Release();
  ranLastFrame_ = false;
  revealRanLastFrame_ = false;
}

}  // namespace qor::fx
