// How the effect's parameters appear in OBS's filter properties, worked out from the parameter list
// the plugin itself reports through plugMain, so the properties follow the effect without a copy of
// its list. Nothing here touches libobs or GL: the module turns the plan into obs_properties and
// obs_data, and turns the values OBS stores back into the floats the plugin receives (code 8).
//
//   standard parameter (any float type)  -> slider over the parameter's own range, its default
//   option named as a switch             -> check box (on = its second choice, off = its first;
//                                           the same switches as the frei0r module's booleans)
//   any other option                     -> list of the choices' labels (the setting holds the
//                                           choice's position; the plugin gets the choice's value)
//   boolean                              -> check box
//
// Texts, files, buffers and events have no counterpart a filter needs; they are left out. Every
// property sits in its parameter's group (a group per distinct group name, in the order the names
// first appear); parameters without a group sit at the top level. The settings are keyed by the
// parameter's name (Flame_Hue), which stays the same while display names may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/host_emulator/plugin_host.h"

namespace qor::obs {

enum class PropertyKind { kSlider, kList, kCheck };

struct PlannedProperty {
  std::string key;    // the settings key: the parameter's name
  std::string label;  // what OBS shows: the display name (name with blanks for '_')
  std::string group;  // empty: top level
  PropertyKind kind = PropertyKind::kSlider;
  std::uint32_t pluginIndex = 0;
  bool visible = true;
  // kSlider: the parameter's range and default, in the parameter's own units.
  double minimum = 0.0;
  double maximum = 1.0;
  double step = 0.001;
  double defaultValue = 0.0;
  // kList and kCheck from an option: the choices' labels and the values sent for them; the default
  // is a choice position. kCheck from a boolean has no choices and sends 0 or 1.
  std::vector<std::string> labels;
  std::vector<float> choiceValues;
  std::size_t defaultChoice = 0;
};

// The tempo the effect is given with the host time (code 38), as its own property: OBS has no
// tempo of its own to pass on.
inline constexpr const char* kTempoKey = "bpm";
inline constexpr const char* kTempoLabel = "Tempo (BPM)";
inline constexpr double kTempoMinimum = 20.0;
inline constexpr double kTempoMaximum = 300.0;
inline constexpr double kTempoDefault = 120.0;

// One property per parameter OBS can carry, in the plugin's order.
std::vector<PlannedProperty> PlanProperties(
    const std::vector<host_emulator::ParameterInfo>& parameters);

// The group names in the order they first appear (no empty name).
std::vector<std::string> PlannedGroups(const std::vector<PlannedProperty>& plan);

// The float the plugin receives for a setting: a slider's number clamped to the range (a value
// that is not a number answers nothing, so the last one is kept); a list's choice position (out
// of range: the nearest end); a check box's state.
std::optional<float> PluginValueOfNumber(const PlannedProperty& property, double number);
float PluginValueOfChoice(const PlannedProperty& property, long long position);
float PluginValueOfCheck(const PlannedProperty& property, bool on);

// A usable tempo from the property's number: clamped to the property's range, the default when it
// is not a number.
double TempoOfSetting(double bpm);

}  // namespace qor::obs
