// The performance log of an instance, with a fixed fake clock and folders of its own: the marker
// found in the second candidate folder, the first folder in list order winning, -1.00 when no
// GPU sample was read, a file that cannot be opened (said once in the plugin's log), the marker
// taken away, the queries freed.
// The last case uses the platform's own documents folder (the shell's on Windows, the XDG one
// elsewhere), so that the Windows DLL's build runs it under wine.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/gl/log_line.h"
#include "fx/perf/perf_log.h"
#include "platform/platform.h"
#include "tests/support/gl_test.h"

namespace qor::fx {
namespace {

namespace fs = std::filesystem;

const char kFakeTime[] = "2024-05-06 07:08:09";

// A fixed clock the test moves, the test's own folders and a fixed time text and name; files
// are real.
struct FakeWorld {
  double clock = 100.0;
  bool perfVariable = false;
  std::vector<std::string> folders;
  PerfLogWorld world;
  PerfLogShared shared;

  FakeWorld() {
    world.now = [this] { return clock; };
    world.perfVariableSet = [this] { return perfVariable; };
    world.folders = [this] { return folders; };
    world.fileExists = [](const std::string& p) { return platform::FileExists(p); };
    world.openForAppend = [](const std::string& p) { return platform::OpenForAppend(p); };
    world.localTime = [] { return std::string(kFakeTime); };
    world.displayName = [] { return std::string("Qor Emberlattix"); };
  }
};

std::string Sep() { return std::string(1, platform::PathSeparator()); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

struct LogFields {
  std::string time, name, width, height, scale;
  double fps = 0, gpu = 0, gpuMax = 0, cpu = 0, cpuMax = 0;
};

bool Parse(const std::string& line, LogFields* f) {
  static const std::regex layout(
      R"(^(.{19})  (.{16})  (.{5})x(.{5}) scale (.{3})%  (.{5,}) fps  gpu (.{6,}) ms )"
      R"(\(max (.{6,})\)  cpu (.{5,}) ms \(max (.{5,})\)\n$)");
  std::smatch m;
  if (!std::regex_match(line, m, layout)) return false;
  f->time = m[1], f->name = m[2], f->width = m[3], f->height = m[4], f->scale = m[5];
  f->fps = std::stod(m[6]), f->gpu = std::stod(m[7]), f->gpuMax = std::stod(m[8]);
  f->cpu = std::stod(m[9]), f->cpuMax = std::stod(m[10]);
  return true;
}

class PerfLogTest : public qortest::GlTest {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / (std::string("qor_perf_") + info->name() + "_" +
                                         std::to_string(std::random_device{}()));
    for (const char* name : {"first", "second"}) {
      const fs::path folder = root_ / name / "QorFX";
      fs::create_directories(folder);
      world_.folders.push_back(folder.string() + Sep());
    }
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void TearDown() override {
    log_.Release();
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    qortest::GlTest::TearDown();
  }

  fs::path Folder(const char* name) const { return root_ / name / "QorFX"; }
  void Mark(const char* name) const { std::ofstream(Folder(name) / kPerfMarkerName).put('\n'); }

  // One frame as RenderFrame brackets it: begin at the clock, a little GPU work, end
  // `cpuSeconds` later; the test's host finishes the frame, so its timestamps are available
  // at the next frame's start.
  void Frame(double cpuSeconds = kCpu, int width = 640, int height = 360, float scale = 0.75f) {
    log_.FrameBegin();
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glClearColor(0.5f, 0.25f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    world_.clock += cpuSeconds;
    log_.FrameEnd(width, height, scale);
    glFinish();
  }
  // Frames every half second until the clock reaches `until`. Binary fractions keep the fake
  // clock exact.
  void FramesUntil(double until) {
    while (world_.clock < until) {
      Frame();
      world_.clock += 0.5 - kCpu;
    }
  }
  static constexpr double kCpu = 0.0625;  // CPU seconds of a frame

  FakeWorld world_;
  PerfLog log_{world_.shared, world_.world};
  fs::path root_;
  GLuint framebuffer_ = 0, texture_ = 0;
};

TEST_F(PerfLogTest, AMarkerInTheSecondFolderLogsThereEveryFiveSeconds) {
  Mark("second");
  Frame();
  ASSERT_TRUE(log_.Enabled());
  EXPECT_EQ(log_.Folder(), world_.folders[1]);
  // Frames at 100.0, 100.5, ... 105.0: the last one ends the window at 105.0625.
  world_.clock = 100.5;
  FramesUntil(105.5);
  EXPECT_FALSE(fs::exists(Folder("first") / kPerfLogName));
  const auto lines = Lines(ReadFile(Folder("second") / kPerfLogName));
  ASSERT_EQ(lines.size(), 1u);
  LogFields f;
  ASSERT_TRUE(Parse(lines[0], &f)) << lines[0];
  EXPECT_EQ(f.time, kFakeTime);
  EXPECT_EQ(f.name, "Qor Emberlattix ");
  EXPECT_EQ(f.width, "  640");
  EXPECT_EQ(f.height, "360  ");
  EXPECT_EQ(f.scale, " 75");
  EXPECT_NEAR(f.fps, 11.0 / 5.0625, 0.051);  // 11 frames in a window of 5.0625 s
  EXPECT_DOUBLE_EQ(f.cpu, 62.5);
  EXPECT_DOUBLE_EQ(f.cpuMax, 62.5);
  // Every frame was finished before the next began: its sample was read there.
  EXPECT_GE(f.gpu, 0.0) << lines[0];
  EXPECT_GE(f.gpuMax, f.gpu);
  EXPECT_TRUE(log_.QueriesMade());

  // The next window: one more line five seconds later, none before.
  FramesUntil(110.0);
  EXPECT_EQ(Lines(ReadFile(Folder("second") / kPerfLogName)).size(), 1u);
  FramesUntil(110.5);
  EXPECT_EQ(Lines(ReadFile(Folder("second") / kPerfLogName)).size(), 2u);
}

TEST_F(PerfLogTest, TheFirstFolderInListOrderWins) {
  // FX_PERF and markers in both folders: the first folder that holds one.
  world_.perfVariable = true;
  Mark("first");
  Mark("second");
  Frame();
  ASSERT_TRUE(log_.Enabled());
  EXPECT_EQ(log_.Folder(), world_.folders[0]);
  // FX_PERF alone: the first candidate.
  FakeWorld alone;
  alone.perfVariable = true;
  // (The second folder here holds no marker: one with a marker would be chosen instead.)
  fs::create_directories(root_ / "third" / "QorFX");
  alone.folders = {root_.string() + Sep() + "nowhere" + Sep(),
                   (root_ / "third" / "QorFX").string() + Sep()};
  PerfLog other(alone.shared, alone.world);
  other.FrameBegin();
  EXPECT_TRUE(other.Enabled());
  EXPECT_EQ(other.Folder(), alone.folders[0]);
  other.FrameEnd(16, 16, 1.0f);
  other.Release();
}

TEST_F(PerfLogTest, AWindowWithoutAGpuSamplePrintsMinusOne) {
  Mark("first");
  log_.FrameBegin();
  world_.clock += 5.0;  // one frame as long as the window: nothing was read back yet
  log_.FrameEnd(1920, 1080, 1.0f);
  const auto lines = Lines(ReadFile(Folder("first") / kPerfLogName));
  ASSERT_EQ(lines.size(), 1u);
  LogFields f;
  ASSERT_TRUE(Parse(lines[0], &f)) << lines[0];
  EXPECT_NE(lines[0].find("gpu  -1.00 ms (max   0.00)"), std::string::npos) << lines[0];
  EXPECT_EQ(f.scale, "100");
  EXPECT_NEAR(f.fps, 0.2, 1e-9);
  EXPECT_NEAR(f.cpu, 5000.0, 0.01);
}

std::vector<std::string> gHostLines;
void HostLog(const char* message) { gHostLines.push_back(message); }

// A file that cannot be opened: the window's line is lost, and the plugin's log (here a host's
// log function) says so once, not every five seconds; once a line was written, a new failure is
// said again.
TEST_F(PerfLogTest, AFileThatCannotBeOpenedDropsTheLineSaysSoOnceAndStartsANewWindow) {
  gHostLines.clear();
  ffglex::SetHostLogFunction(&HostLog);
  Mark("first");
  const fs::path file = Folder("first") / kPerfLogName;
  // A folder where the file should be: opening it for appending fails.
  fs::create_directory(file);
  FramesUntil(105.5);  // 11 frames, the window ends at 105.0625
  EXPECT_TRUE(fs::is_directory(file));
  ASSERT_EQ(gHostLines.size(), 1u);
  EXPECT_EQ(gHostLines[0], "FXBase: the performance log " + file.string() +
                               " cannot be written; its lines are dropped until it can");
  FramesUntil(110.5);  // a second window dropped: nothing more said
  EXPECT_EQ(gHostLines.size(), 1u);
  fs::remove(file);
  FramesUntil(115.5);  // 10 more frames; the window ends at 115.0625
  const auto lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 1u);
  LogFields f;
  ASSERT_TRUE(Parse(lines[0], &f)) << lines[0];
  // Only the new window's frames: 10 in 5.0 s (the dropped windows' frames are gone).
  EXPECT_NEAR(f.fps, 2.0, 0.01);
  EXPECT_EQ(gHostLines.size(), 1u);
  // Unwritable again after a line went through: said again.
  fs::remove(file);
  fs::create_directory(file);
  FramesUntil(120.5);
  EXPECT_EQ(gHostLines.size(), 2u);
  ffglex::SetHostLogFunction(nullptr);
}

TEST_F(PerfLogTest, TakingTheMarkerAwayStopsTheLogAndReleaseFreesTheQueries) {
  Mark("second");
  Frame();
  ASSERT_TRUE(log_.Enabled());
  fs::remove(Folder("second") / kPerfMarkerName);
  // At most two 3-s check intervals later the instance has seen it.
  FramesUntil(world_.clock + 6.1);
  EXPECT_FALSE(log_.Enabled());
  EXPECT_TRUE(log_.QueriesMade());
  log_.Release();
  EXPECT_FALSE(log_.QueriesMade());
  // Back on with a new marker, with a fresh window and new queries.
  Mark("first");
  FramesUntil(world_.clock + 3.1);
  EXPECT_TRUE(log_.Enabled());
  EXPECT_EQ(log_.Folder(), world_.folders[0]);
  EXPECT_TRUE(log_.QueriesMade());
}

// The real candidate list of the process: the platform's documents folder comes first.
TEST_F(PerfLogTest, TheDocumentsFolderOfThePlatformIsTheFirstCandidate) {
#if !defined(_WIN32)
  // Elsewhere the folder comes from HOME and the XDG user dirs; the test's environment points
  // both into the build folder so that no real home is touched.
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (std::getenv("QOR_PERF_TEST_HOME") == nullptr || home == nullptr || config == nullptr)
    GTEST_SKIP() << "needs HOME and XDG_CONFIG_HOME of the test (QOR_PERF_TEST_HOME)";
  fs::create_directories(config);
  std::ofstream(fs::path(config) / "user-dirs.dirs")
      << "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  const std::string documents = std::string(home) + "/Dokumente";
  EXPECT_EQ(platform::DocumentsFolder(), documents);
#else
  const std::string documents = platform::DocumentsFolder();
  ASSERT_FALSE(documents.empty()) << "the shell gave no documents folder";
#endif
  const std::vector<std::string>& folders = ProcessPerfCandidateFolders();
  ASSERT_FALSE(folders.empty());
  const std::string expected = documents + Sep() + "QorFX" + Sep();
  EXPECT_EQ(folders.front(), expected);

  // A log there, through the platform's files, with the fake clock.
  const fs::path folder = fs::path(documents) / "QorFX";
  const bool existed = fs::exists(folder);
  fs::create_directories(folder);
  const bool logExisted = fs::exists(folder / kPerfLogName);
  std::ofstream(folder / kPerfMarkerName).put('\n');
  FakeWorld real;
  real.folders = folders;
  PerfLog log(real.shared, real.world);
  log.FrameBegin();
  real.clock += 5.0;
  log.FrameEnd(320, 180, 0.5f);
  log.Release();
  const auto lines = Lines(ReadFile(folder / kPerfLogName));
  std::error_code ignored;
  fs::remove(folder / kPerfMarkerName, ignored);
  if (!logExisted) fs::remove(folder / kPerfLogName, ignored);
  if (!existed) fs::remove(folder, ignored);
  ASSERT_FALSE(lines.empty());
  LogFields f;
  ASSERT_TRUE(Parse(lines.back(), &f)) << lines.back();
  EXPECT_EQ(f.width, "  320");
  EXPECT_EQ(f.scale, " 50");
}

}  // namespace
}  // namespace qor::fx
