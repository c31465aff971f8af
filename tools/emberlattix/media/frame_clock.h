// The clock a host sends a plugin before each frame: host time (code 20) in seconds and tempo with
// bar phase (code 38), the phase derived from the host time so that it falls back to 0 at every
// bar, as it does in a VJ application locked to the music.
#pragma once

#include "host/ffgl_records.h"
#include "tools/host_emulator/plugin_host.h"

namespace qor::cli {

inline constexpr double kBeatsPerBar = 4;

// The position within the bar (0..1) at a time, for a tempo in beats per minute.
double BarPhase(double seconds, double bpm);

// Codes 20 and 38 for one frame. False when the plugin refuses either (host.LastError() says why).
bool SendFrameClock(host_emulator::PluginHost& host, ffgl::InstanceHandle instance, double seconds,
                    double bpm);

}  // namespace qor::cli
