// "emberlattix bench" in-process on the real plugin, at a small size: the JSON it writes holds
// frame times, the pass timer's eight segments, the main pass, the chain ratio, the passthrough
// and both instance timings; progress goes to standard error; wrong use is refused. Its own test
// program, because the plugin module reads FX_PASS_TIMES when it is loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/gl_test.h"
#include "tests/tools/run_emberlattix.h"
#include "tools/emberlattix/commands.h"

namespace {

using ::testing::HasSubstr;

using qortest::Emberlattix;
using qortest::Outcome;

// A wide strip keeps the plugin's field grid at its least height (480 x 16): the run needs 60
// whole frames of the plugin, which stay cheap that way on a software rasteriser.
TEST(BenchCommand, MeasuresSegmentsPassthroughAndNewInstances) {
  const Outcome r =
      Emberlattix({"bench", "--plugin", QOR_PLUGIN_PATH, "--size", "512x16", "--frames", "20",
                   "--warmup", "2", "--set", "Render_Scale=Full", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["frames"], 30);  // whole blocks of the print
  EXPECT_EQ(doc["settings"][0], "Render_Scale=1 (Full)");
  ASSERT_EQ(doc["sizes"].size(), 1u);
  const auto& s = doc["sizes"][0];
  EXPECT_EQ(s["width"], 512);
  EXPECT_EQ(s["height"], 16);
  ASSERT_TRUE(s["ok"].get<bool>());
  EXPECT_GT(s["ms_per_frame"]["mean"].get<double>(), 0.0);
  EXPECT_GE(s["ms_per_frame"]["worst"].get<double>(), s["ms_per_frame"]["median"].get<double>());
  EXPECT_GT(s["passthrough_ms_per_frame"]["mean"].get<double>(), 0.0);
  ASSERT_TRUE(s["segments_ms"].is_object()) << r.err;
  EXPECT_EQ(s["segments_ms"].size(), 8u);
  const double main = s["segments_ms"]["main"].get<double>();
  EXPECT_GT(main, 0.0);
  EXPECT_GT(s["segments_ms"]["fields"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(s["main_ms"].get<double>(), main);
  double chain = 0.0;
  for (const auto& [name, ms] : s["segments_ms"].items())
    if (name != "main") chain += ms.get<double>();
  EXPECT_NEAR(s["chain_without_main_ms"].get<double>(), chain, 1e-9);
  EXPECT_NEAR(s["chain_to_main_ratio"].get<double>(), chain / main, 1e-9);
  // Each segment lies inside its frame, which is bounded by glFinish on both sides, so no
  // segment's average exceeds the frames' average. (Their sum may: llvmpipe gives adjacent
  // segments that draw nothing the same stretch of time, so the segments overlap there.)
  for (const auto& [name, ms] : s["segments_ms"].items())
    EXPECT_LE(ms.get<double>(), s["ms_per_frame"]["mean"].get<double>() * 1.05) << name;
  EXPECT_GT(doc["instance_ms"]["first"].get<double>(), 0.0);
  EXPECT_GT(doc["instance_ms"]["second"].get<double>(), 0.0);
  EXPECT_THAT(r.err, HasSubstr("bench: 512x16: frame 30/30"));
  EXPECT_THAT(r.err, HasSubstr("bench: new instance + first frame at 512x16, twice"));
}

// A named input: the frames show the built-in bar instead of the moving figure, and the report
// says so.
TEST(BenchCommand, MeasuresANamedInput) {
  const Outcome r = Emberlattix({"bench", "--plugin", QOR_PLUGIN_PATH, "--size", "512x16",
                                 "--frames", "1", "--warmup", "0", "--input", "bar", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["input"], "the built-in picture bar");
  ASSERT_EQ(doc["sizes"].size(), 1u);
  ASSERT_TRUE(doc["sizes"][0]["ok"].get<bool>());
  EXPECT_GT(doc["sizes"][0]["ms_per_frame"]["mean"].get<double>(), 0.0);
}

TEST(BenchCommand, WrongUseIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"bench", "--size", "0x8"}, 2, "--size 0x8: each side must be 1 to 16384"},
      {{"bench", "--size", "1920x1080x2"}, 2, "\"1920x1080x2\" is not a size like 1280x720"},
      {{"bench", "--frames", "0"}, 2, "--frames 0 is outside [1, 100000]"},
      {{"bench", "--warmup", "-1"}, 2, "--warmup -1 is outside [0, 100000]"},
      {{"bench", "--size", "64x64", "--size", "64x0"}, 2, "--size 64x0: each side must be"},
      {{"bench", "--plugin", "/no/such/plugin.so"}, 1, "no plugin at /no/such/plugin.so"},
      {{"bench", "--plugin", QOR_PLUGIN_PATH, "--set", "No_Such_Parameter=1"}, 2, "No_Such"},
      {{"bench", "--plugin", QOR_PLUGIN_PATH, "--input", "/no/such.png"},
       1,
       "no input file or folder at /no/such.png"},
      {{"bench", "--input", ""}, 2, "--input needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome r = Emberlattix(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
