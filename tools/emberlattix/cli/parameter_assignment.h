// "--set NAME=VALUE": a parameter setting written the way a VJ thinks of it (by the name the host
// shows, an option by its label), turned into what the host sends through plugMain. Everything is
// checked against the plugin's own answers (names, display names, types, ranges, choices), so the
// command knows nothing about which effect is inside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host_emulator/plugin_host.h"

namespace qor::cli {

struct ParameterAssignment {
  std::uint32_t index = 0;
  std::string name;  // the parameter's name (code 5)
  bool isText = false;
  float value = 0;   // for float types: in the parameter's own units, or the choice's value
  std::string text;  // for text and file parameters
};

// The parameter called name: by name, then by display name, exactly; failing both, the one
// whose name or display name matches ignoring case, if only one does. Null when none matches.
const host_emulator::ParameterInfo* FindParameterByName(
    const std::vector<host_emulator::ParameterInfo>& parameters, const std::string& name);

// Reads "NAME=VALUE" (the name ends at the first '='). False and a message in *error for a
// malformed setting, an unknown parameter, a value that is not a number, a number outside the
// parameter's range (the message names the range) or a choice the option does not have (the
// message lists its choices).
bool ResolveAssignment(const std::string& setting,
                       const std::vector<host_emulator::ParameterInfo>& parameters,
                       ParameterAssignment* assignment, std::string* error);

// Every setting of a command line, in order. Besides what ResolveAssignment refuses, a parameter
// set twice (by any of its names) is refused with a message naming it: which one was meant is
// not for the command to guess.
bool ResolveAssignments(const std::vector<std::string>& settings,
                        const std::vector<host_emulator::ParameterInfo>& parameters,
                        std::vector<ParameterAssignment>* assignments, std::string* error);

// Sends each assignment to the instance (code 8) in order and reads float values back (code 9).
// False and a message in *error when the plugin refuses one; a value that reads back differently
// adds a line to *warnings.
bool ApplyAssignments(host_emulator::PluginHost& host, ffgl::InstanceHandle instance,
                      const std::vector<ParameterAssignment>& assignments,
                      const std::vector<host_emulator::ParameterInfo>& parameters,
                      std::vector<std::string>* warnings, std::string* error);

// "Name=value" as the plugin will hold it, for logs: "Render_Scale=3 (50%)".
std::string DescribeAssignment(const ParameterAssignment& assignment,
                               const std::vector<host_emulator::ParameterInfo>& parameters);

}  // namespace qor::cli
