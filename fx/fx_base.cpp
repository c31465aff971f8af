// Construction-time side of FXBase: the feature switches, and SetupFX, which appends the
// framework's fifteen standard parameters after the effect's own and turns the effect's single
// GLSL text into the main, PRE and STATE bodies. Nothing here touches GL; the parameter list and
// the bodies are fixed once SetupFX has run. The parameters the frame reads are looked up by name
// here, once, so that a frame never searches the list.
#include "fx/fx_base.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fx/debris/debris_materials.h"
#include "fx/frame_pipeline.h"
#include "fx/fx_assembly.h"
#include "fx/pass_program_table.h"

using ffglqs::ParamOption;
using ffglqs::ParamRange;
using qor::fx::HistoryFeature;

namespace {

std::shared_ptr<ParamOption> Option(const char* name, std::vector<const char*> labels,
                                    std::uint32_t defaultPosition) {
  std::vector<ParamOption::Option> choices;
  choices.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i)
    choices.push_back({labels[i], static_cast<float>(i)});
  return std::make_shared<ParamOption>(name, std::move(choices), defaultPosition);
}

// The Material option: "None", "Auto", then the debris materials by name in their table's order,
// so that option n >= 2 is row n - 2 of the table the simulation reads.
std::vector<const char*> MaterialLabels() {
  std::vector<const char*> labels = {"None", "Auto"};
  for (const auto& material : qor::fx::kDebrisMaterials) labels.push_back(material.name);
  return labels;
}

