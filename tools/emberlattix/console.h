// The few facts about the process's surroundings the render command needs, one implementation per
// platform (console_posix.cpp, console_windows.cpp).
#pragma once

#include <string>

namespace qor::cli {

// True when standard error is a terminal (progress can then be redrawn in place).
bool StandardErrorIsTerminal();

// Sets an environment variable of this process unless it is already set; false when the
// environment refuses it.
bool SetEnvironmentDefault(const std::string& name, const std::string& value);

// Sends what the process writes to its standard error stream (file descriptor 2, as the plugin's
// C runtime writes it) into a temporary file while the object lives between Begin and End, so the
// bench can read the plugin's pass-time print. Not nestable.
class StandardErrorCapture {
 public:
  StandardErrorCapture() = default;
  ~StandardErrorCapture();  // ends a capture still running; its text is lost
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // False and a message when standard error cannot be redirected.
  bool Begin(std::string* error);
  // Puts standard error back and answers what was written meanwhile.
  std::string End();

 private:
  int saved_ = -1;
  void* file_ = nullptr;  // the temporary FILE
};

}  // namespace qor::cli
