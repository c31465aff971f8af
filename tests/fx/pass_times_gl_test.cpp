// The pass-time print in a process that was started with FX_PASS_TIMES set to an empty value:
// whole frames of an effect, one "passes ms:" line on standard error every 30 frames, none in
// between, in the exact layout and with times that add up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "fx/perf/pass_timing.h"
#include "tests/fx/fx_test_effects.h"
#include "tests/support/gl_test.h"

namespace qor::fxtest {
namespace {

class PassTimes : public FxInstanceTest {};

// The print's lines in `text` (which must outlive the matches).
std::vector<std::smatch> PassLines(const std::string& text) {
  static const std::regex line(
      R"(passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) hist (\d+\.\d{3}) pre (\d+\.\d{3}) )"
      R"(state (\d+\.\d{3}) main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3})\n)");
  std::vector<std::smatch> matches;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
       ++it)
    matches.push_back(*it);
  return matches;
}

TEST_F(PassTimes, AnEmptyVariableTurnsThePrintOnAndItPrintsEveryThirtyFrames) {
  const char* value = std::getenv("FX_PASS_TIMES");
  ASSERT_NE(value, nullptr) << "run this test with FX_PASS_TIMES set (ctest does)";
  EXPECT_STREQ(value, "");
  ASSERT_TRUE(fx::PassTimesEnabled());

  EffectOptions options;
  options.source = FullEffectSource();
  options.state = true;
  options.pre = true;
  // A small strip keeps the field grid small (the output's own 256 x 8), so that the 60 whole
  // frames this test needs stay cheap on a software rasteriser.
  ASSERT_TRUE(Start(options, 256, 8, 256, 8, 256, 8, ffgl::ViewportRecord{0, 0, 256, 8}));
  TestEffect& fx = Fx();
  auto frames = [&](int n) {
    ::testing::internal::CaptureStderr();
    const ::testing::AssertionResult drawn = DrawFrames(n);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(drawn);
    return printed;
  };
  // This process has drawn no frame before: frames 1..29 print nothing, frame 30 one line.
  const std::string first = frames(29);
  EXPECT_TRUE(PassLines(first).empty()) << first;
  const std::string thirtieth = frames(1);
  const auto lines = PassLines(thirtieth);
  ASSERT_EQ(lines.size(), 1u) << thirtieth;
  EXPECT_EQ(lines[0].prefix().length(), 0) << thirtieth;
  EXPECT_EQ(lines[0].suffix().length(), 0) << thirtieth;
  // The fields and main segments always run and take time; hist runs nothing in this effect.
  const double fields = std::stod(lines[0][2]), main = std::stod(lines[0][6]);
  EXPECT_GT(fields, 0.0);
  EXPECT_GT(main, 0.0);
  // Frames 31..59 nothing, 60 the second line.
  const std::string between = frames(29);
  EXPECT_TRUE(PassLines(between).empty()) << between;
  const std::string sixtieth = frames(1);
  const auto second = PassLines(sixtieth);
  ASSERT_EQ(second.size(), 1u) << sixtieth;
  EXPECT_GT(std::stod(second[0][2]), 0.0);
  EXPECT_GT(std::stod(second[0][6]), 0.0);

  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

}  // namespace
}  // namespace qor::fxtest
