// One diagnostic line, written where a developer looking at a host will find it: the debugger
// output window (Windows) and standard output.
#pragma once

#include <string>

namespace ffglex {

// Writes the text and a line break to the debugger output, then the text and a line break to
// standard output, which is flushed so the line is not lost if the host dies right after.
void LogLine(const char* text);
void LogLine(const std::string& text);

}  // namespace ffglex
