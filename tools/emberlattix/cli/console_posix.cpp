/*
 * Asks POSIX about the terminal and the environment.
 */
#include <unistd.h>

#include <cstdlib>

#include "tools/emberlattix/cli/console.h"

namespace qor::cli {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool SetEnvironmentDefault(const std::string& name, const std::string& value) {
  // Overwrite 0 keeps a value that is already set and still succeeds.
  return ::setenv(name.c_str(), value.c_str(), 0) == 0;
}

}  // namespace qor::cli
