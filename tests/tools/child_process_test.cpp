// Helper programs started by the render command: arguments arrive exactly as given (no shell, no
// re-splitting), output and input pipes carry everything, exit statuses and error logs come back,
// and a child that stopped reading or must be stopped is handled without harm.
#include "tools/emberlattix/process/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using qor::cli::ChildProcess;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("qor_child_" + std::string(test->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<ChildProcess> Start(std::vector<std::string> arguments,
                                      ChildProcess::Direction direction, std::string log = "") {
    std::string error;
    auto child =
        ChildProcess::Start({QOR_CHILD_HELPER, std::move(arguments), direction, log}, &error);
    EXPECT_NE(child, nullptr) << error;
    return child;
  }

  fs::path dir_;
};

TEST_F(ChildProcessTest, ArgumentsArriveExactlyAsGiven) {
  // Each of these would be split, expanded, redirected or read as an option by a shell or by
  // naive quoting.
  const std::vector<std::string> arguments = {
      "plain",          "",           "two words",   "tab\there", "quote\"inside",
      "\"quoted\"",     "trailing\\", "back\\\\\"x", "-y",        "; rm -rf /",
      "$(echo boom)",   "`id`",       "*",           "a|b>c<d&e", "%PATH%",
      "file:-y.mp4",    "new\nline",
#ifndef _WIN32
      "\xc3\xbcnicode",  // UTF-8; the Windows helper reads its arguments in the ANSI code page
#endif
  };
  std::vector<std::string> call = {"args"};
  call.insert(call.end(), arguments.begin(), arguments.end());
  auto child = Start(call, ChildProcess::Direction::kReadItsOutput);
  ASSERT_NE(child, nullptr);
  std::string output(1 << 16, '\0');
  output.resize(child->Read(output.data(), output.size()));
  EXPECT_EQ(child->Wait(), 0);
  std::vector<std::string> received;
  for (size_t start = 0; start < output.size();) {
    const size_t end = output.find('\0', start);
    ASSERT_NE(end, std::string::npos) << "unterminated argument";
    received.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(received, arguments);
}

TEST_F(ChildProcessTest, ReadsOutputLargerThanAPipeBuffer) {
  constexpr size_t kBytes = 3'000'017;
  auto child = Start({"bytes", std::to_string(kBytes)}, ChildProcess::Direction::kReadItsOutput);
  ASSERT_NE(child, nullptr);
  std::vector<unsigned char> data(kBytes + 100);
  ASSERT_EQ(child->Read(data.data(), data.size()), kBytes);  // short only at its end
  EXPECT_EQ(child->Read(data.data(), 10), 0u);
  size_t wrong = 0;
  for (size_t i = 0; i < kBytes; ++i) wrong += data[i] != static_cast<unsigned char>(i * 7 % 251);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(child->Wait(), 0);  // asked again: the same status
}

TEST_F(ChildProcessTest, WritesItsInputAndCollectsItsErrorLog) {
  const fs::path log = dir_ / "child.log";
  auto child = Start({"count"}, ChildProcess::Direction::kWriteItsInput, log.string());
  ASSERT_NE(child, nullptr);
  const std::vector<char> block(1 << 20, 'x');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(child->Write(block.data(), block.size()));
  child->ClosePipe();  // the end of its input
  EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(ReadFile(log), "received 5242880 bytes\n");
}

TEST_F(ChildProcessTest, ExitStatusAndMessagesOfAFailingChild) {
  const fs::path log = dir_ / "fail.log";
  auto child = Start({"fail", "3", "first problem", "second problem"},
                     ChildProcess::Direction::kReadItsOutput, log.string());
  ASSERT_NE(child, nullptr);
  char byte;
  EXPECT_EQ(child->Read(&byte, 1), 0u);
  EXPECT_EQ(child->Wait(), 3);
  EXPECT_THAT(ReadFile(log), HasSubstr("first problem\nsecond problem\n"));
}

TEST_F(ChildProcessTest, WritingToAChildThatEndedFailsWithoutHarm) {
  // It exits without reading: our writes must fail (not end this process through SIGPIPE).
  auto child = Start({"fail", "0"}, ChildProcess::Direction::kWriteItsInput);
  ASSERT_NE(child, nullptr);
  const std::vector<char> block(1 << 20, 'x');
  bool failed = false;
  for (int i = 0; i < 64 && !failed; ++i) failed = !child->Write(block.data(), block.size());
  EXPECT_TRUE(failed);
  EXPECT_EQ(child->Wait(), 0);
}

TEST_F(ChildProcessTest, KillStopsARunningChild) {
  auto child = Start({"wait"}, ChildProcess::Direction::kReadItsOutput);
  ASSERT_NE(child, nullptr);
  const auto before = std::chrono::steady_clock::now();
  child->Kill();
  EXPECT_EQ(child->Wait(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(ChildProcessTest, DestroyingARunningChildStopsIt) {
  auto child = Start({"wait"}, ChildProcess::Direction::kWriteItsInput);
  ASSERT_NE(child, nullptr);
  child.reset();  // must return (kills and reaps), not hang
  SUCCEED();
}

TEST_F(ChildProcessTest, RefusesWhatCannotRunOrWouldOverwrite) {
  std::string error;
  EXPECT_EQ(ChildProcess::Start({(dir_ / "missing").string(), {}, {}, ""}, &error), nullptr);
  EXPECT_THAT(error, HasSubstr("cannot run"));

  // The log is created exclusively: an existing file (which could be a planted link) is refused.
  const fs::path log = dir_ / "exists.log";
  std::ofstream(log) << "keep me";
  EXPECT_EQ(ChildProcess::Start({QOR_CHILD_HELPER, {"fail", "0"}, {}, log.string()}, &error),
            nullptr);
  EXPECT_THAT(error, HasSubstr("cannot create"));
  EXPECT_EQ(ReadFile(log), "keep me");
}

TEST_F(ChildProcessTest, FindsProgramsOnAbsolutePathEntriesOnly) {
#ifdef _WIN32
  const std::string file = "qor_fake_tool.exe";
  const char separator = ';';
#else
  const std::string file = "qor_fake_tool";
  const char separator = ':';
#endif
  const fs::path empty = dir_ / "empty";
  const fs::path tools = dir_ / "tools";
  fs::create_directories(empty);
  fs::create_directories(tools);
  fs::copy_file(QOR_CHILD_HELPER, tools / file);
  const std::string path = empty.string() + separator + tools.string();
  EXPECT_EQ(fs::path(qor::cli::FindProgramOnPath("qor_fake_tool", path)), tools / file);
  EXPECT_EQ(qor::cli::FindProgramOnPath("qor_fake_tool", empty.string()), "");
  EXPECT_EQ(qor::cli::FindProgramOnPath("no_such_tool", path), "");
  // Relative entries (and the empty entry, which means the current folder) are never searched.
  fs::current_path(dir_);
  EXPECT_EQ(qor::cli::FindProgramOnPath("qor_fake_tool", std::string("tools") + separator), "");
  fs::current_path(fs::temp_directory_path());
  // A name with a folder in it is not a program name.
  EXPECT_EQ(qor::cli::FindProgramOnPath("tools/qor_fake_tool", path), "");
}

}  // namespace
