// Debris of an FXBase instance: pieces breaking off the moving subject.
//
// NOT YET BUILT: the simulation and rendering do not exist yet. PrepareDebris answers false, so
// every frame goes out through the direct or the scaled route, and RunDebris is never reached in
// production.
//
// Test seam: with the stand-in route switched on (only through fx/fx_base_inspection.h),
// PrepareDebris acquires the shared debris base target at the render size and RunDebris copies
// that target into the host's framebuffer with the blit program, in place of the debris render
// pass. That lets tests drive the main pass through the debris route, whose framebuffer, viewport
// and uniform handling is already final.
#include "fx/fx_base.h"

bool FXBase::PrepareDebris(int width, int height) {
  if (!debrisStandInRoute_ || width <= 0 || height <= 0) return false;
  return qor::fx::AcquireSharedTarget(debrisBaseTarget_, width, height);
}

void FXBase::RunDebris(const Frame& f) {
  const ffglex::RenderTarget* base = debrisBaseTarget_.Target();
  if (base == nullptr || !EnsureLazyProgram(qor::fx::PassProgram::kBlit, blitProgramFailed_))
    return;
  ffglex::ShaderProgram& blit = Program(qor::fx::PassProgram::kBlit);
  f.viewport.Apply();
  ffglex::ProgramBindingScope bind(blit.GetProgramName());
  qor::fx::ScopedTextureUnits units;
  units.Bind(0, base->GetTextureName());
  blit.SetInt("src", 0);
  Quad().Draw();
  report_.Count(qor::fx::FramePass::kDebris);
}

void FXBase::ReleaseDebris() {}
