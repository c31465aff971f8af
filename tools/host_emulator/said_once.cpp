/*
 * Answers under one lock whether a message key is new, already written, or the first past the
 * bound.
 */
#include "tools/host_emulator/said_once.h"

namespace host_emulator {

SaidOnce::Verdict SaidOnce::Check(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (silent_ || said_.count(key) != 0) return Verdict::kSaid;
  if (said_.size() >= most_) {
    silent_ = true;
    return Verdict::kFallSilent;
  }
  said_.insert(key);
  return Verdict::kSay;
}

}  // namespace host_emulator
