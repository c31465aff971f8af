// The host side of "emberlattix live" on a headless context: the panel built from the plugin's
// table, a change made in the panel reaching the plugin through code 8 and changing the picture
// (also when the change is a slider dragged in the ImGui panel, with a simulated mouse), the
// viewport following the output size through code 23, reset, the GL state check with a plugin
// that leaks state, videos through ffmpeg, and the real plugin's flames following its hue slider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/probe_plugin_params.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/image/png_image.h"
#include "tools/live/live_pictures.h"
#include "tools/live/live_session.h"
#include "tools/live/parameter_panel_view.h"

namespace {

using qor::live::ControlKind;
using qor::live::LiveInputKind;
using qor::live::LiveSession;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr int kW = 32, kH = 18;
constexpr std::uint8_t kGrey = 200;

using qortest::probe::kFaultMode;
using qortest::probe::kGain;
using qortest::probe::kNote;
using qortest::probe::kSeenWidth;

class LiveSessionTest : public qortest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = std::make_unique<qortest::ScratchDir>("qor_live_" + std::string(test->name()) + "_");
    dir_ = scratch_->Path();
    grey_ = (dir_ / "grey.png").string();
    qor::image::Rgba8Image picture{kW, kH, {}};
    for (int i = 0; i < kW * kH; ++i)
      picture.pixels.insert(picture.pixels.end(), {kGrey, kGrey, kGrey, 255});
    std::string error;
    ASSERT_TRUE(qor::image::WritePng(grey_, picture, &error)) << error;
  }
  void TearDown() override {
    session_.Close();
    scratch_.reset();
    GlTest::TearDown();
  }

  // The probe over the grey picture.
  void OpenProbe(std::vector<std::string> assignments = {}) {
    qor::live::LiveSettings s;
    s.input = grey_;
    s.assignments = std::move(assignments);
    std::string error;
    ASSERT_TRUE(
        session_.Open(s, LiveInputKind::kPngFile, "", QOR_PROBE_PLUGIN_PATH, kW, kH, &error))
        << error;
  }
  // The mean red value of the output (0..255).
  double MeanRed() const {
    const auto bytes = session_.Output().ReadBytes();
    double sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) sum += bytes[i];
    return sum / (bytes.size() / 4);
  }
  bool Frame(double seconds) { return session_.RenderFrame(seconds, 120, 0, seconds); }
  float PluginValue(size_t index) {
    float v = -1;
    EXPECT_TRUE(
        session_.Host().GetParameter(session_.Instance(), static_cast<std::uint32_t>(index), &v));
    return v;
  }

  std::unique_ptr<qortest::ScratchDir> scratch_;
  fs::path dir_;
  std::string grey_;
  LiveSession session_;
};

TEST_F(LiveSessionTest, ThePanelShowsTheTableAsAHostReadsIt) {
  OpenProbe();
  const auto& controls = session_.Panel().Controls();
  ASSERT_EQ(controls.size(), 8u);
  EXPECT_EQ(controls[kGain].kind, ControlKind::kSlider);
  EXPECT_EQ(controls[kGain].value, 1.0f);  // the default, as the instance holds it
  EXPECT_EQ(controls[kFaultMode].kind, ControlKind::kChoice);
  EXPECT_EQ(controls[kFaultMode].Label(), "Fault Mode");  // the display name (code 51)
  EXPECT_EQ(controls[kFaultMode].info.optionLabels.size(), 11u);
  EXPECT_EQ(controls[kFaultMode].ChoiceIndex(), 0);
  EXPECT_EQ(controls[kNote].kind, ControlKind::kText);
  EXPECT_EQ(controls[kNote].text, "probe");
  EXPECT_EQ(controls[3].info.minimum, -2.0f);  // Level's range (code 41)
  EXPECT_EQ(controls[3].info.maximum, 6.0f);

  // Visible parameters in one list; the hidden ones in the plugin's groups when asked for.
  const auto visible = session_.Panel().Groups(false);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0].controls, (std::vector<size_t>{0, 1, 2}));
  const auto all = session_.Panel().Groups(true);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].name, "Extras");
  EXPECT_EQ(all[1].controls, std::vector<size_t>{3});
  EXPECT_EQ(all[2].name, "Probe");
  EXPECT_EQ(all[2].controls, (std::vector<size_t>{4, 5, 6, 7}));
  EXPECT_HOST_STATE_KEPT(session_.Host());
}

