// The effect's clock: the `time`, `deltaTime` and `frame` every shader of an instance receives.
//
// Shows run for days. A float of seconds since the start loses its fractional precision as it
// grows (after 24 hours its step is 7.8 ms, so frames at 60 per second advance by 15.6 or
// 23.4 ms and the picture judders), and a wall clock jumps when the system time is set. So the
// clock counts on the steady clock, keeps the elapsed time in double, and hands the shaders that
// time modulo 4096 s: below 4096 a float's step is at most 0.49 ms, under 3 % of a 60 Hz frame,
// however long the show. Once every 4096 s (68 min 16 s) `time` falls back to 0 and whatever a
// shader draws from it directly (the flame's noise pattern) jumps once; `deltaTime` is taken from
// the double and stays the true frame step across the wrap, so what integrates over time (the
// heat, the physics) does not notice.
//
// With FX_DEMO_CLOCK set the time follows the host clock instead (recorded demos replay it, so
// the picture is the same on every run): the host time modulo 4096 s, and a step clamped to
// 0..0.25 s that is 0 when the host clock stands still, goes back or wraps.
//
// The frame counter counts in 64 bits; the shaders' `int frame` gets it modulo 2^31, so it runs
// from 1 up to 2^31 - 1 and then continues from 0 (after 414 days at 60 frames per second)
// instead of overflowing.
#pragma once

#include <chrono>
#include <cstdint>

namespace ffglqs {

class EffectClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Period of the `time` the shaders get, in seconds.
  static constexpr double kShaderTimePeriod = 4096.0;
  // Largest step of the host-clock mode.
  static constexpr float kMaxHostStep = 0.25f;

  explicit EffectClock(Clock::time_point start = Clock::now()) : start_(start) {}

  // One frame on the steady clock, read at `now`.
  void Advance(Clock::time_point now);
  // One frame on the host's clock (seconds), for FX_DEMO_CLOCK.
  void AdvanceHost(double hostSeconds);

  float Time() const { return time_; }
  float DeltaTime() const { return deltaTime_; }
  double ElapsedSeconds() const { return elapsed_; }
  std::uint64_t Frames() const { return frames_; }
  // The `frame` uniform: Frames() modulo 2^31.
  std::int32_t ShaderFrame() const { return ShaderFrameOf(frames_); }

  static float ShaderTimeOf(double seconds);
  static std::int32_t ShaderFrameOf(std::uint64_t frames);

 private:
  Clock::time_point start_;
  double elapsed_ = 0.0;
  float time_ = 0.0f;
  float deltaTime_ = 0.0f;
  float lastHostTime_ = 0.0f;
  std::uint64_t frames_ = 0;
};

}  // namespace ffglqs
