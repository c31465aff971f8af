/*
 * Derives the bar phase from host time and sends both to the plugin, the beat only once the time
 * was accepted.
 */
#include "tools/emberlattix/media/frame_clock.h"

#include <cmath>

namespace qor::cli {

double BarPhase(double seconds, double bpm) {
  // At 120 bpm a bar lasts 2 s, so 5 s is 2.5 bars and the phase is 0.5.
  const double bars = seconds * bpm / 60.0 / kBeatsPerBar;
  return bars - std::floor(bars);
}

bool SendFrameClock(host_emulator::PluginHost& host, ffgl::InstanceHandle instance, double seconds,
                    double bpm) {
  return host.SetTime(instance, seconds) &&
         host.SetBeat(instance, static_cast<float>(bpm),
                      static_cast<float>(BarPhase(seconds, bpm)));
}

}  // namespace qor::cli
