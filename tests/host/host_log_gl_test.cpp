// The host's log function, seen from a host: every line the plugin writes reaches the function
// given through SetLogCallback during the plugMain call that made it, on the thread that made the
// call, and nothing reaches the process's standard output or standard error. Without a function
// the lines go to the standard streams as before. A program of its own: the shipped module reads
// FX_PASS_TIMES (set here by CTest) when it is loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_test_effect.h"
#include "tests/host/host_test_support.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"
#include "tools/host_emulator/plugin_log.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace p = qor::test;

std::unique_ptr<host_emulator::PluginHost> Load(const std::string& path, ffgl::LogCallback log) {
  host_emulator::HostOptions options;
  options.log = log;
  std::string error;
  auto host = host_emulator::PluginHost::Load(path, &error, options);
  EXPECT_NE(host, nullptr) << error;
  return host;
}

// What the process wrote to its standard streams (file descriptors 1 and 2, where the plugin's C
// runtime writes too) while `work` ran.
struct Streams {
  std::string out, err;
};
template <typename Work>
Streams WrittenDuring(Work&& work) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  work();
  Streams s;
  s.err = ::testing::internal::GetCapturedStderr();
  s.out = ::testing::internal::GetCapturedStdout();
  return s;
}

class HostLog : public qortest::GlTest {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    host_emulator::TakePluginLogLines();  // nothing from before
  }
  void TearDown() override {
    if (plugin_ && switcher_ != 0) {
      const p::Host host(*plugin_);
      EXPECT_EQ(host.SetFloat(switcher_, p::kFailMode, p::kFailNone), 0u);
      EXPECT_EQ(host.Destroy(switcher_), 0u);
    }
    plugin_.reset();
    qortest::GlTest::TearDown();
  }

  // Loads the test module with the log function `log` and switches it (through an instance of
  // its own) to make instances whose program does not compile.
  void LoadFailingModule(ffgl::LogCallback log) {
    plugin_ = Load(QOR_HOST_TEST_PLUGIN_PATH, log);
    ASSERT_NE(plugin_, nullptr);
    const p::Host host(*plugin_);
    switcher_ = host.Create(40, 30);
    ASSERT_NE(switcher_, 0u);
    ASSERT_EQ(host.SetFloat(switcher_, p::kFailMode, p::kFailShaderCompile), 0u);
  }
  // What the standard streams saw while an instance that must fail was made.
  Streams FailedCreation() {
    ffgl::InstanceHandle made = 1;
    const Streams streams = WrittenDuring([&] { made = p::Host(*plugin_).Create(40, 30); });
    EXPECT_EQ(made, 0u) << "the creation must fail";
    return streams;
  }

  std::unique_ptr<host_emulator::PluginHost> plugin_;
  ffgl::InstanceHandle switcher_ = 0;
};

// An instance whose program does not compile, made on this thread and on a second thread with a
// context of its own: the compiler's log comes to the host's function during each creation, on
// the creating thread, and neither standard stream sees a byte of it.
TEST_F(HostLog, CompileErrorsReachTheFunctionOnTheCallingThreadOnly) {
  LoadFailingModule(&host_emulator::KeepPluginLogLine);
  if (HasFatalFailure()) return;
  const Streams streams = FailedCreation();
  const std::vector<host_emulator::PluginLogLine> lines = host_emulator::TakePluginLogLines();
  ASSERT_FALSE(lines.empty()) << "no line reached the host's function during the call";
  EXPECT_THAT(lines.front().text, StartsWith("Fragment Shader error: "));
  EXPECT_THAT(lines.front().text, HasSubstr("noSuchName"));
  for (const auto& line : lines) {
    EXPECT_EQ(line.thread, std::this_thread::get_id()) << line.text;
    EXPECT_EQ(line.text.find('\n'), std::string::npos) << "one line per call: " << line.text;
  }
  EXPECT_EQ(streams.out, "");
  EXPECT_EQ(streams.err, "");

  // The same from a second thread: its lines carry its own thread, none this one's.
  std::string error;
  std::unique_ptr<host_emulator::GlContext> second =
      host_emulator::GlContext::CreateShared(*context_, &error);
  ASSERT_NE(second, nullptr) << error;
  ASSERT_TRUE(context_->MakeCurrent());  // the new context is current here; free it for the thread
  std::thread::id worker;
  ffgl::InstanceHandle madeThere = 1;
  bool current = false;
  std::vector<host_emulator::PluginLogLine> linesThere;
  std::thread([&] {
    worker = std::this_thread::get_id();
    current = second->MakeCurrent();
    if (!current) return;
    // A host object of the thread's own, as a host with two render threads keeps.
    auto there = Load(QOR_HOST_TEST_PLUGIN_PATH, &host_emulator::KeepPluginLogLine);
    if (there) madeThere = p::Host(*there).Create(40, 30);
    linesThere = host_emulator::TakePluginLogLines();
    there.reset();
    host_emulator::GlContext::ClearCurrent();
  }).join();
  ASSERT_TRUE(context_->MakeCurrent());
  ASSERT_TRUE(current);
  EXPECT_EQ(madeThere, 0u);
  ASSERT_FALSE(linesThere.empty());
  EXPECT_THAT(linesThere.front().text, StartsWith("Fragment Shader error: "));
  for (const auto& line : linesThere) EXPECT_EQ(line.thread, worker) << line.text;
  EXPECT_TRUE(host_emulator::TakePluginLogLines().empty()) << "nothing delivered after the call";
}

