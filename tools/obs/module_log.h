// The OBS module's lines in OBS's log (blog), where a streamer or a supporter reading the log file
// finds them, each marked "[qor-emberlattix]" as OBS plugins mark theirs. A problem that persists
// for every frame (no OpenGL 4.1, a plugin that refuses to draw) is said once per process, not
// once per frame; the plugin core's own diagnostics arrive through the log function the module
// registers with the core (SetLogCallback) and go to the same log.
#pragma once

#include <string>

namespace qor::obs {

inline constexpr const char* kLogPrefix = "[qor-emberlattix] ";

enum class LogLevel { kError, kWarning, kInfo };

// One line in OBS's log.
void Log(LogLevel level, const std::string& message);

// The same, unless the same message was logged this way before (a bounded memory: after a few
// hundred different messages the module falls silent, saying so once). True when it was written.
// Safe from any thread.
bool LogOnce(LogLevel level, const std::string& message);

// The log function given to the plugin core (SetLogCallback) and where its shader compiler lines
// go instead of standard output: each line into OBS's log, marked as the effect's.
void LogPluginLine(const char* text);

}  // namespace qor::obs
