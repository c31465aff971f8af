/*
 * Draws one ImGui widget per visible parameter, grouped under headers, and turns edits into calls
 * on the panel. Each widget works on a copy of the value; only the panel's setters change the
 * control itself, so the next frame shows what the plugin accepted. The view state carries what
 * must last between frames: texts being typed, the widgets' rectangles, the hidden switch and the
 * last problem. It must be called between the start and end of an ImGui frame, inside the window
 * that is to hold the controls.
 */
#include "tools/live/parameter_panel_view.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "tools/host_emulator/ffgl_names.h"

namespace qor::live {
namespace {

// A printf format that shows the text as it is: ImGui prints the slider's value through the
// format, and a format without a conversion shows only its text (so '%' must be doubled).
std::string LiteralFormat(const std::string& text) {
  // "50%" becomes "50%%", which the slider prints as "50%" again.
  std::string format;
  for (char c : text) {
    if (c == '%') format += '%';
    format += c;
  }
  return format;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

// Asks about the last item submitted, so it must directly follow the widget it describes.
void Tooltip(const ParameterControl& c) {
  if (!ImGui::IsItemHovered()) return;
  std::string text = c.info.name + " (#" + std::to_string(c.info.index) + ", " +
                     host_emulator::ParamTypeName(c.info.type) + ")";
  if (c.kind == ControlKind::kSlider || c.kind == ControlKind::kInteger)
    text += "\nrange " + FormatValue(c.info.minimum) + " .. " + FormatValue(c.info.maximum);
  if (c.kind == ControlKind::kText || c.kind == ControlKind::kFile)
    text += "\ndefault \"" + c.info.defaultText + "\"";
  else if (c.kind != ControlKind::kBuffer)
    text += "\ndefault " + FormatValue(c.info.defaultValue);
  text += "\nvalue " + (c.kind == ControlKind::kText || c.kind == ControlKind::kFile
                            ? "\"" + c.text + "\""
                            : FormatValue(c.value));
  if (!c.display.empty()) text += " (shown as \"" + Trimmed(c.display) + "\")";
  if (!c.info.visible) text += "\nhidden by the plugin";
  // Passed through "%s" because names and texts from the plugin may contain percent signs.
  ImGui::SetTooltip("%s", text.c_str());
}

// Like Tooltip, it reads the last item, so it comes right after the widget. The rectangle is
// stored as left, top, right, bottom in ImGui's screen coordinates.
void Remember(ParameterPanelViewState& state, size_t i) {
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  state.widgetRects[i] = {lo.x, lo.y, hi.x, hi.y};
}

// A success empties the message, so a problem stays on view until the next change that works.
void Report(ParameterPanel& panel, ParameterPanelViewState& state, bool ok) {
  state.problem = ok ? std::string() : panel.LastError();
}

void DrawControl(ParameterPanel& panel, ParameterPanelViewState& state, size_t i) {
  // The reference stays valid through the setters below, which update the control in place and do
  // not resize the list.
  const ParameterControl& c = panel.Controls()[i];
  const std::string label = c.Label() + (c.info.visible ? "" : " (hidden)");
  // ImGui derives a widget's identity from its label, so two parameters with the same label would
  // clash without the index.
  ImGui::PushID(static_cast<int>(i));
  switch (c.kind) {
    case ControlKind::kSlider: {
      float v = c.value;
      // The plugin's own display text replaces the number on the slider; three decimals are shown
      // when it gives none.
      const std::string format =
          c.display.empty() ? std::string("%.3f") : LiteralFormat(Trimmed(c.display));
      const float lo = std::min(c.info.minimum, c.info.maximum);
      const float hi = std::max(c.info.minimum, c.info.maximum);
      const bool changed = ImGui::SliderFloat(label.c_str(), &v, lo, hi, format.c_str(),
                                              ImGuiSliderFlags_AlwaysClamp);
      Remember(state, i);
      Tooltip(c);
      if (changed) Report(panel, state, panel.SetValue(i, v));
      break;
    }
    case ControlKind::kInteger: {
      int v = static_cast<int>(std::lround(c.value));
      // Rounded inwards so that only whole numbers inside the range are offered: 0.5 to 4.2
      // becomes 1 to 4.
      const int lo = static_cast<int>(std::ceil(std::min(c.info.minimum, c.info.maximum)));
      const int hi = static_cast<int>(std::floor(std::max(c.info.minimum, c.info.maximum)));
      const bool changed =
          ImGui::SliderInt(label.c_str(), &v, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp);
      Remember(state, i);
      Tooltip(c);
      if (changed) Report(panel, state, panel.SetValue(i, static_cast<float>(v)));
      break;
    }
    case ControlKind::kToggle: {
      bool on = c.value != 0.0f;
      const bool changed = ImGui::Checkbox(label.c_str(), &on);
      Remember(state, i);
      Tooltip(c);
      if (changed) Report(panel, state, panel.SetValue(i, on ? 1.0f : 0.0f));
      break;
    }
    case ControlKind::kTrigger: {
      // The button's result is ignored because it reports a click only once the mouse is let go.
      // The two edge tests below give the start and end of the hold, so each press is paired with
      // a release.
      ImGui::Button(label.c_str());
      Remember(state, i);
      Tooltip(c);
      // 1 while the button is held, as a host sends an event parameter.
      if (ImGui::IsItemActivated()) Report(panel, state, panel.Press(i));
      if (ImGui::IsItemDeactivated()) Report(panel, state, panel.Release(i));
      break;
    }
    case ControlKind::kChoice: {
      const int current = c.ChoiceIndex();
      // When no choice is near enough, the raw value is shown in brackets, such as "(7)".
      const std::string preview = current >= 0 ? c.info.optionLabels[static_cast<size_t>(current)]
                                               : "(" + FormatValue(c.value) + ")";
      const bool open = ImGui::BeginCombo(label.c_str(), preview.c_str());
      Remember(state, i);
      // Once the list is open, the last item is no longer the closed box, and a tooltip would
      // cover the choices.
      if (!open) Tooltip(c);
      if (open) {
        int chosen = -1;
        for (size_t k = 0; k < c.info.optionLabels.size(); ++k) {
          // A separator's number is the position of the label it goes above; at position 0 there
          // is nothing to divide.
          if (std::find(c.info.separators.begin(), c.info.separators.end(), k) !=
                  c.info.separators.end() &&
              k > 0)
            ImGui::Separator();
          ImGui::PushID(static_cast<int>(k));
          if (ImGui::Selectable(c.info.optionLabels[k].c_str(), static_cast<int>(k) == current))
            chosen = static_cast<int>(k);
          ImGui::PopID();
        }
        ImGui::EndCombo();
        // Sent after the list has been closed off, and only if an entry was clicked this frame.
        if (chosen >= 0) Report(panel, state, panel.SetChoice(i, static_cast<size_t>(chosen)));
      }
      break;
    }
    case ControlKind::kText:
    case ControlKind::kFile: {
      // Outside an edit the buffer follows the plugin's text. During one it is left alone, or each
      // frame would overwrite what the user is typing.
      if (!state.editing[i]) state.editTexts[i] = c.text;
      const bool entered = ImGui::InputText(label.c_str(), &state.editTexts[i],
                                            ImGuiInputTextFlags_EnterReturnsTrue);
      Remember(state, i);
      Tooltip(c);
      state.editing[i] = ImGui::IsItemActive();
      // Enter commits, and so does leaving the field after a change. The two are joined in one
      // test, so a frame in which both hold sends the text once.
      if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
        state.editing[i] = false;
        Report(panel, state, panel.SetText(i, state.editTexts[i]));
      }
      if (c.kind == ControlKind::kFile && !c.info.fileExtensions.empty()) {
        std::string extensions;
        for (const auto& e : c.info.fileExtensions) extensions += " ." + e;
        ImGui::TextDisabled("  takes%s", extensions.c_str());
      }
      break;
    }
    case ControlKind::kBuffer:
      ImGui::TextDisabled("%s: %u values%s, filled by a host that has them; none here",
                          label.c_str(), c.info.bufferElements,
                          c.info.usage == 1 ? " of an audio spectrum" : "");
      Remember(state, i);
      Tooltip(c);
      break;
  }
  ImGui::PopID();
}

}  // namespace

void DrawParameterControls(ParameterPanel& panel, ParameterPanelViewState& state) {
  const size_t n = panel.Controls().size();
  // Cleared every frame, so a control that is hidden or in a closed group keeps an all-zero
  // rectangle.
  state.widgetRects.assign(n, {0, 0, 0, 0});
  // Resizing keeps the existing entries, so a text being typed survives from frame to frame.
  state.editTexts.resize(n);
  state.editing.resize(n, false);
  size_t hidden = 0;
  // Counts the hidden ones even while they are shown, so the checkbox below remains available to
  // hide them again.
  for (const auto& c : panel.Controls()) hidden += c.info.visible ? 0 : 1;

  // Labels sit right of the widgets; leave them room.
  ImGui::PushItemWidth(-ImGui::GetFontSize() * 8.5f);
  for (const auto& group : panel.Groups(state.showHidden)) {
    // Parameters without a group get no header and so cannot be folded away.
    const bool open = group.name.empty() ||
                      ImGui::CollapsingHeader(group.name.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
    if (!open) continue;
    for (size_t i : group.controls) DrawControl(panel, state, i);
  }
  ImGui::PopItemWidth();
  if (hidden > 0)
    ImGui::Checkbox(("show the " + std::to_string(hidden) + " hidden parameters").c_str(),
                    &state.showHidden);
  if (!state.problem.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.35f, 1.0f));
    ImGui::TextWrapped("%s", state.problem.c_str());
    ImGui::PopStyleColor();
  }
}

}  // namespace qor::live
