// The parts of "emberlattix live" that need neither a window nor GL: its options, the host clock
// with pause and tap tempo, the ffmpeg arguments for videos and cameras, fitting the output into
// the window, the control each parameter type gets, and what the session does with the lines the
// plugin logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/ffgl_records.h"
#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/host_emulator/plugin_log.h"
#include "tools/live/host_clock.h"
#include "tools/live/live_input.h"
#include "tools/live/live_session.h"
#include "tools/live/live_settings.h"
#include "tools/live/output_view.h"
#include "tools/live/parameter_panel.h"

namespace {

using qor::live::HostClock;
using ::testing::HasSubstr;

bool Read(std::vector<std::string> args, qor::live::LiveSettings* s, std::string* error) {
  return qor::live::ReadLiveSettings(args, s, error);
}

TEST(LiveSettings, DefaultsAndAcceptedValues) {
  qor::live::LiveSettings s;
  std::string error;
  ASSERT_TRUE(Read({}, &s, &error)) << error;
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 720);
  EXPECT_EQ(s.bpm, 120);
  EXPECT_EQ(s.background, qor::image::Background::kBlack);
  EXPECT_EQ(s.input, "");
  EXPECT_EQ(s.stillsFolder, ".");
  EXPECT_EQ(s.RunSeconds(), std::nullopt);  // until the window is closed
  EXPECT_FALSE(s.fullScreen);

  ASSERT_TRUE(Read({"--size", "640x360", "--bpm", "128", "--background", "checker", "--set",
                    "Flame Hue=0.5", "--set", "Mix=1", "--record", "take.MOV", "--screenshot",
                    "shot.png", "--full-screen", "--input", "/dev/video0", "--fps", "25"},
                   &s, &error))
      << error;
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 360);
  EXPECT_EQ(s.bpm, 128);
  EXPECT_EQ(s.fps, 25);
  EXPECT_EQ(s.background, qor::image::Background::kChecker);
  EXPECT_EQ(s.assignments, (std::vector<std::string>{"Flame Hue=0.5", "Mix=1"}));
  EXPECT_EQ(s.record, "take.MOV");
  EXPECT_EQ(s.RunSeconds(), qor::live::kDefaultScreenshotSeconds);  // a screenshot ends the run
  EXPECT_TRUE(s.fullScreen);
  ASSERT_TRUE(Read({"--screenshot", "a.png", "--seconds", "0.5"}, &s, &error)) << error;
  EXPECT_EQ(s.RunSeconds(), 0.5);
  ASSERT_TRUE(Read({"--screenshot", "a.png", "--frames", "30"}, &s, &error)) << error;
  EXPECT_EQ(s.RunSeconds(), std::nullopt);  // the frames decide
  EXPECT_EQ(s.frames, 30);
  EXPECT_EQ(s.fixedFps, std::nullopt);
  ASSERT_TRUE(Read({"--fixed-fps", "30"}, &s, &error)) << error;
  EXPECT_EQ(s.fixedFps, 30);
}

TEST(LiveSettings, MalformedValuesAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--size", "wide"}, "not a size like 1280x720"},
      {{"--size", "9000x100"}, "--size 9000x100: each side must be 1 to 8192"},
      {{"--size", "0x100"}, "--size 0x100: each side must be 1 to 8192"},
      {{"--bpm", "0"}, "--bpm 0 is outside (0, 999]"},
      {{"--fps", "-3"}, "--fps -3 is outside"},
      {{"--seconds", "soon"}, "not a number"},
      {{"--frames", "2.5"}, "--frames \"2.5\" is not a whole number"},
      {{"--frames", "0"}, "--frames 0 is outside"},
      {{"--fixed-fps", "0"}, "--fixed-fps 0 is outside"},
      {{"--background", "none"}, "--background \"none\" is not one of black, checker"},
      {{"--record", "take.avi"}, "--record take.avi: give a video file (.mp4"},
      {{"--record", ""}, "--record needs a file or folder name"},
      {{"--screenshot", "shot.jpg"}, "give a .png file"},
      {{"--input", ""}, "--input needs"},
      {{"--quiet"}, "unknown option --quiet"},
      {{"--full-screen=yes"}, "--full-screen takes no value"},
      {{"--fps"}, "--fps needs a value"},
  };
  for (const Case& c : cases) {
    qor::live::LiveSettings s;
    std::string error;
    EXPECT_FALSE(Read(c.args, &s, &error)) << ::testing::PrintToString(c.args);
    EXPECT_THAT(error, HasSubstr(c.message)) << ::testing::PrintToString(c.args);
  }
}

