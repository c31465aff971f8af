// The measuring aids' texts without GL: the pass-time line, the performance log's line field by
// field, and the candidate folders of the log in their order.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "fx/perf/pass_timing.h"
#include "fx/perf/perf_log.h"

namespace qor::fx {
namespace {

TEST(PassTimesLine, AveragesEachSegmentOverThirtyFramesInFrameOrder) {
  const std::array<double, kTimingSegmentCount> sums = {30.0, 3.0, 0.0,  1.5,
                                                        60.3, 900, 0.03, 12345.6};
  EXPECT_EQ(FormatPassTimesLine(sums),
            "passes ms: stab 1.000 fields 0.100 hist 0.000 pre 0.050 state 2.010 main 30.000 "
            "blit 0.001 debris 411.520");
}

// The fields of a log line, split by the layout of the format.
struct LogFields {
  // Kept as text, so that the tests can check the padding as well as the numbers.
  std::string time, name, width, height, scale, fps, gpu, gpuMax, cpu, cpuMax;
};

bool Split(const std::string& line, LogFields* f) {
  // Widths are minimums, so a value that outgrows its column still splits, as "1000.0" does in the
  // five-column fps field. The name is matched lazily so that it stops at the first two-space gap
  // that lets the rest fit.
  static const std::regex layout(
      R"(^(.{19})  (.{16,}?)  (.{5,})x(.{5,}) scale (.{3,})%  (.{5,}) fps  gpu (.{6,}) ms )"
      R"(\(max (.{6,})\)  cpu (.{5,}) ms \(max (.{5,})\)\n$)");
  std::smatch m;
  if (!std::regex_match(line, m, layout)) return false;
  *f = {m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10]};
  return true;
}

// A base line whose means come out round: 300 frames in 5 s are 60.0 fps, 10 ms over 4 GPU samples
// are 2.50, and 600 ms over 300 frames are 2.00. The GPU mean is over samples and the CPU mean
// over frames, so the two counts differ on purpose.
PerfLine SampleLine() {
  PerfLine l;
  l.localTime = "2024-05-06 07:08:09";
  l.displayName = "Qor Emberlattix";
  l.width = 1920;
  l.height = 1080;
  l.renderScale = 1.0f;
  l.elapsedSeconds = 5.0;
  l.frames = 300;
  l.gpuSamples = 4;
  l.gpuSumMs = 10.0;
  l.gpuMaxMs = 3.25;
  l.cpuSumMs = 600.0;
  l.cpuMaxMs = 7.5;
  return l;
}

TEST(PerfLogLine, EveryFieldHasItsWidthAndValue) {
  const std::string text = FormatPerfLogLine(SampleLine());
  // The whole text is compared first, which pins the separators and the final newline; the split
  // below then shows which padding belongs to which field.
  EXPECT_EQ(
      text,
      "2024-05-06 07:08:09  Qor Emberlattix    1920x1080  scale 100%   60.0 fps  gpu   2.50 ms "
      "(max   3.25)  cpu  2.00 ms (max  7.50)\n");
  LogFields f;
  ASSERT_TRUE(Split(text, &f)) << text;
  EXPECT_EQ(f.time, "2024-05-06 07:08:09");
  EXPECT_EQ(f.name, "Qor Emberlattix ");  // left-aligned in 16 columns
  EXPECT_EQ(f.width, " 1920");
  EXPECT_EQ(f.height, "1080 ");
  EXPECT_EQ(f.scale, "100");
  EXPECT_EQ(f.fps, " 60.0");
  EXPECT_EQ(f.gpu, "  2.50");
  EXPECT_EQ(f.gpuMax, "  3.25");
  EXPECT_EQ(f.cpu, " 2.00");
  EXPECT_EQ(f.cpuMax, " 7.50");
}

// Each case changes the sample line and checks a single field. Without GPU samples the maximum
// must print as 0.00 although the sample line still holds 3.25, so the formatter may not simply
// print the stored value.
TEST(PerfLogLine, EdgeCasesOfTheFields) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(PerfLine&);
    // Must be a key of the byName map below; at() throws for any other name.
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"scale 0.75 is 75 in three columns", [](PerfLine& l) { l.renderScale = 0.75f; }, "scale",
       " 75"},
      {"scale 0.5", [](PerfLine& l) { l.renderScale = 0.5f; }, "scale", " 50"},
      {"no GPU sample: mean -1.00", [](PerfLine& l) { l.gpuSamples = 0; }, "gpu", " -1.00"},
      {"no GPU sample: max 0.00", [](PerfLine& l) { l.gpuSamples = 0; }, "gpuMax", "  0.00"},
      {"a name of 16 characters is printed whole",
       [](PerfLine& l) { l.displayName = "ABCDEFGHIJKLMNOP"; }, "name", "ABCDEFGHIJKLMNOP"},
      {"a longer name is cut after 16", [](PerfLine& l) { l.displayName = "ABCDEFGHIJKLMNOPQRS"; },
       "name", "ABCDEFGHIJKLMNOP"},
      {"small viewport", [](PerfLine& l) { l.width = 32, l.height = 16; }, "width", "   32"},
      {"small viewport height left-aligned", [](PerfLine& l) { l.width = 32, l.height = 16; },
       "height", "16   "},
      {"a window of no length counts 1 ms", [](PerfLine& l) { l.elapsedSeconds = 0, l.frames = 1; },
       "fps", "1000.0"},
      {"no frame: CPU mean over one", [](PerfLine& l) { l.frames = 0, l.cpuSumMs = 3; }, "cpu",
       " 3.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so no change carries over into the next.
    PerfLine l = SampleLine();
    c.change(l);
    LogFields f;
    const std::string text = FormatPerfLogLine(l);
    ASSERT_TRUE(Split(text, &f)) << text;
    const std::map<std::string, std::string> byName = {
        {"scale", f.scale}, {"gpu", f.gpu},       {"gpuMax", f.gpuMax}, {"name", f.name},
        {"width", f.width}, {"height", f.height}, {"fps", f.fps},       {"cpu", f.cpu}};
    EXPECT_EQ(byName.at(c.field), c.expected) << text;
  }
}

