/*
 * Runs the effect on frames in ordinary memory, inside an application that may have a GL context
 * of its own. Setters only store values and mark them changed; Update, under the core's lock,
 * builds the GL side if needed, sends the marked values, uploads the premultiplied picture, sets
 * the clock, draws, reads back and converts into the caller's buffer. Where no frame can be drawn,
 * the input is copied across instead. hostPixels_ serves both the upload and the readback.
 */
#include "tools/frei0r/filter_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/emberlattix/media/frame_clock.h"
#include "tools/frei0r/background.h"
#include "tools/frei0r/module_log.h"
#include "tools/image/host_picture.h"

namespace qor::frei0r {
namespace {

// The host's GL state check is on with the instance's context current; the core's host answers
// queries without a context otherwise.
using host_emulator::GlStateCheckScope;

constexpr const char* kPassing = "; frames pass through unchanged";

std::string FormatValue(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

host_emulator::ContextOptions InstanceContextOptions() {
  host_emulator::ContextOptions options;
  options.preferGpuDevice = true;
  return options;
}

FilterInstance::FilterInstance(EffectCore& core, unsigned width, unsigned height)
    : core_(core), width_(static_cast<int>(width)), height_(static_cast<int>(height)) {
  const auto& parameters = core_.Parameters();
  values_.resize(parameters.size());
  texts_.resize(parameters.size());
  changed_.assign(parameters.size(), true);
  for (size_t i = 0; i < parameters.size(); ++i) {
    values_[i] = parameters[i].defaultValue;
    if (parameters[i].kind == ValueKind::kString)
      texts_[i] = parameters[i].labels[static_cast<size_t>(values_[i])];
    // Without such a parameter background_ stays empty and Update leaves the effect's alpha as
    // drawn.
    if (parameters[i].ownedByModule && parameters[i].name == kBackgroundName) background_ = i;
  }
}

FilterInstance::~FilterInstance() {
  std::lock_guard<std::mutex> lock(core_.Mutex());
  if (!context_) return;
  // Declared after the lock, so it is destroyed first and the application's context is back before
  // another instance can enter.
  host_emulator::CurrentContextKeeper keep;
  if (context_->MakeCurrent()) {
    ReleaseGl();
    return;
  }
  // The GL objects go with the context itself, but the plugin instance is still destroyed, so
  // that the plugin's process-wide tables (keyed by context) forget this context before another
  // one can be made at the same address. With no context current (not even the application's,
  // which the keeper puts back afterwards) its GL calls reach nothing and do nothing.
  LogOnce("cannot make an instance's GL context current to free it");
  host_emulator::GlContext::ClearCurrent();
  if (plugin_ != 0) {
    host_emulator::PluginHost& host = *core_.Host();
    GlStateCheckScope unchecked(host, false);
    host.DestroyInstance(plugin_);
    host.ClearStateReports();
    plugin_ = 0;
  }
  context_.reset();
}

// Takes no lock and only edits this instance's arrays; SendChangedValues passes the result on in
// the next Update. Calls on one instance therefore have to come one at a time.
void FilterInstance::SetValue(int index, const void* value) {
  const auto& parameters = core_.Parameters();
  if (!value || index < 0 || static_cast<size_t>(index) >= parameters.size()) return;
  const size_t i = static_cast<size_t>(index);
  const MappedParameter& p = parameters[i];
  double next = values_[i];
  if (p.kind == ValueKind::kString) {
    const char* text = *static_cast<const char* const*>(value);
    if (!text) return;
    const auto choice = ParseChoice(p, text);
    if (!choice) {
      LogOnceAbout(p.name + " text", p.name + ": \"" + text + "\" names none of its choices (" +
                                         ChoiceList(p) + ", or their numbers from 0); it keeps " +
                                         texts_[i] + " and the effect goes on (said once for " +
                                         p.name + ")");
      return;
    }
    next = static_cast<double>(*choice);
    texts_[i] = p.labels[*choice];
  } else {
    const double v = *static_cast<const double*>(value);
    // Has to come first: clamp would hand NaN on, the boolean test would read it as off, and the
    // comparison at the end would see a change on each call, since NaN differs even from itself.
    if (std::isnan(v)) {
      LogOnceAbout(p.name + " nan", p.name +
                                        ": a value that is not a number was ignored; it "
                                        "keeps its value (said once for " +
                                        p.name + ")");
      return;
    }
    if (p.kind == ValueKind::kBool) {
      next = v >= 0.5 ? 1.0 : 0.0;  // frei0r's booleans: on from 0.5, whatever the value
    } else {
      // 1.7 becomes 1 and -0.2 becomes 0; infinities land on the nearer end too.
      next = std::clamp(v, 0.0, 1.0);
      if (next != v)
        LogOnceAbout(p.name + " range", p.name + ": " + FormatValue(v) +
                                            " is outside 0..1 and is taken as " +
                                            FormatValue(next) + " (said once for " + p.name + ")");
    }
  }
  // Applications such as MLT set every parameter before every frame: only a change is sent.
  if (next != values_[i]) {
    values_[i] = next;
    changed_[i] = true;
  }
}

// For a string the caller gets a pointer into texts_, which this instance owns; it can go stale
// once SetValue stores another text or the instance is destroyed.
void FilterInstance::GetValue(int index, void* value) const {
  const auto& parameters = core_.Parameters();
  if (!value || index < 0 || static_cast<size_t>(index) >= parameters.size()) return;
  const size_t i = static_cast<size_t>(index);
  if (parameters[i].kind == ValueKind::kString)
    *static_cast<const char**>(value) = texts_[i].c_str();
  else
    *static_cast<double*>(value) = values_[i];
}

void FilterInstance::Update(double time, double secondsPerUnit, const std::uint32_t* in,
                            std::uint32_t* out) {
  if (!out) return;
  if (!in) {
    LogOnce("a frame came without an input picture; the output is left as it was");
    return;
  }
  std::lock_guard<std::mutex> lock(core_.Mutex());
  host_emulator::PluginHost* host = core_.Host();
  // kFailed is final: no code sets gl_ back, so a machine without usable GL costs one attempt per
  // instance, not one per frame.
  if (!host || gl_ == GlState::kFailed) return PassThrough(in, out);
  // Set up before MakeGl so that it remembers the application's context and not the new one.
  host_emulator::CurrentContextKeeper keep;
  if (gl_ == GlState::kNotMade && !MakeGl()) return PassThrough(in, out);
  // gl_ stays kReady on this failure, so the next frame tries again.
  if (!context_->MakeCurrent()) {
    LogOnce(std::string("cannot make an instance's GL context current on this thread") + kPassing);
    return PassThrough(in, out);
  }
  GlStateCheckScope check(*host);
  SendChangedValues(*host);

  std::string error;
  image::PremultiplyForHost(reinterpret_cast<const std::uint8_t*>(in), width_, height_,
                            hostPixels_.data());
  // A frame of the same size is written into the texture already there.
  if (!input_.CreateFromBytes(width_, height_, width_, height_, hostPixels_.data(), &error)) {
    LogOnce("the input texture: " + error + kPassing);
    return PassThrough(in, out);
  }
  // A time of 500 with 0.001 seconds per unit gives 0.5. Infinity is refused like NaN, and before
  // any good time the fallback is 0.
  double seconds = time * secondsPerUnit;
  if (!std::isfinite(seconds)) {
    LogOnce("the application passed a time that is not a number; the last one is kept");
    seconds = lastSeconds_;
  }
  lastSeconds_ = seconds;
  if (!cli::SendFrameClock(*host, plugin_, seconds, kTempo)) LogOnce(host->LastError());
  // Otherwise the last frame would show through wherever the plugin draws nothing or blends.
  output_.Clear(0, 0, 0, 0);
  const bool clean = host->ProcessFrame(plugin_, input_, output_);
  // A changed GL state is the plugin's fault, repaired by the host: say so once and use the
  // frame if the plugin drew it.
  if (!clean) LogOnce(host->LastError());
  // The host is shared by the instances, so reports left here could be blamed on a later call.
  host->ClearStateReports();
  if (host->LastFrameAnswer() != ffgl::kSuccess) return PassThrough(in, out);
  output_.ReadBytes(hostPixels_.data());
  // Reads alpha from in, so it must run before out is written: the two may be the same buffer.
  if (background_)
    LayOverBackground(static_cast<Background>(values_[*background_]),
                      reinterpret_cast<const std::uint8_t*>(in), width_, height_,
                      hostPixels_.data());
  image::StraightFromHost(hostPixels_.data(), width_, height_,
                          reinterpret_cast<std::uint8_t*>(out));
}

// Builds context, plugin instance and output in that order and sets kReady only once all three
// exist; a later failure undoes the earlier steps through ReleaseGl. A GL state change while the
// plugin instance is created is logged but does not count as failure.
bool FilterInstance::MakeGl() {
  host_emulator::PluginHost& host = *core_.Host();
  std::string error;
  context_ = host_emulator::GlContext::Create(InstanceContextOptions(), &error);
  if (!context_) {
    LogOnce("no OpenGL 4.1 context: " + error + kPassing);
    gl_ = GlState::kFailed;
    return false;
  }
  GlStateCheckScope check(host);
  plugin_ = host.CreateInstance(width_, height_);
  if (!host.StateReports().empty()) LogOnce(host.LastError());
  host.ClearStateReports();
  if (plugin_ == 0) {
    LogOnce("the effect cannot draw here: " + host.LastError() + kPassing);
    ReleaseGl();
    gl_ = GlState::kFailed;
    return false;
  }
  if (!output_.Create(width_, height_, host_emulator::TexelFormat::kRgba8, &error)) {
    LogOnce("the output of " + std::to_string(width_) + "x" + std::to_string(height_) + ": " +
            error + kPassing);
    ReleaseGl();
    gl_ = GlState::kFailed;
    return false;
  }
  // Four bytes a pixel, widened before multiplying so that int cannot overflow; 1920 x 1080 takes
  // 8,294,400.
  hostPixels_.resize(static_cast<size_t>(width_) * height_ * 4);
  std::fill(changed_.begin(), changed_.end(), true);
  gl_ = GlState::kReady;
  return true;
}

// Needs the context current: the textures and the plugin's objects live in it, so context_ goes
// after them. Copes with a half-built state too, as when CreateInstance gave 0.
void FilterInstance::ReleaseGl() {
  input_.Release();
  output_.Release();
  if (plugin_ != 0) {
    host_emulator::PluginHost& host = *core_.Host();
    GlStateCheckScope check(host);
    if (!host.DestroyInstance(plugin_)) LogOnce(host.LastError());
    host.ClearStateReports();
    plugin_ = 0;
  }
  context_.reset();
  hostPixels_.clear();
  hostPixels_.shrink_to_fit();
}

bool FilterInstance::SendChangedValues(host_emulator::PluginHost& host) {
  const auto& parameters = core_.Parameters();
  bool ok = true;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (!changed_[i]) continue;
    // Cleared before the call, so a value the plugin refuses is logged and not sent again until
    // SetValue changes it.
    changed_[i] = false;
    if (parameters[i].ownedByModule) continue;
    const auto value = PluginValue(parameters[i], values_[i]);
    if (!value) continue;
    if (!host.SetParameter(plugin_, parameters[i].pluginIndex, *value)) {
      LogOnce(parameters[i].name + ": " + host.LastError());
      ok = false;
    }
  }
  host.ClearStateReports();
  return ok;
}

void FilterInstance::PassThrough(const std::uint32_t* in, std::uint32_t* out) const {
  // An in-place frame already holds the result, and memcpy must not be given overlapping buffers.
  if (in != out)
    std::memcpy(out, in, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
}

}  // namespace qor::frei0r
