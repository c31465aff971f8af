// One fixed session of a host with the plugin, run identically on Windows (the DLL under wine)
// and on Linux (the shared object), so that the two builds can be compared answer for answer and
// pixel for pixel: identity, parameter list, parameter changes, frames with time and tempo, a
// moving input, a resize, teardown. Everything goes through plugMain with the host's GL state
// checked around every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

struct ProbeFrame {
  int index = 0;
  std::uint64_t answer = 0;  // code 17's answer
  int width = 0, height = 0;
  std::vector<float> rgba;  // the output read back as floats, rows bottom up; empty on failure
};

struct ProbeReport {
  // Facts in session order, one per line, e.g. "identity name=Qor Emberlattix" or
  // "param 3 name=Mix type=10 default=1 ...". Comparable line by line between platforms.
  std::vector<std::string> facts;
  // Every host GL state change the checks found ("ProcessOpenGL (17): viewport ..."); none is
  // allowed on either platform.
  std::vector<std::string> stateReports;
  std::vector<ProbeFrame> frames;
};

// The effect time must follow the host clock for the two runs to agree; the probe sets
// FX_DEMO_CLOCK in its own environment before it loads the plugin.
inline constexpr const char* kProbeClockVariable = "FX_DEMO_CLOCK";

// Runs the session on the plugin at path. Needs a GL 4.1 core context current. False and a
// message in *error only when the session itself cannot run (no plugin, no GL objects); the
// plugin's answers, failures included, are facts of the report.
bool RunProbe(const std::string& pluginPath, ProbeReport* report, std::string* error);

// Text form of a report, exact for every float (written as bit patterns).
std::string SerializeProbeReport(const ProbeReport& report);
bool ParseProbeReport(const std::string& text, ProbeReport* report, std::string* error);

}  // namespace qortest
