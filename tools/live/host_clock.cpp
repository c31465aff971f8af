/*
 * Turns steady-clock readings into pausable host time and a tempo, from which the bar phase is
 * computed on demand.
 */
#include "tools/live/host_clock.h"

#include <algorithm>
#include <cmath>

#include "tools/emberlattix/media/frame_clock.h"

namespace qor::live {

HostClock::HostClock(double bpm, double wallSeconds)
    : bpm_(std::clamp(bpm, kMinBpm, kMaxBpm)), lastWall_(wallSeconds) {}

void HostClock::Advance(double wallSeconds) {
  // A steady clock does not go back; should a caller's reading do so, time stands still.
  const double step = fixedStep_ > 0 ? fixedStep_ : std::max(0.0, wallSeconds - lastWall_);
  // Also moves while paused, so resuming does not add the paused time.
  lastWall_ = std::max(lastWall_, wallSeconds);
  if (!paused_) seconds_ += step;
}

void HostClock::SetBpm(double bpm) { bpm_ = std::clamp(bpm, kMinBpm, kMaxBpm); }

void HostClock::Tap(double wallSeconds) {
  // Readings within a run strictly increase, so the interval below is never zero.
  if (!taps_.empty() && (wallSeconds - taps_.back() > kTapRunGap || wallSeconds <= taps_.back()))
    taps_.clear();
  if (taps_.empty()) barStart_ = seconds_;
  taps_.push_back(wallSeconds);
  if (static_cast<int>(taps_.size()) > kTapsAveraged) taps_.erase(taps_.begin());
  if (taps_.size() >= 2) {
    // Taps at 0, 0.5 and 1.0 give 1.0 / 2 = 0.5 s, so 120 BPM.
    const double interval = (taps_.back() - taps_.front()) / static_cast<double>(taps_.size() - 1);
    SetBpm(60.0 / interval);
  }
}

double HostClock::BarPhase() const { return cli::BarPhase(seconds_ - barStart_, bpm_); }

}  // namespace qor::live
