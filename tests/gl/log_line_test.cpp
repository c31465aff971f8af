#include "base/gl/log_line.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLine, WritesTheTextAndOneLineBreakToStandardOutput) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Fragment Shader error: 0:1(2): error: x", "Fragment Shader error: 0:1(2): error: x\n"},
      {"", "\n"},
      {"two\nparts", "two\nparts\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    ffglex::LogLine(c.text);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected);
    ::testing::internal::CaptureStdout();
    ffglex::LogLine(c.text.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected);
  }
  ::testing::internal::CaptureStdout();
  ffglex::LogLine(static_cast<const char*>(nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
}

}  // namespace
