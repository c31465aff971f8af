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
#pragma once

#include <array>
#include <cstdint>

namespace qor::fx {

// About two seconds at 60 frames per second.
inline constexpr std::uint64_t kIdleSlotFrames = 120;

// Targets is one family's struct of one size. It needs:
//   bool Holds(const Key&) const   - its targets exist at that size;
//   bool Empty() const             - it holds no GL object;
//   void Release()                 - frees its targets and forgets its size.
template <typename Targets>
class SizeSlots {
 public:
  static constexpr int kCount = 2;

  // The slot for `key` in the frame numbered `frame`, made current. When no slot holds the key
  // the returned slot is empty (a free one, or the least recently used one, released here): the
  // family then makes its targets in it.
  template <typename Key>
  Targets& Select(const Key& key, std::uint64_t frame) {
    int pick = -1;
    for (int i = 0; i < kCount && pick < 0; ++i) {
      const int slot = (current_ + i) % kCount;  // the current slot first: the steady case
      if (slots_[slot].Holds(key)) pick = slot;
    }
    if (pick < 0) {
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
    }
    current_ = pick;
    lastUse_[pick] = frame;
    return slots_[pick];
  }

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
  std::array<Targets, kCount> slots_{};
  std::array<std::uint64_t, kCount> lastUse_{};
  int current_ = 0;
};

}  // namespace qor::fx
