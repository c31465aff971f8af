/*
 * Carries a check's results between two processes as lines of text. One half turns each message
 * into JSON under a lock and flushes it at once; the other takes output in arbitrary pieces, cuts
 * it at newlines and sorts the protocol lines by key. The keys written here must match those Line
 * accepts, otherwise a message is only counted as unreadable.
 */
#include "tools/emberlattix/validate/validate_report.h"

#include <nlohmann/json.hpp>

namespace qor::cli::validate {

// The caller already holds mutex_; it is not recursive, so locking it here as well would deadlock.
void Report::Write(const char* key, const std::string& text) {
  // The line starts on a line of its own even when the plugin left half a line on the output;
  // the dump replaces bytes that are not UTF-8 (a plugin's name may hold anything).
  nlohmann::json line = {{key, text}};
  out_ << '\n'
       << kProtocolPrefix << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
       << '\n'
       << std::flush;
}

void Report::Finding(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Findings 1 to 200 are written, the 201st writes a single note instead, and from the 202nd on
  // only the count grows.
  if (++findings_ <= kMaxWrittenFindings) {
    Write("finding", text);
  } else if (findings_ == kMaxWrittenFindings + 1) {
    Write("note", "more findings were not written");
  }
}

void Report::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Write("note", text);
}

void Report::Step(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Write("step", text);
}

void Report::Progress(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Write("progress", text);
}

void Report::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << '\n' << kProtocolPrefix << nlohmann::json({{"end", true}}).dump() << '\n' << std::flush;
}

int Report::Findings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findings_;
}

void CheckOutcome::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pending_.find('\n', start);
    if (end == std::string::npos) break;
    Line(std::string_view(pending_).substr(start, end - start));
    start = end + 1;
  }
  // Erased once after the loop, since Line is handed views into pending_: of "ab\ncd" it reads
  // "ab", and "cd" waits for the next bytes.
  pending_.erase(0, start);
}

void CheckOutcome::Finish() {
  if (!pending_.empty()) Line(pending_);
  pending_.clear();
}

void CheckOutcome::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // Windows text output
  if (line.substr(0, kProtocolPrefix.size()) != kProtocolPrefix) return;
  // With exceptions off, a line cut short by a crash comes back as discarded instead of throwing.
  const auto parsed = nlohmann::json::parse(line.substr(kProtocolPrefix.size()), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != 1) {
    ++unreadable;
    return;
  }
  const auto item = parsed.begin();
  const std::string key = item.key();
  const auto& value = item.value();
  // Tested before the string check below, because this key carries true.
  if (key == "end") {
    ended = true;
    return;
  }
  if (!value.is_string()) {
    ++unreadable;
    return;
  }
  const std::string text = value.get<std::string>();
  if (key == "finding") {
    findings.push_back(text);
  } else if (key == "note") {
    notes.push_back(text);
  } else if (key == "step") {
    lastStep = text;
  } else if (key == "progress") {
    progress = text;
  } else {
    ++unreadable;
  }
}

}  // namespace qor::cli::validate
