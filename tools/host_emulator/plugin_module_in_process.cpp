// A plugin reached through entry points that are already in the process: no file to load, and
// nothing to unload (the destructors of the platform files close only a handle they opened).
#include "tools/host_emulator/plugin_module.h"

namespace host_emulator {

std::unique_ptr<PluginModule> PluginModule::FromEntryPoints(
    ffgl::PlugMainFunction plugMain, ffgl::SetLogCallbackFunction setLogCallback,
    const std::string& name) {
  if (!plugMain) return nullptr;
  std::unique_ptr<PluginModule> module(new PluginModule());
  module->plugMain_ = plugMain;
  module->setLogCallback_ = setLogCallback;
  module->path_ = name;
  return module;
}

}  // namespace host_emulator
