// "emberlattix live" as a user starts it, on a virtual X display (xvfb-run): the demo through the
// real plugin for ten frames of host time stepping 1/10 s (so the picture does not depend on
// how fast the machine is; one second of fire, in few frames, as llvmpipe on a loaded machine
// takes a second or more for each), then a screenshot of the whole window. The screenshot is judged
// by its properties: flames (bright orange-yellow) in the output area, most of them risen above
// where the demo's text burns; and the panel beside it, with ImGui's title bar, its text, and the
// green line saying the host's GL state was kept after every plugin call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/support/scratch_dir.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/media/ffmpeg_run.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/image/png_image.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int kOutputWidth = 320, kOutputHeight = 360;
constexpr int kPanelWidth = 400;  // the panel's width in the live window

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The command under xvfb-run, with its standard output and error.
Outcome LiveUnderXvfb(const std::vector<std::string>& arguments) {
  Outcome run;
  const std::string log = qor::cli::UniqueTemporaryPath("qor-live-test-", ".log");
  std::vector<std::string> args = {"-a", "-s", "-screen 0 1280x1024x24", QOR_EMBERLATTIX_PATH,
                                   "live"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::string error;
  auto child = qor::cli::ChildProcess::Start(
      {QOR_XVFB_RUN, args, qor::cli::ChildProcess::Direction::kReadItsOutput, log}, &error);
  if (!child) {
    run.err = error;
    return run;
  }
  char buffer[4096];
  for (size_t n; (n = child->Read(buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  run.status = child->Wait();
  std::ifstream file(log, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  run.err = text.str();
  std::error_code ec;
  fs::remove(log, ec);
  return run;
}

struct Rgb {
  int r, g, b;
};
Rgb At(const qor::image::Rgba8Image& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}
// Bright orange to yellow: the colours of the flames at hue 0. The demo's text is near white and
// its disc light blue, so neither counts.
bool IsFlame(Rgb c) { return c.r >= 150 && c.r - c.b >= 90 && c.g >= 40; }

class LiveWindow : public ::testing::Test {};

TEST_F(LiveWindow, TheDemoBurnsInTheOutputBesideThePanel) {
  if (std::string(QOR_XVFB_RUN).empty())
    GTEST_SKIP() << "xvfb-run is not installed (apt-get install xvfb)";
  qortest::ScratchDir scratch("qor_live_window_test_");
  const fs::path dir = scratch.Path();
  const std::string shot = (dir / "live.png").string();
  const Outcome run =
      LiveUnderXvfb({"--size", std::to_string(kOutputWidth) + "x" + std::to_string(kOutputHeight),
                     "--frames", "10", "--fixed-fps", "10", "--screenshot", shot});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string size =
      std::to_string(kOutputWidth + kPanelWidth) + "x" + std::to_string(kOutputHeight);
  EXPECT_THAT(run.out, HasSubstr("screenshot " + size + ": " + shot));
  EXPECT_THAT(run.out,
              ::testing::ContainsRegex("live: 10 frames in [0-9]+ s; after the first: "
                                       "[0-9.]+ (fps|s/frame), [0-9.]+ ms a frame, of which the "
                                       "plugin [0-9.]+ ms"));
  EXPECT_THAT(run.err, HasSubstr("live: Qor Emberlattix on "));

  qor::image::Rgba8Image image;
  std::string error;
  ASSERT_TRUE(qor::image::ReadPng(shot, &image, &error)) << error;
  ASSERT_EQ(image.width, kOutputWidth + kPanelWidth);
  ASSERT_EQ(image.height, kOutputHeight);

  // The output area: flames, and flames risen above the text. The demo picture is transparent
  // above its text (which spans about 27% to 57% of the height from the top), so anything flame
  // coloured there has risen from the burning text.
  int flames = 0, risen = 0;
  const int textTop = kOutputHeight * 27 / 100;
  for (int y = 0; y < kOutputHeight; ++y)
    for (int x = 0; x < kOutputWidth; ++x)
      if (IsFlame(At(image, x, y))) {
        ++flames;
        risen += y < textTop;
      }
  const int area = kOutputWidth * kOutputHeight;
  EXPECT_GT(flames, area / 50) << "hardly any flame colours in the output area";
  EXPECT_GT(risen, kOutputWidth * textTop / 100) << "few flames above the text: " << risen;

  // The panel: ImGui's active title bar along its top, much light text on its dark background,
  // and the green line of the GL state check.
  const Rgb title{41, 74, 122};
  int titleBar = 0;
  for (int x = kOutputWidth; x < image.width; ++x) {
    const Rgb c = At(image, x, 4);
    titleBar += std::abs(c.r - title.r) <= 8 && std::abs(c.g - title.g) <= 8 &&
                std::abs(c.b - title.b) <= 8;
  }
  EXPECT_GT(titleBar, kPanelWidth / 2) << "no ImGui title bar along the panel's top";
  int text = 0, green = 0, dark = 0;
  for (int y = 20; y < kOutputHeight; ++y)
    for (int x = kOutputWidth; x < image.width; ++x) {
      const Rgb c = At(image, x, y);
      text += c.r >= 200 && c.g >= 200 && c.b >= 200;
      green += c.g >= 150 && c.g - c.r >= 60 && c.g - c.b >= 60;
      dark += c.r + c.g + c.b < 90;
    }
  const int panel = kPanelWidth * (kOutputHeight - 20);
  EXPECT_GT(text, 300) << "hardly any text in the panel";
  EXPECT_GT(green, 20) << "no green \"host GL state kept\" line";
  EXPECT_GT(dark, panel / 3) << "the panel's background is not ImGui's dark one";
  std::cout << flames << " flame pixels, " << risen << " above the text; panel: " << titleBar
            << " title bar, " << text << " text, " << green << " green, " << dark << " dark\n";
  if (HasFailure()) {
    scratch.Keep();
    std::cerr << "the screenshot is kept for a look: " << shot << "\n";
  }
}

// A plugin that leaves the host's GL state changed after its frames (the probe, told to shrink
// the viewport): the panel says so in red instead of the green line, and the command ends with a
// failure naming the change.
TEST_F(LiveWindow, APluginThatLeaksGlStateIsShownInRed) {
  if (std::string(QOR_XVFB_RUN).empty())
    GTEST_SKIP() << "xvfb-run is not installed (apt-get install xvfb)";
  qortest::ScratchDir scratch("qor_live_window_leak_");
  const fs::path dir = scratch.Path();
  const std::string shot = (dir / "leak.png").string();
  constexpr int w = 240, h = 400;
  const Outcome run =
      LiveUnderXvfb({"--plugin", QOR_PROBE_PLUGIN_PATH, "--set", "Fault_Mode=Viewport", "--size",
                     "240x400", "--frames", "3", "--screenshot", shot});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("the plugin changed the host's GL state in 3 calls; the first: "
                                 "ProcessOpenGL (17): viewport (0, 0, 240, 400) -> (0, 0, 1, 1)"));
  qor::image::Rgba8Image image;
  std::string error;
  ASSERT_TRUE(qor::image::ReadPng(shot, &image, &error)) << error;
  ASSERT_EQ(image.width, w + kPanelWidth);
  int red = 0, green = 0;
  for (int y = 0; y < h; ++y)
    for (int x = w; x < image.width; ++x) {
      const Rgb c = At(image, x, y);
      red += c.r >= 180 && c.r - c.g >= 80 && c.r - c.b >= 80;
      green += c.g >= 150 && c.g - c.r >= 60 && c.g - c.b >= 60;
    }
  EXPECT_GT(red, 200) << "no red warning in the panel";
  EXPECT_EQ(green, 0) << "the green \"state kept\" line is shown for a leaking plugin";
  if (HasFailure()) scratch.Keep();
}

// --record writes what the output area shows into a video: the probe plugin (output = input x
// gain) over a grey picture at gain 0.5, read back through the render command.
TEST_F(LiveWindow, RecordingWritesWhatTheOutputShows) {
  if (std::string(QOR_XVFB_RUN).empty())
    GTEST_SKIP() << "xvfb-run is not installed (apt-get install xvfb)";
  const std::string ffmpeg = qor::cli::FindProgramOnPath("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  qortest::ScratchDir scratch("qor_live_window_record_");
  const fs::path dir = scratch.Path();
  qor::image::Rgba8Image grey{64, 36, {}};
  for (int i = 0; i < 64 * 36; ++i) grey.pixels.insert(grey.pixels.end(), {200, 200, 200, 255});
  std::string error;
  ASSERT_TRUE(qor::image::WritePng((dir / "grey.png").string(), grey, &error)) << error;
  const std::string video = (dir / "take.mp4").string();
  const Outcome run =
      LiveUnderXvfb({"--plugin", QOR_PROBE_PLUGIN_PATH, "--input", (dir / "grey.png").string(),
                     "--set", "Gain=0.5", "--size", "64x36", "--frames", "12", "--record", video});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("recorded "));
  EXPECT_THAT(run.out, HasSubstr(": " + video));

  std::ostringstream out, err;
  ASSERT_EQ(qor::cli::RunEmberlattix(
                {"emberlattix", "render", "--quiet", "--plugin", QOR_PROBE_PLUGIN_PATH, "--size",
                 "64x36", "--input", video, "--output", (dir / "frames").string()},
                out, err),
            0)
      << err.str();
  int frames = 0;
  for (const auto& entry : fs::directory_iterator(dir / "frames")) {
    qor::image::Rgba8Image frame;
    ASSERT_TRUE(qor::image::ReadPng(entry.path().string(), &frame, &error)) << error;
    const auto& centre = At(frame, 32, 18);
    EXPECT_NEAR(centre.r, 100, 4) << entry.path();  // grey x 0.5, through H.264
    ++frames;
  }
  EXPECT_GE(frames, 1);
  // Nothing else in the folder: no temporary file of the recording was left.
  EXPECT_TRUE(fs::exists(video));
  EXPECT_FALSE(fs::exists(dir / ".take.mp4.part"));
}

}  // namespace
