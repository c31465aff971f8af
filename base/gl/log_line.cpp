#include "base/gl/log_line.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "platform/platform.h"

namespace ffglex {

namespace {

// Read on every line by whichever thread is in plugMain, written by SetLogCallback on any thread.
std::atomic<HostLogFunction> gHostLog{nullptr};

std::string_view WithoutTrailingBreaks(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// One call of the host's function per line; a "\r\n" ends a line like "\n".
void SendLines(HostLogFunction host, std::string_view text) {
  std::string line;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    line.assign(piece);
    host(line.c_str());
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

void SetHostLogFunction(HostLogFunction function) {
  gHostLog.store(function, std::memory_order_release);
}

HostLogFunction GetHostLogFunction() { return gHostLog.load(std::memory_order_acquire); }

void LogLine(const char* text, LogStream fallback) {
  const std::string_view body = WithoutTrailingBreaks(text ? text : "");
  std::string whole(body);
  whole += '\n';
  qor::platform::DebuggerOutput(whole.c_str());
  if (HostLogFunction host = GetHostLogFunction()) {
    SendLines(host, body);
    return;
  }
  std::FILE* stream = fallback == LogStream::kStandardError ? stderr : stdout;
  std::fputs(whole.c_str(), stream);
  std::fflush(stream);
}

void LogLine(const std::string& text, LogStream fallback) { LogLine(text.c_str(), fallback); }

}  // namespace ffglex
