// "emberlattix render": runs the plugin over an input, frame by frame, on the host emulator, the
// way a VJ application does on stage: the plugin module is loaded from its file and reached only
// through plugMain; each frame the host sends the time (code 20) and tempo with bar phase (code
// 38), hands the input texture over (code 17) with its output framebuffer bound, and checks that
// the plugin gave the host's GL state back unchanged. The command knows nothing of the effect
// inside: parameters are found by the names the plugin reports.
//
// The plugin's effect clock is made to follow the host clock (FX_DEMO_CLOCK), so a render is
// reproducible and its motion runs at the video's pace however slowly the frames are drawn.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/emberlattix/cli/console.h"
#include "tools/emberlattix/cli/listing.h"
#include "tools/emberlattix/cli/parameter_assignment.h"
#include "tools/emberlattix/cli/progress_line.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/frame_clock.h"
#include "tools/emberlattix/media/frame_io.h"
#include "tools/emberlattix/module/plugin_location.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/emberlattix/render/render_options.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"
#include "tools/image/png_image.h"

namespace qor::cli {
namespace {

constexpr const char* kPrefix = "emberlattix render: ";
constexpr int kExitInterrupted = 130;

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

// Ctrl-C (or a polite kill) ends the render between frames, so the partial output is removed
// like after any other failure. The previous handlers come back at the end of the scope.
class InterruptScope {
 public:
  InterruptScope() {
    gInterrupted.store(false);
    previousInt_ = std::signal(SIGINT, OnInterrupt);
    previousTerm_ = std::signal(SIGTERM, OnInterrupt);
  }
  ~InterruptScope() {
    std::signal(SIGINT, previousInt_ == SIG_ERR ? SIG_DFL : previousInt_);
    std::signal(SIGTERM, previousTerm_ == SIG_ERR ? SIG_DFL : previousTerm_);
  }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  void (*previousInt_)(int) = SIG_DFL;
  void (*previousTerm_)(int) = SIG_DFL;
};

// The GL side of a render, released in the right order with the context current on every path
// out of the command: host objects, then the plugin instance, then the module, then the context.
struct GlSession {
  std::unique_ptr<host_emulator::GlContext> context;
  std::unique_ptr<host_emulator::PluginHost> host;
  ffgl::InstanceHandle instance = 0;
  host_emulator::InputTexture input;
  host_emulator::OutputTarget output;

  GlSession() = default;
  GlSession(const GlSession&) = delete;
  GlSession& operator=(const GlSession&) = delete;
  ~GlSession() {
    if (context) context->MakeCurrent();
    input.Release();
    output.Release();
    if (host) host->DestroyAllInstances();
    host.reset();
  }
};

// Outputs are taken away in the reverse order of their making: a folder one of them made can
// hold the folder of a later one, and is only removed once empty.
void AbortAll(std::vector<std::unique_ptr<FrameSink>>* sinks) {
  for (auto it = sinks->rbegin(); it != sinks->rend(); ++it) (*it)->Abort();
}

std::string StateReports(const host_emulator::PluginHost& host) {
  std::string text;
  for (const auto& r : host.StateReports())
    text += "\n  the plugin changed the host's GL state: " + r;
  return text;
}

// True when the two names reach the same file or folder: the same file through different
// spellings ("a/../clip.mp4", a link) counts as well as the same text.
bool SamePlace(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  // "frames" and "frames/" name the same folder.
  auto trimmed = [](fs::path p) { return p.has_filename() ? p : p.parent_path(); };
  return trimmed(ca) == trimmed(cb);
}

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

int RunRender(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  std::string error;
  RenderSettings s;
  if (!ReadRenderSettings(invocation.args, &s, &error)) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }

