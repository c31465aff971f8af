#include "tools/frei0r/module_log.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "fx/perf/pass_timing.h"

namespace qor::frei0r {
namespace {

void WriteLine(const std::string& message) {
  const std::string line = std::string(kLogPrefix) + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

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
  WriteLine(message);
  return true;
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
