#include "base/gl/log_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gHostLines;
void HostLog(const char* message) { gHostLines.push_back(message); }

struct Written {
  std::string out, err;
};

// What one LogLine call writes to each standard stream.
Written Write(const char* text, ffglex::LogStream fallback) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ffglex::LogLine(text, fallback);
  Written w;
  w.err = ::testing::internal::GetCapturedStderr();
  w.out = ::testing::internal::GetCapturedStdout();
  return w;
}

struct Case {
  const char* text;
  std::string stream;                  // what a standard stream shows without a host function
  std::vector<std::string> hostLines;  // what the host's function receives, call by call
};

const Case kCases[] = {
    {"Fragment Shader error: 0:1(2): error: x",
     "Fragment Shader error: 0:1(2): error: x\n",
     {"Fragment Shader error: 0:1(2): error: x"}},
    {"", "\n", {""}},
    {nullptr, "\n", {""}},
    {"passes ms: stab 1.000\n", "passes ms: stab 1.000\n", {"passes ms: stab 1.000"}},
    {"two\nparts", "two\nparts\n", {"two", "parts"}},
    {"first\r\n\r\nthird\n\n", "first\r\n\r\nthird\n", {"first", "", "third"}},
};

TEST(LogLine, WithoutAHostFunctionDiagnosticsGoToStandardOutputAndMeasurementsToStandardError) {
  ASSERT_EQ(ffglex::GetHostLogFunction(), nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    const Written out = Write(c.text, ffglex::LogStream::kStandardOutput);
    EXPECT_EQ(out.out, c.stream);
    EXPECT_EQ(out.err, "");
    const Written err = Write(c.text, ffglex::LogStream::kStandardError);
    EXPECT_EQ(err.err, c.stream);
    EXPECT_EQ(err.out, "");
  }
  // The std::string form is the same line.
  ::testing::internal::CaptureStdout();
  ffglex::LogLine(std::string("again"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "again\n");
}

// A host that gave a log function gets every line, one call each, and neither standard stream
// gets anything; taking the function away brings the streams back.
TEST(LogLine, AHostFunctionGetsEachLineAndTheStandardStreamsNothing) {
  ffglex::SetHostLogFunction(&HostLog);
  ASSERT_EQ(ffglex::GetHostLogFunction(), &HostLog);
  for (const Case& c : kCases) {
    for (const auto fallback :
         {ffglex::LogStream::kStandardOutput, ffglex::LogStream::kStandardError}) {
      SCOPED_TRACE(c.text ? c.text : "(null)");
      gHostLines.clear();
      const Written w = Write(c.text, fallback);
      EXPECT_EQ(w.out, "");
      EXPECT_EQ(w.err, "");
      EXPECT_EQ(gHostLines, c.hostLines);
    }
  }
  ffglex::SetHostLogFunction(nullptr);
  gHostLines.clear();
  const Written w = Write("back", ffglex::LogStream::kStandardOutput);
  EXPECT_EQ(w.out, "back\n");
  EXPECT_TRUE(gHostLines.empty());
}

}  // namespace