  // Everything that can be checked without GL, before anything is made.
  InputKind inputKind;
  if (!IdentifyInput(s.input, &inputKind, &error)) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }
  // Writing into the input itself would replace the pictures or video being read (a video or
  // picture is renamed over the input when the render completes; frames would land among the
  // folder's own pictures).
  if (inputKind != InputKind::kDemo && inputKind != InputKind::kStill) {
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"output", s.output},
          std::pair<const char*, const std::string&>{"stills", s.stills}}) {
      if (!path.empty() && SamePlace(path, s.input)) {
        err << kPrefix << "--" << option << " " << path << " is the input " << s.input
            << " itself; the render would overwrite what it reads: choose another "
            << (std::string(option) == "stills" ? "stills folder" : "output") << "\n";
        return kExitUsage;
      }
    }
  }
  // The stills keep their frame numbers in their names: in the output folder they would be the
  // output's own frame files, written twice and committed by two outputs at once.
  if (!s.stills.empty()) {
    const bool sameFolder = s.outputKind == OutputKind::kPngFolder && SamePlace(s.output, s.stills);
    const bool fileAmongStills =
        s.outputKind != OutputKind::kPngFolder &&
        SamePlace(std::filesystem::path(s.output).parent_path().string(), s.stills) &&
        std::filesystem::path(s.output).filename().string().rfind("frame_", 0) == 0;
    if (sameFolder || fileAmongStills) {
      err << kPrefix << "--stills " << s.stills << " is where --output " << s.output
          << " writes its frames; the two would write the same files: choose another stills "
             "folder\n";
      return kExitUsage;
    }
  }
  if (!s.overwrite) {
    if (const std::string there = WhatWouldBeReplaced(s); !there.empty()) {
      err << kPrefix << there
          << "; a render replaces nothing it did not write unless asked: add --overwrite, or "
             "choose another name\n";
      return kExitFailure;
    }
  }
  const bool pngIn = inputKind == InputKind::kPngFile || inputKind == InputKind::kPngFolder;
  const bool pngOut = s.outputKind != OutputKind::kVideo || !s.stills.empty();
  if ((pngIn || pngOut) && !image::PngSupported()) {
    err << kPrefix << "this build has no PNG support (built without libpng); read and write "
        << "videos instead (" << VideoExtensionList() << ")\n";
    return kExitFailure;
  }
  std::string ffmpeg;
  if (inputKind == InputKind::kVideo || s.outputKind == OutputKind::kVideo) {
    std::error_code ec;
    if (!s.ffmpeg.empty()) {
      ffmpeg = s.ffmpeg;
      if (!std::filesystem::is_regular_file(ffmpeg, ec)) {
        err << kPrefix << "no ffmpeg program at " << ffmpeg << "\n";
        return kExitFailure;
      }
    } else {
      ffmpeg = FindProgramOnPath("ffmpeg");
      if (ffmpeg.empty()) {
        err << kPrefix << "ffmpeg is not installed (not found on the PATH), and "
            << (inputKind == InputKind::kVideo ? "reading " + s.input : "writing " + s.output)
            << " needs it: install ffmpeg (apt-get install ffmpeg), name it with --ffmpeg PATH, "
            << "or use PNG files\n";
        return kExitFailure;
      }
    }
  }
  const std::string pluginPath =
      s.plugin.empty() ? DefaultPluginPath(invocation.programPath) : s.plugin;
  {
    std::error_code ec;
    if (!std::filesystem::exists(pluginPath, ec)) {
      err << kPrefix << "no plugin at " << pluginPath
          << " (build it first, or name one with --plugin PATH)\n";
      return kExitFailure;
    }
  }

  if (!SetEnvironmentDefault("FX_DEMO_CLOCK", "1"))
    err << kPrefix << "warning: cannot set FX_DEMO_CLOCK; the effect follows the wall clock\n";

  GlSession gl;
  gl.context = host_emulator::GlContext::Create(&error);
  if (!gl.context) {
    err << kPrefix << "no GL context: " << error << "\n";
    return kExitFailure;
  }
  gl.host = host_emulator::PluginHost::Load(pluginPath, &error);
  if (!gl.host) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }
  host_emulator::PluginHost& host = *gl.host;
  gl.instance = host.CreateInstance(s.width, s.height);
  if (gl.instance == 0) {
    err << kPrefix << "the plugin made no instance of " << s.width << "x" << s.height << ": "
        << host.LastError() << StateReports(host) << "\n";
    return kExitFailure;
  }
  std::vector<host_emulator::ParameterInfo> parameters;
  if (!host.ReadParameters(&parameters, gl.instance)) {
    err << kPrefix << host.LastError() << StateReports(host) << "\n";
    return kExitFailure;
  }

  // Parameter settings, checked all before any is sent.
  std::vector<ParameterAssignment> assignments;
  if (!ResolveAssignments(s.assignments, parameters, &assignments, &error)) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }
  std::vector<std::string> warnings;
  if (!ApplyAssignments(host, gl.instance, assignments, parameters, &warnings, &error)) {
    err << kPrefix << error << StateReports(host) << "\n";
    return kExitFailure;
  }
  for (const auto& w : warnings) err << kPrefix << "warning: " << w << "\n";
  std::string settingsText;
  for (const auto& a : assignments)
    settingsText += (settingsText.empty() ? "" : ", ") + DescribeAssignment(a, parameters);

  const bool untilEnd = !s.frames && inputKind == InputKind::kVideo;
  auto source = OpenFrameSource(s, inputKind, ffmpeg, untilEnd, &error);
  if (!source) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }
  int total = 0;  // 0: a video read to its end
  if (s.frames) {
    total = *s.frames;
  } else if (source->Length()) {
    total = *source->Length();
  } else if (!untilEnd) {
    total = std::max(1, static_cast<int>(std::lround(kDefaultSeconds * s.fps)));
  }

  if (!gl.output.Create(s.width, s.height, host_emulator::TexelFormat::kRgba8, &error)) {
    err << kPrefix << "the host's output target: " << error << "\n";
    return kExitFailure;
  }
  std::vector<std::unique_ptr<FrameSink>> sinks;
  sinks.push_back(OpenFrameSink(s, ffmpeg, &error));
  if (sinks.back() && !s.stills.empty()) sinks.push_back(OpenStillsSink(s, &error));
  if (!sinks.back()) {
    sinks.pop_back();
    AbortAll(&sinks);
    std::string ignored;
    source->Close(&ignored);
    err << kPrefix << error << "\n";
    return kExitFailure;
  }

  if (!s.quiet) {
    err << "render: " << DescribeInput(s.input, inputKind) << " -> " << s.output << " ("
        << (total > 0 ? std::to_string(total) + " frames" : std::string("to the input's end"))
        << ", " << s.width << "x" << s.height << ", " << FormatNumber(static_cast<float>(s.fps))
        << " fps)\n";
    if (!settingsText.empty()) err << "render: " << settingsText << "\n";
  }

  InterruptScope interrupts;
  ProgressLine progress(err, ProgressLine::ModeFor(s.quiet, invocation.errorIsTerminal), total);
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  image::HostPicture picture, frame;
  frame.width = s.width;
  frame.height = s.height;
  int done = 0;
  bool failed = false;
  bool interrupted = false;
  for (int i = 0; total == 0 || i < total; ++i) {
    if (gInterrupted.load()) {
      interrupted = true;
      error = "interrupted";
      break;
    }
    const double seconds = i / s.fps;
    bool changed = false;
    const FrameSource::Status status = source->Next(i, seconds, &picture, &changed, &error);
    if (status == FrameSource::Status::kEnd) break;
    if (status == FrameSource::Status::kError) {
      failed = true;
      break;
    }
    if (changed || !gl.input.IsReady()) {
      // Same size every frame: the texture is written in place, not made anew.
      if (!gl.input.CreateFromBytes(s.width, s.height, s.width, s.height, picture.pixels.data(),
                                    &error)) {
        error = "the host's input texture: " + error;
        failed = true;
        break;
      }
    }
    bool sent = SendFrameClock(host, gl.instance, seconds, s.bpm);
    if (sent) {
      gl.output.Clear(0, 0, 0, 0);  // what the host's compositor left in its target
      sent = host.ProcessFrame(gl.instance, gl.input, gl.output);
    }
    if (!sent) {
      error = "frame " + std::to_string(i) + ": " + host.LastError() + StateReports(host);
      failed = true;
      break;
    }
    frame.pixels = gl.output.ReadBytes();
    for (auto& sink : sinks) failed = failed || !sink->Write(i, frame, &error);
    if (failed) break;
    ++done;
    progress.Update(done, elapsed());
  }
  progress.Finish(done, elapsed());

  std::string closeError;
  const bool inputClosed = source->Close(&closeError);
  if (!failed && !interrupted && !inputClosed) {
    error = closeError;
    failed = true;
  }
  if (!failed && !interrupted && done == 0) {
    error = "the input gave no frames";
    failed = true;
  }
  if (failed || interrupted) {
    AbortAll(&sinks);
    err << kPrefix << error << "; nothing was written\n";
    return interrupted ? kExitInterrupted : kExitFailure;
  }
  // Every output is finished before any takes its name, so that one that cannot be finished
  // (ffmpeg failing at the end, a full disk) leaves none of them behind.
  for (auto& sink : sinks) {
    if (!sink->Finish(done, &error)) {
      AbortAll(&sinks);
      err << kPrefix << error << "; nothing was written\n";
      return kExitFailure;
    }
  }
  for (auto& sink : sinks) {
    if (!sink->Commit(done, &error)) {
      AbortAll(&sinks);  // only a rename can fail here; outputs renamed already stay
      err << kPrefix << error << "\n";
      return kExitFailure;
    }
  }
  const double took = elapsed();
  out << "rendered " << done << " frame" << (done == 1 ? "" : "s") << " of " << s.width << "x"
      << s.height << " in " << FormatSeconds(took) << " (" << FormatRate(done, took)
      << "): " << sinks.front()->Describe(done) << "\n";
  if (sinks.size() > 1) out << "stills: " << sinks.back()->Describe(done) << "\n";
  return kExitOk;
}

}  // namespace qor::cli