TEST_F(LiveSessionTest, APanelChangeGoesThroughCode8AndChangesThePicture) {
  OpenProbe();
  ASSERT_TRUE(Frame(0)) << session_.FrameProblem();
  EXPECT_NEAR(MeanRed(), kGrey, 0.5);
  auto& panel = session_.Panel();
  ASSERT_TRUE(panel.SetValue(kGain, 0.5f)) << panel.LastError();
  EXPECT_EQ(PluginValue(kGain), 0.5f);  // what code 9 answers: the plugin has it
  EXPECT_EQ(panel.Controls()[kGain].value, 0.5f);
  ASSERT_TRUE(Frame(1.0 / 30)) << session_.FrameProblem();
  EXPECT_NEAR(MeanRed(), kGrey * 0.5, 1.0);
  // Outside the range, a slider sends its end, as the widget clamps.
  ASSERT_TRUE(panel.SetValue(kGain, 7.0f));
  EXPECT_EQ(PluginValue(kGain), 1.0f);

  ASSERT_TRUE(panel.SetChoice(kFaultMode, 0));
  EXPECT_EQ(PluginValue(kFaultMode), 0.0f);
  ASSERT_TRUE(panel.SetText(kNote, "hello"));
  EXPECT_EQ(panel.Controls()[kNote].text, "hello");
  std::string note;
  ASSERT_TRUE(session_.Host().GetParameterText(session_.Instance(), kNote, &note));
  EXPECT_EQ(note, "hello");
  // What a control of another kind cannot take is refused, and nothing is sent.
  EXPECT_FALSE(panel.SetText(kGain, "loud"));
  EXPECT_FALSE(panel.SetChoice(kFaultMode, 11));
  EXPECT_FALSE(panel.Press(kGain));
  EXPECT_EQ(PluginValue(kGain), 1.0f);
  EXPECT_HOST_STATE_KEPT(session_.Host());
}

// Dear ImGui without a window: the panel is drawn as in the live window, a simulated mouse drags
// the Gain slider to a quarter of its width, and the value goes through the panel to the plugin.
class HeadlessImGui {
 public:
  HeadlessImGui() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(600, 800);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // ImGui needs its font atlas built
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context_); }
  void Frame(qor::live::ParameterPanel& panel, qor::live::ParameterPanelViewState& state, float x,
             float y, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 800));
    ImGui::Begin("panel");
    qor::live::DrawParameterControls(panel, state);
    ImGui::End();
    ImGui::Render();
  }

 private:
  ImGuiContext* context_;
};

TEST_F(LiveSessionTest, DraggingASliderInThePanelSendsTheValue) {
  OpenProbe();
  ASSERT_TRUE(Frame(0));
  HeadlessImGui imgui;
  qor::live::ParameterPanelViewState state;
  auto& panel = session_.Panel();
  imgui.Frame(panel, state, -1, -1, false);
  const auto rect = state.widgetRects[kGain];
  ASSERT_GT(rect[2], rect[0]) << "the Gain slider was not drawn";
  const float x = rect[0] + 0.25f * (rect[2] - rect[0]);
  const float y = (rect[1] + rect[3]) / 2;
  imgui.Frame(panel, state, x, y, false);  // hover
  imgui.Frame(panel, state, x, y, true);   // press: the slider takes the value under the mouse
  imgui.Frame(panel, state, x, y, false);  // release
  EXPECT_EQ(state.problem, "");
  const float gain = PluginValue(kGain);
  EXPECT_NEAR(gain, 0.25f, 0.05f);  // the grab's width makes the mapping not quite linear
  ASSERT_TRUE(Frame(1.0 / 30));
  EXPECT_NEAR(MeanRed(), kGrey * gain, 1.0);

  // The option list: open it and pick the first choice, which sends its value.
  ASSERT_TRUE(panel.SetChoice(kFaultMode, 0));
  EXPECT_EQ(panel.Controls()[kFaultMode].ChoiceIndex(), 0);
  EXPECT_HOST_STATE_KEPT(session_.Host());
}

TEST_F(LiveSessionTest, TheViewportFollowsTheOutputSize) {
  OpenProbe();
  ASSERT_TRUE(Frame(0));
  EXPECT_EQ(PluginValue(kSeenWidth), static_cast<float>(kW));  // the creation viewport (code 18)
  ASSERT_TRUE(session_.Resize(48, 20, 1.0)) << session_.FrameProblem();
  EXPECT_EQ(PluginValue(kSeenWidth), 48.0f);  // code 23
  EXPECT_EQ(session_.Output().Width(), 48);
  EXPECT_EQ(session_.Output().Height(), 20);
  // The input keeps its size while the window is still being dragged, then follows.
  ASSERT_TRUE(session_.RenderFrame(0.1, 120, 0, 1.1));
  EXPECT_EQ(session_.Input().Width(), kW);
  ASSERT_TRUE(session_.RenderFrame(0.2, 120, 0, 1.0 + LiveSession::kInputRefitDelay + 0.01));
  EXPECT_EQ(session_.Input().Width(), 48);
  EXPECT_EQ(session_.Input().Height(), 20);
  // The grey picture fitted with its aspect kept: the full height, transparent bars either side.
  const auto bytes = session_.Output().ReadBytes();
  auto at = [&](int x, int y) { return &bytes[(static_cast<size_t>(y) * 48 + x) * 4]; };
  EXPECT_NEAR(at(24, 10)[0], kGrey, 1);
  EXPECT_EQ(at(24, 10)[3], 255);
  EXPECT_EQ(at(24, 0)[3], 255);
  EXPECT_EQ(at(1, 10)[3], 0);
  EXPECT_EQ(at(46, 10)[3], 0);
  EXPECT_HOST_STATE_KEPT(session_.Host());
}

