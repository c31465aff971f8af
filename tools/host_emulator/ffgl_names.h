// Readable names for the numbers of the FFGL interface, for host messages and listings.
#pragma once

#include <cstdint>
#include <string>

namespace host_emulator {

// "ProcessOpenGL" for 17; "code 99" for numbers the interface does not define.
std::string FunctionCodeName(std::uint32_t code);
// "standard" for 10, "option" for 11, ...; "type 77" for unknown numbers.
std::string ParamTypeName(std::uint32_t type);
// "effect", "source", "mixer"; "type 9" otherwise.
std::string PluginTypeName(std::uint32_t type);

}  // namespace host_emulator
