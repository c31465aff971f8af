// The host-state check: whole sessions (creation, frames, teardown) with the host's GL state left
// dirty the way real hosts leave it, one row of tools/host_emulator/dirty_host_states.h at a time.
// Each row's pictures are compared with those of a session with a clean host, and the host's
// state is compared after every call. A plugin that draws with whatever it finds (a blend, a
// scissor box, culling) draws a different picture; one that resets what it changes to GL's
// defaults instead of giving back what it found changes the host's state.
//
// Pictures can only be compared when the plugin draws the same frames for the same host clock.
// The check sets FX_DEMO_CLOCK (plugins built on this project's framework then follow the host
// clock) and runs the clean session twice: what differs between the two clean sessions is the
// plugin's own noise, and a row counts as different only beyond it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tools/emberlattix/cli/console.h"
#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/emberlattix/validate/validate_harness.h"
#include "tools/host_emulator/dirty_host_states.h"
#include "tools/host_emulator/gl_state.h"

namespace qor::cli::validate {
namespace {

// The output of a host-state session: a 16:9 frame as a preview monitor shows it, RGBA8 (where
// logic ops and sRGB conversion apply) with a depth and stencil buffer (where a host's depth and
// stencil tests apply).
constexpr int kWidth = 160;
constexpr int kHeight = 90;
// A channel that moves by more than this (of 255) counts as a different pixel.
constexpr int kPixelTolerance = host_emulator::kPictureChannelTolerance;
// Share of the pixels a row may differ in beyond the plugin's own noise.
constexpr double kPictureTolerance = 0.005;

struct Session {
  bool created = false;
  std::string failure;  // why the instance was not made
  int frames = 0;
  int refused = 0;  // frames answered with failure
  host_emulator::SessionPictures pictures;
  std::vector<std::string> stateReports;
};

Session RunSession(Rig& rig, const Stage& stage, int frames, const std::string& what,
                   std::function<void(host_emulator::HostGlState&)> dress) {
  host_emulator::PluginHost& host = rig.Host();
  Report& report = rig.Findings();
  Session session;
  host.ClearStateReports();
  host.LeaveStateDirty(std::move(dress));
  report.Step(what + ": " + CodeText(ffgl::kInstantiateGL));
  const ffgl::InstanceHandle instance = host.CreateInstance(stage.Width(), stage.Height());
  session.created = instance != 0;
  if (!session.created) session.failure = host.LastError();
  for (int f = 1; session.created && f <= frames; ++f) {
    const std::string at = what + ", frame " + std::to_string(f);
    report.Step(at + ": " + CodeText(ffgl::kSetTime) + " and " + CodeText(ffgl::kProcessOpenGL));
    host.SetTime(instance, f / 60.0);
    stage.Output().Clear(0.0f, 0.0f, 0.0f, 0.0f);
    host.ProcessFrame(instance, stage.Input(), stage.Output());
    ++session.frames;
    if (host.LastFrameAnswer() != ffgl::kSuccess) ++session.refused;
    session.pictures.push_back(stage.Output().ReadBytes());
  }
  if (instance != 0) {
    report.Step(what + ": " + CodeText(ffgl::kDeinstantiateGL));
    host.DestroyInstance(instance);
  }
  host.LeaveStateDirty({});
  session.stateReports = host.StateReports();
  host.ClearStateReports();
  return session;
}

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, share > 0.0 && share < 0.001 ? "%.2f %%" : "%.1f %%",
                share * 100.0);
  return text;
}

}  // namespace

void CheckHostState(const CheckSettings& settings, Report& report) {
  SetEnvironmentDefault("FX_DEMO_CLOCK", "1");
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  Stage stage;
  host_emulator::LeftoverObjects objects;
  std::string error;
  if (!stage.Create(kWidth, kHeight, &error, host_emulator::TexelFormat::kRgba8, true) ||
      !objects.Create(&error)) {
    report.Finding("the host's own GL objects: " + error);
    return;
  }
  const int frames = 10 + 2 * settings.level;

  report.Progress("a clean host");
  const Session clean = RunSession(*rig, stage, frames, "a clean host", {});
  if (!clean.created) {
    report.Finding("a clean host: " + CodeText(ffgl::kInstantiateGL) + " made no instance (" +
                   clean.failure + ")");
    return;
  }
  for (const auto& r : clean.stateReports)
    report.Finding("a clean host: the host's GL state changed: " + r);
  const Session again = RunSession(*rig, stage, frames, "a clean host again", {});
  const double noise =
      host_emulator::ComparePictures(clean.pictures, again.pictures, kPixelTolerance).Share();
  if (noise > 0.0)
    report.Note("two sessions with a clean host differ in " + Percent(noise) +
                " of the pixels (the plugin does not follow the host clock): rows are judged "
                "beyond that");

  int rows = 0, bad = 0;
  double largest = 0.0;  // the largest picture difference of a row
  std::string largestRow;
  for (const host_emulator::DirtyHostState& row : host_emulator::DirtyHostStates()) {
    const std::string name = row.name;
    report.Progress(name);
    ++rows;
    const Session dirty =
        RunSession(*rig, stage, frames, name,
                   [&row, &objects](host_emulator::HostGlState& s) { row.dress(s, objects); });
    std::vector<std::string> problems;
    if (!dirty.created) {
      problems.push_back(CodeText(ffgl::kInstantiateGL) + " made no instance (" + dirty.failure +
                         ")");
    } else {
      if (dirty.refused > 0)
        problems.push_back(std::to_string(dirty.refused) + " of " + std::to_string(dirty.frames) +
                           " frames refused");
      const host_emulator::PictureDifference d =
          host_emulator::ComparePictures(clean.pictures, dirty.pictures, kPixelTolerance);
      if (d.Share() > largest || largestRow.empty()) {
        largest = d.Share();
        largestRow = name;
      }
      if (d.Share() > noise + kPictureTolerance)
        problems.push_back("the picture differs from a clean host's in " + Percent(d.Share()) +
                           " of the pixels (by more than " + std::to_string(kPixelTolerance) +
                           "/255; from frame " + std::to_string(d.firstFrame) + ")");
    }
    if (!dirty.stateReports.empty())
      problems.push_back("the host's GL state changed in " +
                         std::to_string(dirty.stateReports.size()) +
                         (dirty.stateReports.size() == 1 ? " call: " : " calls, first ") +
                         dirty.stateReports.front());
    if (problems.empty()) continue;
    ++bad;
    std::string line = name + ":";
    for (std::size_t i = 0; i < problems.size(); ++i) line += (i ? "; " : " ") + problems[i];
    report.Finding(line);
  }
  objects.Release();
  stage.Release();
  std::string note = std::to_string(rows) + " dirty host states, " + std::to_string(frames) +
                     " frames each at " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                     " against a clean host";
  if (largest > 0.0)
    note += ", pictures differ by at most " + Percent(largest) + " (" + largestRow + ")";
  else if (!largestRow.empty())
    note += ", every picture the same as with a clean host";
  if (bad > 0) note += ", " + std::to_string(bad) + " rows drew or kept badly";
  report.Note(note);
}

}  // namespace qor::cli::validate
