// "emberlattix live": the plugin in a window, in real time, the way a VJ tries an effect before a
// show. The window is a small FFGL host: it owns the GL context, loads the module and reaches it
// only through plugMain (the host emulator's PluginHost, with the GL state check around every
// call), feeds it the demo picture, pictures, a video or a camera, sends time, tempo and bar phase
// every frame and the output size whenever the window changes, and shows the output beside a
// panel generated from the plugin's parameter table.
//
// The plugin's effect clock follows the host clock (FX_DEMO_CLOCK, as in render), so pausing the
// host clock pauses the effect too.
#include <GL/glew.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "fx/perf/pass_timing.h"
#include "tools/emberlattix/cli/console.h"
#include "tools/emberlattix/cli/progress_line.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/media/frame_io.h"
#include "tools/emberlattix/media/render_settings.h"
#include "tools/emberlattix/module/plugin_location.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/image/png_image.h"
#include "tools/live/host_clock.h"
#include "tools/live/live_input.h"
#include "tools/live/live_pictures.h"
#include "tools/live/live_session.h"
#include "tools/live/live_settings.h"
#include "tools/live/live_window.h"
#include "tools/live/output_view.h"
#include "tools/live/parameter_panel_view.h"

namespace qor::cli {
namespace {

namespace fs = std::filesystem;
using live::LiveSettings;

constexpr const char* kPrefix = "emberlattix live: ";
// The panel's width in screen units (scaled on HiDPI screens).
constexpr float kPanelWidth = 400;

std::atomic<bool> gInterrupted{false};
extern "C" void OnLiveInterrupt(int) { gInterrupted.store(true); }

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frame statistics over the last second.
class FrameStats {
 public:
  void Frame(double wall, double pluginMs) {
    times_.push_back(wall);
    while (times_.size() > 2 && wall - times_.front() > 1.0) times_.erase(times_.begin());
    pluginMs_ = pluginMs_ == 0 ? pluginMs : pluginMs_ * 0.8 + pluginMs * 0.2;
  }
  double Fps() const {
    if (times_.size() < 2) return 0;
    return (times_.size() - 1) / (times_.back() - times_.front());
  }
  double FrameMs() const { return Fps() > 0 ? 1000.0 / Fps() : 0; }
  double PluginMs() const { return pluginMs_; }

