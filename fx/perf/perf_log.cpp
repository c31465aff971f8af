/*
 * Measures frames between FrameBegin and FrameEnd and appends one averaged line per window to a
 * log file. FrameBegin decides whether logging is on, collects finished GPU samples and stamps the
 * start; FrameEnd stamps the end, adds up the CPU time and writes the line once the window is
 * over. The on/off answer and the folder come from a record shared by the instances under a lock,
 * while sums, queries and window belong to each instance. Clock, files and environment are reached
 * through PerfLogWorld.
 */
#include "fx/perf/perf_log.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/gl/log_line.h"
#include "host/plugin_info.h"
#include "platform/platform.h"

namespace qor::fx {

std::string FormatPerfLogLine(const PerfLine& l) {
  // The registration's name field is 16 characters without a guaranteed terminator.
  const std::string name = l.displayName.substr(0, std::min<std::size_t>(l.displayName.size(), 16));
  // The rate uses the window's real length, not the nominal 5 s: 303 frames in 5.05 s give 60.0
  // fps.
  const double elapsed = std::max(l.elapsedSeconds, 0.001);
  const double fps = static_cast<double>(l.frames) / elapsed;
  const double gpuMean = l.gpuSamples > 0 ? l.gpuSumMs / l.gpuSamples : -1.0;
  const double gpuMax = l.gpuSamples > 0 ? l.gpuMaxMs : 0.0;
  const double cpuMean = l.cpuSumMs / std::max(1, l.frames);
  char line[512];
  std::snprintf(line, sizeof(line),
                "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  "
                "cpu %5.2f ms (max %5.2f)\n",
                l.localTime.c_str(), name.c_str(), l.width, l.height,
                static_cast<double>(l.renderScale) * 100.0, fps, gpuMean, gpuMax, cpuMean,
                l.cpuMaxMs);
  return line;
}

std::vector<std::string> PerfCandidateFolders(const std::string& documentsFolder,
                                              const std::function<const char*(const char*)>& getenv,
                                              char separator) {
  const std::string sep(1, separator);
  std::vector<std::string> folders;
  // Order matters: the first folder holding a marker wins, and the first entry is the fallback.
  // With '/' as separator, a USERPROFILE of /home/a adds /home/a/Documents/QorFX/.
  if (!documentsFolder.empty()) folders.push_back(documentsFolder + sep + kPerfSubFolder + sep);
  for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0')
      folders.push_back(std::string(value) + sep + "Documents" + sep + kPerfSubFolder + sep);
  }
  return folders;
}

const std::vector<std::string>& ProcessPerfCandidateFolders() {
  // Worked out once per process, on the first call, which the language makes safe when instances
  // on two host threads get here at once. The platform asks the shell (Windows) only once too.
  static const std::vector<std::string> folders = PerfCandidateFolders(
      platform::DocumentsFolder(), [](const char* name) { return std::getenv(name); },
      platform::PathSeparator());
  return folders;
}

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string LocalTimeText() {
  const std::time_t t = std::time(nullptr);
  // Called from the host's GL thread only, once per 5 s.
  const std::tm* local = std::localtime(&t);
  char text[32] = "";
  if (local != nullptr) std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", local);
  return text;
}

// The length is bounded by the field's size because a name that fills the field has no terminator.
// Empty when no plugin is registered.
std::string RegisteredName() {
  const host::PluginInfo* info = host::RegisteredPlugin();
  if (info == nullptr) return {};
  const char* name = info->records.info.pluginName;
  return std::string(name, strnlen(name, sizeof(info->records.info.pluginName)));
}

}  // namespace

// Static because each PerfLog keeps only a pointer to its world.
const PerfLogWorld& PerfLogWorld::Process() {
  static const PerfLogWorld world{
      &SteadySeconds,
      [] { return std::getenv("FX_PERF") != nullptr; },
      [] { return ProcessPerfCandidateFolders(); },
      [](const std::string& path) { return platform::FileExists(path); },
      [](const std::string& path) { return platform::OpenForAppend(path); },
      &LocalTimeText,
      &RegisteredName,
  };
  return world;
}

PerfLogShared& PerfLogShared::Process() {
  static PerfLogShared shared;
  return shared;
}

// The next deadline counts from now, not from the missed one, so a long pause yields one late line
// and no burst. Pending queries are left alone: a GPU sample still in flight counts in the window
// in which it is read.
void PerfLog::StartWindow(double now) {
  nextWrite_ = now + kPerfWriteInterval;
  windowStart_ = now;
  cpuSumMs_ = cpuMaxMs_ = gpuSumMs_ = gpuMaxMs_ = 0.0;
  frames_ = gpuSamples_ = 0;
}

