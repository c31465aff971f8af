#include <dlfcn.h>

#include "tools/host_emulator/address_sanitizer.h"
#include "tools/host_emulator/plugin_module.h"

namespace host_emulator {

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  // RTLD_LOCAL: like a host, keep each plugin's symbols to itself.
  int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(QOR_ADDRESS_SANITIZER)
  // Leak reports are made at exit, after the module was closed: its frames would show only as
  // "<unknown module>". Keeping the code mapped lets every report name our own functions.
  flags |= RTLD_NODELETE;
#endif
  void* handle = dlopen(path.c_str(), flags);
  if (!handle) {
    const char* why = dlerror();
    *error = "cannot load plugin " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto plugMain = reinterpret_cast<ffgl::PlugMainFunction>(dlsym(handle, "plugMain"));
  if (!plugMain) {
    *error = path + " is not an FFGL plugin: it exports no plugMain";
    dlclose(handle);
    return nullptr;
  }
  std::unique_ptr<PluginModule> module(new PluginModule());
  module->handle_ = handle;
  module->plugMain_ = plugMain;
  module->setLogCallback_ =
      reinterpret_cast<ffgl::SetLogCallbackFunction>(dlsym(handle, "SetLogCallback"));
  module->path_ = path;
  return module;
}

PluginModule::~PluginModule() {
  if (handle_) dlclose(handle_);
}

}  // namespace host_emulator