 private:
  std::vector<double> times_;
  double pluginMs_ = 0;
};

// Writes what the output area shows into a video through the render command's video output, at
// a steady rate: a frame is repeated or skipped so that the video runs at the pace it was seen.
class Recorder {
 public:
  bool Start(const LiveSettings& s, const std::string& ffmpeg, int width, int height, double wall,
             std::string* error) {
    RenderSettings r;
    r.output = s.record;
    r.outputKind = OutputKind::kVideo;
    r.width = width;
    r.height = height;
    r.fps = s.fps;
    r.background = s.background;
    // A take replaces a file of the same name, as it always has here: the recording is started
    // by a key press in the middle of a session, where a refusal would lose the take.
    r.overwrite = true;
    sink_ = OpenFrameSink(r, ffmpeg, error);
    if (!sink_) return false;
    fps_ = s.fps;
    width_ = width;
    height_ = height;
    started_ = wall;
    return true;
  }
  bool Active() const { return sink_ != nullptr && problem_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Due(double wall) const {
    return static_cast<int>(std::floor((wall - started_) * fps_)) + 1 - written_;
  }
  void Write(const image::HostPicture& frame, int copies) {
    for (int i = 0; i < copies && Active(); ++i) {
      std::string error;
      if (!sink_->Write(written_, frame, &error)) {
        problem_ = error;
        sink_->Abort();
        return;
      }
      ++written_;
    }
  }
  // Ends the recording: the video appears under its name, or nothing is left.
  bool Finish(std::string* message) {
    if (!sink_) return true;
    if (!problem_.empty()) {
      *message = "recording failed, nothing was written: " + problem_;
      return false;
    }
    if (written_ == 0) {
      sink_->Abort();
      *message = "no frame was recorded; nothing was written";
      return false;
    }
    std::string error;
    if (!sink_->Commit(written_, &error)) {
      *message = "recording failed, nothing was written: " + error;
      return false;
    }
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", written_ / fps_);
    *message = "recorded " + std::to_string(written_) + " frames (" + length +
               "): " + sink_->Describe(written_);
    return true;
  }
  std::string Status() const {
    if (!problem_.empty()) return "recording failed: " + problem_;
    char text[64];
    std::snprintf(text, sizeof text, "%d frames, %.1f s", written_, written_ / fps_);
    return text;
  }

 private:
  std::unique_ptr<FrameSink> sink_;
  double fps_ = 30;
  int width_ = 0, height_ = 0;
  double started_ = 0;
  int written_ = 0;
  std::string problem_;
};

std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

struct PanelModel {
  live::LiveSession* session;
  live::HostClock* clock;
  LiveSettings* settings;
  const FrameStats* stats;
  live::ParameterPanelViewState* view;
  bool passTimesOn = false;  // FX_PASS_TIMES was set when the plugin was loaded
  const Recorder* recorder;
  std::string modulePath;
  std::string stillMessage;
  bool fullScreen = false;
  // What the buttons asked for, done by the loop like the keys.
  bool pauseClicked = false, resetClicked = false, stillClicked = false, fullScreenClicked = false;
};

void DrawLivePanel(PanelModel& m, float x, float height, double wall) {
  live::LiveSession& session = *m.session;
  const auto& id = session.Identity();
  ImGui::SetNextWindowPos(ImVec2(x, 0));
  ImGui::SetNextWindowSize(ImVec2(kPanelWidth, height));
  const std::string title = id.name + " " + std::to_string(id.versionMajor) + "." +
                            std::to_string(id.versionMinor) + " (" + id.uniqueId + ")###panel";
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextDisabled("%s", m.modulePath.c_str());

  ImGui::Text("%dx%d  %.1f fps  %s/frame", session.Width(), session.Height(), m.stats->Fps(),
              Ms(m.stats->FrameMs()).c_str());
  ImGui::Text("plugin frame (code 17) %s", Ms(m.stats->PluginMs()).c_str());
  if (m.passTimesOn) {
    const std::string& line = session.LatestPassTimes();
    if (line.empty())
      ImGui::TextDisabled("FX_PASS_TIMES is on; no \"%s\" line from the plugin yet",
                          qor::fx::kPassTimesPrefix);
    else
      ImGui::TextWrapped("%s", line.c_str());
  } else {
    ImGui::TextDisabled("pass timer: start with FX_PASS_TIMES=1");
  }

  ImGui::Separator();
  if (ImGui::Button(m.clock->Paused() ? "Play (space)" : "Pause (space)")) m.pauseClicked = true;
  ImGui::SameLine();
  if (ImGui::Button("Reset (R)")) m.resetClicked = true;
  ImGui::SameLine();
  if (ImGui::Button("Still (S)")) m.stillClicked = true;
  ImGui::SameLine();
  if (ImGui::Button(m.fullScreen ? "Window (F)" : "Full (F)")) m.fullScreenClicked = true;

  float bpm = static_cast<float>(m.clock->Bpm());
  ImGui::PushItemWidth(ImGui::GetFontSize() * 6);
  if (ImGui::DragFloat("BPM", &bpm, 0.25f, live::HostClock::kMinBpm, live::HostClock::kMaxBpm,
                       "%.1f", ImGuiSliderFlags_AlwaysClamp))
    m.clock->SetBpm(bpm);
  ImGui::PopItemWidth();
  ImGui::SameLine();
  if (ImGui::Button("Tap")) m.clock->Tap(wall);
  ImGui::SameLine();
  const double phase = m.clock->BarPhase();
  char beat[48];
  std::snprintf(beat, sizeof beat, "beat %d of 4", static_cast<int>(phase * 4) + 1);
  ImGui::ProgressBar(static_cast<float>(phase), ImVec2(-1, 0), beat);
  ImGui::Text("host time %.2f s%s", m.clock->Seconds(), m.clock->Paused() ? " (paused)" : "");

  int background = m.settings->background == image::Background::kChecker ? 1 : 0;
  ImGui::BeginDisabled(m.recorder->Active());  // the recording keeps the background it began with
  ImGui::Text("background");
  ImGui::SameLine();
  ImGui::RadioButton("black", &background, 0);
  ImGui::SameLine();
  ImGui::RadioButton("checker", &background, 1);
  ImGui::EndDisabled();
  m.settings->background =
      background == 1 ? image::Background::kChecker : image::Background::kBlack;

  ImGui::TextWrapped("input: %s", session.Input().Describe().c_str());
  const ImVec4 warning(1.0f, 0.62f, 0.25f, 1.0f), fault(1.0f, 0.35f, 0.3f, 1.0f);
  if (!session.InputProblem().empty())
    ImGui::TextColored(warning, "%s", session.InputProblem().c_str());
  if (!m.settings->record.empty())
    ImGui::TextWrapped("recording %s: %s", m.settings->record.c_str(),
                       m.recorder->Status().c_str());
  if (!m.stillMessage.empty()) ImGui::TextWrapped("%s", m.stillMessage.c_str());

  // The state check of every plugin call: a plugin that leaves the host's GL state changed
  // breaks what a host draws next; this host puts it back and says so here.
  const auto& reports = session.StateReports();
  if (reports.empty()) {
    ImGui::TextColored(ImVec4(0.45f, 0.85f, 0.45f, 1.0f),
                       "host GL state kept after every plugin call");
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, fault);
    ImGui::TextWrapped(
        "The plugin changed the host's GL state in %zu calls (put back each time). "
        "Latest: %s",
        reports.size(), reports.back().c_str());
    ImGui::PopStyleColor();
  }
  // A frame the plugin answered with failure; a frame refused only for its state change is
  // said above already.
  if (!session.FrameProblem().empty() && session.Host().LastFrameAnswer() != ffgl::kSuccess) {
    ImGui::PushStyleColor(ImGuiCol_Text, fault);
    ImGui::TextWrapped("frame failed: %s", session.FrameProblem().c_str());
    ImGui::PopStyleColor();
  }

