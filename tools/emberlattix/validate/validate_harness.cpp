/*
 * Drives a plugin module through an emulated host for the checks and turns what goes wrong into
 * findings in the report. A Stage holds the input and output textures of one frame size; a Rig
 * owns the GL context and the loaded module and must be opened before anything is called. Calls
 * into the plugin are announced as steps first, so a process that dies in one leaves its name as
 * the last step. After a call the GL state reports are collected and cleared, which ties a change
 * to the call that made it.
 */
#include "tools/emberlattix/validate/validate_harness.h"

#include <cmath>
#include <cstdio>

#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/output_validity.h"
#include "tools/host_emulator/ffgl_names.h"

namespace qor::cli::validate {

// Nine significant digits tell any two floats apart, though not any two doubles; 1.0/60 gives
// 0.0166666667. NaN and infinity are spelled here because printf's wording for them varies between
// platforms.
std::string ValueText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Keeps odd bytes from a plugin from breaking a report line: a newline becomes \x0A, and the quote
// and backslash are escaped as well, so the result is unambiguous.
std::string Quote(const std::string& text) {
  std::string shown = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '"' && c != '\\') {
      shown.push_back(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      shown += escaped;
    }
  }
  return shown + "\"";
}

std::string HexText(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string CodeText(std::uint32_t code) {
  return host_emulator::FunctionCodeName(code) + " (" + std::to_string(code) + ")";
}

// Reads no further than limit bytes. A text that fills all of them without a terminator gives
// nullopt, and only then is partial written: with limit 16, 15 characters and a terminator pass,
// 16 characters do not.
std::optional<std::string> TerminatedText(const char* text, std::size_t limit,
                                          std::string* partial) {
  std::string s;
  for (std::size_t i = 0; i < limit; ++i) {
    if (text[i] == '\0') return s;
    s.push_back(text[i]);
  }
  if (partial) *partial = s;
  return std::nullopt;
}

// ---- Stage ----------------------------------------------------------------------------------

bool Stage::Create(int width, int height, std::string* error, host_emulator::TexelFormat output,
                   bool depthStencil) {
  // Lets the same stage be created again at another size.
  Release();
  // The picture fills the lower-left corner of a texture a quarter larger (at least a power of
  // two), with the host input's magenta padding around it, as hosts hand textures over.
  const image::HostPicture picture = DemoPicture(width, height).At(0.75);
  // A width of 640 asks for at least 800 texels and gets 1024, so the picture never fills the
  // whole texture and a plugin that ignores the used size samples the padding.
  const int hardwareWidth = host_emulator::NextPowerOfTwo(width + width / 4);
  const int hardwareHeight = host_emulator::NextPowerOfTwo(height + height / 4);
  if (!input_.CreateFromBytes(width, height, hardwareWidth, hardwareHeight, picture.pixels.data(),
                              error))
    return false;
  // A failure here gives the input back too, so no half-made stage remains.
  if (!output_.Create(width, height, output, error, depthStencil)) {
    input_.Release();
    return false;
  }
  return true;
}

void Stage::Release() {
  input_.Release();
  output_.Release();
}

std::string Stage::SizeText() const {
  return std::to_string(Width()) + "x" + std::to_string(Height());
}

// ---- Rig ------------------------------------------------------------------------------------

std::unique_ptr<Rig> Rig::Open(const CheckSettings& settings, Report& report, bool initialise) {
  std::unique_ptr<Rig> rig(new Rig(settings, report));
  std::string error;
  report.Step("making a GL context");
  rig->context_ = host_emulator::GlContext::Create(&error);
  if (!rig->context_) {
    report.Finding("cannot check the plugin: no OpenGL 4.1 core context (" + error + ")");
    return nullptr;
  }
  report.Step("loading the module and initialising it (code 34)");
  host_emulator::HostOptions options;
  options.initialise = initialise;
  rig->host_ = host_emulator::PluginHost::Load(settings.plugin, &error, options);
  if (!rig->host_) {
    report.Finding(error);
    return nullptr;
  }
  return rig;
}

Rig::~Rig() {
  // Either may be null when Open gave up halfway. Instances go first, with the context current,
  // since destroying them calls GL.
  if (host_ && context_) {
    context_->MakeCurrent();
    host_->DestroyAllInstances();
  }
  host_.reset();  // deinitialises and unloads the module while the context still exists
}

bool Rig::ReportStateChanges(const std::string& where) {
  // Copied before the clear, so the list survives it and no change is reported twice.
  const auto reports = host_->StateReports();
  host_->ClearStateReports();
  for (const auto& r : reports) report_.Finding(where + ": the host's GL state changed: " + r);
  return reports.empty();
}

const std::vector<host_emulator::ParameterInfo>& Rig::Parameters() {
  // Read once and kept. A failed read keeps an empty list, so later calls neither retry nor repeat
  // the finding.
  if (!parameters_) {
    parameters_.emplace();
    if (!host_->ReadParameters(&*parameters_)) {
      report_.Finding("the parameter list cannot be read: " + host_->LastError());
      parameters_->clear();
    }
    ReportStateChanges("reading the parameter list");
  }
  return *parameters_;
}

ffgl::InstanceHandle Rig::Create(int width, int height, const std::string& where) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  report_.Step(where + ": " + CodeText(ffgl::kInstantiateGL) + " at " + size);
  const ffgl::InstanceHandle instance = host_->CreateInstance(width, height);
  // The caller gets the 0 back and must test for it before drawing.
  if (instance == 0)
    report_.Finding(where + ": " + CodeText(ffgl::kInstantiateGL) + " at " + size +
                    " made no instance (" + host_->LastError() + ")");
  ReportStateChanges(where + ", " + CodeText(ffgl::kInstantiateGL) + " at " + size);
  return instance;
}

