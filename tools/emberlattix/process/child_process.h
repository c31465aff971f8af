// A helper program (ffmpeg) started by the render command: always from an argument vector, never
// through a shell, so no character of a file name can change what runs. One of its standard
// streams is connected to us through a pipe; the other is the null device, and its standard error
// goes to a log file that we read back for messages when it fails.
//
// One implementation per platform: child_process_posix.cpp (posix_spawn) and
// child_process_windows.cpp (CreateProcessW).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor::cli {

class ChildProcess {
 public:
  enum class Direction {
    kReadItsOutput,  // we read its standard output; its standard input is the null device
    kWriteItsInput,  // we write its standard input; its standard output is the null device
  };

  struct Spec {
    std::string program;                 // path of the executable, used as is (no search)
    std::vector<std::string> arguments;  // after the program name
    Direction direction = Direction::kReadItsOutput;
    // Its standard error goes into this file, which must not exist yet: it is created exclusively
    // (never through an existing file or link). Empty: it shares our standard error.
    std::string errorLog;
  };

  // Starts the program. Null and a message in *error when it cannot be started.
  static std::unique_ptr<ChildProcess> Start(const Spec& spec, std::string* error);
  // Closes the pipe; a child still running is killed and waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads exactly size bytes unless its output ends first; answers the number of bytes read.
  std::size_t Read(void* data, std::size_t size);
  // Reads what is there, at most size bytes, waiting only until something is; 0 at the end of
  // its output.
  std::size_t ReadSome(void* data, std::size_t size);
  // Writes all bytes; false when the child no longer reads (it ended or closed its input).
  bool Write(const void* data, std::size_t size);
  // Closes our end of the pipe: a reading child sees the end of its input.
  void ClosePipe();
  // Waits until the child ends. Its exit status; -1 when it was ended by a signal or cannot be
  // waited for. Later calls answer the same status.
  int Wait();
  // Waits at most the given time for the child to end: its status as Wait() answers it, or
  // nothing when it is still running.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  // Ends the child at once (it may leave half-written files behind), then waits for it.
  void Kill();
  // After it ended: how, in words - "exit status 3", "killed by signal 11 (segmentation fault)",
  // "ended by exception 0xC0000005 (access violation)".
  std::string HowItEnded() const;

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The file of the program running in this process; empty when the system does not say.
std::string CurrentExecutablePath();

// The executable called name (name.exe on Windows) in the first folder of the PATH that has one;
// empty when none has. Only absolute folders are searched: an empty or relative entry would make
// the answer depend on the current folder.
std::string FindProgramOnPath(const std::string& name);
// The same search over a given PATH value (folders separated as the platform does).
std::string FindProgramOnPath(const std::string& name, const std::string& pathVariable);

}  // namespace qor::cli