TEST(HostClock, TimeRunsWithTheSteadyClockAndStopsWhilePaused) {
  HostClock clock(120, 100.0);
  clock.Advance(100.5);
  EXPECT_DOUBLE_EQ(clock.Seconds(), 0.5);
  clock.SetPaused(true);
  clock.Advance(103.0);
  EXPECT_DOUBLE_EQ(clock.Seconds(), 0.5);  // paused: the host time holds
  clock.SetPaused(false);
  clock.Advance(104.0);
  EXPECT_DOUBLE_EQ(clock.Seconds(), 1.5);  // and goes on from there, not from the wall clock
  clock.Advance(103.5);                    // a reading from the past changes nothing
  EXPECT_DOUBLE_EQ(clock.Seconds(), 1.5);
  EXPECT_DOUBLE_EQ(clock.BarPhase(), 0.75);  // 1.5 s at 120 BPM: three of the bar's four beats

  // A fixed step: one step per frame, however long the frame took; none while paused.
  clock.SetFixedStep(0.25);
  clock.Advance(110.0);
  EXPECT_DOUBLE_EQ(clock.Seconds(), 1.75);
  clock.SetPaused(true);
  clock.Advance(111.0);
  EXPECT_DOUBLE_EQ(clock.Seconds(), 1.75);
}

TEST(HostClock, TapsSetTheTempoAndStartTheBar) {
  HostClock clock(120, 0.0);
  clock.Advance(10.3);
  // Taps every 0.5 s: 120 BPM; the bar starts at the first tap, so each tap falls on a beat.
  for (int i = 0; i < 4; ++i) {
    clock.Advance(10.3 + 0.5 * i);
    clock.Tap(10.3 + 0.5 * i);
    EXPECT_NEAR(clock.BarPhase(), 0.25 * i, 1e-9) << "tap " << i;
  }
  EXPECT_NEAR(clock.Bpm(), 120, 1e-9);
  EXPECT_EQ(clock.TapsInRun(), 4);
  // A pause longer than a run's gap: a new run at 0.4 s intervals, 150 BPM.
  const double start = 20.0;
  for (int i = 0; i < 3; ++i) {
    clock.Advance(start + 0.4 * i);
    clock.Tap(start + 0.4 * i);
  }
  EXPECT_EQ(clock.TapsInRun(), 3);
  EXPECT_NEAR(clock.Bpm(), 150, 1e-6);
  EXPECT_NEAR(clock.BarPhase(), 0.5, 1e-9);  // the third tap: beat three
  // A single tap neither changes the tempo nor needs a second one to start the bar.
  clock.Advance(30.0);
  clock.Tap(30.0);
  EXPECT_NEAR(clock.Bpm(), 150, 1e-6);
  EXPECT_NEAR(clock.BarPhase(), 0.0, 1e-9);
  // Tempos stay within what a host sends.
  clock.SetBpm(5000);
  EXPECT_EQ(clock.Bpm(), HostClock::kMaxBpm);
  clock.SetBpm(1);
  EXPECT_EQ(clock.Bpm(), HostClock::kMinBpm);
}

TEST(LiveInputs, VideosPlayInRealTimeAndCamerasAreReadAsDevices) {
  const auto video = qor::cli::LiveDecodeArguments("clip.mp4", false, 320, 180, 30);
  const std::string v = ::testing::PrintToString(video);
  EXPECT_THAT(video, ::testing::Contains("-re"));
  EXPECT_THAT(v, HasSubstr("\"-stream_loop\", \"-1\""));
  EXPECT_THAT(v, HasSubstr("\"-protocol_whitelist\", \"file\", \"-i\", \"file:/"));
  EXPECT_THAT(v, HasSubstr("fps=30,scale=320:180"));
  EXPECT_EQ(video.back(), "pipe:1");

  const auto camera = qor::cli::LiveDecodeArguments("/dev/video0", true, 320, 180, 25);
  const std::string c = ::testing::PrintToString(camera);
  EXPECT_THAT(c, HasSubstr("\"-f\", \"v4l2\", \"-i\", \"/dev/video0\""));
  EXPECT_THAT(camera, ::testing::Not(::testing::Contains("-re")));           // it is live already
  EXPECT_THAT(camera, ::testing::Not(::testing::Contains("-stream_loop")));  // and has no end
  EXPECT_THAT(c, HasSubstr("fps=25,scale=320:180"));
  // A relative device name becomes absolute: it can then never read as an option or protocol.
  const auto relative = qor::cli::LiveDecodeArguments("-video0", true, 8, 8, 30);
  EXPECT_THAT(::testing::PrintToString(relative), HasSubstr("\"-i\", \"/"));

  qor::live::LiveInputKind kind;
  std::string error;
  ASSERT_TRUE(qor::live::IdentifyLiveInput("", &kind, &error));
  EXPECT_EQ(kind, qor::live::LiveInputKind::kDemo);
  // Any character device is taken for a camera (ffmpeg then says whether it is one).
  ASSERT_TRUE(qor::live::IdentifyLiveInput("/dev/null", &kind, &error));
  EXPECT_EQ(kind, qor::live::LiveInputKind::kCamera);
  EXPECT_FALSE(qor::live::IdentifyLiveInput("/nonexistent/video0", &kind, &error));
  EXPECT_THAT(error, HasSubstr("no input file or folder at /nonexistent/video0"));
}

