// The effect clock over a long show: the time the shaders get keeps a step true to the frame
// rate after a day of running, wraps at 4096 s with a true step across the wrap, never goes back
// on the steady clock, and the 64-bit frame counter gives the shaders an int that never
// overflows. The host-clock mode (FX_DEMO_CLOCK) keeps its rules.
#include "base/effect_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace ffglqs {
namespace {

using Clock = EffectClock::Clock;
using std::chrono::duration_cast;
using Seconds = std::chrono::duration<double>;

Clock::time_point At(Clock::time_point start, double seconds) {
  return start + duration_cast<Clock::duration>(Seconds(seconds));
}

TEST(EffectClock, StepsStayTrueToTheFrameRateAfterADay) {
  // Frames at 60 per second after 0 s, one hour, one day and a week of running.
  for (const double start : {0.0, 3600.0, 86400.0, 604800.0}) {
    SCOPED_TRACE(start);
    const Clock::time_point origin{};
    EffectClock clock(origin);
    clock.Advance(At(origin, start));
    float previous = clock.Time();
    for (int k = 1; k <= 600; ++k) {
      clock.Advance(At(origin, start + k / 60.0));
      // The step the shaders see, from the float they get; a wrap shows as a fall of 4096 s.
      float seen = clock.Time() - previous;
      if (seen < 0.0f) seen += static_cast<float>(EffectClock::kShaderTimePeriod);
      EXPECT_NEAR(seen, 1.0f / 60.0f, 0.0005f) << "frame " << k;
      EXPECT_NEAR(clock.DeltaTime(), 1.0f / 60.0f, 1e-6f) << "frame " << k;
      EXPECT_GE(clock.Time(), 0.0f);
      EXPECT_LT(clock.Time(), 4096.0f);
      previous = clock.Time();
    }
    EXPECT_NEAR(clock.ElapsedSeconds(), start + 10.0, 1e-6);
  }
  // What a float of the raw seconds would give after a day: 7.8 ms steps.
  const float day = 86400.0f;
  EXPECT_EQ(std::nextafter(day, 1e9f) - day, 1.0f / 128.0f);
}

TEST(EffectClock, TimeWrapsAt4096SecondsWithATrueStep) {
  const Clock::time_point origin{};
  EffectClock clock(origin);
  clock.Advance(At(origin, 4096.0 - 0.01));
  EXPECT_NEAR(clock.Time(), 4095.99f, 1e-3f);
  clock.Advance(At(origin, 4096.0 + 0.0067));
  EXPECT_NEAR(clock.Time(), 0.0067f, 1e-4f);
  EXPECT_NEAR(clock.DeltaTime(), 0.0167f, 1e-6f);
  EXPECT_NEAR(clock.ElapsedSeconds(), 4096.0067, 1e-9);
}

TEST(EffectClock, NeverRunsBackwards) {
  const Clock::time_point origin{};
  EffectClock clock(origin);
  clock.Advance(At(origin, 10.0));
  // A reading older than the last one (it cannot come from a steady clock, but a caller may hold
  // a stale one): no step back, a step of 0.
  clock.Advance(At(origin, 9.0));
  EXPECT_FLOAT_EQ(clock.Time(), 10.0f);
  EXPECT_EQ(clock.DeltaTime(), 0.0f);
  clock.Advance(At(origin, 10.5));
  EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.5f);
}

TEST(EffectClock, FrameCounterNeverOverflows) {
  EXPECT_EQ(EffectClock::ShaderFrameOf(1), 1);
  EXPECT_EQ(EffectClock::ShaderFrameOf(0x7FFFFFFFull), 0x7FFFFFFF);
  EXPECT_EQ(EffectClock::ShaderFrameOf(0x80000000ull), 0);
  EXPECT_EQ(EffectClock::ShaderFrameOf(0x80000005ull), 5);
  EXPECT_EQ(EffectClock::ShaderFrameOf(0xFFFFFFFFFFFFFFFFull), 0x7FFFFFFF);
  EffectClock clock;
  for (int i = 0; i < 3; ++i) clock.Advance(Clock::now());
  EXPECT_EQ(clock.Frames(), 3u);
  EXPECT_EQ(clock.ShaderFrame(), 3);
}

TEST(EffectClock, HostClockModeKeepsItsRules) {
  struct Step {
    double host;
    float time, delta;
  };
  // Times 10.0, 10.1, 12.0: steps 0.25 (10 clamped), 0.1, 0.25 (1.9 clamped); a clock that stands
  // still or goes back gives 0; 4097.5 gives 1.5, and the wrap a step of 0.
  const Step steps[] = {{10.0, 10.0f, 0.25f}, {10.1, 10.1f, 0.1f}, {12.0, 12.0f, 0.25f},
                        {12.0, 12.0f, 0.0f},  {11.0, 11.0f, 0.0f}, {4095.9, 4095.9f, 0.25f},
                        {4097.5, 1.5f, 0.0f}, {4097.6, 1.6f, 0.1f}};
  EffectClock clock;
  for (const Step& s : steps) {
    clock.AdvanceHost(s.host);
    EXPECT_NEAR(clock.Time(), s.time, 1e-4f) << s.host;
    EXPECT_NEAR(clock.DeltaTime(), s.delta, 1e-4f) << s.host;
  }
  EXPECT_EQ(clock.Frames(), 8u);
}

}  // namespace
}  // namespace ffglqs
