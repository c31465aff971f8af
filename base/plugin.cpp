/*
 * Turns a list of declared parameters into both a host parameter table and a fragment shader, then
 * feeds that shader every frame. Declaring a parameter gives it the same index in the table and in
 * params_, and host reads and writes use that index. CreateGLResources generates the shader text
 * from the list, so parameters, snippets and body must be in place before it runs. ProcessFrame
 * then advances the clock, copies the audio bins, sends the uniforms, draws and clears the
 * triggers. Text generation and uniform sending walk the list through the same grouping function,
 * which keeps declared and sent types in agreement.
 */
#include "base/plugin.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "base/gl/gl_object_lifetime.h"
#include "base/gl/scoped_bindings.h"
#include "base/host_clock_choice.h"
#include "base/snippets.h"

namespace ffglqs {
namespace {

// A colour group is recognised purely by adjacent types in this order. The bound check comes
// first, so a red parameter near the end of the list is treated as a single one instead of reading
// past it.
bool IsRgbGroup(const std::vector<std::shared_ptr<Param>>& p, std::size_t i) {
  return i + 2 < p.size() && p[i]->GetType() == ffgl::kParamRed &&
         p[i + 1]->GetType() == ffgl::kParamGreen && p[i + 2]->GetType() == ffgl::kParamBlue;
}

bool IsHsbaGroup(const std::vector<std::shared_ptr<Param>>& p, std::size_t i) {
  return i + 3 < p.size() && p[i]->GetType() == ffgl::kParamHue &&
         p[i + 1]->GetType() == ffgl::kParamSaturation &&
         p[i + 2]->GetType() == ffgl::kParamBrightness && p[i + 3]->GetType() == ffgl::kParamAlpha;
}

// Triggers are covered too, because they carry the event type.
bool IsBoolType(std::uint32_t type) {
  return type == ffgl::kParamBoolean || type == ffgl::kParamEvent;
}

}  // namespace

Rgb HsvToRgb(float hue, float saturation, float value) {
  // Wrapping keeps every hue on the colour circle (1.0 becomes 0.0, as hosts expect for a full
  // turn) and keeps NaN and huge numbers away from the integer conversion below.
  float h = std::isfinite(hue) ? hue - std::floor(hue) : 0.0f;
  // Without saturation there is no hue to compute, so the result is a grey of the given value.
  if (saturation <= 0.0f) return {value, value, value};
  h *= 6.0f;
  int sector = static_cast<int>(h);
  // A tiny negative hue can round to exactly 1.0 when wrapped, giving sector 6. Clamped to 5, f
  // becomes 1 and q equals p, which is the same red as hue 0.
  if (sector > 5) sector = 5;
  const float f = h - static_cast<float>(sector);
  const float p = value * (1.0f - saturation);
  const float q = value * (1.0f - saturation * f);
  const float t = value * (1.0f - saturation * (1.0f - f));
  // Each sector is a sixth of the circle in which one component is at full value, one at p and one
  // moves between them. Hue 0.25 with saturation and value 1 gives h = 1.5, sector 1, f = 0.5 and
  // q = 0.5, so the colour is (0.5, 1, 0).
  switch (sector) {
    case 0:
      return {value, t, p};
    case 1:
      return {q, value, p};
    case 2:
      return {p, value, t};
    case 3:
      return {p, q, value};
    case 4:
      return {t, p, value};
    default:
      return {value, p, q};
  }
}

Plugin::Plugin(bool supportsTopLeftTextureOrientation)
    : CFFGLPlugin(supportsTopLeftTextureOrientation) {
  // The version line has to come first, since GLSL allows nothing but white space and comments
  // before it.
  for (const char* line : {"#version 410 core", "out vec4 fragColor;", "uniform vec2 resolution;",
                           "uniform float time;", "uniform float deltaTime;", "uniform int frame;",
                           "uniform float bpm;", "uniform float phase;"})
    AppendFragmentHeaderLine(line);
}

Plugin::~Plugin() = default;

// The line break goes before the line, not after it, so whatever follows the header continues on
// its last line.
void Plugin::AppendFragmentHeaderLine(const std::string& line) {
  fragmentHeader_ += "\n\t\t";
  fragmentHeader_ += line;
}

// ---- GL side -----------------------------------------------------------------------------

ffgl::Answer Plugin::CreateGLResources(const ffgl::ViewportRecord& viewport) {
  // Names other contexts released for this one go first (base/gl/gl_object_lifetime.h); here
  // and at every frame and teardown, which costs an atomic load when there are none.
  ffglex::DeleteKeptGlObjects();
  const std::string fragment = BuildFragmentSource(fragmentBody_);
  // The order matters: OnGLReady runs only when both the program and the quad exist, and a failed
  // compile skips the quad.
  if (!shader_.Compile(vertexSource_, fragment) || !quad_.Create(false) ||
      OnGLReady() == ffgl::kFail) {
    // Undoes whichever steps succeeded. It reaches OnGLRelease even if OnGLReady never ran.
    ReleaseGLResources();
    return ffgl::kFail;
  }
  // Stored last, so OnGLReady still sees the viewport of the previous GL side.
  StoreViewport(viewport);
  return ffgl::kSuccess;
}

// OnGLRelease comes last, so a subclass can no longer use the main program or the quad there.
ffgl::Answer Plugin::ReleaseGLResources() {
  ffglex::DeleteKeptGlObjects();
  shader_.Release();
  quad_.Release();
  OnGLRelease();
  return ffgl::kSuccess;
}

ffgl::Answer Plugin::OnGLReady() { return ffgl::kSuccess; }
void Plugin::SendCustomUniforms() {}
ffgl::Answer Plugin::RenderFrame(const ffgl::FrameRecord&) { return DrawQuad(); }
void Plugin::OnGLRelease() {}

// Binds the main program itself, so a RenderFrame override can call this after drawing with
// another program.
ffgl::Answer Plugin::DrawQuad() {
  ffglex::ProgramBindingScope bind(shader_.GetProgramName());
  quad_.Draw();
  return ffgl::kSuccess;
}

// ---- Frames ------------------------------------------------------------------------------

namespace {
// Atomic because the choice may be made on a different thread from the one drawing. Relaxed order
// is enough, as the flag announces no other data.
std::atomic<bool> gHostClockChosen{false};
}  // namespace

void FollowHostClock() { gHostClockChosen.store(true, std::memory_order_relaxed); }

bool Plugin::UsesHostClock() {
  // The environment is read once, at the first call, and later changes to it are ignored.
  // FollowHostClock still takes effect afterwards.
  static const bool fromEnvironment = std::getenv("FX_DEMO_CLOCK") != nullptr;
  return fromEnvironment || gHostClockChosen.load(std::memory_order_relaxed);
}

void Plugin::UpdateTime() {
  if (UsesHostClock())
    clock_.AdvanceHost(GetHostTime());
  else
    clock_.Advance(EffectClock::Clock::now());
  RefreshAudio();
}

// Copies each spectrum from the host's table into its parameter and analyses it. If the table has
// no entry for the index, the previous bins and analysis stay as they are.
void Plugin::RefreshAudio() {
  for (auto& [param, analysis] : audio_) {
    const ParamEntry* entry = GetParamEntry(param->GetIndex());
    if (!entry) continue;
    std::vector<float>& bins = param->Bins();
    // The table decides the bin count, so the vector follows it even if the parameter was built
    // with another size.
    bins.resize(entry->elements.size());
    for (std::size_t i = 0; i < bins.size(); ++i) bins[i] = entry->elements[i].value;
    analysis.Update(bins);
  }
}

// The cast picks out triggers alone; a plain ParamEvent keeps its value until the host changes it.
void Plugin::ResetTriggers() {
  for (const auto& param : params_)
    if (dynamic_cast<ParamTrigger*>(param.get())) param->StoreValue(0.0f);
}

ffgl::Answer Plugin::ProcessFrame(const ffgl::FrameRecord& frame) {
  // Returning this early also leaves the clock and any raised trigger untouched, so the trigger is
  // still seen by the next frame that draws.
  if (!shader_.IsReady()) return ffgl::kFail;  // no GL side: nothing to draw with
  ffglex::DeleteKeptGlObjects();
  // Must precede the uniforms, which read the clock, and the hooks, which may read the audio
  // analysis.
  UpdateTime();
  ffglex::ProgramBindingScope bind(shader_.GetProgramName());
  SendStandardUniforms(shader_);
  SendParamUniforms(shader_);
  SendCustomUniforms();
  const ffgl::Answer answer = RenderFrame(frame);
  // Cleared only after the uniforms and RenderFrame have seen the event, and also when RenderFrame
  // answers failure.
  ResetTriggers();
  bind.EndScope();
  return answer;
}

void Plugin::SendStandardUniforms(ffglex::ShaderProgram& program) {
  program.SetFloat("time", clock_.Time());
  program.SetFloat("deltaTime", clock_.DeltaTime());
  program.SetInt("frame", clock_.ShaderFrame());
  const ffgl::ViewportRecord& viewport = GetViewport();
  program.SetVec2("resolution", static_cast<float>(viewport.width),
                  static_cast<float>(viewport.height));
  program.SetFloat("bpm", GetBpm());
  program.SetFloat("phase", GetBarPhase());
}

// Steps over a whole group at once, so its later members get no uniform of their own. For the
// types red, green, blue, standard it calls f(0, 3) and then f(3, 1).
template <typename F>
void Plugin::ForEachUniform(F&& f) const {
  for (std::size_t i = 0; i < params_.size();) {
    const std::size_t size = IsRgbGroup(params_, i) ? 3 : IsHsbaGroup(params_, i) ? 4 : 1;
    f(i, size);
    i += size;
  }
}

// The branches must match the declarations written by BuildFragmentSource, because GL rejects a
// setter whose type does not fit the uniform. A group is sent under the name of its first
// parameter.
void Plugin::SendParamUniforms(ffglex::ShaderProgram& program) {
  ForEachUniform([&](std::size_t i, std::size_t size) {
    const char* name = params_[i]->GetName().c_str();
    if (size == 3) {
      program.SetVec3(name, params_[i]->CurrentValue(), params_[i + 1]->CurrentValue(),
                      params_[i + 2]->CurrentValue());
    } else if (size == 4) {
      // The shader receives red, green, blue and alpha, never the hue itself; the alpha passes
      // through unconverted.
      const Rgb rgb = HsvToRgb(params_[i]->CurrentValue(), params_[i + 1]->CurrentValue(),
                               params_[i + 2]->CurrentValue());
      program.SetVec4(name, rgb.r, rgb.g, rgb.b, params_[i + 3]->CurrentValue());
    } else if (IsBoolType(params_[i]->GetType())) {
      program.SetInt(name, params_[i]->CurrentValue() != 0.0f ? 1 : 0);  // NaN counts as set
    } else if (params_[i]->GetType() != ffgl::kParamBuffer) {
      // Integer, option and text parameters end up here as floats too. An option sends its
      // position, not the value of its choice, and a text sends 0. Buffers have no uniform.
      program.SetFloat(name, params_[i]->CurrentValue());
    }
  });
}

// ---- Shader text -------------------------------------------------------------------------

void Plugin::SetFragmentSource(std::string body) { fragmentBody_ = std::move(body); }

// The set makes repeated calls harmless and keeps a snippet shared by several others from being
// defined twice in the shader.
void Plugin::IncludeSnippet(int number) {
  if (!includedSnippets_.insert(number).second) return;
  const auto& dependencies = qor::SnippetDependencies();
  if (const auto found = dependencies.find(number); found != dependencies.end())
    includedSnippets_.insert(found->second.begin(), found->second.end());
}

// GLSL needs a name declared before its use, so the uniforms precede the snippets and the body
// comes after both.
std::string Plugin::BuildFragmentSource(const std::string& body) const {
  std::string source = fragmentHeader_;
  ForEachUniform([&](std::size_t i, std::size_t size) {
    const std::string& name = params_[i]->GetName();
    const std::uint32_t type = params_[i]->GetType();
    if (size == 3)
      source += "uniform vec3 " + name + ";\n";
    else if (size == 4)
      source += "uniform vec4 " + name + ";\n";
    else if (IsBoolType(type))
      source += "uniform bool " + name + ";\n";
    else if (type != ffgl::kParamBuffer)
      source += "uniform float " + name + ";\n";
  });
  const auto& snippets = qor::SnippetTable();
  // The set is sorted, so snippets appear in ascending number whatever the order of inclusion. A
  // number missing from the table adds nothing.
  for (int number : includedSnippets_)
    if (const auto found = snippets.find(number); found != snippets.end()) source += found->second;
  source += body;
  return source;
}

// ---- Parameters --------------------------------------------------------------------------

std::shared_ptr<Param> Plugin::FindParam(const std::string& name) const {
  // A linear search in which the first of several equal names wins. The later members of a colour
  // group are found under their suffixed names, such as "_green".
  for (const auto& param : params_)
    if (param->GetName() == name) return param;
  return nullptr;
}

std::shared_ptr<ParamOption> Plugin::FindParamOption(const std::string& name) const {
  // Null covers both an unknown name and a parameter of another kind.
  return std::dynamic_pointer_cast<ParamOption>(FindParam(name));
}

std::shared_ptr<ParamText> Plugin::FindParamText(const std::string& name) const {
  return std::dynamic_pointer_cast<ParamText>(FindParam(name));
}

const AudioAnalysis* Plugin::FindAudioAnalysis(const std::shared_ptr<ParamFFT>& param) const {
  // The lookup is by object, not by name. The returned pointer stays good as more parameters are
  // declared, since a std::map does not move its elements.
  const auto found = audio_.find(param);
  return found == audio_.end() ? nullptr : &found->second;
}

// The index is the list size before the push, which ties the table entry to the position in
// params_. Range, option and FFT parameters need their own functions, because this one passes on
// no range, choices or bins.
void Plugin::DeclareParam(std::shared_ptr<Param> param) {
  const auto index = static_cast<std::uint32_t>(params_.size());
  const std::string& name = param->GetName();
  if (param->GetType() == ffgl::kParamFile) {
    if (const auto* file = dynamic_cast<const ParamFile*>(param.get()))
      DefineFileParam(index, name, file->GetExtensions(), file->GetText());
    else
      DefineFileParam(index, name, {}, "");
  } else if (param->GetType() == ffgl::kParamText) {
    const auto* text = dynamic_cast<const ParamText*>(param.get());
    DefineTextParam(index, name, ffgl::kParamText, text ? text->GetText() : "");
  } else {
    DefineParam(index, name, param->GetType(), param->CurrentValue());
  }
  params_.push_back(std::move(param));
}

void Plugin::DeclareRangeParam(std::shared_ptr<ParamRange> param) {
  const auto index = static_cast<std::uint32_t>(params_.size());
  const float value = param->CurrentValue();
  DefineParam(index, param->GetName(), param->GetType(), value);
  // The table clamps standard defaults to 0..1; a range parameter's default is its value.
  if (value < 0.0f || value > 1.0f) ChangeDefaultValue(index, value);
  ChangeRange(index, param->GetRange().min, param->GetRange().max);
  params_.push_back(std::move(param));
}

// Each element's value is its position rather than the choice's own value, because StoreValue
// expects a position. Choices valued 0.1 and 0.5 are therefore listed to the host as 0 and 1.
void Plugin::DeclareOptionParam(std::shared_ptr<ParamOption> param) {
  const auto index = static_cast<std::uint32_t>(params_.size());
  const auto& choices = param->GetChoices();
  DefineOptionParam(index, param->GetName(), static_cast<std::uint32_t>(choices.size()),
                    param->CurrentValue());
  for (std::uint32_t i = 0; i < choices.size(); ++i)
    NameElement(index, i, choices[i].label, static_cast<float>(i));
  params_.push_back(std::move(param));
}

void Plugin::DeclareFFTParam(std::shared_ptr<ParamFFT> param) {
  const auto index = static_cast<std::uint32_t>(params_.size());
  // Creates the analysis entry, which is what makes RefreshAudio visit this parameter; the index
  // set next is how it finds the table entry.
  audio_[param].Reset();
  param->SetIndex(index);
  DefineBufferParam(index, param->GetName(), static_cast<std::uint32_t>(param->GetBins().size()),
                    1);
  params_.push_back(std::move(param));
}

// The three declarations must stay adjacent and in this order to be recognised as one vec3, which
// takes the plain name. The default is a mid grey.
void Plugin::DeclareRgbColorParams(const std::string& name) {
  DeclareParam(std::make_shared<Param>(name, ffgl::kParamRed, 0.5f));
  DeclareParam(std::make_shared<Param>(name + "_green", ffgl::kParamGreen, 0.5f));
  DeclareParam(std::make_shared<Param>(name + "_blue", ffgl::kParamBlue, 0.5f));
}

// Order and adjacency matter here as well, for one vec4. The defaults convert to opaque white:
// saturation 0 and brightness 1 give (1, 1, 1), with alpha 1.
void Plugin::DeclareHsbaColorParams(const std::string& name) {
  DeclareParam(std::make_shared<Param>(name, ffgl::kParamHue, 0.0f));
  DeclareParam(std::make_shared<Param>(name + "_saturation", ffgl::kParamSaturation, 0.0f));
  DeclareParam(std::make_shared<Param>(name + "_brightness", ffgl::kParamBrightness, 1.0f));
  DeclareParam(std::make_shared<Param>(name + "_alpha", ffgl::kParamAlpha, 1.0f));
}

// ---- Host access to values ---------------------------------------------------------------

ffgl::Answer Plugin::GetParamDisplay(std::uint32_t index) {
  // Text types are refused because their float is a constant 0 that says nothing about the
  // content.
  if (index >= params_.size() || ffgl::IsTextType(params_[index]->GetType())) return ffgl::kFail;
  return FormatDisplay(params_[index]->CurrentValue());
}

ffgl::Answer Plugin::StoreParamValue(std::uint32_t index, float value) {
  if (index >= params_.size()) return ffgl::kFail;
  // A virtual call, so an option parameter also updates its label and choice value.
  params_[index]->StoreValue(value);
  return ffgl::kSuccess;
}

ffgl::Answer Plugin::StoreParamText(std::uint32_t index, const char* text) {
  if (index >= params_.size()) return ffgl::kFail;
  auto* param = dynamic_cast<ParamText*>(params_[index].get());
  if (!param) return ffgl::kFail;
  // A null text is stored as an empty one, since a std::string cannot be built from null.
  param->SetText(text ? text : "");
  return ffgl::kSuccess;
}

float Plugin::ReadParamValue(std::uint32_t index) {
  return index < params_.size() ? params_[index]->CurrentValue() : 0.0f;
}

const char* Plugin::ReadParamText(std::uint32_t index) {
  if (index >= params_.size()) return nullptr;
  const auto* param = dynamic_cast<const ParamText*>(params_[index].get());
  // Points into the parameter's own string, so the pointer holds only until that text is next
  // changed.
  return param ? param->GetText().c_str() : nullptr;
}

void Plugin::ReceiveSampleRate(std::int32_t rate) {
  StoreSampleRate(rate);
  for (auto& [param, analysis] : audio_) analysis.SetSampleRate(rate);
}

}  // namespace ffglqs
