// The plugin's diagnostic lines and where they go.
//
// A host may hand the plugin a log function (SetLogCallback) and show what it receives. When it
// has, every line the plugin writes goes to that function, one call per line, on the thread that
// wrote it. Lines are only ever written inside a plugMain call (shader compilation at creation,
// the pass times and the performance log during a frame), so a line made during a call reaches
// the host during that call, on the host's own thread, with nothing queued for later. Standard
// output and standard error are then left alone: a host may carry its video on standard output,
// and one that also collects its standard streams into its log would show every line twice.
//
// Without a host function the lines go where they always went: diagnostics (shader compiler
// logs, missing programs, GL errors) to standard output, measurements (the pass times, a
// performance log that cannot be written) to standard error. The debugger output (Windows)
// receives every line in both cases: no host uses it for data, and a developer with a debugger
// attached looks there.
#pragma once

#include <string>

namespace ffglex {

// The host's log function: one line of text without its line break.
using HostLogFunction = void (*)(const char* message);

// Sets the function every later line goes to; null goes back to the standard streams. May be
// called from any thread, also while another thread writes lines: each line reads the function
// once and goes wholly to the old or the new one.
void SetHostLogFunction(HostLogFunction function);
HostLogFunction GetHostLogFunction();

// Where a line goes when the host gave no function.
enum class LogStream { kStandardOutput, kStandardError };

// Writes the text as lines. Line breaks at its end are dropped; the host's function is called
// once for each line of what remains (an empty text is one empty line), exactly the lines the
// standard stream would have shown. On a standard stream the text and one line break are written
// in one piece and flushed, so that a line is not lost if the host dies right after and lines of
// two threads do not interleave.
void LogLine(const char* text, LogStream fallback = LogStream::kStandardOutput);
void LogLine(const std::string& text, LogStream fallback = LogStream::kStandardOutput);

}  // namespace ffglex
