// What "emberlattix bench" measured, and its two ways of saying it: a table for people and JSON
// for machines. Kept apart from the measuring so both can be checked without GL.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qor::cli {

inline constexpr int kBenchSegmentCount = 8;
// The plugin's timed segments, in frame order, as its pass-time print names them.
inline constexpr std::array<const char*, kBenchSegmentCount> kBenchSegmentNames = {
    "stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};

// Reads one "passes ms: stab ... debris ..." line of the plugin's pass-time print into
// milliseconds per segment (a line break at its end is allowed). Nothing for any other text.
std::optional<std::array<double, kBenchSegmentCount>> ParsePassTimesLine(const std::string& line);

// Splits the lines the plugin gave its host's log function into the pass-time lines (parsed) and
// the rest (appended to *other, in order).
std::vector<std::array<double, kBenchSegmentCount>> TakePassTimesLines(
    const std::vector<std::string>& lines, std::vector<std::string>* other);

struct FrameTimes {
  double mean = 0, median = 0, worst = 0;
  static FrameTimes Of(std::vector<double> ms);
};

struct BenchSize {
  int width = 0, height = 0;
  bool ok = false;
  std::string error;
  FrameTimes plugin, passthrough;
  // Averages over the measured frames of the pass timer's lines; empty when the plugin printed
  // none (a module loaded earlier in the process without the print).
  std::optional<std::array<double, kBenchSegmentCount>> segmentsMs;

  double MainMs() const { return segmentsMs ? (*segmentsMs)[5] : 0.0; }
  // Every segment but "main".
  double ChainWithoutMainMs() const;
};

struct BenchRun {
  std::string plugin;
  std::string gl;
  int frames = 0, warmup = 0;
  std::string input;                  // what the frames show
  std::vector<std::string> settings;  // "Name=value" as the plugin holds them
  // Instance creation plus its first frame, at the first size; 0 when not measured.
  double firstInstanceMs = 0, secondInstanceMs = 0;
  std::vector<BenchSize> sizes;
};

std::string FormatBenchText(const BenchRun& run);
std::string FormatBenchJson(const BenchRun& run);

}  // namespace qor::cli
