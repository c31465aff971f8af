// Debris of an FXBase instance: pieces breaking off the moving subject.
//
// NOT YET BUILT: the simulation and rendering do not exist yet. Prepare answers false, so every
// frame goes out through the direct or the scaled route, and Run is never reached in production.
//
// What the unit gets from the frame is already final: the render size (Prepare), the main pass
// drawn into its base target, and in Run the frame record with the frame step (f.step) and the
// mask, motion and physics textures (f.fields).
//
// Test seam: with the stand-in route switched on (only through fx/fx_base_inspection.h), Prepare
// acquires the shared debris base target at the render size and Run copies that target into the
// host's framebuffer with the blit program, in place of the debris render pass. That lets tests
// drive the main pass through the debris route, whose framebuffer, viewport and uniform handling
// is already final.
#pragma once

#include "base/gl/render_target.h"
#include "fx/frame.h"
#include "fx/pass_context.h"
#include "fx/shared_target_pool.h"

namespace qor::fx {

class DebrisUnit {
 public:
  // True when this frame's main pass is to draw into BaseTarget().
  bool Prepare(Size renderSize);
  const ffglex::RenderTarget* BaseTarget() const { return base_.Target(); }
  // Draws the debris over the base picture into the host's framebuffer.
  void Run(const Frame& f, PassContext& ctx);
  void Release();

  void SetStandInRoute(bool on) { standInRoute_ = on; }

 private:
  SharedTargetHandle base_;
  bool standInRoute_ = false;
};

}  // namespace qor::fx
