#include "tools/frei0r/module_log.h"

#include <cstdio>

#include "fx/perf/pass_timing.h"
#include "tools/host_emulator/said_once.h"

namespace qor::frei0r {
namespace {

void WriteLine(const std::string& message) {
  const std::string line = std::string(kLogPrefix) + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// key: what has been said - the message itself, or "@subject" for LogOnceAbout.
bool Write(const std::string& key, const std::string& message) {
  static host_emulator::SaidOnce said;
  switch (said.Check(key)) {
    case host_emulator::SaidOnce::Verdict::kSay:
      WriteLine(message);
      return true;
    case host_emulator::SaidOnce::Verdict::kFallSilent:
      WriteLine("further messages are not shown");
      return false;
    case host_emulator::SaidOnce::Verdict::kSaid:
      break;
  }
  return false;
}

}  // namespace

bool LogOnce(const std::string& message) { return Write(message, message); }

bool LogOnceAbout(const std::string& subject, const std::string& message) {
  return Write("@" + subject, message);
}

void LogCoreLine(const char* text) {
  const std::string line = text ? text : "";
  // The pass times (FX_PASS_TIMES) are a measurement the user asked for, a new line every 30
  // frames: each is written, and none takes a place among the messages said once.
  if (line.rfind(qor::fx::kPassTimesPrefix, 0) == 0) {
    WriteLine(line);
    return;
  }
  LogOnce(line);
}

}  // namespace qor::frei0r
