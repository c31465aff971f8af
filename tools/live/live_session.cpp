/*
 * Runs one plugin instance frame by frame: the input's picture goes into a texture, and
 * ProcessFrame draws from that into the output target. Open has to succeed before Resize,
 * RenderFrame or Reset, which use host_ or input_ without testing them. A resize reaches the
 * output and the instance at once but the input only later, inside RenderFrame, so for a while
 * pictures of the old size feed an output of the new one. Frame problems are cleared at the start
 * of each frame, while an input problem stays until another replaces it.
 */
#include "tools/live/live_session.h"

#include <GL/glew.h>

#include <chrono>

#include "fx/perf/pass_timing.h"
#include "tools/emberlattix/cli/parameter_assignment.h"
#include "tools/host_emulator/plugin_log.h"

namespace qor::live {

LiveSession::~LiveSession() { Close(); }

const std::vector<std::string>& LiveSession::StateReports() const {
  // The function returns a reference, so with no plugin loaded it needs an empty list that
  // outlives the call.
  static const std::vector<std::string> none;
  return host_ ? host_->StateReports() : none;
}

bool LiveSession::Open(const LiveSettings& settings, LiveInputKind inputKind,
                       const std::string& ffmpeg, const std::string& pluginPath, int width,
                       int height, std::string* error, bool* usage) {
  // Opening again starts by tearing down the earlier session. A failure further down leaves what
  // was already made in place; the next Close, at the latest the destructor's, releases it.
  Close();
  settings_ = settings;
  inputKind_ = inputKind;
  ffmpeg_ = ffmpeg;
  if (usage) *usage = false;
  host_emulator::HostOptions options;
  options.log = &host_emulator::KeepPluginLogLine;
  host_ = host_emulator::PluginHost::Load(pluginPath, error, options);
  if (!host_) return false;
  if (!host_->ReadIdentity(&identity_)) {
    *error = host_->LastError();
    return false;
  }
  instance_ = host_->CreateInstance(width, height);
  if (instance_ == 0) {
    *error = "the plugin made no instance of " + std::to_string(width) + "x" +
             std::to_string(height) + ": " + host_->LastError();
    return false;
  }
  if (!panel_.Load(*host_, instance_)) {
    *error = panel_.LastError();
    return false;
  }
  if (!settings.assignments.empty()) {
    std::vector<host_emulator::ParameterInfo> parameters;
    // The panel has to be loaded by now: its controls supply the parameter list that the
    // assignments are matched against.
    for (const auto& c : panel_.Controls()) parameters.push_back(c.info);
    std::vector<cli::ParameterAssignment> assignments;
    if (!cli::ResolveAssignments(settings.assignments, parameters, &assignments, error)) {
      // Only an assignment that cannot be resolved counts as a command line mistake; a failure
      // while applying one leaves *usage false.
      if (usage) *usage = true;
      return false;
    }
    std::vector<std::string> warnings;
    if (!cli::ApplyAssignments(*host_, instance_, assignments, parameters, &warnings, error))
      return false;
    // The panel shows what the plugin holds now.
    if (!panel_.Load(*host_, instance_)) {
      *error = panel_.LastError();
      return false;
    }
  }
  if (!output_.Create(width, height, host_emulator::TexelFormat::kRgba8, error)) {
    *error = "the host's output target: " + *error;
    return false;
  }
  input_ = LiveInput::Open(settings_, inputKind_, ffmpeg_, width, height, error);
  return input_ != nullptr;
}

void LiveSession::Close() {
  input_.reset();
  inputTexture_.Release();
  output_.Release();
  // The instances go before host_ is reset, because destroying them calls into the plugin that the
  // reset unloads.
  if (host_) host_->DestroyAllInstances();
  instance_ = 0;
  host_.reset();
}

bool LiveSession::Resize(int width, int height, double wallSeconds) {
  if (width == output_.Width() && height == output_.Height()) return true;
  std::string error;
  if (!output_.Create(width, height, host_emulator::TexelFormat::kRgba8, &error)) {
    frameProblem_ = "the host's output target: " + error;
    return false;
  }
  // Each change of size restarts the wait. With changes at 10.0 s and 10.2 s, the input is
  // re-opened by the first frame at or after 10.5 s. Both fields are set before the plugin is
  // told, so the input follows the new output even when the plugin refuses the size.
  refitPending_ = true;
  resizedAt_ = wallSeconds;
  if (!host_->Resize(instance_, width, height)) {
    frameProblem_ = host_->LastError();
    return false;
  }
  return true;
}

bool LiveSession::RefitInput(std::string* error) {
  // Cleared before the attempt, so a failed re-open is not tried again on every frame but waits
  // for the next resize. The old input is replaced only once the new one is open, and until then
  // it goes on delivering. A size that returned to the input's own, say 1280x720 to 1300x720 and
  // back, leaves a running video undisturbed.
  refitPending_ = false;
  if (input_ && input_->Width() == Width() && input_->Height() == Height()) return true;
  auto input = LiveInput::Open(settings_, inputKind_, ffmpeg_, Width(), Height(), error);
  if (!input) return false;
  input_ = std::move(input);
  return true;
}

bool LiveSession::RenderFrame(double seconds, double bpm, double barPhase, double wallSeconds) {
  frameProblem_.clear();
  std::string error;
  if (refitPending_ && wallSeconds - resizedAt_ >= kInputRefitDelay && !RefitInput(&error))
    inputProblem_ = "cannot re-open the input at " + std::to_string(Width()) + "x" +
                    std::to_string(Height()) + ": " + error;
  bool changed = false;
  // A failed input does not end the frame: the plugin still runs with the last texture. The
  // message is kept across frames because Next reports the end of a video or camera only once.
  if (!input_->Next(seconds, &picture_, &changed, &error)) inputProblem_ = error;
  // The texture is uploaded only for a new picture; otherwise the one from an earlier frame is
  // used again.
  if (changed && picture_.width > 0) {
    if (!inputTexture_.CreateFromBytes(picture_.width, picture_.height, picture_.width,
                                       picture_.height, picture_.pixels.data(), &error)) {
      frameProblem_ = "the host's input texture: " + error;
      return false;
    }
  } else if (!inputTexture_.IsReady()) {
    // A video or camera that has not delivered yet: a transparent picture until it does.
    const std::vector<std::uint8_t> clear(
        static_cast<size_t>(input_->Width()) * input_->Height() * 4, 0);
    if (!inputTexture_.CreateFromBytes(input_->Width(), input_->Height(), input_->Width(),
                                       input_->Height(), clear.data(), &error)) {
      frameProblem_ = "the host's input texture: " + error;
      return false;
    }
  }
  if (!host_->SetTime(instance_, seconds) ||
      !host_->SetBeat(instance_, static_cast<float>(bpm), static_cast<float>(barPhase))) {
    frameProblem_ = host_->LastError();
    return false;
  }
  output_.Clear(0, 0, 0, 0);  // what the host's compositor left in its target
  const auto started = std::chrono::steady_clock::now();
  const bool ok = host_->ProcessFrame(instance_, inputTexture_, output_);
  // The frame's GL work is queued, not done, when the call returns: wait for it so the time is
  // the plugin's whole cost (llvmpipe draws on the CPU, a GPU would overlap it with the host).
  glFinish();
  pluginMilliseconds_ =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Failed calls count too, since the sums are taken before ok is looked at: a call of 16 ms adds
  // 0.016 s and one frame. Frames that return before ProcessFrame add nothing.
  pluginSeconds_ += pluginMilliseconds_ / 1000.0;
  ++frames_;
  if (!ok) frameProblem_ = host_->LastError();
  return ok;
}

void LiveSession::TakePluginLog() {
  for (const host_emulator::PluginLogLine& line : host_emulator::TakePluginLogLines()) {
    host_emulator::WritePluginLogLine(line.text.c_str());
    // rfind with position 0 tests only the start of the line, so the prefix further along does not
    // match. When several lines match, the last one stays.
    if (line.text.rfind(fx::kPassTimesPrefix, 0) == 0) latestPassTimes_ = line.text;
  }
}

// The input, its texture and the output target are left alone, so a playing video carries on
// across the reset. The panel's values must be applied again because the new instance knows
// nothing of the old one's settings.
bool LiveSession::Reset(std::string* error) {
  host_->DestroyInstance(instance_);
  instance_ = host_->CreateInstance(Width(), Height());
  if (instance_ == 0) {
    *error = "the plugin made no new instance: " + host_->LastError();
    return false;
  }
  if (!panel_.ApplyTo(instance_)) {
    *error = panel_.LastError();
    return false;
  }
  return true;
}

}  // namespace qor::live
