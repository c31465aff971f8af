// The text "emberlattix info" prints: the plugin's identity and its parameter table.
#pragma once

#include <string>
#include <vector>

#include "tools/host_emulator/plugin_host.h"

namespace qor::cli {

// A float as a host shows it in a listing: shortest form, "0.05", "1", "-2.5".
std::string FormatNumber(float value);

std::string FormatIdentity(const host_emulator::PluginIdentity& identity,
                           const std::string& modulePath);

// One header line and one line per parameter: index, name, display name, type, range (for options
// the number of choices), default and (for options) every choice as value=label. The display name
// column is left out when no parameter has one (listed without an instance).
std::string FormatParameters(const std::vector<host_emulator::ParameterInfo>& parameters);

}  // namespace qor::cli
