/*
 * Keeps a ring of past input frames for the main program. Run selects the target set of the
 * current history size, then copies the input into one slot when the interval has passed, or into
 * every slot on a reset. SendToMain walks the ring backwards from the write position, so it relies
 * on the set Run selected last. Both do nothing further while that set's size is empty.
 */
#include "fx/memory/history_unit.h"

#include <algorithm>
#include <cstdint>

namespace qor::fx {
namespace {

// A history reset refills every slot: after this long without a capture the old frames are
// too far from the present to be worth keeping.
constexpr double kHistoryResetGap = 1.5;
constexpr double kMinDelay = 0.02;

}  // namespace

bool HistoryTargets::Ensure(Size newSize, int count) {
  if (newSize == size && targets[0].GetFramebuffer() != 0) return false;
  for (auto& t : targets) t.Release();
  bool all = true;
  for (int i = 0; i < count && all; ++i)
    all = targets[i].Create(static_cast<std::uint32_t>(newSize.width),
                            static_cast<std::uint32_t>(newSize.height), GL_RGBA8);
  // After a failure the size stays empty, which no requested size of at least 8 x 8 equals, so the
  // next call releases any partly made set and tries again.
  size = all ? newSize : Size{};
  return true;
}

void HistoryTargets::Release() {
  for (auto& t : targets) t.Release();
  size = {};
  write = 0;
  lastCaptureTime = -1.0;
}

void HistoryUnit::Run(Frame& f, PassContext& ctx, const HistoryFeature& feature) {
  const int count = feature.count;
  const Size size = HistorySize(f.viewport.width, f.viewport.height, feature.scale);
  HistoryTargets& h = slots_.Select(size, f.number, f.hostTime);
  const bool justCreated = h.Ensure(size, count);

  const double elapsed = h.lastCaptureTime < 0.0 ? 1e9 : f.hostTime - h.lastCaptureTime;
  // Written so that a time that is not a number falls into the reset.
  const bool reset =
      h.lastCaptureTime < 0.0 || !(elapsed >= 0.0) || elapsed > kHistoryResetGap || justCreated;
  // A delay parameter replaces the effect's own interval, with 0.02 s as its floor: a delay of 0
  // captures at most every 0.02 s.
  const double interval = f.params.delay.has_value()
                              ? std::max(kMinDelay, static_cast<double>(*f.params.delay))
                              : feature.captureInterval;
  ctx.report.historyReset = reset;
  if (h.size.width <= 0 || !(reset || elapsed >= interval)) return;

  auto draw = [&](int slot) {
    ctx.Run(FramePass::kHistoryCapture, f.host, h.targets[slot], PassProgram::kHistoryCapture,
            {{0, "inputTexture", f.input}},
            [&](ffglex::ShaderProgram& p) { p.SetVec2("maxUV", f.maxU, f.maxV); });
    h.captureTimes[slot] = f.hostTime;
  };
  if (reset) {
    // Filling every slot with the present frame means no echo can show an unwritten target or a
    // frame from before the reset.
    for (int i = 0; i < count; ++i) draw(i);
    h.write = 0;
  } else {
    h.write = std::clamp(h.write, 0, count - 1);
    draw(h.write);
    // The write position now names the oldest capture, the next to be overwritten.
    h.write = (h.write + 1) % count;
  }
  h.lastCaptureTime = f.hostTime;
  f.viewport.Apply();
}

void HistoryUnit::SendToMain(ffglex::ShaderProgram& program, MainTextureBinder& textures,
                             double hostTime, int count) const {
  const HistoryTargets& h = slots_.Current();
  if (count <= 0 || h.size.width <= 0) return;
  float age[4] = {0, 0, 0, 0};
  // With count 3 and write 1, the slots sent are 0, 2, 1 and 1.
  for (int i = 0; i < 4; ++i) {
    // Newest first; slots beyond the count repeat the oldest capture.
    const int slot = ((h.write - 1 - std::min(i, count - 1)) % count + count) % count;
    textures.Bind(static_cast<MainTexture>(static_cast<int>(MainTexture::kEcho0) + i),
                  h.targets[slot].GetTextureName());
    age[i] = static_cast<float>(std::max(0.0, hostTime - h.captureTimes[slot]));
  }
  program.SetVec4("echoAge", age[0], age[1], age[2], age[3]);
  program.SetInt("echoCount", count);
}

}  // namespace qor::fx
