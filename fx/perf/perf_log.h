// The performance log of an FXBase instance: one line every 5 s in "perf.log" with the frame
// rate, the GPU and the CPU time of a frame.
//
// The log is on while FX_PERF is in the environment or a marker file "perf_on" lies in one of
// the candidate folders, so it can be started and stopped on a running host by creating or
// deleting the marker. Each instance looks again at most every 3 s, and the process-wide answer
// (environment and marker search) is refreshed at most every 3 s for all instances together.
// The line goes to "perf.log" in the folder that holds the marker (the first candidate when only
// FX_PERF asked); no folder is ever created, and a file that cannot be written only drops the
// line, and says so once in the plugin's log (base/gl/log_line.h) until a line is written again.
//
// GPU time without stalls: the begin and end timestamps of a frame go into one of four ring
// slots, and a slot is read back only once the driver says its end timestamp is available, at the
// start of a later frame. While all four slots wait, frames are not GPU-timed. With the log off a
// frame pays one clock read and a few flag tests; no query object exists until the log is on.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qor::fx {

inline constexpr double kPerfCheckInterval = 3.0;  // s between looks at environment and marker
inline constexpr double kPerfWriteInterval = 5.0;  // s per logged line
inline constexpr int kPerfRingSlots = 4;
inline constexpr const char* kPerfMarkerName = "perf_on";
inline constexpr const char* kPerfLogName = "perf.log";
inline constexpr const char* kPerfSubFolder = "QorFX";

// One logged line's numbers.
struct PerfLine {
  std::string localTime;    // "%Y-%m-%d %H:%M:%S"
  std::string displayName;  // the plugin's name, at most 16 characters are used
  int width = 0, height = 0;
  float renderScale = 1.0f;
  double elapsedSeconds = 0.0;  // length of the window
  int frames = 0;
  int gpuSamples = 0;
  double gpuSumMs = 0.0, gpuMaxMs = 0.0;
  double cpuSumMs = 0.0, cpuMaxMs = 0.0;
};

// The line with its line break:
// "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max
// %5.2f)" The GPU mean is -1.00 (and its maximum 0.00) when no sample was read; the window counts
// at least 0.001 s and the CPU mean divides by at least one frame.
std::string FormatPerfLogLine(const PerfLine& line);

// The folders where the marker is looked for and the log is written, in order, each ending in
// the separator: the documents folder + "QorFX", then for each of the variables OneDrive,
// USERPROFILE and PUBLIC that is set (and not empty), its value + "Documents" + "QorFX". On
// Windows the documents folder is the shell's; elsewhere (see platform::DocumentsFolder) the same
// variables are honoured, so a user who shares a folder layout across systems finds it there too.
// `getenv` answers a variable's value or null.
std::vector<std::string> PerfCandidateFolders(const std::string& documentsFolder,
                                              const std::function<const char*(const char*)>& getenv,
                                              char separator);

// The list of this process, built from the platform's documents folder and environment when it
// is empty: once, unless no candidate was found.
const std::vector<std::string>& ProcessPerfCandidateFolders();

// What the log reads from the world; tests replace parts of it (a fake clock, their own folders).
struct PerfLogWorld {
  std::function<double()> now;                        // monotonic seconds
  std::function<bool()> perfVariableSet;              // FX_PERF is in the environment
  std::function<std::vector<std::string>()> folders;  // the candidate folders
  std::function<bool(const std::string&)> fileExists;
  std::function<std::FILE*(const std::string&)> openForAppend;
  std::function<std::string()> localTime;  // "%Y-%m-%d %H:%M:%S" of now
  std::function<std::string()> displayName;

  // The real world: steady clock, environment, platform folders and files, local time, the
  // registered plugin's name.
  static const PerfLogWorld& Process();
};

// The decision shared by the instances of a process: on or off, and where.
// What the last look at the environment and the markers found, for every instance of the
// process. Instances on several host threads read and refresh it, under `mutex` (once per check
// interval, never per frame).
struct PerfLogShared {
  std::mutex mutex;
  bool enabled = false;
  std::string folder;
  double nextCheck = 0.0;

  static PerfLogShared& Process();
};

class PerfLog {
 public:
  PerfLog() : PerfLog(PerfLogShared::Process(), PerfLogWorld::Process()) {}
  PerfLog(PerfLogShared& shared, const PerfLogWorld& world) : shared_(&shared), world_(&world) {}

  // First in the frame, after the viewport was read.
  void FrameBegin();
  // Last in the frame: the output viewport's size and the frame's render scale.
  void FrameEnd(int viewportWidth, int viewportHeight, float renderScale);
  // Deletes the timestamp queries (made again on the next logged frame). GL context current.
  void Release();

  bool Enabled() const { return enabled_; }
  const std::string& Folder() const { return folder_; }
  bool QueriesMade() const { return queriesMade_; }

 private:
  void StartWindow(double now);
  void ReadAvailableSamples();
  // Remembers whether the window's line reached the file; a failure is logged once per file.
  void NoteWrite(const std::string& path, bool written);

  PerfLogShared* shared_;
  const PerfLogWorld* world_;

  bool enabled_ = false;
  bool queriesMade_ = false;
  std::array<GLuint, 2 * kPerfRingSlots> queries_{};  // slot s: 2s begin, 2s + 1 end
  std::array<bool, kPerfRingSlots> pending_{};
  int ring_ = 0;

  double nextCheck_ = 0.0, nextWrite_ = 0.0, windowStart_ = 0.0, frameStart_ = 0.0;
  double cpuSumMs_ = 0.0, cpuMaxMs_ = 0.0, gpuSumMs_ = 0.0, gpuMaxMs_ = 0.0;
  int frames_ = 0, gpuSamples_ = 0;
  std::string folder_;
  std::string unwritablePath_;  // the file whose failure was logged last; empty once one worked
};

}  // namespace qor::fx
