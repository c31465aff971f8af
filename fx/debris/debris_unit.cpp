#include "fx/debris/debris_unit.h"

#include "fx/blit.h"

namespace qor::fx {

bool DebrisUnit::Prepare(Size renderSize) {
  if (!standInRoute_ || renderSize.width <= 0 || renderSize.height <= 0) return false;
  return AcquireSharedTarget(base_, renderSize.width, renderSize.height) &&
         base_.Target() != nullptr;
}

void DebrisUnit::Run(const Frame& f, PassContext& ctx) {
  const ffglex::RenderTarget* base = base_.Target();
  if (base == nullptr || !ctx.programs.EnsureLazy(PassProgram::kBlit)) return;
  BlitToViewport(ctx, f.viewport, base->GetTextureName(), FramePass::kDebris);
}

void DebrisUnit::Release() { ReleaseSharedTarget(base_); }

}  // namespace qor::fx
