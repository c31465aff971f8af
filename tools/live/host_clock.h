// The clock a live host keeps for the plugin: host time that stops while paused, and a tempo that
// follows --bpm or taps, with the bar phase derived from both. Times come in from outside (seconds
// of a steady clock), so the clock is a plain calculation that tests drive with any times.
#pragma once

#include <vector>

namespace qor::live {

class HostClock {
 public:
  // Taps further apart than this start a new run of taps.
  static constexpr double kTapRunGap = 2.0;
  // The tempo is the mean interval of at most this many of the last taps.
  static constexpr int kTapsAveraged = 8;
  static constexpr double kMinBpm = 20;
  static constexpr double kMaxBpm = 999;

  // wallSeconds: the steady clock's reading at the start.
  HostClock(double bpm, double wallSeconds);

  // Moves host time on to the steady clock's reading, unless paused; with a fixed step, by that
  // step instead, whatever the reading.
  void Advance(double wallSeconds);
  // Host time then advances by seconds per Advance (one frame): reproducible runs, as the render
  // command makes them, at the price of following real time. 0 follows the clock again.
  void SetFixedStep(double seconds) { fixedStep_ = seconds; }
  double Seconds() const { return seconds_; }

  void SetPaused(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }

  double Bpm() const { return bpm_; }
  // Clamped to kMinBpm .. kMaxBpm; the bar keeps its start.
  void SetBpm(double bpm);

  // A tap on the beat, at that steady-clock reading. The first tap of a run starts a bar (phase 0
  // at the current host time); from the second tap on the tempo is the mean interval of the run.
  void Tap(double wallSeconds);
  int TapsInRun() const { return static_cast<int>(taps_.size()); }

  // Position within the bar of four beats, 0 .. 1, at the current host time.
  double BarPhase() const;

 private:
  double bpm_;
  double seconds_ = 0;
  double lastWall_;
  bool paused_ = false;
  double fixedStep_ = 0;
  double barStart_ = 0;       // host time at which a bar began
  std::vector<double> taps_;  // steady-clock readings of the current run
};

}  // namespace qor::live
