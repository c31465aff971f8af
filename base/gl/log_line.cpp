#include "base/gl/log_line.h"

#include <cstdio>

#include "platform/platform.h"

namespace ffglex {

void LogLine(const char* text) {
  if (!text) text = "";
  qor::platform::DebuggerOutput(text);
  qor::platform::DebuggerOutput("\n");
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void LogLine(const std::string& text) { LogLine(text.c_str()); }

}  // namespace ffglex
