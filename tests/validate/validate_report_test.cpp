// The report of a check process: written by the check, read back by the validator from an output
// it shares with the plugin.
#include "tools/emberlattix/validate/validate_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace qor::cli::validate {
namespace {

using ::testing::ElementsAre;

// Report and plugin share one stream here. Only the report's own lines may reach the outcome, and
// the plugin's two lines must count neither as findings nor as unreadable.
TEST(ValidateReport, WhatACheckWritesIsReadBackAmongThePluginsOwnOutput) {
  std::ostringstream out;
  Report report(out);
  report.Step("creating");
  // The second plugin line has no newline, so the finding written next is read back only if the
  // report starts it on a fresh line.
  out << "Fragment Shader error: a plugin's own line\nhalf a line without its end";
  report.Finding("pixel (1, 2): \"not finite\"\twith a tab");
  report.Note("100 cycles");
  report.Progress("cycle 50 of 100");
  report.Step("destroying");
  report.End();
  // Only Finding() raises this count; the steps, the note and the progress leave it at 1.
  EXPECT_EQ(report.Findings(), 1);

  // Pieces of 7 bytes cut through markers and JSON alike, so Feed has to keep an unfinished line
  // until its rest arrives.
  CheckOutcome outcome;
  const std::string text = out.str();
  // In pieces, as a pipe delivers it.
  for (std::size_t i = 0; i < text.size(); i += 7)
    outcome.Feed(std::string_view(text).substr(i, 7));
  outcome.Finish();
  EXPECT_THAT(outcome.findings, ElementsAre("pixel (1, 2): \"not finite\"\twith a tab"));
  EXPECT_THAT(outcome.notes, ElementsAre("100 cycles"));
  // A later step replaces the earlier one: "creating" is gone.
  EXPECT_EQ(outcome.lastStep, "destroying");
  EXPECT_EQ(outcome.progress, "cycle 50 of 100");
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.unreadable, 0);
}

TEST(ValidateReport, AProcessThatDiedLeavesItsLastStepAndNoEnd) {
  CheckOutcome outcome;
  // The second line stops inside its JSON string and has no newline. Finish() has to judge that
  // remainder: it counts as unreadable and must not replace "frame 3" as the last step.
  outcome.Feed("\n@validate {\"step\":\"frame 3\"}\n@validate {\"step\":\"fr");
  outcome.Finish();
  EXPECT_EQ(outcome.lastStep, "frame 3");
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(outcome.unreadable, 1);  // the cut line
}

TEST(ValidateReport, BytesThatAreNotUtf8SurviveAsReplacements) {
  std::ostringstream out;
  Report report(out);
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The check below compares only the first
  // five characters, so it leaves open how many replacements follow.
  report.Finding(std::string("name \xFF\xFE"));
  CheckOutcome outcome;
  outcome.Feed(out.str());
  ASSERT_EQ(outcome.findings.size(), 1u);
  EXPECT_EQ(outcome.findings[0].substr(0, 5), "name ");
  EXPECT_EQ(outcome.unreadable, 0);
}

TEST(ValidateReport, FindingsPastTheLimitAreCountedNotWritten) {
  std::ostringstream out;
  Report report(out);
  // Five findings go over the limit. Findings() still counts them, while the output carries a
  // single note in place of all five.
  for (int i = 0; i < Report::kMaxWrittenFindings + 5; ++i) report.Finding("f" + std::to_string(i));
  CheckOutcome outcome;
  outcome.Feed(out.str());
  EXPECT_EQ(report.Findings(), Report::kMaxWrittenFindings + 5);
  EXPECT_EQ(outcome.findings.size(), static_cast<std::size_t>(Report::kMaxWrittenFindings));
  EXPECT_THAT(outcome.notes, ElementsAre("more findings were not written"));
}

TEST(ValidateReport, LinesFromTwoThreadsStayWhole) {
  std::ostringstream out;
  Report report(out);
  // Both threads share one Report. Two lines mixed into each other would break the JSON and show
  // up as unreadable; the order of the lines is left open.
  auto write = [&](const char* who) {
    for (int i = 0; i < 200; ++i) report.Step(std::string(who) + " " + std::to_string(i));
  };
  std::thread a(write, "render"), b(write, "create");
  a.join();
  b.join();
  CheckOutcome outcome;
  outcome.Feed(out.str());
  EXPECT_EQ(outcome.unreadable, 0);
}

}  // namespace
}  // namespace qor::cli::validate
