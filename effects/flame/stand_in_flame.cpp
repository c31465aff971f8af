#include "effects/flame/stand_in_flame.h"

#include <string>

namespace qor {
namespace {
std::string DisplayName(std::string name) {
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}
}  // namespace

StandInFlame::StandInFlame() {
  SetMinInputs(1);
  SetMaxInputs(1);
  Declare("Flame_Hue", 0.05f);
  Declare("Glow", 0.5f);
  Declare("Mix", 1.0f);
  DeclareOption("Motion_Mode", {"No Motion", "Motion"}, 0.0f);
}

void StandInFlame::Declare(const char* name, float value) {
  const auto index = static_cast<std::uint32_t>(values_.size());
  DefineParam(index, name, ffgl::kParamStandard, value);
  ChangeDisplayName(index, DisplayName(name), false);
  values_.push_back(value);
}

void StandInFlame::DeclareOption(const char* name, const std::vector<const char*>& labels,
                                 float value) {
  const auto index = static_cast<std::uint32_t>(values_.size());
  DefineOptionParam(index, name, static_cast<std::uint32_t>(labels.size()), value);
  for (std::uint32_t i = 0; i < labels.size(); ++i)
    NameElement(index, i, labels[i], static_cast<float>(i));
  ChangeDisplayName(index, DisplayName(name), false);
  values_.push_back(value);
}

ffgl::Answer StandInFlame::StoreParamValue(std::uint32_t index, float value) {
  if (index >= values_.size()) return ffgl::kFail;
  values_[index] = value;
  return ffgl::kSuccess;
}

float StandInFlame::ReadParamValue(std::uint32_t index) {
  return index < values_.size() ? values_[index] : 0.0f;
}

}  // namespace qor
