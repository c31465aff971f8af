// The bench's texts without GL: reading the plugin's pass-time print back, and the table and JSON
// it writes.
#include "tools/emberlattix/bench/bench_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qor::cli {
namespace {

using ::testing::HasSubstr;

// The eight names come in a fixed order and the values are compared exactly: 20.250 must read as
// 20.25. The newline that ends the print is accepted.
TEST(PassTimesLine, ReadsEachSegmentAndRejectsOtherText) {
  const auto ms = ParsePassTimesLine(
      "passes ms: stab 1.500 fields 20.250 hist 0.000 pre 0.125 state 3.000 main 100.000 blit "
      "0.001 debris 7.000\n");
  ASSERT_TRUE(ms);
  EXPECT_EQ(*ms, (std::array<double, kBenchSegmentCount>{1.5, 20.25, 0, 0.125, 3, 100, 0.001, 7}));
  // In turn: nothing at all, a line cut off after its first segment, an unrelated log line, and
  // all eight segments followed by extra words. The last shows that a complete beginning is not
  // enough.
  for (const char* other :
       {"", "passes ms: stab 1.0", "Fragment Shader error: 0:1(1): oops",
        "passes ms: stab 1 fields 2 hist 3 pre 4 state 5 main 6 blit 7 debris 8 "
        "and more"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ParsePassTimesLine(other));
  }
}

// Both outputs keep the order of the log: the two prints are told apart by their stab values, 1
// and 2, and the other lines land in rest.
TEST(PassTimesLine, LoggedLinesAreSplitIntoPassTimesAndTheRest) {
  std::vector<std::string> rest;
  const auto lines = TakePassTimesLines(
      {"warning: one", "passes ms: stab 1 fields 2 hist 3 pre 4 state 5 main 6 blit 7 debris 8",
       "two", "passes ms: stab 2 fields 2 hist 3 pre 4 state 5 main 6 blit 7 debris 8"},
      &rest);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0], 1.0);
  EXPECT_EQ(lines[1][0], 2.0);
  EXPECT_EQ(rest, (std::vector<std::string>{"warning: one", "two"}));
}

// One size that worked and one that failed, shared by the text and JSON tests. The figures give
// round results: means of 1000 and 5 ms, and a chain of 50 + 150 + 40 = 240 ms beside a main pass
// of 800 ms.
BenchRun SampleRun() {
  BenchRun run;
  run.plugin = "/x/QorEmberlattix.so";
  run.gl = "llvmpipe";
  run.frames = 30;
  run.warmup = 8;
  run.settings = {"Render_Scale=0 (Auto)"};
  run.firstInstanceMs = 2000;
  run.secondInstanceMs = 300;
  BenchSize ok;
  ok.width = 1920, ok.height = 1080, ok.ok = true;
  ok.plugin = FrameTimes::Of({900, 1000, 1100});
  ok.passthrough = FrameTimes::Of({4, 5, 6});
  ok.segmentsMs = std::array<double, kBenchSegmentCount>{50, 150, 0, 0, 40, 800, 0, 0};
  BenchSize failed;
  // ok is left at its default here, and the JSON test expects it to read as false.
  failed.width = 64, failed.height = 64, failed.error = "frame failed";
  run.sizes = {ok, failed};
  return run;
}

TEST(BenchReport, TheChainWithoutTheMainPassIsAMultipleOfTheMainPass) {
  const BenchRun run = SampleRun();
  EXPECT_DOUBLE_EQ(run.sizes[0].MainMs(), 800.0);
  EXPECT_DOUBLE_EQ(run.sizes[0].ChainWithoutMainMs(), 240.0);
  const std::string text = FormatBenchText(run);
  EXPECT_THAT(text, HasSubstr("1920x1080\n  plugin        1000.00 ms/frame (median 1000.00, worst "
                              "1100.00)"));
  // Ratios worked from the sample: 1000 / 5 = 200 here, 240 / 800 = 0.30 for the chain and 300 /
  // 2000 = 0.15 for the instances.
  EXPECT_THAT(text, HasSubstr("passthrough   5.000 ms/frame (plugin 200.0x)"));
  EXPECT_THAT(text, HasSubstr("stab 50.00 fields 150.00 hist 0.00"));
  EXPECT_THAT(text, HasSubstr("main pass     800.00 ms"));
  EXPECT_THAT(text, HasSubstr("chain without main  240.00 ms = 0.30x the main pass"));
  EXPECT_THAT(text, HasSubstr("first 2000.0 ms, second 300.0 ms (0.15x the first)"));
  EXPECT_THAT(text, HasSubstr("64x64\n  failed: frame failed"));
  EXPECT_THAT(text, HasSubstr("set Render_Scale=0 (Auto)"));
}

TEST(BenchReport, JsonCarriesTheSameNumbers) {
  const auto doc = nlohmann::json::parse(FormatBenchJson(SampleRun()));
  EXPECT_EQ(doc["frames"], 30);
  EXPECT_EQ(doc["settings"][0], "Render_Scale=0 (Auto)");
  EXPECT_DOUBLE_EQ(doc["instance_ms"]["second_to_first_ratio"].get<double>(), 0.15);
  const auto& s = doc["sizes"][0];
  EXPECT_EQ(s["width"], 1920);
  EXPECT_DOUBLE_EQ(s["ms_per_frame"]["mean"].get<double>(), 1000.0);
  EXPECT_DOUBLE_EQ(s["passthrough_ms_per_frame"]["median"].get<double>(), 5.0);
  EXPECT_DOUBLE_EQ(s["segments_ms"]["state"].get<double>(), 40.0);
  EXPECT_DOUBLE_EQ(s["main_ms"].get<double>(), 800.0);
  EXPECT_DOUBLE_EQ(s["chain_to_main_ratio"].get<double>(), 0.3);
  // A failed size keeps its place in the list and carries its error, so index 1 is still the
  // second entry of the run.
  EXPECT_EQ(doc["sizes"][1]["ok"], false);
  EXPECT_EQ(doc["sizes"][1]["error"], "frame failed");
}

}  // namespace
}  // namespace qor::cli
