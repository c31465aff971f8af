// The plugin's pass timer (FX_PASS_TIMES) writes its lines to standard error. To show the latest
// one in the panel, the live host routes its own standard error through a pipe: a thread passes
// every byte on to where standard error went before, unchanged, and remembers the last line that
// holds the marker. Only started when the pass timer is asked for, so a crash report written to
// standard error otherwise goes straight to the terminal.
//
// One implementation per platform: stderr_capture_posix.cpp (pipe and dup2).
#pragma once

#include <memory>
#include <string>

namespace qor::live {

// What the pass timer's lines contain.
inline constexpr const char* kPassTimesMarker = "passes ms:";

class StderrCapture {
 public:
  // Null and a message in *error when standard error cannot be redirected.
  static std::unique_ptr<StderrCapture> Start(const std::string& marker, std::string* error);
  // Puts standard error back and ends the thread; every byte written so far is passed on first.
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The latest complete line holding the marker, without its line break; empty before one came.
  std::string LatestMarkedLine() const;

 private:
  struct Impl;
  explicit StderrCapture(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qor::live
