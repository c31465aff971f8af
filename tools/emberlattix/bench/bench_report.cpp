/*
 * Reads the plugin's pass-time lines into one array per line, reduces frame times to mean, median
 * and worst, and renders a filled-in BenchRun as text or JSON. The segment arrays share one index
 * order, that of kBenchSegmentNames, so the scan format, the names and the index of "main" have to
 * change together. Both printers follow the same branches: a failed size shows only its error, and
 * a size without segments leaves out the figures derived from them.
 */
#include "tools/emberlattix/bench/bench_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

namespace qor::cli {

std::optional<std::array<double, kBenchSegmentCount>> ParsePassTimesLine(const std::string& line) {
  std::array<double, kBenchSegmentCount> ms{};
  // Stays 0 unless the scan gets as far as %n, which sits after the eighth number.
  int consumed = 0;
  const int n =
      std::sscanf(line.c_str(),
                  "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf "
                  "blit %lf debris %lf%n",
                  &ms[0], &ms[1], &ms[2], &ms[3], &ms[4], &ms[5], &ms[6], &ms[7], &consumed);
  // %n does not add to the returned count, so a full match gives 8. A line that stops early gives
  // less, and an empty line gives EOF; both are refused before consumed is used.
  if (n != kBenchSegmentCount) return std::nullopt;
  const std::string rest = line.substr(static_cast<std::size_t>(consumed));
  // sscanf ignores whatever follows its format, so the tail is checked by hand. One "\n" may
  // follow the last number; a further word, a trailing space or "\r\n" makes the line ordinary
  // text.
  if (!(rest.empty() || rest == "\n")) return std::nullopt;
  return ms;
}

std::vector<std::array<double, kBenchSegmentCount>> TakePassTimesLines(
    const std::vector<std::string>& lines, std::vector<std::string>* other) {
  std::vector<std::array<double, kBenchSegmentCount>> times;
  for (const std::string& line : lines) {
    if (auto ms = ParsePassTimesLine(line)) {
      times.push_back(*ms);
    } else if (other != nullptr) {
      // With a null other the unmatched lines are dropped, and only the parsed ones are returned.
      other->push_back(line);
    }
  }
  return times;
}

// Takes its own copy of the values, so the sort leaves the caller's frame order alone. For {10, 1,
// 3, 2} the mean is 4, the median 3 and the worst 10.
FrameTimes FrameTimes::Of(std::vector<double> ms) {
  FrameTimes t;
  // Without frames all three figures stay 0, which also avoids dividing by a zero count and
  // reading an element that isn't there.
  if (ms.empty()) return t;
  for (double v : ms) t.mean += v;
  t.mean /= static_cast<double>(ms.size());
  std::sort(ms.begin(), ms.end());
  // With an even count this is the upper of the two middle values, not their average: 4 values
  // give index 2.
  t.median = ms[ms.size() / 2];
  t.worst = ms.back();
  return t;
}

double BenchSize::ChainWithoutMainMs() const {
  if (!segmentsMs) return 0.0;
  double sum = 0.0;
  // Index 5 is "main" in kBenchSegmentNames, and MainMs reads the same index. Eight segments of 1
  // ms each therefore give 7 here.
  for (int k = 0; k < kBenchSegmentCount; ++k)
    if (k != 5) sum += (*segmentsMs)[static_cast<std::size_t>(k)];
  return sum;
}

namespace {

std::string Fixed(double v, int decimals = 2) {
  char text[64];
  // snprintf cuts the text at 63 characters, so a huge value loses its end instead of overrunning
  // the buffer.
  std::snprintf(text, sizeof(text), "%.*f", decimals, v);
  return text;
}

}  // namespace

std::string FormatBenchText(const BenchRun& run) {
  std::ostringstream out;
  out << "plugin: " << run.plugin << "\n"
      << "GL: " << run.gl << "\n"
      << run.frames << " measured frames per size after at least " << run.warmup
      << " warm-up frames (up to the pass timer's next 30-frame line), host clock +1/60 s per "
         "frame, every frame bounded by glFinish\n";
  if (!run.input.empty()) out << "input: " << run.input << "\n";
  for (const auto& s : run.settings) out << "set " << s << "\n";
  // The first time is also the divisor of the ratio, so the unmeasured 0 has to skip the whole
  // line. With 200 and 50 ms it ends in "(0.25x the first)".
  if (run.firstInstanceMs > 0) {
    out << "new instance + first frame: first " << Fixed(run.firstInstanceMs, 1) << " ms, second "
        << Fixed(run.secondInstanceMs, 1) << " ms ("
        << Fixed(run.secondInstanceMs / run.firstInstanceMs) << "x the first)\n";
  }
  for (const BenchSize& s : run.sizes) {
    out << "\n" << s.width << "x" << s.height << "\n";
    if (!s.ok) {
      out << "  failed: " << s.error << "\n";
      continue;
    }
    // A passthrough mean of 0 prints as "0.0x" in place of a division by zero.
    out << "  plugin        " << Fixed(s.plugin.mean) << " ms/frame (median "
        << Fixed(s.plugin.median) << ", worst " << Fixed(s.plugin.worst) << ")\n"
        << "  passthrough   " << Fixed(s.passthrough.mean, 3) << " ms/frame (plugin "
        << Fixed(s.passthrough.mean > 0 ? s.plugin.mean / s.passthrough.mean : 0.0, 1) << "x)\n";
    if (!s.segmentsMs) {
      out << "  segments      not printed by the plugin (its pass timer is off)\n";
      continue;
    }
    out << "  segments ms  ";
    for (int k = 0; k < kBenchSegmentCount; ++k)
      out << " " << kBenchSegmentNames[static_cast<std::size_t>(k)] << " "
          << Fixed((*s.segmentsMs)[static_cast<std::size_t>(k)]);
    // The main pass may be 0 as well; the text then says "0.00x", where the JSON gives null.
    out << "\n  main pass     " << Fixed(s.MainMs()) << " ms\n"
        << "  chain without main  " << Fixed(s.ChainWithoutMainMs())
        << " ms = " << Fixed(s.MainMs() > 0 ? s.ChainWithoutMainMs() / s.MainMs() : 0.0)
        << "x the main pass\n";
  }
  return out.str();
}

std::string FormatBenchJson(const BenchRun& run) {
  using nlohmann::json;
  json sizes = json::array();
  for (const BenchSize& s : run.sizes) {
    // Each inner pair starts with a string, which is what makes the JSON library build an object
    // here and not an array of arrays.
    json size = {{"width", s.width}, {"height", s.height}, {"ok", s.ok}};
    if (!s.ok) {
      size["error"] = s.error;
    } else {
      auto times = [](const FrameTimes& t) {
        return json{{"mean", t.mean}, {"median", t.median}, {"worst", t.worst}};
      };
      size["ms_per_frame"] = times(s.plugin);
      size["passthrough_ms_per_frame"] = times(s.passthrough);
      if (s.segmentsMs) {
        json segments = json::object();
        for (int k = 0; k < kBenchSegmentCount; ++k)
          segments[kBenchSegmentNames[static_cast<std::size_t>(k)]] =
              (*s.segmentsMs)[static_cast<std::size_t>(k)];
        size["segments_ms"] = segments;
        size["main_ms"] = s.MainMs();
        size["chain_without_main_ms"] = s.ChainWithoutMainMs();
        size["chain_to_main_ratio"] =
            s.MainMs() > 0 ? json(s.ChainWithoutMainMs() / s.MainMs()) : json(nullptr);
      } else {
        // The key stays present as null, but main_ms and the chain keys are left out, so a reader
        // has to test segments_ms first.
        size["segments_ms"] = nullptr;
      }
    }
    sizes.push_back(size);
  }
  json doc = {{"plugin", run.plugin}, {"gl", run.gl},       {"frames", run.frames},
              {"warmup", run.warmup}, {"input", run.input}, {"settings", run.settings},
              {"sizes", sizes}};
  if (run.firstInstanceMs > 0) {
    doc["instance_ms"] = {{"first", run.firstInstanceMs},
                          {"second", run.secondInstanceMs},
                          {"second_to_first_ratio", run.secondInstanceMs / run.firstInstanceMs}};
  }
  // The library sorts object keys by name, so segments do not appear in frame order in the output.
  // dump throws if a string, such as an error text, is not valid UTF-8.
  return doc.dump(2) + "\n";
}

}  // namespace qor::cli
