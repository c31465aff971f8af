/*
 * Copies what a plugin logs into a bounded string, then either prints it to standard error at once
 * or appends it to one process-wide queue that a program empties later. A mutex guards the queue,
 * because the plugin may log on one thread while the program takes lines on another.
 */
#include "tools/host_emulator/plugin_log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace host_emulator {
namespace {

// A plugin's text is read up to a bound: a missing terminator must not send the host through the
// plugin's whole address space.
constexpr std::size_t kMaxLineLength = 4096;

std::string BoundedText(const char* message) {
  if (message == nullptr) return "(null)";
  std::size_t n = 0;
  while (n < kMaxLineLength && message[n] != '\0') ++n;
  return std::string(message, n);
}

struct KeptLog {
  std::mutex mutex;
  std::deque<PluginLogLine> lines;
};

// Built on first use, so it is ready even if a plugin logs during static initialisation.
KeptLog& Kept() {
  static KeptLog log;
  return log;
}

}  // namespace

void WritePluginLogLine(const char* message) {
  const std::string line = "[plugin log] " + BoundedText(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void KeepPluginLogLine(const char* message) {
  PluginLogLine line{BoundedText(message), std::this_thread::get_id()};
  KeptLog& log = Kept();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Dropping one line first keeps the size at 4096 at most.
  if (log.lines.size() == kMaxKeptPluginLogLines) log.lines.pop_front();
  log.lines.push_back(std::move(line));
}

std::vector<PluginLogLine> TakePluginLogLines() {
  KeptLog& log = Kept();
  std::lock_guard<std::mutex> lock(log.mutex);
  std::vector<PluginLogLine> taken(std::make_move_iterator(log.lines.begin()),
                                   std::make_move_iterator(log.lines.end()));
  log.lines.clear();
  return taken;
}

}  // namespace host_emulator