void Rig::Destroy(ffgl::InstanceHandle instance, const std::string& where) {
  report_.Step(where + ": " + CodeText(ffgl::kDeinstantiateGL));
  // The clock goes with its instance; otherwise a later instance given the same handle would
  // continue the old time.
  for (auto it = clocks_.begin(); it != clocks_.end(); ++it) {
    if (it->instance == instance) {
      clocks_.erase(it);
      break;
    }
  }
  // When state reports are pending, the next call reports them, and the failure gets no second
  // finding.
  if (!host_->DestroyInstance(instance) && host_->StateReports().empty())
    report_.Finding(where + ": " + host_->LastError());
  ReportStateChanges(where + ", " + CodeText(ffgl::kDeinstantiateGL));
}

// Advances the instance's own clock, then draws. The count rises before the division, so the first
// frame is at 1/60 s and the sixtieth at 1 s. The result speaks for the frame alone; a failed time
// call shows up only as a finding.
bool Rig::Frame(ffgl::InstanceHandle instance, const Stage& stage, const std::string& where) {
  Clock* clock = nullptr;
  for (auto& c : clocks_)
    if (c.instance == instance) clock = &c;
  if (!clock) {
    clocks_.push_back({instance, 0});
    clock = &clocks_.back();
  }
  // A host at 60 frames per second.
  const double seconds = ++clock->frames / 60.0;
  report_.Step(where + ": " + CodeText(ffgl::kSetTime) + " " + ValueText(seconds) + " s");
  if (!host_->SetTime(instance, seconds) && host_->StateReports().empty())
    report_.Finding(where + ": " + host_->LastError());
  ReportStateChanges(where + ", " + CodeText(ffgl::kSetTime));
  return FrameOnly(instance, stage, where);
}

bool Rig::FrameOnly(ffgl::InstanceHandle instance, const Stage& stage, const std::string& where) {
  const std::string what = where + ", frame at " + stage.SizeText();
  report_.Step(what + ": " + CodeText(ffgl::kProcessOpenGL));
  // Transparent black before, so a frame that draws nothing still leaves a valid picture.
  stage.Output().Clear(0.0f, 0.0f, 0.0f, 0.0f);
  bool good = true;
  // A failure whose answer is still kSuccess did not come from the plugin's return code, so it is
  // left to the state and pixel checks below.
  if (!host_->ProcessFrame(instance, stage.Input(), stage.Output()) &&
      host_->LastFrameAnswer() != ffgl::kSuccess) {
    report_.Finding(what + ": " + CodeText(ffgl::kProcessOpenGL) + " answered " +
                    HexText(host_->LastFrameAnswer()) + " for a valid input");
    good = false;
  }
  // Neither test returns early, so one bad frame can yield a finding for its answer, its state
  // changes and its pixels.
  if (!ReportStateChanges(what)) good = false;
  if (!JudgePixels(stage, what)) good = false;
  return good;
}

bool Rig::JudgePixels(const Stage& stage, const std::string& where) {
  const OutputVerdict verdict =
      JudgeOutput(stage.Output().ReadFloats(), stage.Width(), stage.Height());
  if (verdict.Valid()) return true;
  report_.Finding(where + ": the output is not valid premultiplied colour: " + verdict.Describe());
  return false;
}

}  // namespace qor::cli::validate