std::string DisplayName(std::string name) {
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

FXBase::FXBase() : ffglqs::Effect(false), pipeline_(std::make_unique<qor::fx::FramePipeline>()) {
  // The effect's vertex stage, able to draw the main pass tile by tile; as one quad it is the
  // plugin base's (i_uv = vUV * maxUV).
  SetVertexSource(std::string(qor::fx::EffectVertexText()));
}

FXBase::~FXBase() = default;

void FXBase::OnBeforeMainDraw() {}
void FXBase::OnAfterMainDraw() {}
void FXBase::OnFieldsReady() {}
bool FXBase::DescribeEmptyOutput(qor::fx::EmptyOutputRule*) const { return false; }
bool FXBase::DescribeEmptyState(float, qor::fx::EmptyStateRule*) const { return false; }

std::shared_ptr<ParamRange> FXBase::RangeParam(const char* name, float value, float min,
                                               float max) {
  return std::make_shared<ParamRange>(name, value, ParamRange::Range{min, max});
}

void FXBase::EnableState(float stateScale, int stateIterations) {
  if (setUp_) return;
  state_.enabled = true;
  state_.scale = PositiveFinite(stateScale) ? stateScale : 1.0f;
  state_.iterations = std::max(1, stateIterations);
}

void FXBase::EnablePre(float preScale, int pixelBudget, int fixedWidth, int fixedHeight) {
  if (setUp_) return;
  pre_.enabled = true;
  pre_.settings.scale = PositiveFinite(preScale) ? preScale : 0.5f;
  pre_.settings.pixelBudget = pixelBudget;  // the size rule raises it to at least 4096
  pre_.settings.fixedSize =
      fixedWidth > 0 ? qor::fx::Size{fixedWidth, std::max(1, fixedHeight)} : qor::fx::Size{};
}

void FXBase::EnableHistory(int count, float historyScale, double captureInterval) {
  if (setUp_) return;
  history_.count = std::clamp(count, 0, HistoryFeature::kMaxCount);
  history_.scale = PositiveFinite(historyScale) ? historyScale : 0.5f;
  history_.captureInterval =
      std::isfinite(captureInterval) && captureInterval > 0.0 ? captureInterval : 0.1;
}

void FXBase::DeclareLeanValue(const std::string& parameter, float value) {
  if (setUp_ || !std::isfinite(value)) return;
  effectLeanPins_.push_back({parameter, value});
}

void FXBase::SetupFX(const std::string& source, bool make3D, int debrisMaterial,
                     int subjectPreset) {
  if (setUp_) return;
  setUp_ = true;

  defaultDebrisMaterial_ = std::clamp(debrisMaterial, 0, qor::fx::kDebrisMaterialCount - 1);

  // An effect that reads motion sensitivity itself handles motion itself: it gets neither the
  // motion parameters nor the motion field nor the reveal.
  const bool declareMotion = FindParam("Motion_Sens") == nullptr;
  motionReveal_ = declareMotion;
  motionField_ = declareMotion;

  genericInertia_ = qor::fx::WantsGenericInertia(source);
  make3D_ = make3D;
  const qor::fx::EffectFieldReads reads = qor::fx::ScanFieldReads(source);
  fieldReads_ = {reads.physics, reads.motion, make3D, genericInertia_, motionField_};

  DeclareStandardParams(declareMotion, make3D, subjectPreset);

  // Display names without events: the table is still being built, no host is listening.
  for (std::uint32_t i = 0; i < GetNumParams(); ++i)
    ChangeDisplayName(i, DisplayName(GetParamName(i)), false);

  const qor::fx::MainBodySwitches switches{genericInertia_, make3D, motionReveal_};
  SetFragmentSource(qor::fx::AssembleMainBody(source, switches));

  // The framework's optional parts of the main body, each at the value that switches it off in the
  // wrapper main: the relief, the reveal and the generic inertia.
  std::vector<qor::fx::PinnedParameter> pins;
  if (make3D) pins.push_back({"Studio_3D", 0.0f});
  if (motionReveal_) pins.push_back({"Motion_Mode", 0.0f});
  if (genericInertia_) pins.push_back({"Inertia", 0.0f});
  for (const auto& pin : effectLeanPins_) {
    const bool known = FindParam(pin.name) != nullptr;
    const bool twice = std::any_of(pins.begin(), pins.end(),
                                   [&](const auto& other) { return other.name == pin.name; });
    if (known && !twice) pins.push_back(pin);
  }
  leanPins_ = std::move(pins);
  if (!leanPins_.empty()) leanSource_ = qor::fx::AssembleMainBody(source, switches, leanPins_);
  if (pre_.enabled) preSource_ = qor::fx::AssemblePreBody(source);
  if (state_.enabled) stateSource_ = qor::fx::AssembleStateBody(source);

  pipeline_->params = qor::fx::FxParamRefs::Resolve(*this);
}

void FXBase::DeclareStandardParams(bool declareMotion, bool make3D, int subjectPreset) {
  if (declareMotion) {
    DeclareOptionParam(Option("Motion_Mode", {"No Motion", "Motion"}, 0));
    DeclareRangeParam(RangeParam("Motion", 1.0f));
    DeclareRangeParam(RangeParam("Motion_Sens", 0.6f));
    DeclareRangeParam(RangeParam("Motion_Decay", 0.92f, 0.0f, 0.99f));
  }
  if (make3D) DeclareRangeParam(RangeParam("Studio_3D", 0.0f));
  DeclareRangeParam(RangeParam("Debris", 0.35f));
  DeclareRangeParam(RangeParam("Collide", 1.0f));
  DeclareRangeParam(RangeParam("Ground", 1.0f));
  DeclareOptionParam(Option("Material", MaterialLabels(), 0));
  DeclareRangeParam(RangeParam("Edge_Smooth", 0.8f));
  DeclareRangeParam(RangeParam("Inertia", 1.0f, 0.0f, 2.0f));
  DeclareOptionParam(Option("Scope", {"Full Frame", "Person"},
                            subjectPreset == qor::fx::kFullFrameAlphaSubject ? 0 : 1));
  DeclareOptionParam(Option("Mask_Source", {"Alpha (QorAlpha)", "Luma Key"},
                            subjectPreset == qor::fx::kPersonLumaKeySubject ? 1 : 0));
  DeclareRangeParam(RangeParam("Luma_Key", 0.12f));
  DeclareOptionParam(Option("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));
}