// The documents folder gets only the QorFX subfolder, while a variable's value gets Documents and
// then QorFX. Each path ends in the separator, so a file name can be appended directly. The first
// case expects the same path twice, from the documents folder and from USERPROFILE: duplicates
// stay in the list.
TEST(PerfCandidateFolders, DocumentsFirstThenTheVariablesInOrder) {
  struct Case {
    const char* what;
    std::string documents;
    std::map<std::string, std::string> env;
    // Passed in rather than taken from the platform, so the Windows paths are tested on any
    // system.
    char separator;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Windows, all four",
       "C:\\Users\\vj\\Documents",
       {{"OneDrive", "C:\\Users\\vj\\OneDrive"},
        {"USERPROFILE", "C:\\Users\\vj"},
        {"PUBLIC", "C:\\Users\\Public"}},
       '\\',
       {"C:\\Users\\vj\\Documents\\QorFX\\", "C:\\Users\\vj\\OneDrive\\Documents\\QorFX\\",
        "C:\\Users\\vj\\Documents\\QorFX\\", "C:\\Users\\Public\\Documents\\QorFX\\"}},
      {"no shell folder: the variables alone",
       "",
       {{"USERPROFILE", "C:\\Users\\vj"}},
       '\\',
       {"C:\\Users\\vj\\Documents\\QorFX\\"}},
      {"Linux: the XDG documents folder",
       "/home/vj/Dokumente",
       {},
       '/',
       {"/home/vj/Dokumente/QorFX/"}},
      {"an empty variable counts as unset",
       "/home/vj/Documents",
       {{"OneDrive", ""}, {"PUBLIC", "/srv/public"}},
       '/',
       {"/home/vj/Documents/QorFX/", "/srv/public/Documents/QorFX/"}},
      {"nothing known", "", {}, '/', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stands in for the process environment: an unset variable gives null, and one set to nothing
    // gives an empty string, so both forms reach the function. The returned pointer belongs to the
    // case's map, which outlives the call.
    const auto getenv = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(PerfCandidateFolders(c.documents, getenv, c.separator), c.expected);
  }
}

}  // namespace
}  // namespace qor::fx
