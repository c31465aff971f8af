/*
 * Turns the effect's reported parameter list into the table a frei0r application sees, and
 * converts that application's values and texts into the effect's. MapParameters settles each
 * entry's kind, range or choices and default, has Explain compose the help text from those fields,
 * and then sorts the leading names forward. PluginValue, PluginValueOfChoice and ParseChoice each
 * work on one finished entry, and PluginValue relies on a string entry having at least one label.
 * The only shared state is three constant tables, each built on first use.
 */
#include "tools/frei0r/parameter_map.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "host/ffgl_records.h"
#include "tools/frei0r/background.h"

namespace qor::frei0r {
namespace {

// What each parameter does, in the words a frei0r application shows next to it.
const std::map<std::string, std::string>& Explanations() {
  // Keyed by the exact parameter name, odd spellings included. A name without an entry still
  // works: Explain then shows the name itself with spaces for underscores.
  static const std::map<std::string, std::string> texts = {
      {"Flame_Hue", "Hue of the flame's base colour, once round the colour circle (0 = red)"},
      {"Saturations", "Colour saturation of the flame (0 = a grey fire)"},
      {"Contrast", "Contrast of the heat before it is coloured"},
      {"Glow", "Strength of the soft halo around the flames"},
      {"Size", "Flame height: how far the heat travels and how slowly it fades"},
      {"Speed", "Rising speed of the flames and animation speed of their texture"},
      {"Decay", "How quickly the flames die down (long tongues when low)"},
      {"Smoothness", "Softness of the ridges between the flame cells"},
      {"Angle",
       "Sideways lean of the flames: 0.5 rises straight up, 0 and 1 lean fully to "
       "either side"},
      {"Turbulance", "How much noise stirs the rising flow"},
      {"Complexity", "Frequency and weight of the middle layer of noise"},
      {"Small_Detail", "Fine eddies and density of the flame cells"},
      {"Source",
       "Opacity of the picture drawn over its own fire. At 1 an opaque picture hides "
       "its fire except for glowing edges; lower it to see the flames through the "
       "picture; 0 shows the fire alone"},
      {"Volume_3D", "Amount of 3D volume shading on the final colour"},
      {"Mix", "Blend between the untouched input (0) and the effect (1)"},
      {"Motion_Mode",
       "Motion reveal: when on, the effect shows where the picture moves and the "
       "untouched input elsewhere (see Motion)"},
      {"Motion",
       "Strength of the motion reveal: at 1 the effect shows only where the picture "
       "moves, lower values fade it in everywhere"},
      {"Motion_Sens", "Sensitivity of the motion detection"},
      {"Motion_Decay", "How long the trail of a movement lasts"},
      {"Studio_3D", "Turns the result into lit 3D relief"},
      {"Debris",
       "Amount of debris thrown off the moving subject (with a Material other than "
       "None)"},
      {"Collide", "How strongly debris bounces off the subject"},
      {"Ground", "Debris lands on a floor at the bottom of the picture (from 0.5)"},
      {"Material",
       "Debris material; None switches debris off, Auto uses the effect's own "
       "(Sparks)"},
      {"Edge_Smooth", "Smoothing over time of the subject's edges"},
      {"Inertia", "How strongly debris and the motion field carry on with the subject's movement"},
      {"Scope",
       "What counts as the subject: Person keys it (see Mask_Source), Full Frame takes "
       "the whole picture"},
      {"Mask_Source",
       "How the subject is keyed when Scope is Person: Alpha by the picture's "
       "alpha, Luma Key by its brightness above Luma_Key. Ordinary video has no "
       "alpha (it is opaque everywhere): choose Luma Key for it"},
      {"Luma_Key",
       "Brightness from which the luma key takes the picture as subject (a soft "
       "edge 0.08 wide around it)"},
      {"Render_Scale",
       "Resolution the effect draws at; Auto reduces it for very large "
       "pictures"},
      {kBackgroundName,
       "What the output is laid over. Like Input: black wherever the input is opaque, so opaque "
       "video gives opaque frames that look like the fire over black, and a picture with alpha "
       "keeps it; Keep Alpha: the effect's own alpha, transparent where nothing burns (for "
       "compositing; programs that drop alpha then show the glow far too bright); Black: all "
       "over black"},
  };
  return texts;
}

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string Readable(const std::string& name) {
  std::string text = name;
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Lower case without blanks, '_', '-' and brackets: the form labels and texts are compared in.
std::string Folded(std::string_view text) {
  std::string folded;
  for (char c : text) {
    if (c == ' ' || c == '_' || c == '-' || c == '(' || c == ')' || c == '\t') continue;
    // std::tolower is undefined for negative values other than EOF, so a char from non-ASCII text
    // has to pass through unsigned char first.
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Needs kind, labels and range filled in already, since the suffix is composed from them.
std::string Explain(const MappedParameter& p) {
  const auto& texts = Explanations();
  const auto found = texts.find(p.name);
  std::string text = found != texts.end() ? found->second : Readable(p.name);
  switch (p.kind) {
    case ValueKind::kDouble:
      // A range of exactly 0..1 needs no remark; one of -1..1 adds "(0..1 spans the effect's
      // -1..1)".
      if (p.minimum != 0.0f || p.maximum != 1.0f)
        text += " (0..1 spans the effect's " + Number(p.minimum) + ".." + Number(p.maximum) + ")";
      break;
    case ValueKind::kBool:
      // Both indices exist because MapParameters gives kBool only to options with exactly two
      // labels.
      text += " (on: " + p.labels[1] + ", off: " + p.labels[0] + ")";
      break;
    case ValueKind::kString: {
      text += ". One of: " + ChoiceList(p) + " (or its number, from 0)";
      break;
    }
  }
  return text;
}

}  // namespace

// The index in this list is the sort rank in MapParameters, so inserting or moving a name shifts
// the positions that existing filter_params lists count on. A name the plugin does not report
// leaves no gap.
const std::vector<std::string>& LeadingParameterNames() {
  static const std::vector<std::string> names = {"Mask_Source", "Luma_Key", "Scope", "Source",
                                                 "Mix"};
  return names;
}

// Being listed is not enough: an option with more or fewer than two labels is still mapped as a
// string.
const std::vector<std::string>& SwitchParameterNames() {
  static const std::vector<std::string> names = {"Motion_Mode"};
  return names;
}

std::vector<MappedParameter> MapParameters(
    const std::vector<host_emulator::ParameterInfo>& parameters) {
  std::vector<MappedParameter> mapped;
  for (const auto& info : parameters) {
    MappedParameter p;
    p.name = info.name;
    p.pluginIndex = info.index;
    if (info.type == ffgl::kParamOption) {
      // PluginValue computes labels.size() - 1, which would wrap around for an option without
      // labels.
      if (info.optionLabels.empty()) continue;
      p.labels = info.optionLabels;
      p.choiceValues = info.optionValues;
      // Labels and values pair up by position: missing values become 0 and surplus ones are
      // dropped.
      p.choiceValues.resize(p.labels.size(), 0.0f);
      // The default is the value of a choice; its position is what the frei0r side holds.
      size_t choice = 0;
      // The comparison is exact. With values 0, 1, 2 and a default of 2 the position is 2; without
      // a match it stays 0, and among equal values the last wins.
      for (size_t i = 0; i < p.choiceValues.size(); ++i)
        if (p.choiceValues[i] == info.defaultValue) choice = i;
      const bool isSwitch = p.labels.size() == 2 && Contains(SwitchParameterNames(), p.name);
      p.kind = isSwitch ? ValueKind::kBool : ValueKind::kString;
      p.defaultValue = static_cast<double>(choice);
    } else if (ffgl::IsTextType(info.type) || info.type == ffgl::kParamBuffer) {
      continue;  // nothing of the kind in this effect; frei0r would need other kinds of value
    } else {
      p.kind = ValueKind::kDouble;
      p.minimum = info.minimum;
      p.maximum = info.maximum;
      const float span = p.maximum - p.minimum;
      // The inverse of the scaling in PluginValue: a range of -1..1 with default 0 gives (0 + 1) /
      // 2 = 0.5. The span test avoids a division by zero.
      p.defaultValue =
          span != 0.0f
              ? std::clamp(static_cast<double>(info.defaultValue - p.minimum) / span, 0.0, 1.0)
              : 0.0;
    }
    p.explanation = Explain(p);
    mapped.push_back(std::move(p));
  }
  MappedParameter background;
  background.name = kBackgroundName;
  background.kind = ValueKind::kString;
  // The default below is an enumerator used as a position, so the labels have to stand in the
  // order of the Background enumerators.
  background.labels = BackgroundLabels();
  background.defaultValue = static_cast<double>(Background::kLikeInput);
  // pluginIndex stays 0 here, which can also be the index of a real parameter; this flag tells the
  // two apart.
  background.ownedByModule = true;
  background.explanation = Explain(background);
  // Leading names first, in their order; the rest keep the plugin's order.
  std::stable_sort(mapped.begin(), mapped.end(), [](const auto& a, const auto& b) {
    const auto& lead = LeadingParameterNames();
    const auto rank = [&](const std::string& n) {
      // A name outside the list gets the list's size as its rank, so all such names tie and the
      // stable sort leaves them in order.
      return static_cast<size_t>(std::find(lead.begin(), lead.end(), n) - lead.begin());
    };
    return rank(a.name) < rank(b.name);
  });
  mapped.push_back(std::move(background));
  return mapped;
}

std::optional<float> PluginValue(const MappedParameter& parameter, double frei0rValue) {
  // std::clamp lets NaN through, and converting NaN to size_t below would be undefined. Infinities
  // go on and are clamped to an end.
  if (std::isnan(frei0rValue)) return std::nullopt;
  switch (parameter.kind) {
    case ValueKind::kDouble: {
      const double t = std::clamp(frei0rValue, 0.0, 1.0);
      // Written so that 0 and 1 give the range's ends exactly.
      return static_cast<float>(parameter.minimum * (1.0 - t) + parameter.maximum * t);
    }
    case ValueKind::kBool:
      return PluginValueOfChoice(parameter, frei0rValue >= 0.5 ? 1 : 0);
    case ValueKind::kString: {
      // Rounds to the nearest position, halves upward: 1.4 gives 1 and 1.5 gives 2. Clamping
      // before the cast keeps negative and huge values inside the list.
      const double position = std::clamp(std::floor(frei0rValue + 0.5), 0.0,
                                         static_cast<double>(parameter.labels.size() - 1));
      return PluginValueOfChoice(parameter, static_cast<size_t>(position));
    }
  }
  return std::nullopt;
}

float PluginValueOfChoice(const MappedParameter& parameter, std::size_t choice) {
  // Background has labels but no choiceValues, so it answers 0 here.
  if (parameter.choiceValues.empty()) return 0.0f;
  return parameter.choiceValues[std::min(choice, parameter.choiceValues.size() - 1)];
}

std::optional<std::size_t> ParseChoice(const MappedParameter& parameter, std::string_view text) {
  const std::string folded = Folded(text);
  // An empty text is a prefix of every label and would otherwise select the choice of a one-label
  // option.
  if (folded.empty()) return std::nullopt;
  // Labels go before positions: if the labels were 1 and 2, the text "1" would give position 0.
  for (size_t i = 0; i < parameter.labels.size(); ++i)
    if (Folded(parameter.labels[i]) == folded) return i;
  size_t position = 0;
  const auto [end, error] = std::from_chars(folded.data(), folded.data() + folded.size(), position);
  // The number must use up the whole text and lie within the list. With three choices, "75" is out
  // of range and goes on to the prefix search, where it can still find a label such as "75 %".
  if (error == std::errc() && end == folded.data() + folded.size() &&
      position < parameter.labels.size())
    return position;
  std::optional<size_t> prefixed;
  for (size_t i = 0; i < parameter.labels.size(); ++i) {
    if (Folded(parameter.labels[i]).rfind(folded, 0) != 0) continue;
    if (prefixed) return std::nullopt;  // more than one label starts so
    prefixed = i;
  }
  // Still empty when no label starts with the text.
  return prefixed;
}

std::string ChoiceList(const MappedParameter& parameter) {
  std::string list;
  for (const auto& label : parameter.labels) list += (list.empty() ? "" : ", ") + label;
  return list;
}

}  // namespace qor::frei0r