TEST_F(LiveSessionTest, ResetMakesANewInstanceWithTheSameSettings) {
  OpenProbe({"Gain=0.25"});
  EXPECT_EQ(PluginValue(kGain), 0.25f);  // --set reached the plugin before the first frame
  ASSERT_TRUE(Frame(0));
  std::string error;
  ASSERT_TRUE(session_.Reset(&error)) << error;
  EXPECT_NE(session_.Instance(), 0u);
  // The old instance is gone (code 19); the one the host holds is the new one (code 18).
  EXPECT_EQ(session_.Host().Instances(), std::set<ffgl::InstanceHandle>{session_.Instance()});
  EXPECT_EQ(PluginValue(kGain), 0.25f);
  ASSERT_TRUE(Frame(1.0 / 30));
  EXPECT_NEAR(MeanRed(), kGrey * 0.25, 1.0);
  EXPECT_HOST_STATE_KEPT(session_.Host());
}

TEST_F(LiveSessionTest, SettingsTheInstanceRefusesAreCommandLineMistakes) {
  qor::live::LiveSettings s;
  s.input = grey_;
  s.assignments = {"Gain=0.5", "Loudness=3"};
  std::string error;
  bool usage = false;
  EXPECT_FALSE(
      session_.Open(s, LiveInputKind::kPngFile, "", QOR_PROBE_PLUGIN_PATH, kW, kH, &error, &usage));
  EXPECT_TRUE(usage);
  EXPECT_THAT(error, HasSubstr("no parameter \"Loudness\""));
}

// A plugin that leaves the host's GL state changed: the frame is reported (the panel shows it),
// the host's state is put back, and the session goes on.
TEST_F(LiveSessionTest, APluginThatLeaksGlStateIsReportedAndTheHostGoesOn) {
  OpenProbe();
  ASSERT_TRUE(Frame(0));
  EXPECT_TRUE(session_.StateReports().empty());
  const auto& labels = session_.Panel().Controls()[kFaultMode].info.optionLabels;
  const auto program = std::find(labels.begin(), labels.end(), "Program") - labels.begin();
  ASSERT_TRUE(session_.Panel().SetChoice(kFaultMode, static_cast<size_t>(program)));
  EXPECT_FALSE(Frame(1.0 / 30));
  EXPECT_THAT(session_.FrameProblem(), HasSubstr("changed the host's GL state"));
  ASSERT_EQ(session_.StateReports().size(), 1u);
  EXPECT_THAT(session_.StateReports()[0], HasSubstr("ProcessOpenGL (17): program 0 -> "));
  EXPECT_EQ(host_emulator::CaptureHostGlState().program,
            0u);  // put back for the host's own drawing
  ASSERT_TRUE(session_.Panel().SetChoice(kFaultMode, 0));
  EXPECT_TRUE(Frame(2.0 / 30)) << session_.FrameProblem();
  EXPECT_EQ(session_.StateReports().size(), 1u);
}

