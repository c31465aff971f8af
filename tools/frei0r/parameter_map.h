// How the effect's parameters appear to a frei0r application. frei0r knows four kinds of value
// that matter here - a double that must stay within 0..1, a boolean, and a string - while the
// effect declares standard parameters with their own ranges (Angle runs from -1 to 1, Inertia to
// 2) and options (lists of labelled choices). The table below is built from the parameter list the
// plugin itself reports through plugMain, so it follows the effect without a copy of its list:
//
//   standard parameter (any range)  -> double 0..1, scaled linearly onto the parameter's range
//   option named as a switch        -> boolean (on = its second choice, off = its first)
//   any other option                -> string holding the choice's label
//
// The order is the plugin's, except that a few parameters come first: ffmpeg passes frei0r
// parameters by position ("filter_params=a|b|c"), so what a user of ordinary, opaque video needs -
// the subject keying and the opacity of the picture over its fire - is reachable without writing
// out twenty values before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host_emulator/plugin_host.h"

namespace qor::frei0r {

enum class ValueKind { kDouble, kBool, kString };

struct MappedParameter {
  std::string name;         // the plugin's parameter name (Flame_Hue); hosts show and set it
  std::string explanation;  // what it does and how its frei0r value maps onto the effect's
  ValueKind kind = ValueKind::kDouble;
  std::uint32_t pluginIndex = 0;  // its FFGL parameter index
  // kDouble: the plugin's range; 0 maps onto minimum and 1 onto maximum.
  float minimum = 0.0f;
  float maximum = 1.0f;
  // kBool and kString: the plugin's choices (labels and the values sent for them).
  std::vector<std::string> labels;
  std::vector<float> choiceValues;
  // The value a new instance starts with, on the frei0r side: the scaled double, 0 or 1 for a
  // boolean, the choice's position for a string.
  double defaultValue = 0.0;
  // A setting of the module itself (Background), never sent to the plugin.
  bool ownedByModule = false;
};

// Parameters that come first, in this order, when the plugin has them.
const std::vector<std::string>& LeadingParameterNames();
// Two-choice options that are on/off switches (off = the first choice).
const std::vector<std::string>& SwitchParameterNames();

// The frei0r parameter list for the plugin's parameters (as PluginHost::ReadParameters gives
// them), then the module's own Background (background.h) last, so that the positions ffmpeg's
// lists use stay those of the plugin's parameters. Parameter types that frei0r cannot carry
// (texts, files, buffers) are left out.
std::vector<MappedParameter> MapParameters(
    const std::vector<host_emulator::ParameterInfo>& parameters);

// A frei0r double or boolean as the float the plugin receives (code 8). Doubles are clamped to
// 0..1 first; booleans are on from 0.5 (as frei0r defines them). A value that is not a number
// answers nothing, so the caller keeps the previous one.
std::optional<float> PluginValue(const MappedParameter& parameter, double frei0rValue);
// The float the plugin receives for a choice position of a string parameter.
float PluginValueOfChoice(const MappedParameter& parameter, std::size_t choice);

// The choice a text names: its label, compared without regard to case, blanks, '_', '-' and
// brackets ("Luma Key", "luma_key", "LUMAKEY"); failing that its position as a whole number
// ("1"); failing that the one label that starts with the text ("alpha", "75"). Nothing when the
// text names no choice or more than one.
std::optional<std::size_t> ParseChoice(const MappedParameter& parameter, std::string_view text);

// "Full Frame, Person" - for messages about a text that names no choice.
std::string ChoiceList(const MappedParameter& parameter);

}  // namespace qor::frei0r
