#include "base/gl/log_line.h"

#include <atomic>
#include <cstdio>

#include "platform/platform.h"

namespace ffglex {

namespace {
std::atomic<LogLineSink> gSink{nullptr};
}  // namespace

void RedirectLogLines(LogLineSink sink) { gSink.store(sink); }

void LogLine(const char* text) {
  if (!text) text = "";
  qor::platform::DebuggerOutput(text);
  qor::platform::DebuggerOutput("\n");
  if (LogLineSink sink = gSink.load()) {
    sink(text);
    return;
  }
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void LogLine(const std::string& text) { LogLine(text.c_str()); }

}  // namespace ffglex