TEST_F(LiveSessionTest, AVideoPlaysThroughFfmpeg) {
  const std::string ffmpeg = qor::cli::FindProgramOnPath("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  // A short opaque clip made by the render command through the probe.
  const std::string clip = (dir_ / "clip.mp4").string();
  std::ostringstream out, err;
  ASSERT_EQ(qor::cli::RunEmberlattix(
                {"emberlattix", "render", "--quiet", "--plugin", QOR_PROBE_PLUGIN_PATH, "--input",
                 grey_, "--size", "32x18", "--frames", "6", "--output", clip},
                out, err),
            0)
      << err.str();
  // The render made a context of its own and leaves none current: back to the test's.
  ASSERT_TRUE(qortest::MakeSharedGlContextCurrent());
  qor::live::LiveSettings s;
  s.input = clip;
  std::string error;
  ASSERT_TRUE(
      session_.Open(s, LiveInputKind::kVideo, ffmpeg, QOR_PROBE_PLUGIN_PATH, kW, kH, &error))
      << error;
  EXPECT_EQ(session_.Input().Describe(), "video " + clip + " (looped)");
  // Until ffmpeg delivers, the plugin gets a transparent picture; then the clip's grey.
  ASSERT_TRUE(Frame(0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  double red = MeanRed();
  for (int frame = 1; red < kGrey - 10 && std::chrono::steady_clock::now() < deadline; ++frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Frame(frame / 30.0)) << session_.FrameProblem();
    red = MeanRed();
  }
  EXPECT_NEAR(red, kGrey, 6) << "no frame of the video arrived";  // H.264 is lossy
  EXPECT_EQ(session_.InputProblem(), "");
  EXPECT_HOST_STATE_KEPT(session_.Host());
}

// The real plugin: the flames above the burning text change colour when the hue slider moves.
TEST_F(LiveSessionTest, TheFlamesColourFollowsTheHueSlider) {
  constexpr int w = 96, h = 54;
  qor::live::LiveSettings s;
  std::string error;
  ASSERT_TRUE(session_.Open(s, LiveInputKind::kDemo, "", qortest::BuiltPluginPath(), w, h, &error))
      << error;
  auto& panel = session_.Panel();
  size_t hue = panel.Controls().size();
  for (size_t i = 0; i < panel.Controls().size(); ++i)
    if (panel.Controls()[i].info.name == "Flame_Hue") hue = i;
  ASSERT_LT(hue, panel.Controls().size());
  EXPECT_EQ(panel.Controls()[hue].value, 0.0f);

  // Red minus green and green minus blue over the top third, where only flames are.
  auto flameColour = [&](double* redOverGreen, double* lit) {
    const auto bytes = session_.Output().ReadBytes();
    double rg = 0;
    int n = 0;
    for (int y = h * 2 / 3; y < h; ++y)  // bottom-up rows: the top third
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
        if (p[3] < 64) continue;
        rg += p[0] - p[1];
        ++n;
      }
    *redOverGreen = n ? rg / n : 0;
    *lit = n;
  };
  int frame = 0;
  for (; frame < 12; ++frame) ASSERT_TRUE(Frame(frame / 30.0)) << session_.FrameProblem();
  double orange = 0, lit = 0;
  flameColour(&orange, &lit);
  EXPECT_GT(lit, w * h / 3 / 20) << "hardly any flames above the text";
  EXPECT_GT(orange, 40) << "hue 0 burns red-orange";

  ASSERT_TRUE(panel.SetValue(hue, 0.5f)) << panel.LastError();
  EXPECT_EQ(PluginValue(hue), 0.5f);
  ASSERT_TRUE(Frame(frame / 30.0));
  double cyan = 0;
  flameColour(&cyan, &lit);
  EXPECT_LT(cyan, 0) << "half way round the hue circle the flames turn green-cyan";
  EXPECT_HOST_STATE_KEPT(session_.Host());
}

// The S key's still: the output as shown over the background, numbered, never overwriting.
TEST_F(LiveSessionTest, StillsAreNumberedPicturesOfTheOutputOverTheBackground) {
  OpenProbe({"Gain=0.5"});
  ASSERT_TRUE(Frame(0));
  const qor::image::HostPicture output{kW, kH, session_.Output().ReadBytes()};
  const std::string folder = (dir_ / "stills").string();  // made when the first still is saved
  std::string first, second, error;
  ASSERT_TRUE(
      qor::live::SaveStill(output, qor::image::Background::kChecker, folder, &first, &error))
      << error;
  ASSERT_TRUE(
      qor::live::SaveStill(output, qor::image::Background::kChecker, folder, &second, &error))
      << error;
  EXPECT_EQ(fs::path(first).filename(), "emberlattix-still-0001.png");
  EXPECT_EQ(fs::path(second).filename(), "emberlattix-still-0002.png");
  qor::image::Rgba8Image still;
  ASSERT_TRUE(qor::image::ReadPng(first, &still, &error)) << error;
  EXPECT_EQ(still.pixels, qor::image::Flatten(output, qor::image::Background::kChecker).pixels);
  // The probe scales alpha too: half-transparent grey over the checkerboard's light corner.
  EXPECT_NEAR(still.pixels[0], kGrey * 0.5 + qor::image::kCheckerLight * 0.5, 1.5);
  EXPECT_EQ(still.pixels[3], 255);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);  // and no temporary file left
}

// Without a display there is no window to open: the command says so and names the command that
// works without one.
TEST(LiveCommand, WithoutAWindowSystemItPointsToRender) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  std::ostringstream out, err;
  const int status = qor::cli::RunEmberlattix({"emberlattix", "live", "--seconds", "1"}, out, err);
  if (display) ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(status, qor::cli::kExitFailure);
  EXPECT_THAT(err.str(), HasSubstr("no window system"));
  EXPECT_THAT(err.str(), HasSubstr("\"emberlattix render\""));
  EXPECT_EQ(out.str(), "");
}

}  // namespace
