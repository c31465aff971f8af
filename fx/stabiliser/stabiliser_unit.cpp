/*
 * Turns the frame's input into a temporally smoothed picture and, when asked, keeps a fading trail
 * of its changes. Run picks the slot of the frame's size, makes its targets, draws into the pair's
 * other member while sampling the current one, then flips and points f.input at the result.
 * RunReveal follows in the same frame and depends on that flip, since it compares the two members
 * of the input pair.
 */
#include "fx/stabiliser/stabiliser_unit.h"

namespace qor::fx {

bool StabiliserTargets::Ensure(Size newSize, const HostFramebuffers& host) {
  if (newSize == size && input.member[0].GetFramebuffer() != 0) return true;
  // The reveal pair must match the input pair's size, and EnsureReveal checks only that it exists:
  // one left at the old size would be kept.
  reveal.Release();
  // Cleared: the stabiliser reads its previous picture for nearly transparent pixels even while
  // warming up, and the reveal reads it as "previous frame".
  if (!input.Create(newSize, GL_RGBA8, true, host)) {
    // An emptied size keeps the next Ensure from taking the failed pair for a finished one.
    size = {};
    return false;
  }
  size = newSize;
  warmInput.Restart();
  warmReveal.Restart();
  return true;
}

// Takes its size from the input pair, so Ensure must have succeeded first.
bool StabiliserTargets::EnsureReveal(const HostFramebuffers& host) {
  if (reveal.Exists()) return true;
  if (!reveal.Create(size, GL_RGBA8, true, host)) return false;
  warmReveal.Restart();
  return true;
}

void StabiliserTargets::Restart(const HostFramebuffers& host) {
  for (TargetPair* pair : {&input, &reveal})
    for (auto& t : pair->member)
      if (t.GetFramebuffer() != 0) ClearTarget(t, host);
  warmInput.Restart();
  warmReveal.Restart();
}

void StabiliserTargets::Release() {
  input.Release();
  reveal.Release();
  size = {};
}

void StabiliserUnit::Run(Frame& f, PassContext& ctx) {
  const bool revealOn = f.params.revealOn;
  // The reveal alone also starts the stabiliser, because the trail is drawn from two successive
  // stabilised pictures.
  if (!((f.params.person && f.params.edgeSmooth > 0.001) || revealOn)) {
    ranLastFrame_ = false;
    revealRanLastFrame_ = false;
    return;
  }
  // Switched on again: what every size's pairs hold is from before the pause.
  if (!ranLastFrame_)
    slots_.ForEach([](StabiliserTargets& t) {
      t.warmInput.Restart();
      t.warmReveal.Restart();
    });
  // When only the reveal was off, the input pair kept running and stays valid; just the trail is
  // stale.
  if (revealOn && !revealRanLastFrame_)
    slots_.ForEach([](StabiliserTargets& t) { t.warmReveal.Restart(); });
  ranLastFrame_ = true;
  revealRanLastFrame_ = revealOn;

  const Size size = InputStabiliserSize(f.contentWidth, f.contentHeight, f.allocatedWidth,
                                        f.allocatedHeight, f.renderSize);
  StabiliserTargets& t = slots_.Select(size, f.number, f.hostTime);
  if (!t.Ensure(size, f.host)) return;  // tried again next frame
  // Resumed is true only for a slot that already had this size, where Ensure returned early and
  // cleared nothing.
  if (slots_.Resumed()) t.Restart(f.host);
  // Ordered so that no reveal pair is made while the reveal is off or its program is unavailable.
  const bool revealRuns =
      revealOn && ctx.programs.EnsureLazy(PassProgram::kReveal) && t.EnsureReveal(f.host);

  TargetPair& input = t.input;
  const float amin = f.stabiliserAmin;
  const float warm = t.warmInput.Uniform();
  ctx.Run(FramePass::kInputStabiliser, f.host, input.Other(), PassProgram::kInputStabiliser,
          {{0, "inputTexture", f.input}, {1, "prevTex", input.Current().GetTextureName()}},
          [&](ffglex::ShaderProgram& p) {
            p.SetFloat("amin", amin);
            p.SetFloat("warm", warm);
          });
  input.Flip();
  t.warmInput.Ran();
  // From here on every pass reads the stabilised input; it covers the whole allocated texture,
  // so maxUV stays as it is.
  f.input = input.Current().GetTextureName();
  f.inputSize = t.size;

  if (revealRuns) RunReveal(f, ctx, t);
}

void StabiliserUnit::RunReveal(const Frame& f, PassContext& ctx, StabiliserTargets& t) {
  TargetPair& input = t.input;
  TargetPair& reveal = t.reveal;
  const float thr = f.revealThreshold;
  const float decay = f.motionDecay;
  // Both memories must count: the trail itself and the previous stabilised picture it is compared
  // with.
  const float warm = t.warmReveal.Warm() && t.warmInput.Warm() ? 1.0f : 0.0f;
  const float texelX = 1.0f / static_cast<float>(t.size.width);
  const float texelY = 1.0f / static_cast<float>(t.size.height);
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
  t.warmReveal.Ran();
}

void StabiliserUnit::Release() {
  // Targets go but warm-up counts stay; the cleared flags make the next Run restart them in both
  // slots.
  slots_.Release();
  ranLastFrame_ = false;
  revealRanLastFrame_ = false;
}

}  // namespace qor::fx
