/*
 * Turns "NAME=VALUE" settings into parameter indexes and values, then sends them to a plugin
 * instance. Resolving comes first and needs only the parameter list: the name is looked up, and
 * the parameter's type decides how the value is read. ResolveAssignments does this for the whole
 * command line before ApplyAssignments touches the plugin, so a bad setting can be reported
 * without any having been sent. ParameterAssignment carries the result between the two steps, and
 * DescribeAssignment words it for messages.
 */
#include "tools/emberlattix/cli/parameter_assignment.h"

#include <cctype>
#include <cmath>

#include "host/ffgl_records.h"
#include "tools/emberlattix/cli/listing.h"
#include "tools/emberlattix/cli/option_values.h"
#include "tools/host_emulator/ffgl_names.h"

namespace qor::cli {
namespace {

// The casts matter: tolower is undefined for a negative char, which bytes outside ASCII can be.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Uses the same fallback from value to position as the matching in ResolveAssignment, so each
// number listed here is one that would be accepted.
std::string Choices(const host_emulator::ParameterInfo& p) {
  std::string text;
  for (size_t i = 0; i < p.optionLabels.size(); ++i) {
    const float value = i < p.optionValues.size() ? p.optionValues[i] : static_cast<float>(i);
    text += (text.empty() ? "" : ", ") + p.optionLabels[i] + " (" + FormatNumber(value) + ")";
  }
  return text;
}

std::string NameList(const std::vector<host_emulator::ParameterInfo>& parameters) {
  std::string text;
  for (const auto& p : parameters) text += (text.empty() ? "" : ", ") + p.name;
  return text;
}

// Takes these words in any letter case and leaves *value alone when none matches. The comparison
// is on text, so "1.0" is refused.
bool ReadSwitch(const std::string& text, float* value) {
  for (const char* on : {"1", "on", "true", "yes"})
    if (SameIgnoringCase(text, on)) return *value = 1.0f, true;
  for (const char* off : {"0", "off", "false", "no"})
    if (SameIgnoringCase(text, off)) return *value = 0.0f, true;
  return false;
}

}  // namespace

// Each exact pass covers the whole list before a looser one starts. With parameters "Blur" and
// "blur", asking for "blur" finds the second, while "BLUR" fits both and gives null. The result
// points into parameters, so it lasts only as long as that vector is unchanged.
const host_emulator::ParameterInfo* FindParameterByName(
    const std::vector<host_emulator::ParameterInfo>& parameters, const std::string& name) {
  for (const auto& p : parameters)
    if (p.name == name) return &p;
  for (const auto& p : parameters)
    if (!p.displayName.empty() && p.displayName == name) return &p;
  const host_emulator::ParameterInfo* found = nullptr;
  for (const auto& p : parameters) {
    if (SameIgnoringCase(p.name, name) || SameIgnoringCase(p.displayName, name)) {
      if (found && found != &p) return nullptr;  // ambiguous: make the user spell it out
      found = &p;
    }
  }
  return found;
}

bool ResolveAssignment(const std::string& setting,
                       const std::vector<host_emulator::ParameterInfo>& parameters,
                       ParameterAssignment* assignment, std::string* error) {
  // Later equals signs belong to the value: "Title=a=b" sets Title to "a=b". An empty name is
  // refused here, but an empty value goes on, since it is a valid text.
  const auto eq = setting.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "--set \"" + setting + "\" is not NAME=VALUE";
    return false;
  }
  const std::string name = setting.substr(0, eq);
  const std::string text = setting.substr(eq + 1);
  const host_emulator::ParameterInfo* p = FindParameterByName(parameters, name);
  if (!p) {
    *error = "--set " + setting + ": the plugin has no parameter \"" + name +
             "\"; its parameters are " + NameList(parameters);
    return false;
  }
  const std::string where = "--set " + setting + ": ";
  *assignment = ParameterAssignment{};
  // Index and name are filled in before the value is checked, so *assignment is meaningful only
  // when this returns true.
  assignment->index = p->index;
  assignment->name = p->name;