void PerfLog::FrameBegin() {
  const double now = world_->now();
  // Two timers are nested here: the instance's own keeps most frames away from the mutex, and the
  // shared one lets a single instance do the file search for all of them.
  if (now >= nextCheck_) {
    nextCheck_ = now + kPerfCheckInterval;
    bool enabled = false;
    {
      PerfLogShared& g = *shared_;
      std::lock_guard<std::mutex> lock(g.mutex);
      // Stale, or the clock went back: look at the environment and the markers again.
      if (now >= g.nextCheck || g.nextCheck > now + 10.0) {
        g.nextCheck = now + kPerfCheckInterval;
        g.enabled = world_->perfVariableSet();
        // Cleared before the search, so a deleted marker does not leave its old folder in use.
        g.folder.clear();
        const std::vector<std::string> folders = world_->folders();
        for (const std::string& folder : folders) {
          if (world_->fileExists(folder + kPerfMarkerName)) {
            g.enabled = true;
            g.folder = folder;
            break;
          }
        }
        if (g.enabled && g.folder.empty() && !folders.empty()) g.folder = folders.front();
      }
      // Copied while the lock is held, since another instance's refresh may rewrite the shared
      // string.
      folder_ = g.folder;
      enabled = g.enabled;
    }
    if (!enabled) {
      enabled_ = false;
      return;
    }
    // Only the change from off to on opens a window. Doing so at each 3 s check would keep pushing
    // the 5 s deadline ahead and no line would be written.
    if (!enabled_) {
      StartWindow(now);
      enabled_ = true;
    }
  } else if (!enabled_) {
    return;
  }

  frameStart_ = now;
  if (!queriesMade_) {
    glGenQueries(static_cast<GLsizei>(queries_.size()), queries_.data());
    pending_.fill(false);
    ring_ = 0;
    queriesMade_ = true;
  }
  // Runs before the slot test below, because it may free the very slot this frame wants.
  ReadAvailableSamples();
  // When the slot is still waiting, no begin stamp is issued. FrameEnd sees the same flag and
  // skips the end stamp too, so a slot's two stamps come from one frame.
  if (!pending_[static_cast<std::size_t>(ring_)])
    glQueryCounter(queries_[static_cast<std::size_t>(2 * ring_)], GL_TIMESTAMP);
}

void PerfLog::ReadAvailableSamples() {
  for (int s = 0; s < kPerfRingSlots; ++s) {
    if (!pending_[static_cast<std::size_t>(s)]) continue;
    const GLuint begin = queries_[static_cast<std::size_t>(2 * s)];
    const GLuint end = queries_[static_cast<std::size_t>(2 * s + 1)];
    GLint available = 0;
    // Asking about the end stamp is enough: the begin stamp was issued earlier, and timestamp
    // queries complete in order.
    glGetQueryObjectiv(end, GL_QUERY_RESULT_AVAILABLE, &available);  // never waits
    if (!available) continue;
    GLuint64 t0 = 0, t1 = 0;
    glGetQueryObjectui64v(begin, GL_QUERY_RESULT, &t0);
    glGetQueryObjectui64v(end, GL_QUERY_RESULT, &t1);
    pending_[static_cast<std::size_t>(s)] = false;
    // A pair that does not increase is dropped, as the unsigned difference would wrap to a huge
    // time. Nanoseconds become milliseconds: 16700000 gives 16.7.
    if (t0 < t1) {
      const double g = static_cast<double>(t1 - t0) / 1000000.0;
      ++gpuSamples_;
      gpuSumMs_ += g;
      gpuMaxMs_ = std::max(gpuMaxMs_, g);
    }
  }
}

void PerfLog::FrameEnd(int viewportWidth, int viewportHeight, float renderScale) {
  if (!enabled_) return;
  const double now = world_->now();
  const auto slot = static_cast<std::size_t>(ring_);
  // The slot is marked and the ring moves on only when an end stamp was issued, so slots fill in
  // the order 0, 1, 2, 3, 0. If Release ran since FrameBegin, there are no queries to stamp.
  if (queriesMade_ && !pending_[slot]) {
    glQueryCounter(queries_[2 * slot + 1], GL_TIMESTAMP);
    pending_[slot] = true;
    ring_ = (ring_ + 1) % kPerfRingSlots;
  }
  // Wall time since the clock read at the top of FrameBegin, so on a check frame it includes the
  // marker search.
  const double cpu = (now - frameStart_) * 1000.0;
  ++frames_;
  cpuSumMs_ += cpu;
  cpuMaxMs_ = std::max(cpuMaxMs_, cpu);
  if (now < nextWrite_) return;

  PerfLine line;
  line.localTime = world_->localTime();
  line.displayName = world_->displayName();
  line.width = viewportWidth;
  line.height = viewportHeight;
  line.renderScale = renderScale;
  line.elapsedSeconds = now - windowStart_;
  line.frames = frames_;
  line.gpuSamples = gpuSamples_;
  line.gpuSumMs = gpuSumMs_;
  line.gpuMaxMs = gpuMaxMs_;
  line.cpuSumMs = cpuSumMs_;
  line.cpuMaxMs = cpuMaxMs_;
  const std::string path = folder_ + kPerfLogName;
  bool written = false;
  if (std::FILE* file = world_->openForAppend(path)) {
    const std::string text = FormatPerfLogLine(line);
    // A short write counts as a failure. Buffered data may fail only when flushed, so the result
    // of fclose counts too; it stands first in the && so that the file is closed whatever fwrite
    // returned.
    written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
  }
  NoteWrite(path, written);
  // Also when the file could not be written: that window's line is simply lost.
  StartWindow(now);
}

void PerfLog::NoteWrite(const std::string& path, bool written) {
  if (written) {
    // Forgetting the path lets a later failure of the same file be reported again.
    unwritablePath_.clear();
    return;
  }
  // Said once, not every five seconds: the same file stays unwritable until someone acts.
  if (path == unwritablePath_) return;
  unwritablePath_ = path;
  ffglex::LogLine("FXBase: the performance log " + path +
                      " cannot be written; its lines are dropped until it can",
                  ffglex::LogStream::kStandardError);
}

// Leaves enabled_ and the window's sums as they are, so logging goes on with the next FrameBegin,
// which makes new queries. Samples still pending are lost.
void PerfLog::Release() {
  if (queriesMade_) glDeleteQueries(static_cast<GLsizei>(queries_.size()), queries_.data());
  queries_.fill(0);
  queriesMade_ = false;
  pending_.fill(false);
}

}  // namespace qor::fx
