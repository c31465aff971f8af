/*
 * Advances a feedback texture from frame to frame. Run selects the pair for the viewport's state
 * size, works out the time step, clears the pair on a reset and then iterates, reading one member
 * while writing the other. SendTo serves both the iterations inside Run and the later main
 * program, since the current member is the last one written.
 */
#include "fx/memory/state_unit.h"

#include "fx/memory/memory_pass_inputs.h"

namespace qor::fx {

bool StateTargets::Ensure(Size newSize, const HostFramebuffers& host) {
  if (newSize == size && pair.member[0].GetFramebuffer() != 0) return false;
  if (pair.Create(newSize, GL_RGBA16F, false, host)) {
    size = newSize;
    return true;
  }
  size = {};
  return false;
}

void StateTargets::Release() {
  pair.Release();
  size = {};
  time = -1.0;
}

void StateUnit::Run(Frame& f, PassContext& ctx, ffglqs::Plugin& effect, const StateFeature& feature,
                    const PreUnit* pre) {
  const Size size = StateSize(f.viewport.width, f.viewport.height, feature.scale);
  StateTargets& s = slots_.Select(size, f.number, f.hostTime);
  const bool justCreated = s.Ensure(size, f.host);
  // This has to read the old time before it is overwritten below. A gap of 0.05 s is used as it
  // is, 0.5 s is cut to 1/15 s, and 1.5 s resets with a step of 1/60 s.
  const StateStep step = NextStateStep(f.hostTime, s.time, justCreated);
  s.dt = step.step;
  s.time = f.hostTime;  // also after a failed creation
  if (s.size.width <= 0) return;
  ctx.report.stateReset = step.reset;
  if (step.reset) {
    ClearTarget(s.pair.member[0], f.host);
    ClearTarget(s.pair.member[1], f.host);
  }

  // Each iteration gets the same full stateDt; only stateIter and the state texture differ between
  // them.
  for (int i = 0; i < feature.iterations; ++i) {
    {
      ScopedTargetBinding target(s.pair.Other().GetFramebuffer(), f.host);
      s.pair.Other().SetViewport();
      ffglex::ProgramBindingScope bind(program_.GetProgramName());
      ScopedTextureUnits units;
      MainTextureBinder textures(program_, units);
      program_.SetInt("stateIter", i);
      SetMemoryPassInputs(effect, program_, textures, f, static_cast<float>(f.viewport.width),
                          static_cast<float>(f.viewport.height));
      if (pre != nullptr) pre->SendTo(program_, textures);
      SendTo(program_, textures);
      ctx.quad.Draw();
    }
    // Flipping after the bindings are undone makes the fresh result the input of the next
    // iteration.
    s.pair.Flip();
    ctx.report.Count(FramePass::kState);
  }
  f.viewport.Apply();
}

void StateUnit::SendTo(ffglex::ShaderProgram& program, MainTextureBinder& textures) const {
  const StateTargets& s = slots_.Current();
  if (s.size.width <= 0) return;
  textures.Bind(MainTexture::kState, s.pair.Current().GetTextureName());
  program.SetVec2("stateTexel", 1.0f / static_cast<float>(s.size.width),
                  1.0f / static_cast<float>(s.size.height));
  program.SetFloat("stateDt", s.dt);
}

}  // namespace qor::fx