// Without a log function (or after a host took it away) the same line goes to standard output,
// as it did before hosts could take it: the capture above would have seen it.
TEST_F(HostLog, WithoutAFunctionTheLinesGoToStandardOutput) {
  LoadFailingModule(nullptr);
  if (HasFatalFailure()) return;
  const Streams streams = FailedCreation();
  EXPECT_THAT(streams.out, HasSubstr("Fragment Shader error: "));
  EXPECT_THAT(streams.out, HasSubstr("noSuchName"));
  EXPECT_EQ(streams.err, "");
  EXPECT_TRUE(host_emulator::TakePluginLogLines().empty());
}

// The shipped plugin with FX_PASS_TIMES: its pass-time line, every 30 frames, goes to the host's
// function and not to standard error; without a function it goes to standard error.
TEST_F(HostLog, PassTimesReachTheFunctionInsteadOfStandardError) {
  ASSERT_NE(std::getenv("FX_PASS_TIMES"), nullptr)
      << "run this test with FX_PASS_TIMES set (ctest does)";
  constexpr int kW = 64, kH = 16;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 4, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 16; x < 48; ++x)
      for (int c = 0; c < 4; ++c) picture[(static_cast<std::size_t>(y) * kW + x) * 4 + c] = 255;
  host_emulator::InputTexture input;
  host_emulator::OutputTarget output;
  std::string error;
  ASSERT_TRUE(input.CreateFromBytes(kW, kH, kW, kH, picture.data(), &error)) << error;
  ASSERT_TRUE(output.Create(kW, kH, host_emulator::TexelFormat::kRgba8, &error)) << error;

  struct Case {
    const char* name;
    ffgl::LogCallback log;
  };
  // The plugin's print counts the frames of the whole process: 30 frames make one line each time.
  for (const Case& c :
       {Case{"with a log function", &host_emulator::KeepPluginLogLine}, Case{"without", nullptr}}) {
    SCOPED_TRACE(c.name);
    auto plugin = Load(qortest::BuiltPluginPath(), c.log);
    ASSERT_NE(plugin, nullptr);
    const ffgl::InstanceHandle instance = plugin->CreateInstance(kW, kH);
    ASSERT_NE(instance, 0u) << plugin->LastError();
    double t = 10.0;
    const Streams streams = WrittenDuring([&] {
      for (int f = 0; f < 30; ++f) {
        EXPECT_TRUE(plugin->SetTime(instance, t += 1.0 / 60.0)) << plugin->LastError();
        EXPECT_TRUE(plugin->ProcessFrame(instance, input, output)) << plugin->LastError();
      }
    });
    const std::vector<host_emulator::PluginLogLine> lines = host_emulator::TakePluginLogLines();
    if (c.log != nullptr) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines[0].text, StartsWith("passes ms: stab "));
      EXPECT_THAT(lines[0].text, HasSubstr(" debris "));
      EXPECT_EQ(lines[0].thread, std::this_thread::get_id());
      EXPECT_EQ(streams.err, "");
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_THAT(streams.err, StartsWith("passes ms: stab "));
    }
    EXPECT_EQ(streams.out, "");
    EXPECT_TRUE(plugin->DestroyInstance(instance)) << plugin->LastError();
  }
  input.Release();
  output.Release();
}

}  // namespace
