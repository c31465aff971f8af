// One run of ffmpeg as a reader or writer of raw frames: started with an argument vector (see
// ffmpeg.h for how file names are passed), its messages collected in a private log file that is
// removed again when the run is over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/emberlattix/process/child_process.h"

namespace qor::cli {

class FfmpegRun {
 public:
  // Null and a message in *error when ffmpeg cannot be started.
  static std::unique_ptr<FfmpegRun> Start(const std::string& ffmpeg,
                                          const std::vector<std::string>& arguments,
                                          ChildProcess::Direction direction, std::string* error);
  // Kills ffmpeg if it still runs and removes the log.
  ~FfmpegRun();
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;

  ChildProcess& Process() { return *process_; }
  // What ffmpeg wrote to its standard error: its last few lines joined with "; ", or "no message"
  // when it wrote nothing.
  std::string Messages() const;

 private:
  FfmpegRun() = default;
  std::unique_ptr<ChildProcess> process_;
  std::string log_;
};

// A path in the system's temporary folder that does not exist yet: prefix, random letters, suffix.
std::string UniqueTemporaryPath(const std::string& prefix, const std::string& suffix);

}  // namespace qor::cli
