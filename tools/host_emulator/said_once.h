// The memory of a module that hosts the plugin inside another program (the OBS and frei0r
// modules): which messages it has already written to that program's log. Those programs draw
// every frame, so a problem that persists - no OpenGL 4.1, a refused parameter, a plugin that will
// not draw - must be said once per process, not once per frame or per instance.
//
// The memory is bounded (the messages carry no frame numbers, but an application could send ever
// different option texts): past the bound the module falls silent, and says so once.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>

namespace host_emulator {

class SaidOnce {
 public:
  enum class Verdict {
    kSay,        // first time: write it (it is remembered now)
    kSaid,       // written before, or the memory is full and the note below was given
    kFallSilent  // the first message past the bound: write, instead, that no more will be shown
  };

  explicit SaidOnce(std::size_t mostRemembered = 256) : most_(mostRemembered) {}

  // Whether the message under `key` is to be written. Safe from any thread; the caller writes
  // after the answer, outside the lock, so a slow log never holds up another thread's check.
  Verdict Check(const std::string& key);

 private:
  std::mutex mutex_;
  std::set<std::string> said_;
  std::size_t most_;
  bool silent_ = false;
};

}  // namespace host_emulator