  // Text is taken as written, with no trimming and no range.
  if (ffgl::IsTextType(p->type)) {
    assignment->isText = true;
    assignment->text = text;
    return true;
  }
  if (p->type == ffgl::kParamBuffer) {
    *error = where + p->name + " is an audio buffer the host fills; it cannot be set";
    return false;
  }
  if (p->type == ffgl::kParamOption) {
    // Pass 0 wants the exact label and pass 1 ignores case, so labels that differ only in case can
    // both be reached.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < p->optionLabels.size(); ++i) {
        const bool match =
            pass == 0 ? p->optionLabels[i] == text : SameIgnoringCase(p->optionLabels[i], text);
        if (match) {
          assignment->value =
              i < p->optionValues.size() ? p->optionValues[i] : static_cast<float>(i);
          return true;
        }
      }
    }
    // Numbers are tried only after labels. With labels "1", "2", "4" and values 0, 1, 2, the text
    // "2" picks the label "2" and sends 1, not the choice whose value is 2.
    double number = 0;
    if (ParseNumber(text, &number)) {
      for (size_t i = 0; i < p->optionLabels.size(); ++i) {
        const float value = i < p->optionValues.size() ? p->optionValues[i] : static_cast<float>(i);
        // Narrowed to float first, because the choice values are floats: 0.1 as a double does not
        // equal 0.1f. The match must be exact; no nearest choice is taken.
        if (static_cast<float>(number) == value) {
          assignment->value = value;
          return true;
        }
      }
    }
    *error = where + p->name + " has no choice \"" + text + "\"; its choices are " + Choices(*p);
    return false;
  }
  if (p->type == ffgl::kParamBoolean || p->type == ffgl::kParamEvent) {
    if (!ReadSwitch(text, &assignment->value)) {
      *error = where + p->name + " is a " + host_emulator::ParamTypeName(p->type) +
               " parameter: give 1 or 0 (on/off)";
      return false;
    }
    return true;
  }

  double number = 0;
  if (!ParseNumber(text, &number)) {
    *error = where + "\"" + text + "\" is not a number";
    return false;
  }
  // The range is checked on the float that will be sent. With a minimum of 0.1f, the double 0.1
  // lies just below it and would be refused, while the narrowed value equals it.
  const auto value = static_cast<float>(number);
  // Written as a negated "inside" test so that a NaN limit refuses the value; comparing for
  // "outside" would let it through.
  if (!(value >= p->minimum && value <= p->maximum)) {
    *error = where + text + " is outside the range of " + p->name + ", " +
             FormatNumber(p->minimum) + " .. " + FormatNumber(p->maximum);
    return false;
  }
  // Refused instead of rounded, so 2.5 never silently becomes 2 or 3, while "2.0" is accepted.
  if (p->type == ffgl::kParamInteger && value != std::floor(value)) {
    *error = where + p->name + " takes whole numbers";
    return false;
  }
  assignment->value = value;
  return true;
}

bool ResolveAssignments(const std::vector<std::string>& settings,
                        const std::vector<host_emulator::ParameterInfo>& parameters,
                        std::vector<ParameterAssignment>* assignments, std::string* error) {
  assignments->clear();
  // Keeps the user's own wording for the duplicate message. The pointers refer to elements of
  // settings, which does not change during the loop.
  std::vector<const std::string*> settingOf;  // parallel to *assignments
  for (const auto& setting : settings) {
    ParameterAssignment a;
    if (!ResolveAssignment(setting, parameters, &a, error)) return false;
    for (size_t i = 0; i < assignments->size(); ++i) {
      // Compared by index, not by the text before '=', so a parameter set once by name and once by
      // display name still counts as set twice.
      if ((*assignments)[i].index == a.index) {
        *error = "--set " + *settingOf[i] + " and --set " + setting + " both set " + a.name +
                 "; give each parameter once";
        return false;
      }
    }
    assignments->push_back(a);
    settingOf.push_back(&setting);
  }
  return true;
}

bool ApplyAssignments(host_emulator::PluginHost& host, ffgl::InstanceHandle instance,
                      const std::vector<ParameterAssignment>& assignments,
                      const std::vector<host_emulator::ParameterInfo>& parameters,
                      std::vector<std::string>* warnings, std::string* error) {
  // Stops at the first failure; assignments already sent stay in the instance.
  for (const auto& a : assignments) {
    const bool sent = a.isText ? host.SetParameterText(instance, a.index, a.text)
                               : host.SetParameter(instance, a.index, a.value);
    if (!sent) {
      *error = "the plugin refused " + DescribeAssignment(a, parameters) + ": " + host.LastError();
      return false;
    }
    float back = 0;
    // Text is sent but not compared, as GetParameter returns a float.
    if (a.isText) continue;
    if (!host.GetParameter(instance, a.index, &back)) {
      *error = "reading back " + a.name + ": " + host.LastError();
      return false;
    }
    // An exact comparison, so even a small rounding by the plugin is reported. It is only a
    // warning, and the remaining assignments are still sent.
    if (back != a.value)
      warnings->push_back(a.name + " reads back " + FormatNumber(back) + " after setting " +
                          FormatNumber(a.value));
  }
  return true;
}

// Floats lose digits in FormatNumber, so this is wording for people, not a setting to parse back.
std::string DescribeAssignment(const ParameterAssignment& a,
                               const std::vector<host_emulator::ParameterInfo>& parameters) {
  if (a.isText) return a.name + "=\"" + a.text + "\"";
  std::string text = a.name + "=" + FormatNumber(a.value);
  for (const auto& p : parameters) {
    if (p.index != a.index) continue;
    for (size_t i = 0; i < p.optionLabels.size(); ++i) {
      const float value = i < p.optionValues.size() ? p.optionValues[i] : static_cast<float>(i);
      // Exact equality works because ResolveAssignment took the value from this same list or
      // position. Choices that share a value each add their label.
      if (value == a.value) text += " (" + p.optionLabels[i] + ")";
    }
  }
  return text;
}

}  // namespace qor::cli
