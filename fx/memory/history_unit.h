// Frame history: up to four past input frames at reduced size, captured at an interval (one copy
// per interval, every slot refilled after a reset) and handed to the main program newest first.
// A target that cannot be made records a size of 0 x 0: the history sits out the frame, the main
// program gets none of its uniforms, and the next frame tries again.
#pragma once

#include <array>

#include "base/gl/render_target.h"
#include "base/gl/shader_program.h"
#include "fx/frame.h"
#include "fx/main_textures.h"
#include "fx/memory/memory_features.h"
#include "fx/pass_context.h"
#include "fx/size_slots.h"

namespace qor::fx {

// The captures of one history size.
struct HistoryTargets {
  std::array<ffglex::RenderTarget, HistoryFeature::kMaxCount> targets;
  Size size;  // empty when the targets do not exist
  int write = 0;
  std::array<double, HistoryFeature::kMaxCount> captureTimes{};
  double lastCaptureTime = -1.0;

  // The first `count` targets at `size`; true when they were (re)made in this call.
  bool Ensure(Size size, int count);
  // Frees the targets and forgets the size, the write position and the last capture.
  void Release();

  bool Holds(Size key) const { return key == size && targets[0].GetFramebuffer() != 0; }
  bool Empty() const {
    for (const auto& t : targets)
      if (t.GetFramebuffer() != 0) return false;
    return true;
  }
};

class HistoryUnit {
 public:
  void Run(Frame& f, PassContext& ctx, const HistoryFeature& feature);
  // The echo textures, their ages and count, for the main program.
  void SendToMain(ffglex::ShaderProgram& program, MainTextureBinder& textures, double hostTime,
                  int count) const;
  void Release() { slots_.Release(); }
  void ReleaseIdle(std::uint64_t frame) { slots_.ReleaseIdle(frame); }

  // The captures of the size drawn last; one set per size (fx/size_slots.h).
  const HistoryTargets& Targets() const { return slots_.Current(); }
  const SizeSlots<HistoryTargets>& Slots() const { return slots_; }

 private:
  SizeSlots<HistoryTargets> slots_;
};

}  // namespace qor::fx
