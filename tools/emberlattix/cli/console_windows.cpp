/*
 * Asks the C runtime about the terminal and the environment.
 */
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "tools/emberlattix/cli/console.h"

namespace qor::cli {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool SetEnvironmentDefault(const std::string& name, const std::string& value) {
  size_t length = 0;
  // The size query leaves length at 0 for an unset name, so a positive length means there is a
  // value to keep.
  if (getenv_s(&length, nullptr, 0, name.c_str()) == 0 && length > 0) return true;
  return _putenv_s(name.c_str(), value.c_str()) == 0;
}

}  // namespace qor::cli
