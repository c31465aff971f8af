// The effect inside the frei0r module and the host that drives it. The module carries the
// plugin's core linked in (the same static library the FFGL module is built from) and reaches it
// only through its plugMain, code by code, with the project's host emulator - exactly as a VJ
// application drives the FFGL module. Linking it in rather than loading the FFGL module at run
// time keeps the module one self-contained file that frei0r applications find on FREI0R_PATH,
// with nothing to locate beside it and no second copy of the plugin's process-wide tables shared
// with an FFGL host in the same process.
//
// The plugin's process-wide tables (the prototype instance, the display buffer, the shared
// target pool) assume that one host thread makes every call, while frei0r lets applications use
// different instances from different threads at the same time (MLT and GStreamer do). Every call
// into the plugin therefore holds the core's lock: instances draw one after the other.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/frei0r/parameter_map.h"
#include "tools/host_emulator/plugin_host.h"

namespace qor::frei0r {

class EffectCore {
 public:
  // The process's one core, made on the first call (f0r_init, normally) and kept for the life of
  // the process: the module is never unloaded (it is linked with "nodelete"), because the GL
  // driver it brings into the application keeps threads of its own.
  static EffectCore& Get();

  // Null when the plugin could not be initialised or did not list its parameters (said once in
  // the log); the module then has no parameters and passes frames through.
  host_emulator::PluginHost* Host() { return host_.get(); }
  const std::vector<MappedParameter>& Parameters() const { return parameters_; }

  // Held around every use of Host().
  std::mutex& Mutex() { return mutex_; }

  EffectCore(const EffectCore&) = delete;
  EffectCore& operator=(const EffectCore&) = delete;

 private:
  EffectCore();
  ~EffectCore();
  std::mutex mutex_;
  std::unique_ptr<host_emulator::PluginHost> host_;
  std::vector<MappedParameter> parameters_;
};

}  // namespace qor::frei0r
