// The effect inside the OBS module and the host that drives it. The module carries the plugin's
// core linked in (the same static library the FFGL module is built from) and reaches it only
// through its plugMain, code by code, with the project's host emulator, as a VJ application drives
// the FFGL module; one file in OBS's plugin folder holds everything.
//
// OBS calls a filter from more than one thread: properties and settings from its interface thread,
// ticks and drawing from its graphics thread, destruction from either. The plugin's process-wide
// tables assume one calling thread at a time, so every plugMain call holds the core's lock; the
// calls that draw are also made inside OBS's graphics context, which OBS itself serialises.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/host_emulator/plugin_host.h"
#include "tools/obs/property_plan.h"

namespace qor::obs {

class PluginCore {
 public:
  // Made when OBS loads the module: the plugin is initialised and its identity and parameters
  // read (no GL is needed for that). False and the reason when it cannot be; the module then
  // registers nothing.
  static bool Start(std::string* error);
  // When OBS unloads the module. OBS does that while it is still destroying sources on a thread of
  // its own, so filters keep the core alive: it goes (and the plugin is deinitialised) with the
  // last of them. Stop only lets go of the module's own reference.
  static void Stop();
  // Null outside Start..Stop. A filter keeps what it got for its whole life.
  static std::shared_ptr<PluginCore> Get();

  host_emulator::PluginHost& Host() { return *host_; }
  const host_emulator::PluginIdentity& Identity() const { return identity_; }
  const std::vector<host_emulator::ParameterInfo>& Parameters() const { return parameters_; }
  const std::vector<PlannedProperty>& Properties() const { return properties_; }

  // Held around every use of Host().
  std::mutex& Mutex() { return mutex_; }

  PluginCore(const PluginCore&) = delete;
  PluginCore& operator=(const PluginCore&) = delete;
  ~PluginCore();

 private:
  PluginCore() = default;
  std::mutex mutex_;
  std::unique_ptr<host_emulator::PluginHost> host_;
  host_emulator::PluginIdentity identity_;
  std::vector<host_emulator::ParameterInfo> parameters_;
  std::vector<PlannedProperty> properties_;
};

}  // namespace qor::obs
