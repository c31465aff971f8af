// One diagnostic line, written where a developer looking at a host will find it: the debugger
// output window (Windows) and standard output.
#pragma once

#include <string>

namespace ffglex {

// Writes the text and a line break to the debugger output, then the text and a line break to
// standard output, which is flushed so the line is not lost if the host dies right after.
void LogLine(const char* text);
void LogLine(const std::string& text);

// Where the lines go instead of standard output, for a program that carries the plugin's core
// inside itself and whose standard output is not free: a frei0r filter runs inside programs that
// often write the video itself to standard output, where a diagnostic line would corrupt it.
// Null (the default) writes to standard output. Set it before any line can be written.
using LogLineSink = void (*)(const char* text);
void RedirectLogLines(LogLineSink sink);

}  // namespace ffglex
