#include "tools/obs/module_log.h"

#include <util/base.h>

#include <mutex>
#include <set>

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
  static std::mutex mutex;
  static std::set<std::string> written;
  static bool silenced = false;
  constexpr size_t kMaxRemembered = 256;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (silenced || written.count(message)) return false;
    if (written.size() == kMaxRemembered) {
      silenced = true;
      Log(LogLevel::kWarning, "further messages of the effect are not shown");
      return false;
    }
    written.insert(message);
  }
  Log(level, message);
  return true;
}

void LogPluginLine(const char* text) {
  Log(LogLevel::kInfo, std::string("effect: ") + (text ? text : ""));
}

}  // namespace qor::obs