TEST(OutputView, TheOutputFitsTheAreaWithItsAspectKept) {
  using qor::live::PixelRect;
  struct Case {
    PixelRect area;
    int w, h;
    PixelRect want;
  };
  const Case cases[] = {
      {{0, 0, 1280, 720}, 1280, 720, {0, 0, 1280, 720}},   // the usual case: exactly the area
      {{0, 0, 1280, 720}, 640, 360, {0, 0, 1280, 720}},    // scaled up
      {{0, 0, 1000, 720}, 1280, 720, {0, 78, 1000, 563}},  // bars above and below
      {{10, 20, 400, 400}, 100, 50, {10, 120, 400, 200}},
      {{0, 0, 300, 900}, 16, 9, {0, 365, 300, 169}},
      {{0, 0, 0, 100}, 16, 9, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PixelRect r = qor::live::FitInside(c.area, c.w, c.h);
    EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
              std::vector<int>({c.want.x, c.want.y, c.want.width, c.want.height}))
        << c.w << "x" << c.h << " in " << c.area.width << "x" << c.area.height;
  }
}

TEST(ParameterControls, EachTypeGetsTheWidgetAHostUses) {
  using qor::live::ControlKind;
  const std::pair<std::uint32_t, ControlKind> cases[] = {
      {ffgl::kParamStandard, ControlKind::kSlider}, {ffgl::kParamOption, ControlKind::kChoice},
      {ffgl::kParamBoolean, ControlKind::kToggle},  {ffgl::kParamEvent, ControlKind::kTrigger},
      {ffgl::kParamInteger, ControlKind::kInteger}, {ffgl::kParamText, ControlKind::kText},
      {ffgl::kParamFile, ControlKind::kFile},       {ffgl::kParamBuffer, ControlKind::kBuffer},
      {ffgl::kParamRed, ControlKind::kSlider},      {ffgl::kParamHue, ControlKind::kSlider},
      {ffgl::kParamAlpha, ControlKind::kSlider},    {77, ControlKind::kSlider},
  };
  for (const auto& [type, kind] : cases) EXPECT_EQ(qor::live::KindOf(type), kind) << type;

  // The current choice of an option is the one whose value the plugin holds; a fraction still
  // names that choice (as the plugin selects it), a value far from every choice names none.
  qor::live::ParameterControl option;
  option.kind = ControlKind::kChoice;
  option.info.optionLabels = {"Auto", "Full", "75%", "50%"};
  option.info.optionValues = {0, 1, 2, 3};
  const std::pair<float, int> choices[] = {{0, 0}, {2, 2}, {3, 3}, {1.7f, 2}, {1.2f, 1}, {7, -1}};
  for (const auto& [value, index] : choices) {
    option.value = value;
    EXPECT_EQ(option.ChoiceIndex(), index) << value;
  }
}

// The session gives the plugin a log function that keeps the lines: taking them writes each to
// standard error as the host emulator does, and the panel's pass-time line is the latest one.
TEST(LiveSessionLog, WritesThePluginsLinesAndKeepsTheLatestPassTimes) {
  qor::live::LiveSession session;
  host_emulator::TakePluginLogLines();  // nothing left from elsewhere in this process
  EXPECT_EQ(session.LatestPassTimes(), "");
  host_emulator::KeepPluginLogLine("Fragment Shader error: 0:1(1): oops");
  host_emulator::KeepPluginLogLine("passes ms: stab 0.1 fields 1.2 main 3.4");
  host_emulator::KeepPluginLogLine("passes ms: stab 0.2 fields 1.1 main 3.3");
  host_emulator::KeepPluginLogLine("another message");
  ::testing::internal::CaptureStderr();
  session.TakePluginLog();
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "[plugin log] Fragment Shader error: 0:1(1): oops\n"
            "[plugin log] passes ms: stab 0.1 fields 1.2 main 3.4\n"
            "[plugin log] passes ms: stab 0.2 fields 1.1 main 3.3\n"
            "[plugin log] another message\n");
  EXPECT_EQ(session.LatestPassTimes(), "passes ms: stab 0.2 fields 1.1 main 3.3");
  // Taken once: a second call writes nothing and keeps the line.
  ::testing::internal::CaptureStderr();
  session.TakePluginLog();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(session.LatestPassTimes(), "passes ms: stab 0.2 fields 1.1 main 3.3");
}

}  // namespace
