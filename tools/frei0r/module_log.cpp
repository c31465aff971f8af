#include "tools/frei0r/module_log.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace qor::frei0r {

namespace {

// key: what has been said - the message itself, or "@subject" for LogOnceAbout.
bool Write(const std::string& key, const std::string& message) {
  static std::mutex mutex;
  static std::set<std::string> written;
  std::lock_guard<std::mutex> lock(mutex);
  // A bounded memory: after this many different messages (they carry no frame numbers, but an
  // application could set ever different option texts) the log falls silent.
  constexpr size_t kMaxRemembered = 256;
  if (written.count(key)) return false;
  if (written.size() == kMaxRemembered) {
    written.insert("");  // the note below is written once, then nothing more
    std::fprintf(stderr, "%sfurther messages are not shown\n", kLogPrefix);
    std::fflush(stderr);
    return false;
  }
  if (written.size() > kMaxRemembered) return false;
  written.insert(key);
  std::string line = std::string(kLogPrefix) + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return true;
}

}  // namespace

bool LogOnce(const std::string& message) { return Write(message, message); }

bool LogOnceAbout(const std::string& subject, const std::string& message) {
  return Write("@" + subject, message);
}

void LogCoreLine(const char* text) { LogOnce(text ? text : ""); }

}  // namespace qor::frei0r
