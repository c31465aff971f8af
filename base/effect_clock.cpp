#include "base/effect_clock.h"

#include <algorithm>
#include <cmath>

namespace ffglqs {

float EffectClock::ShaderTimeOf(double seconds) {
  // The remainder carries the sign of the dividend; a steady clock never runs backwards, a host
  // clock may, and a negative host time then stays negative as it always did.
  return static_cast<float>(std::fmod(seconds, kShaderTimePeriod));
}

std::int32_t EffectClock::ShaderFrameOf(std::uint64_t frames) {
  return static_cast<std::int32_t>(frames & 0x7FFFFFFFull);
}

void EffectClock::Advance(Clock::time_point now) {
  ++frames_;
  // A steady clock does not go back; the guard keeps a caller's stale reading from doing it.
  const double elapsed = std::max(elapsed_, std::chrono::duration<double>(now - start_).count());
  deltaTime_ = static_cast<float>(elapsed - elapsed_);
  elapsed_ = elapsed;
  time_ = ShaderTimeOf(elapsed);
}

void EffectClock::AdvanceHost(double hostSeconds) {
  ++frames_;
  const float t = ShaderTimeOf(hostSeconds);
  const float d = t - lastHostTime_;
  deltaTime_ = d > kMaxHostStep ? kMaxHostStep : (d > 0.0f ? d : 0.0f);
  time_ = t;
  lastHostTime_ = t;
  elapsed_ = hostSeconds;
}

}  // namespace ffglqs
