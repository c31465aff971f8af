// How a check process tells the validator what it found. Each check runs in a process of its
// own and writes protocol lines on its standard output: "@validate " and one JSON object -
// {"finding": text}, {"note": text}, {"step": text}, {"progress": text}, {"end": true}. The
// plugin shares that output (shader logs, diagnostics); every other line is its and is ignored.
// A check that dies leaves its last step behind, so a crash or a hang can be placed.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qor::cli::validate {

inline constexpr std::string_view kProtocolPrefix = "@validate ";

// The check's side. Safe to use from several threads at once.
class Report {
 public:
  // Findings past this many are counted, not written.
  static constexpr int kMaxWrittenFindings = 200;

  explicit Report(std::ostream& out) : out_(out) {}

  // Something the plugin did wrong: what, and where (which call, parameter, pixel).
  void Finding(const std::string& text);
  // What was measured or tried, shown when the check passes.
  void Note(const std::string& text);
  // Where the check is now; the last one names the place of a crash or a hang.
  void Step(const std::string& text);
  // A line for a person watching a long check ("cycle 340 of 1000").
  void Progress(const std::string& text);
  // The check ran to its end.
  void End();

  int Findings() const;

 private:
  void Write(const char* key, const std::string& text);
  std::ostream& out_;
  mutable std::mutex mutex_;
  int findings_ = 0;
};

// The validator's side: what one check process reported.
struct CheckOutcome {
  std::vector<std::string> findings;
  std::vector<std::string> notes;
  std::string lastStep;
  std::string progress;
  bool ended = false;
  int unreadable = 0;  // protocol lines that did not parse

  // Takes the next bytes of the process's output; complete lines are read.
  void Feed(std::string_view bytes);
  // The rest, once the output has ended.
  void Finish();

 private:
  void Line(std::string_view line);
  std::string pending_;
};

}  // namespace qor::cli::validate
