// Two sizes of one pass family's targets, kept side by side.
//
// Hosts draw one instance at two sizes in turn - a preview monitor and the output, or two
// outputs - and every family derives its targets from a size (the field grid from the host's
// viewport record, the state and history from the GL viewport, the stabiliser from the input and
// the render size). With one set of targets each switch of size would re-make them and throw
// their memory away, every frame. A family therefore keeps its targets, recorded size, warm-up
// and clocks in one struct, and holds two of those here: the frame picks the slot that already
// has its size, else a free slot, else the one used least recently, which is released first.
//
// A slot the instance has not used for kIdleSlotFrames of its frames is released, so that the
// memory of a size the host stopped drawing at goes back after a short grace, but a size that
// comes back every few frames is never re-made.
//
// A slot that comes back after a gap keeps its targets but not its memory. Its mask, motion trail
// and spring are from the moment the host left the size; a frame step is never longer than
// 1/15 s, so the next frame would take the whole absence for one short step: the picture's jump
// since then as a burst of velocity and of motion trail. Such a slot starts its time-dependent
// state afresh, as a new size does (Resumed() tells the family). A gap is an absence that breaks
// the slot's own rhythm: other sizes were drawn meanwhile, and the time since its last frame is
// longer than the longest frame step and more than kSlotGapPaces times the slot's usual interval.
// So a host that draws two sizes in turn, every frame or a preview every few frames, keeps the
// memory of both however slowly it runs, while a size the host comes back to after a pause
// starts clean. Time is host time; where the host clock does not move on, a frame counts 1/60 s,
// as the frame step takes it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "fx/fx_sizes.h"

namespace qor::fx {

// About two seconds at 60 frames per second.
inline constexpr std::uint64_t kIdleSlotFrames = 120;
// An absence longer than this many of the slot's usual intervals (and than the longest frame
// step) is a gap. Hosts that interleave sizes do so at a steady rhythm, within a factor of two.
inline constexpr double kSlotGapPaces = 4.0;

// Targets is one family's struct of one size. It needs:
//   bool Holds(const Key&) const   - its targets exist at that size;
//   bool Empty() const             - it holds no GL object;
//   void Release()                 - frees its targets and forgets its size.
template <typename Targets>
class SizeSlots {
 public:
  static constexpr int kCount = 2;

  // The slot for `key` in the frame numbered `frame` at host time `hostTime`, made current. When
  // no slot holds the key the returned slot is empty (a free one, or the least recently used one,
  // released here): the family then makes its targets in it.
  template <typename Key>
  Targets& Select(const Key& key, std::uint64_t frame, double hostTime) {
    int pick = -1;
    for (int i = 0; i < kCount && pick < 0; ++i) {
      const int slot = (current_ + i) % kCount;  // the current slot first: the steady case
      if (slots_[slot].Holds(key)) pick = slot;
    }
    resumed_ = false;
    if (pick >= 0) {
      const double away = Absence(pick, frame, hostTime);
      const bool passedOver = frame > lastUse_[pick] + 1;
      resumed_ = passedOver && away > static_cast<double>(kMaxFrameStep) &&
                 away > kSlotGapPaces * pace_[pick];
      // The interval of this frame becomes the slot's rhythm; a fresh start has none yet.
      if (resumed_)
        pace_[pick] = kDefaultFrameStep;
      else if (frame > lastUse_[pick])
        pace_[pick] = away;
    } else {
      // A free slot, the current one first; else the one used least recently.
      for (int i = 0; i < kCount && pick < 0; ++i) {
        const int slot = (current_ + i) % kCount;
        if (slots_[slot].Empty()) pick = slot;
      }
      if (pick < 0) {
        pick = 0;
        for (int i = 1; i < kCount; ++i)
          if (lastUse_[i] < lastUse_[pick]) pick = i;
        slots_[pick].Release();
      }
      pace_[pick] = kDefaultFrameStep;
    }
    current_ = pick;
    lastUse_[pick] = frame;
    lastTime_[pick] = hostTime;
    return slots_[pick];
  }

  // True when the last Select kept a slot that came back after a gap: the family starts its
  // time-dependent state afresh there, keeping the targets.
  bool Resumed() const { return resumed_; }

  // Releases every slot that has not been selected for more than kIdleSlotFrames frames: a size
  // the host stopped drawing at, or a family that stopped running (the current slot included).
  void ReleaseIdle(std::uint64_t frame) {
    for (int i = 0; i < kCount; ++i)
      if (!slots_[i].Empty() && frame - lastUse_[i] > kIdleSlotFrames) slots_[i].Release();
  }

  // The slot the last Select picked (the first one before any).
  Targets& Current() { return slots_[current_]; }
  const Targets& Current() const { return slots_[current_]; }
  const Targets& Slot(int i) const { return slots_[i]; }
  int CurrentIndex() const { return current_; }
  int InUse() const {
    int n = 0;
    for (const Targets& t : slots_) n += t.Empty() ? 0 : 1;
    return n;
  }

  template <typename F>
  void ForEach(F&& f) {
    for (Targets& t : slots_) f(t);
  }

  // Frees every slot (the families' Release keeps warm-up counts and clocks).
  void Release() {
    for (Targets& t : slots_) t.Release();
  }

 private:
  // Seconds since the slot's last frame: host time where the clock moved on, else its frames at
  // 1/60 s each (a clock that stands still or went back says nothing about the time away).
  double Absence(int slot, std::uint64_t frame, double hostTime) const {
    const double elapsed = hostTime - lastTime_[slot];
    if (std::isfinite(elapsed) && elapsed > 0.0) return elapsed;
    const std::uint64_t frames = frame > lastUse_[slot] ? frame - lastUse_[slot] : 0;
    return static_cast<double>(frames) * kDefaultFrameStep;
  }

  std::array<Targets, kCount> slots_{};
  std::array<std::uint64_t, kCount> lastUse_{};
  std::array<double, kCount> lastTime_{};
  std::array<double, kCount> pace_{kDefaultFrameStep, kDefaultFrameStep};
  int current_ = 0;
  bool resumed_ = false;
};

}  // namespace qor::fx
