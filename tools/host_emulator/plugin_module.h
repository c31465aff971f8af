// Loads a built plugin file and reaches it only through its two exports, as a VJ host does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/ffgl_records.h"

namespace host_emulator {

class PluginModule {
 public:
  // Loads the module at path and looks up plugMain and SetLogCallback. Null and a message in
  // *error when the file cannot be loaded or lacks plugMain.
  static std::unique_ptr<PluginModule> Load(const std::string& path, std::string* error);
  // The entry points of a plugin linked into the calling program or library itself (the frei0r
  // module carries the plugin's core inside it). Nothing is loaded or unloaded; name stands in
  // for the path in messages. Null when plugMain is null.
  static std::unique_ptr<PluginModule> FromEntryPoints(ffgl::PlugMainFunction plugMain,
                                                       ffgl::SetLogCallbackFunction setLogCallback,
                                                       const std::string& name);
  ~PluginModule();  // unloads the module (a loaded one)
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  ffgl::Answer Call(std::uint32_t code, std::uint64_t value = 0,
                    ffgl::InstanceHandle instance = 0) const {
    return plugMain_(code, value, instance);
  }
  template <typename T>
  ffgl::Answer Call(std::uint32_t code, T* record, ffgl::InstanceHandle instance = 0) const {
    return plugMain_(code, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record)),
                     instance);
  }
  // Null when the module does not export SetLogCallback.
  ffgl::SetLogCallbackFunction SetLogCallback() const { return setLogCallback_; }
  const std::string& Path() const { return path_; }

 private:
  PluginModule() = default;
  void* handle_ = nullptr;
  ffgl::PlugMainFunction plugMain_ = nullptr;
  ffgl::SetLogCallbackFunction setLogCallback_ = nullptr;
  std::string path_;
};

}  // namespace host_emulator
