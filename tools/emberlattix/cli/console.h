// The few facts about the process's surroundings the render command needs, one implementation per
// platform (console_posix.cpp, console_windows.cpp).
#pragma once

#include <string>

namespace qor::cli {

// True when standard error is a terminal (progress can then be redrawn in place).
bool StandardErrorIsTerminal();

// Sets an environment variable of this process unless it is already set; false when the
// environment refuses it.
bool SetEnvironmentDefault(const std::string& name, const std::string& value);

}  // namespace qor::cli
