// What a plugin writes to the log function its host gives it (SetLogCallback).
//
// The function is a bare C function pointer: the plugin calls it with a line and nothing that
// says which host or session asked for it. So what it receives is kept process-wide, and a host
// picks one of two functions:
//   - WritePluginLogLine, the host emulator's default: each line on standard error as
//     "[plugin log] <line>", where a person running a tool sees it;
//   - KeepPluginLogLine: each line kept in memory, with the thread it came on, for a program that
//     reads or shows the lines itself (the bench takes the plugin's pass times from them, the
//     live window shows the latest in its panel). The program takes them with TakePluginLogLines.
// Both may be called on any thread.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace host_emulator {

struct PluginLogLine {
  std::string text;
  std::thread::id thread;  // the thread the plugin called the function on
};

// What a kept log holds at most; beyond it the oldest lines are dropped, so a program that
// stops taking them (or a plugin that writes on every frame) cannot fill the memory.
inline constexpr std::size_t kMaxKeptPluginLogLines = 4096;

void WritePluginLogLine(const char* message);
void KeepPluginLogLine(const char* message);

// The lines kept since the last call, oldest first; the log is empty afterwards.
std::vector<PluginLogLine> TakePluginLogLines();

}  // namespace host_emulator
