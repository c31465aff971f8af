/*
 * Translates between the plugin's parameters and OBS's settings in both directions. PlanProperties
 * turns each parameter it can carry into a PlannedProperty with its range or choices, and the
 * PluginValueOf functions read that same record to turn a stored setting back into a float.
 * Nothing is kept between calls.
 */
#include "tools/obs/property_plan.h"

#include <algorithm>
#include <cmath>

#include "host/ffgl_records.h"
#include "tools/frei0r/parameter_map.h"

namespace qor::obs {
namespace {

std::string Readable(const std::string& name) {
  std::string text = name;
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Both tests must hold: an option with two choices whose name is not in the frei0r list stays a
// list.
bool IsSwitch(const host_emulator::ParameterInfo& info) {
  const auto& names = frei0r::SwitchParameterNames();
  return info.optionLabels.size() == 2 &&
         std::find(names.begin(), names.end(), info.name) != names.end();
}

// Sliders move in a thousandth of their range: fine enough for every parameter of the effect and
// coarse enough that the arrow keys still visibly change something.
double StepOf(double minimum, double maximum) {
  const double span = maximum - minimum;
  // A range of 0 to 1 gives 0.001; equal ends would give a step of zero, so a fixed one is used.
  return span > 0.0 ? span / 1000.0 : 0.001;
}

}  // namespace

std::vector<PlannedProperty> PlanProperties(
    const std::vector<host_emulator::ParameterInfo>& parameters) {
  std::vector<PlannedProperty> plan;
  for (const auto& info : parameters) {
    PlannedProperty p;
    p.key = info.name;
    p.label = info.displayName.empty() ? Readable(info.name) : info.displayName;
    p.group = info.group;
    p.pluginIndex = info.index;
    p.visible = info.visible;
    if (info.type == ffgl::kParamOption) {
      if (info.optionLabels.empty()) continue;
      p.kind = IsSwitch(info) ? PropertyKind::kCheck : PropertyKind::kList;
      p.labels = info.optionLabels;
      p.choiceValues = info.optionValues;
      // Keeps labels and values the same length: with three labels and two values, the third
      // choice sends 0. If no value equals the default exactly, the default stays at position 0.
      p.choiceValues.resize(p.labels.size(), 0.0f);
      // The plugin's default is the value of a choice; the setting holds its position.
      for (size_t i = 0; i < p.choiceValues.size(); ++i)
        if (p.choiceValues[i] == info.defaultValue) p.defaultChoice = i;
    } else if (info.type == ffgl::kParamBoolean) {
      p.kind = PropertyKind::kCheck;
      p.defaultChoice = info.defaultValue >= 0.5f ? 1 : 0;
    } else if (ffgl::IsTextType(info.type) || info.type == ffgl::kParamBuffer ||
               info.type == ffgl::kParamEvent) {
      continue;
    } else {
      p.kind = PropertyKind::kSlider;
      // The ends are put in order because std::clamp, here and in PluginValueOfNumber, needs the
      // lower bound first.
      p.minimum = std::min(info.minimum, info.maximum);
      p.maximum = std::max(info.minimum, info.maximum);
      p.step = StepOf(p.minimum, p.maximum);
      p.defaultValue = std::clamp(static_cast<double>(info.defaultValue), p.minimum, p.maximum);
    }
    plan.push_back(std::move(p));
  }
  return plan;
}

std::vector<std::string> PlannedGroups(const std::vector<PlannedProperty>& plan) {
  std::vector<std::string> groups;
  for (const auto& p : plan)
    if (!p.group.empty() && std::find(groups.begin(), groups.end(), p.group) == groups.end())
      groups.push_back(p.group);
  return groups;
}

std::optional<float> PluginValueOfNumber(const PlannedProperty& property, double number) {
  // Clamping would let NaN through, as its comparisons with both bounds are false.
  if (std::isnan(number)) return std::nullopt;
  return static_cast<float>(std::clamp(number, property.minimum, property.maximum));
}

float PluginValueOfChoice(const PlannedProperty& property, long long position) {
  if (property.choiceValues.empty()) return 0.0f;
  // With three choices, position 7 gives the last and -1 the first. An empty list has to return
  // earlier, since last would be -1.
  const long long last = static_cast<long long>(property.choiceValues.size()) - 1;
  return property.choiceValues[static_cast<size_t>(std::clamp(position, 0LL, last))];
}

float PluginValueOfCheck(const PlannedProperty& property, bool on) {
  // No choices means the property came from a boolean, because PlanProperties skips options
  // without labels.
  if (property.choiceValues.empty()) return on ? 1.0f : 0.0f;
  return PluginValueOfChoice(property, on ? 1 : 0);
}

double TempoOfSetting(double bpm) {
  if (std::isnan(bpm)) return kTempoDefault;
  return std::clamp(bpm, kTempoMinimum, kTempoMaximum);
}

}  // namespace qor::obs
