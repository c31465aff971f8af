// The host side of "emberlattix live" without the window: the plugin module loaded through the
// host emulator's PluginHost (every plugMain call checked against the host's GL state), one
// instance at the output's size, the input texture and the output target, and one frame at a
// time: the input's picture for the host time, codes 20 and 38 (time, tempo, bar phase), then
// code 17 with the output bound. A new output size goes to the instance through code 23.
//
// The window draws the output texture and the panel around these calls; the GL state check
// happens inside each plugin call only, so the window's own GL work is never counted against the
// plugin. Everything here needs the GL context current.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"
#include "tools/live/live_input.h"
#include "tools/live/live_settings.h"
#include "tools/live/parameter_panel.h"

namespace qor::live {

class LiveSession {
 public:
  // Delay between the last change of the output size and re-opening the input at that size, so
  // dragging a window's edge does not restart a video on every step.
  static constexpr double kInputRefitDelay = 0.3;

  LiveSession() = default;
  ~LiveSession();  // Close()
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Loads the plugin, makes an instance of width x height, applies the --set settings, and opens
  // the input. False and a message in *error; *usage is set when the mistake was the command
  // line's (an unknown parameter in --set, say).
  bool Open(const LiveSettings& settings, LiveInputKind inputKind, const std::string& ffmpeg,
            const std::string& pluginPath, int width, int height, std::string* error,
            bool* usage = nullptr);
  // Destroys the instance and the GL objects, then unloads the plugin.
  void Close();

  // A new output size (code 23 and a new output target); the input follows after
  // kInputRefitDelay. wallSeconds: a steady clock's reading.
  bool Resize(int width, int height, double wallSeconds);
  // One frame at host time seconds with tempo and bar phase. False when the plugin failed the
  // frame (the answer or the GL state check); FrameProblem() says how. The session goes on
  // either way, as a host does.
  bool RenderFrame(double seconds, double bpm, double barPhase, double wallSeconds);
  // Destroys the instance and makes a new one (codes 19, 18) at the current size, with the
  // panel's values: the effect starts from a clean state, the settings stay.
  bool Reset(std::string* error);

  host_emulator::PluginHost& Host() { return *host_; }
  ffgl::InstanceHandle Instance() const { return instance_; }
  const host_emulator::PluginIdentity& Identity() const { return identity_; }
  ParameterPanel& Panel() { return panel_; }
  const host_emulator::OutputTarget& Output() const { return output_; }
  int Width() const { return output_.Width(); }
  int Height() const { return output_.Height(); }
  const LiveInput& Input() const { return *input_; }

  // The last frame's failure ("" when it succeeded); a problem of the input ("" when none).
  const std::string& FrameProblem() const { return frameProblem_; }
  const std::string& InputProblem() const { return inputProblem_; }
  // Plugin calls that changed the host's GL state, since the session began (newest last), and
  // how many calls did so in all.
  const std::vector<std::string>& StateReports() const;
  // Milliseconds the last code 17 took, the GL work it queued included (the host waits for it).
  double PluginMilliseconds() const { return pluginMilliseconds_; }
  // The same summed over every frame so far, in seconds.
  double PluginSeconds() const { return pluginSeconds_; }
  long long Frames() const { return frames_; }

  // Writes what the plugin logged since the last call to standard error ("[plugin log] ..."),
  // remembering the latest pass-time line. The session gives the plugin a log function that keeps
  // the lines (host_emulator::KeepPluginLogLine); call this after the calls into the plugin.
  void TakePluginLog();
  // The latest "passes ms: ..." line the plugin logged (FX_PASS_TIMES); empty before the first.
  const std::string& LatestPassTimes() const { return latestPassTimes_; }

 private:
  bool RefitInput(std::string* error);

  LiveSettings settings_;
  LiveInputKind inputKind_ = LiveInputKind::kDemo;
  std::string ffmpeg_;
  std::unique_ptr<host_emulator::PluginHost> host_;
  host_emulator::PluginIdentity identity_;
  ffgl::InstanceHandle instance_ = 0;
  ParameterPanel panel_;
  std::unique_ptr<LiveInput> input_;
  image::HostPicture picture_;
  host_emulator::InputTexture inputTexture_;
  host_emulator::OutputTarget output_;
  bool refitPending_ = false;
  double resizedAt_ = 0;
  std::string frameProblem_;
  std::string inputProblem_;
  double pluginMilliseconds_ = 0;
  double pluginSeconds_ = 0;
  long long frames_ = 0;
  std::string latestPassTimes_;
};

}  // namespace qor::live
