// The frei0r module's own log: one line on standard error per distinct message, with a prefix
// that says where it comes from. The module runs inside other programs (ffmpeg, melt, GStreamer)
// on every frame, so a problem that persists - no OpenGL on the machine, a refused parameter -
// is said once instead of once per frame or per instance. Standard output is never used: those
// programs often write the video itself there.
#pragma once

#include <string>

namespace qor::frei0r {

inline constexpr const char* kLogPrefix = "emberlattix frei0r: ";

// Writes "emberlattix frei0r: <message>" unless the same message was written before. Safe to
// call from any thread. True when the line was written.
bool LogOnce(const std::string& message);
// The same, but once per subject: messages whose details vary (the value a parameter was given)
// are said for the first of them only, so that an application setting a parameter before every
// frame does not fill the log.
bool LogOnceAbout(const std::string& subject, const std::string& message);

// The log function the module gives the plugin core (SetLogCallback): its diagnostic lines
// (shader compiler logs) the same way, each said once; its pass-time lines every time.
void LogCoreLine(const char* text);

}  // namespace qor::frei0r
