// Draws a ParameterPanel with Dear ImGui: one widget per parameter, generated from the plugin's
// table (a slider with the plugin's display text, a list of labels, a check box, a button, a text
// field), grouped as the plugin groups them. Every change made in a widget is handed to the
// panel's operations, which send it through code 8; nothing here talks to the plugin directly.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/live/parameter_panel.h"

namespace qor::live {

struct ParameterPanelViewState {
  bool showHidden = false;
  // Text fields being edited (per control): sent when the field is left or Enter is pressed.
  std::vector<std::string> editTexts;
  std::vector<bool> editing;
  // The latest refusal of the plugin, shown under the controls until the next change.
  std::string problem;
  // The screen rectangle (left, top, right, bottom) of each control's widget in the last frame
  // it was drawn; zero when it was not drawn (hidden, or its group closed).
  std::vector<std::array<float, 4>> widgetRects;
};

// Inside an ImGui window. Draws every visible control (and the hidden ones when asked).
void DrawParameterControls(ParameterPanel& panel, ParameterPanelViewState& state);

}  // namespace qor::live
