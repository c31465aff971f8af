#include "tools/emberlattix/module/plugin_location.h"

#include <filesystem>
#include <system_error>

namespace qor::cli {

std::string DefaultPluginPath(const std::string& programPath) {
  namespace fs = std::filesystem;
  // The build puts the command and the module into one folder; an installed copy keeps them
  // together the same way.
  const fs::path program(programPath);
  if (program.has_parent_path()) {
    const fs::path beside = program.parent_path() / QOR_PLUGIN_FILE_NAME;
    std::error_code ec;
    if (fs::exists(beside, ec)) return beside.string();
  }
  // Started through PATH (argv[0] without a folder) or copied elsewhere: the build's own module.
  return QOR_BUILT_PLUGIN_PATH;
}

}  // namespace qor::cli
