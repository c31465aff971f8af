// Where the emberlattix command finds the plugin when it is not told: the QorEmberlattix module
// built beside the command, else the one in the build folder it was compiled in.
#pragma once

#include <string>

namespace qor::cli {

// programPath is argv[0]. The answer may name a file that does not exist (not built yet).
std::string DefaultPluginPath(const std::string& programPath);

}  // namespace qor::cli
