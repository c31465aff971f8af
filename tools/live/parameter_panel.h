// The parameter side of a live host's panel, without any drawing: the plugin's parameter table
// as a host reads it (names, display names, types, ranges, choices, groups, visibility, display
// texts) turned into one control per parameter, and every change a user makes sent to the
// instance through plugMain code 8, exactly as a VJ application does, then read back (code 9)
// so the panel shows what the plugin holds. The drawing (parameter_panel_view.h) only calls the
// operations here, so tests can drive a change without a mouse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "tools/host_emulator/plugin_host.h"

namespace qor::live {

enum class ControlKind {
  kSlider,   // standard, colour components: a float over the parameter's range
  kInteger,  // whole numbers over the range
  kToggle,   // boolean
  kTrigger,  // event: a button, 1 while held
  kChoice,   // option: one of its labels
  kText,     // text
  kFile,     // file name (with the extensions it takes)
  kBuffer,   // audio spectrum and other buffers the host would fill: shown, not set
};

struct ParameterControl {
  host_emulator::ParameterInfo info;
  ControlKind kind = ControlKind::kSlider;
  float value = 0;      // as the plugin holds it (code 9)
  std::string text;     // text and file parameters (code 9)
  std::string display;  // the plugin's display text (code 7); empty when it gives none
  // The label shown: the display name, else the name.
  const std::string& Label() const {
    return info.displayName.empty() ? info.name : info.displayName;
  }
  // The position of the current choice of an option (the nearest value); -1 when none fits.
  int ChoiceIndex() const;
};

ControlKind KindOf(std::uint32_t ffglType);

class ParameterPanel {
 public:
  // Reads the table and the current values through the instance. False and a message in
  // LastError() when the plugin fails a query.
  bool Load(host_emulator::PluginHost& host, ffgl::InstanceHandle instance);
  // The same instance after a reset: sends every value the panel holds to it (code 8), so a
  // reset clears the effect's state but keeps the user's settings.
  bool ApplyTo(ffgl::InstanceHandle instance);

  const std::vector<ParameterControl>& Controls() const { return controls_; }
  // Groups in the order the table first names them; "" holds the parameters without a group.
  struct Group {
    std::string name;
    std::vector<std::size_t> controls;
  };
  std::vector<Group> Groups(bool includeHidden) const;

  // The operations behind the widgets. Each sends code 8 (a trigger: 1 on press, 0 on release),
  // reads the value back and refreshes the display text. False and a message in LastError()
  // when the plugin refuses; an index that is not a control of the right kind is refused too.
  bool SetValue(std::size_t control, float value);
  bool SetChoice(std::size_t control, std::size_t choice);
  bool SetText(std::size_t control, const std::string& text);
  bool Press(std::size_t control);
  bool Release(std::size_t control);
  // Every value back to the plugin's default (code 6), through code 8.
  bool RestoreDefaults();

  // Once a frame: collects the plugin's parameter events (code 46) and re-reads the table when
  // it announces changed names or visibility; every few calls re-reads the display texts.
  bool Refresh();

  const std::string& LastError() const { return lastError_; }

 private:
  bool Fail(std::string message);
  bool Send(ParameterControl& c, float value);
  bool ReadBack(ParameterControl& c);
  bool ReadTable();

  host_emulator::PluginHost* host_ = nullptr;
  ffgl::InstanceHandle instance_ = 0;
  std::vector<ParameterControl> controls_;
  bool eventsAnswered_ = true;  // false once code 46 failed: the plugin does not offer it
  int refreshes_ = 0;
  std::string lastError_;
};

// A float for a panel: "0.5", "-1", "120".
std::string FormatValue(float value);

}  // namespace qor::live
