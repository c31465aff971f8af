/*
 * Keeps one control per plugin parameter and routes every change through the plugin, so the panel
 * holds the plugin's answer and not the user's request. Load must come first: it stores the host
 * and instance, reads the table and then each value. The setters check the index and kind, send
 * the change, and finish in ReadBack; Refresh follows the plugin's own announcements between them.
 * Failures return false through Fail, which keeps the message for LastError.
 */
#include "tools/live/parameter_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qor::live {
namespace {

// Display texts are re-read every this many refreshes (frames): often enough to follow the
// plugin, rarely enough that thirty parameters cost nothing noticeable.
constexpr int kDisplayRefreshInterval = 6;

// Tells whether a value travels as a float or as text. Buffers also give false although they carry
// no text here, so callers rule them out first.
bool IsFloatKind(ControlKind kind) {
  return kind != ControlKind::kText && kind != ControlKind::kFile && kind != ControlKind::kBuffer;
}

}  // namespace

std::string FormatValue(float value) {
  // Handled apart because C libraries differ in how they print it. The format below keeps six
  // significant digits, so 0.1f reads "0.1" and 1234567 reads "1.23457e+06".
  if (std::isnan(value)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

ControlKind KindOf(std::uint32_t type) {
  switch (type) {
    case ffgl::kParamBoolean:
      return ControlKind::kToggle;
    case ffgl::kParamEvent:
      return ControlKind::kTrigger;
    case ffgl::kParamOption:
      return ControlKind::kChoice;
    case ffgl::kParamInteger:
      return ControlKind::kInteger;
    case ffgl::kParamText:
      return ControlKind::kText;
    case ffgl::kParamFile:
      return ControlKind::kFile;
    case ffgl::kParamBuffer:
      return ControlKind::kBuffer;
    default:
      // Standard floats, the red/green/blue and hue/saturation/brightness/alpha components, and
      // types this host does not know: a value over a range is what they all have.
      return ControlKind::kSlider;
  }
}

// Takes the nearest choice, and the earlier one on a tie. With three labels at 0, 1 and 2, a value
// of 1.4 gives 1, while 3 is a full step from the last and gives -1. NaN fails the final
// comparison and also gives -1.
int ParameterControl::ChoiceIndex() const {
  int best = -1;
  float bestDistance = 0;
  for (size_t i = 0; i < info.optionLabels.size(); ++i) {
    // A label without a listed value counts by its position.
    const float v = i < info.optionValues.size() ? info.optionValues[i] : static_cast<float>(i);
    const float d = std::abs(v - value);
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  // An option holds the position of its choice; a fraction still names that choice, a value
  // a whole step or more away from every choice names none.
  return best >= 0 && bestDistance < 1.0f ? best : -1;
}

// Always returns false, so callers can record a message and leave in one statement.
bool ParameterPanel::Fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

bool ParameterPanel::ReadTable() {
  std::vector<host_emulator::ParameterInfo> table;
  if (!host_->ReadParameters(&table, instance_)) return Fail(host_->LastError());
  if (table.size() != controls_.size()) {
    // The table only grows while a plugin is constructed; a new length means a new start.
    controls_.clear();
    for (auto& info : table) {
      ParameterControl c;
      c.kind = KindOf(info.type);
      c.info = std::move(info);
      controls_.push_back(std::move(c));
    }
    return true;
  }
  // With an unchanged length only the kind and the description are replaced; value, text and
  // display survive, so new names or visibility do not disturb what the panel shows.
  for (size_t i = 0; i < table.size(); ++i) {
    controls_[i].kind = KindOf(table[i].type);
    controls_[i].info = std::move(table[i]);
  }
  return true;
}

// Stores what the plugin reports after a change, which may differ from what was sent. A failed
// value query is an error, but a failed display query only clears the old text.
bool ParameterPanel::ReadBack(ParameterControl& c) {
  if (c.kind == ControlKind::kBuffer) return true;
  if (IsFloatKind(c.kind)) {
    if (!host_->GetParameter(instance_, c.info.index, &c.value)) return Fail(host_->LastError());
  } else if (!host_->GetParameterText(instance_, c.info.index, &c.text)) {
    return Fail(host_->LastError());
  }
  if (!host_->GetParameterDisplay(instance_, c.info.index, &c.display)) c.display.clear();
  return true;
}

// Keeps a pointer to the host, which must therefore outlive the panel's use of it. A failure part
// way leaves the controls read so far in place.
bool ParameterPanel::Load(host_emulator::PluginHost& host, ffgl::InstanceHandle instance) {
  host_ = &host;
  instance_ = instance;
  controls_.clear();
  eventsAnswered_ = true;
  refreshes_ = 0;
  if (!ReadTable()) return false;
  for (auto& c : controls_)
    if (!ReadBack(c)) return false;
  return true;
}

// Relies on an earlier Load for the host and the values. The first refusal ends the loop, so the
// later parameters keep whatever the new instance started with.
bool ParameterPanel::ApplyTo(ffgl::InstanceHandle instance) {
  instance_ = instance;
  for (auto& c : controls_) {
    bool sent = true;
    // Replaying a trigger would fire its event again, and buffers are never set from here.
    if (c.kind == ControlKind::kBuffer || c.kind == ControlKind::kTrigger) continue;
    if (IsFloatKind(c.kind))
      sent = host_->SetParameter(instance_, c.info.index, c.value);
    else
      sent = host_->SetParameterText(instance_, c.info.index, c.text);
    if (!sent) return Fail("the new instance refused " + c.info.name + ": " + host_->LastError());
    if (!ReadBack(c)) return false;
  }
  return true;
}

// Returns indices into Controls(), in table order within each group. Parameters of groups A, none,
// B, A come out as none: {1}, A: {0, 3}, B: {2}. A group whose parameters are all hidden does not
// appear unless includeHidden is set.
std::vector<ParameterPanel::Group> ParameterPanel::Groups(bool includeHidden) const {
  std::vector<Group> groups;
  for (size_t i = 0; i < controls_.size(); ++i) {
    const auto& c = controls_[i];
    if (!c.info.visible && !includeHidden) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.name == c.info.group; });
    if (it == groups.end()) {
      // Parameters without a group come first, as hosts list them.
      it = c.info.group.empty() ? groups.insert(groups.begin(), Group{"", {}})
                                : groups.insert(groups.end(), Group{c.info.group, {}});
    }
    it->controls.push_back(i);
  }
  return groups;
}

bool ParameterPanel::Send(ParameterControl& c, float value) {
  if (!host_->SetParameter(instance_, c.info.index, value))
    return Fail("the plugin refused " + c.Label() + " = " + FormatValue(value) + ": " +
                host_->LastError());
  return ReadBack(c);
}

bool ParameterPanel::SetValue(std::size_t control, float value) {
  if (control >= controls_.size()) return Fail("no control " + std::to_string(control));
  ParameterControl& c = controls_[control];
  switch (c.kind) {
    case ControlKind::kSlider:
    case ControlKind::kInteger: {
      // std::clamp would let NaN through, and an infinity would silently become a bound, so both
      // are refused.
      if (!std::isfinite(value)) return Fail(c.Label() + ": not a number");
      // A plugin may state its range backwards, and std::clamp requires the lower bound first.
      const float lo = std::min(c.info.minimum, c.info.maximum);
      const float hi = std::max(c.info.minimum, c.info.maximum);
      value = std::clamp(value, lo, hi);
      // In a range of 0 to 10, 3.6 is sent as 4 and 12.7 as 10.
      if (c.kind == ControlKind::kInteger) value = std::round(value);
      return Send(c, value);
    }
    case ControlKind::kToggle:
      return Send(c, value != 0.0f ? 1.0f : 0.0f);
    // The match is exact, with no nearest choice as in ChoiceIndex. A label without a listed value
    // is not found here; SetChoice reaches it by position.
    case ControlKind::kChoice: {
      // A choice by its value, as a host list hands it over.
      for (size_t i = 0; i < c.info.optionLabels.size(); ++i)
        if (i < c.info.optionValues.size() && c.info.optionValues[i] == value)
          return SetChoice(control, i);
      return Fail(c.Label() + " has no choice of value " + FormatValue(value));
    }
    // Triggers, texts, files and buffers end in the refusal below; the first three have Press,
    // Release and SetText.
    default:
      break;
  }
  return Fail(c.Label() + " does not take a number from the panel");
}

bool ParameterPanel::SetChoice(std::size_t control, std::size_t choice) {
  if (control >= controls_.size()) return Fail("no control " + std::to_string(control));
  ParameterControl& c = controls_[control];
  if (c.kind != ControlKind::kChoice || choice >= c.info.optionLabels.size())
    return Fail(c.Label() + " has no choice " + std::to_string(choice));
  // Converts the position to the value the plugin expects, with the same fallback as ChoiceIndex,
  // so the choice sent is the one read back.
  const float value = choice < c.info.optionValues.size() ? c.info.optionValues[choice]
                                                          : static_cast<float>(choice);
  return Send(c, value);
}

bool ParameterPanel::SetText(std::size_t control, const std::string& text) {
  if (control >= controls_.size()) return Fail("no control " + std::to_string(control));
  ParameterControl& c = controls_[control];
  if (c.kind != ControlKind::kText && c.kind != ControlKind::kFile)
    return Fail(c.Label() + " does not hold a text");
  if (!host_->SetParameterText(instance_, c.info.index, text))
    return Fail("the plugin refused " + c.Label() + " = \"" + text + "\": " + host_->LastError());
  return ReadBack(c);
}

// Sends only the 1. Nothing here sends the 0 later, so the caller has to pair it with Release.
bool ParameterPanel::Press(std::size_t control) {
  if (control >= controls_.size() || controls_[control].kind != ControlKind::kTrigger)
    return Fail("no trigger " + std::to_string(control));
  return Send(controls_[control], 1.0f);
}

bool ParameterPanel::Release(std::size_t control) {
  if (control >= controls_.size() || controls_[control].kind != ControlKind::kTrigger)
    return Fail("no trigger " + std::to_string(control));
  return Send(controls_[control], 0.0f);
}

// Skips triggers and buffers as ApplyTo does. It stops at the first refusal, leaving the controls
// before it at their defaults and the rest as they were.
bool ParameterPanel::RestoreDefaults() {
  for (auto& c : controls_) {
    bool sent = true;
    if (c.kind == ControlKind::kBuffer || c.kind == ControlKind::kTrigger) continue;
    if (IsFloatKind(c.kind))
      sent = host_->SetParameter(instance_, c.info.index, c.info.defaultValue);
    else
      sent = host_->SetParameterText(instance_, c.info.index, c.info.defaultText);
    if (!sent)
      return Fail("the plugin refused the default of " + c.Label() + ": " + host_->LastError());
    if (!ReadBack(c)) return false;
  }
  return true;
}

bool ParameterPanel::Refresh() {
  if (!host_ || instance_ == 0) return Fail("no instance");
  if (eventsAnswered_) {
    std::vector<host_emulator::ParameterEvent> events;
    // A failed query is not an error: it stops the asking until the next Load. Otherwise a batch
    // of events, however long, costs one read of the table.
    if (!host_->ReadParameterEvents(instance_, &events)) {
      eventsAnswered_ = false;  // a plugin without parameter events: nothing to follow
    } else if (!events.empty() && !ReadTable()) {
      return false;
    }
  }
  // True on the 6th, 12th and 18th call after Load, so about ten times a second at 60 frames.
  // Hidden controls are passed over and keep their last display text.
  if (++refreshes_ % kDisplayRefreshInterval == 0) {
    for (auto& c : controls_) {
      if (!c.info.visible || c.kind == ControlKind::kBuffer) continue;
      if (!host_->GetParameterDisplay(instance_, c.info.index, &c.display)) c.display.clear();
    }
  }
  return true;
}

}  // namespace qor::live
