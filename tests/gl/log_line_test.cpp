#include "base/gl/log_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::vector<std::string> gRedirected;
void Collect(const char* text) { gRedirected.push_back(text); }

// A program that carries the core inside (the frei0r module) sends the lines elsewhere: nothing
// reaches standard output then, and each line arrives whole, without its line break.
TEST(LogLine, RedirectedLinesLeaveStandardOutputAlone) {
  gRedirected.clear();
  ffglex::RedirectLogLines(&Collect);
  ::testing::internal::CaptureStdout();
  ffglex::LogLine("Vertex Shader error: 0:3(1): error: y");
  ffglex::LogLine(static_cast<const char*>(nullptr));
  const std::string written = ::testing::internal::GetCapturedStdout();
  ffglex::RedirectLogLines(nullptr);
  EXPECT_EQ(written, "");
  EXPECT_EQ(gRedirected, (std::vector<std::string>{"Vertex Shader error: 0:3(1): error: y", ""}));
  // Back to standard output.
  ::testing::internal::CaptureStdout();
  ffglex::LogLine("again");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "again\n");
}

}  // namespace