  ImGui::Separator();
  ImGui::Text("Parameters (%zu)", session.Panel().Controls().size());
  ImGui::SameLine();
  if (ImGui::SmallButton("defaults") && !session.Panel().RestoreDefaults())
    m.view->problem = session.Panel().LastError();
  live::DrawParameterControls(session.Panel(), *m.view);
  ImGui::End();
}

}  // namespace

std::string LiveUsage() { return live::LiveUsage(); }

int RunLive(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  std::string error;
  LiveSettings s;
  if (!ReadLiveSettings(invocation.args, &s, &error)) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }
  live::LiveInputKind inputKind;
  if (!live::IdentifyLiveInput(s.input, &inputKind, &error)) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }
  const bool pictures =
      inputKind == live::LiveInputKind::kPngFile || inputKind == live::LiveInputKind::kPngFolder;
  if ((pictures || !s.screenshot.empty()) && !image::PngSupported()) {
    err << kPrefix << "this build has no PNG support (built without libpng)\n";
    return kExitFailure;
  }
  if (!s.record.empty() && !s.input.empty()) {
    std::error_code ec;
    if (fs::exists(s.record, ec) && fs::exists(s.input, ec) &&
        fs::equivalent(s.record, s.input, ec)) {
      err << kPrefix << "--record " << s.record << " is the input itself; choose another file\n";
      return kExitUsage;
    }
  }
  std::string ffmpeg;
  const bool video =
      inputKind == live::LiveInputKind::kVideo || inputKind == live::LiveInputKind::kCamera;
  if (video || !s.record.empty()) {
    ffmpeg = s.ffmpeg.empty() ? FindProgramOnPath("ffmpeg") : s.ffmpeg;
    std::error_code ec;
    if (ffmpeg.empty() || !fs::is_regular_file(ffmpeg, ec)) {
      err << kPrefix
          << (s.ffmpeg.empty() ? "ffmpeg is not installed (not found on the PATH)"
                               : "no ffmpeg program at " + s.ffmpeg)
          << ", and " << (video ? "reading " + s.input : "recording " + s.record)
          << " needs it: install ffmpeg (apt-get install ffmpeg) or name it with --ffmpeg PATH\n";
      return kExitFailure;
    }
  }
  const std::string pluginPath =
      s.plugin.empty() ? DefaultPluginPath(invocation.programPath) : s.plugin;
  {
    std::error_code ec;
    if (!fs::exists(pluginPath, ec)) {
      err << kPrefix << "no plugin at " << pluginPath
          << " (build it first, or name one with --plugin PATH)\n";
      return kExitFailure;
    }
  }
  if (!SetEnvironmentDefault("FX_DEMO_CLOCK", "1"))
    err << "warning: cannot set FX_DEMO_CLOCK; the effect follows the wall clock and pausing "
        << "stops only the host clock\n";

  // The pass timer's lines reach the session through the log function it gives the plugin; the
  // panel shows the latest when the plugin is asked to print them.
  const char* passTimes = std::getenv("FX_PASS_TIMES");
  const bool passTimesOn = passTimes != nullptr && *passTimes != '\0';

  bool noWindowSystem = false;
  auto window = live::LiveWindow::Open(s.width + static_cast<int>(kPanelWidth), s.height,
                                       s.fullScreen, "emberlattix live", &error, &noWindowSystem);
  if (!window) {
    if (noWindowSystem)
      err << kPrefix << "no window system to open a window on (" << error
          << "). live needs a display (X11, or XWayland); without one, render the effect to "
          << "files with \"emberlattix render\", e.g. emberlattix render --output fire.mp4\n";
    else
      err << kPrefix << error << "\n";
    return kExitFailure;
  }

  int fbWidth = 0, fbHeight = 0;
  window->FramebufferSize(&fbWidth, &fbHeight);
  auto panelPixels = [&] {
    return std::min(fbWidth - 1,
                    static_cast<int>(std::lround(kPanelWidth * window->PixelsPerUnit())));
  };
  int renderWidth = std::max(1, fbWidth - panelPixels()), renderHeight = std::max(1, fbHeight);

  live::LiveSession session;
  bool usage = false;
  const bool opened =
      session.Open(s, inputKind, ffmpeg, pluginPath, renderWidth, renderHeight, &error, &usage);
  session.TakePluginLog();  // a program that does not compile says why there
  if (!opened) {
    err << kPrefix << error << "\n";
    for (const auto& r : session.StateReports())
      err << "  the plugin changed the host's GL state: " << r << "\n";
    return usage ? kExitUsage : kExitFailure;
  }
  live::OutputView view;
  if (!view.Create(&error)) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }
  err << "live: " << session.Identity().name << " on " << window->Description() << "\n"
      << "live: keys: space pauses, R resets the instance, S saves a still, F toggles full "
         "screen\n";

  double wall = SteadySeconds();
  const double started = wall;
  live::HostClock clock(s.bpm, wall);
  if (s.fixedFps) clock.SetFixedStep(1.0 / *s.fixedFps);
  Recorder recorder;
  if (!s.record.empty() && !recorder.Start(s, ffmpeg, renderWidth, renderHeight, wall, &error)) {
    view.Release();
    err << kPrefix << "cannot record " << s.record << ": " << error << "\n";
    return kExitFailure;
  }

  FrameStats stats;
  live::ParameterPanelViewState panelView;
  PanelModel model{&session,    &clock,    &s,         &stats, &panelView,
                   passTimesOn, &recorder, pluginPath, "",     false};
  const auto previousInt = std::signal(SIGINT, OnLiveInterrupt);
  const auto previousTerm = std::signal(SIGTERM, OnLiveInterrupt);
  gInterrupted.store(false);
  int status = kExitOk;
  long long failedFrames = 0;
  std::string lastFailure;
  bool hostErrorsReported = false;
  std::string screenshotMessage;
  double firstFrameDone = 0, firstPluginSeconds = 0;

  while (!window->ShouldClose() && !gInterrupted.load()) {
    std::vector<live::LiveKey> keys = window->PollEvents();
    if (model.pauseClicked) keys.push_back(live::LiveKey::kPause);
    if (model.resetClicked) keys.push_back(live::LiveKey::kReset);
    if (model.stillClicked) keys.push_back(live::LiveKey::kStill);
    if (model.fullScreenClicked) keys.push_back(live::LiveKey::kFullScreen);
    model.pauseClicked = model.resetClicked = model.stillClicked = model.fullScreenClicked = false;
    wall = SteadySeconds();
    clock.Advance(wall);

    bool stillWanted = false;
    for (live::LiveKey key : keys) {
      switch (key) {
        case live::LiveKey::kPause:
          clock.SetPaused(!clock.Paused());
          break;
        case live::LiveKey::kReset:
          if (!session.Reset(&error)) {
            err << kPrefix << error << "\n";
            status = kExitFailure;
            window->RequestClose();
          }
          break;
        case live::LiveKey::kStill:
          stillWanted = true;
          break;
        case live::LiveKey::kFullScreen:
          window->ToggleFullScreen();
          break;
        case live::LiveKey::kLeaveFullScreen:
          if (window->FullScreen()) window->ToggleFullScreen();
          break;
      }
    }
    model.fullScreen = window->FullScreen();

    window->FramebufferSize(&fbWidth, &fbHeight);
    if (fbWidth <= 1 || fbHeight <= 1) {  // minimised: nothing to draw into
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const live::PixelRect area{0, 0, std::max(1, fbWidth - panelPixels()), fbHeight};
    // The plugin's viewport follows the output area; while recording, the video's size holds.
    const int wantWidth = recorder.Active() ? recorder.Width() : area.width;
    const int wantHeight = recorder.Active() ? recorder.Height() : area.height;
    if (wantWidth != session.Width() || wantHeight != session.Height())
      session.Resize(wantWidth, wantHeight, wall);

    if (!clock.Paused()) {
      if (!session.RenderFrame(clock.Seconds(), clock.Bpm(), clock.BarPhase(), wall)) {
        ++failedFrames;
        lastFailure = session.FrameProblem();
      }
      stats.Frame(wall, session.PluginMilliseconds());
      // The first frame compiles the plugin's programs; the steady rate is counted after it.
      if (session.Frames() == 1) {
        firstFrameDone = SteadySeconds();
        firstPluginSeconds = session.PluginSeconds();
      }
      if (!session.Panel().Refresh()) panelView.problem = session.Panel().LastError();
    }
    session.TakePluginLog();

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fbWidth, fbHeight);
    glClearColor(0.08f, 0.08f, 0.09f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    view.Draw(session.Output().Texture(), session.Width(), session.Height(), area, s.background);

    if (recorder.Active() || stillWanted) {
      const image::HostPicture frame{session.Width(), session.Height(),
                                     session.Output().ReadBytes()};
      if (recorder.Active()) recorder.Write(frame, recorder.Due(wall));
      if (stillWanted) {
        std::string still;
        model.stillMessage = live::SaveStill(frame, s.background, s.stillsFolder, &still, &error)
                                 ? "saved " + still
                                 : "cannot save a still: " + error;
        err << "live: " << model.stillMessage << "\n";
      }
    }

    window->BeginPanelFrame();
    const float units = window->PixelsPerUnit();
    DrawLivePanel(model, static_cast<float>(area.width) / units,
                  static_cast<float>(fbHeight) / units, wall);
    window->EndPanelFrame();

    const auto runSeconds = s.RunSeconds();
    const bool lastFrame = (runSeconds && wall - started >= *runSeconds) ||
                           (s.frames && session.Frames() >= *s.frames);
    if (lastFrame && !s.screenshot.empty()) {
      const image::Rgba8Image shot = window->ReadBackBuffer();
      if (live::WritePngAtomically(s.screenshot, shot, &error)) {
        screenshotMessage = "screenshot " + std::to_string(shot.width) + "x" +
                            std::to_string(shot.height) + ": " + s.screenshot;
      } else {
        err << kPrefix << "cannot save the screenshot: " << error << "\n";
        status = kExitFailure;
      }
    }
    window->SwapBuffers();
    // The host's own drawing (the output view, ImGui) must not leave errors for the plugin's
    // calls to be blamed for; there should be none.
    const auto hostErrors = host_emulator::TakeGlErrors();
    if (!hostErrors.empty() && !hostErrorsReported) {
      hostErrorsReported = true;
      err << "warning: the live host's own drawing left GL errors: " << hostErrors.front() << "\n";
    }
    if (lastFrame) window->RequestClose();
  }
  std::signal(SIGINT, previousInt == SIG_ERR ? SIG_DFL : previousInt);
  std::signal(SIGTERM, previousTerm == SIG_ERR ? SIG_DFL : previousTerm);

  std::string message;
  if (!s.record.empty()) {
    if (recorder.Finish(&message)) {
      out << message << "\n";
    } else {
      err << kPrefix << message << "\n";
      status = kExitFailure;
    }
  }
  if (!screenshotMessage.empty()) out << screenshotMessage << "\n";
  const double took = SteadySeconds() - started;
  out << "live: " << session.Frames() << " frames in " << std::lround(took) << " s";
  if (session.Frames() > 1) {
    // After the first frame, which compiles the plugin's programs: the rate the window kept, and
    // how much of each frame the plugin's code 17 took (its GL work finished).
    const double steady = SteadySeconds() - firstFrameDone;
    const double frames = static_cast<double>(session.Frames() - 1);
    char text[160];
    std::snprintf(text, sizeof text,
                  "; after the first: %s, %.1f ms a frame, of which the plugin %.1f ms",
                  FormatRate(static_cast<int>(frames), steady).c_str(), steady * 1000.0 / frames,
                  (session.PluginSeconds() - firstPluginSeconds) * 1000.0 / frames);
    out << text;
  }
  out << "\n";
  if (!session.StateReports().empty()) {
    err << kPrefix << "the plugin changed the host's GL state in " << session.StateReports().size()
        << " calls; the first: " << session.StateReports().front() << "\n";
    status = kExitFailure;
  }
  if (failedFrames > 0) {
    err << kPrefix << failedFrames << " frames failed; the last: " << lastFailure << "\n";
    status = kExitFailure;
  }
  view.Release();
  session.Close();
  return status;
}

}  // namespace qor::cli
