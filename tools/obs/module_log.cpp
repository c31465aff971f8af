/*
 * Sends the module's messages to OBS's log under one prefix: LogOnce first asks a SaidOnce memory
 * about the text, while LogPluginLine goes straight to Log, so its repeats are written too.
 */
#include "tools/obs/module_log.h"

#include <util/base.h>

#include "tools/host_emulator/said_once.h"

namespace qor::obs {
namespace {

int ObsLevel(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return LOG_ERROR;
    case LogLevel::kWarning:
      return LOG_WARNING;
    case LogLevel::kInfo:
      break;
  }
  return LOG_INFO;
}

}  // namespace

void Log(LogLevel level, const std::string& message) {
  // The message is an argument, never the format: plugin texts may hold '%'.
  blog(ObsLevel(level), "%s%s", kLogPrefix, message.c_str());
}

bool LogOnce(LogLevel level, const std::string& message) {
  // One memory serves all callers, and the level is not part of what it checks.
  static host_emulator::SaidOnce said;
  switch (said.Check(message)) {
    case host_emulator::SaidOnce::Verdict::kSay:
      Log(level, message);
      return true;
    case host_emulator::SaidOnce::Verdict::kFallSilent:
      Log(LogLevel::kWarning, "further messages of the effect are not shown");
      return false;
    case host_emulator::SaidOnce::Verdict::kSaid:
      break;
  }
  return false;
}

void LogPluginLine(const char* text) {
  // A null text becomes an empty one, because a std::string cannot take a null pointer.
  Log(LogLevel::kInfo, std::string("effect: ") + (text ? text : ""));
}

}  // namespace qor::obs
