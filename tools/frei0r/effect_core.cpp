#include "tools/frei0r/effect_core.h"

#include "base/host_clock_choice.h"
#include "tools/frei0r/module_log.h"

// The plugin's exported entry points, compiled into this module from the same file as into the
// FFGL module (host/entry_exports.cpp); the module's export list keeps them inside.
extern "C" ffgl::Answer plugMain(std::uint32_t code, std::uint64_t value,
                                 ffgl::InstanceHandle instance);
extern "C" void SetLogCallback(ffgl::LogCallback callback);

namespace qor::frei0r {

EffectCore& EffectCore::Get() {
  // Made once, thread-safely, on first use; never destroyed (see the header): an application
  // that keeps an instance past its own exit must not find the core gone.
  static EffectCore* core = new EffectCore();
  return *core;
}

EffectCore::EffectCore() {
  // The effect's clock follows the host time the module passes (frei0r's time argument) instead
  // of the wall clock, so a render gives the same picture however fast it runs.
  // Chosen through the core itself: the application's environment is not ours to change.
  ffglqs::FollowHostClock();

  std::string error;
  auto module = host_emulator::PluginModule::FromEntryPoints(&plugMain, &SetLogCallback,
                                                             "the effect inside the frei0r module");
  host_emulator::HostOptions options;
  // Queries come without a context (an application lists parameters long before any frame);
  // the state check is switched on around the calls made with an instance's context current.
  options.checkGlState = false;
  // The plugin's own lines (shader compiler messages, pass times) go to our log through the
  // host's log function, so nothing reaches standard output, which may be the video ffmpeg
  // writes.
  options.log = &LogCoreLine;
  auto host = host_emulator::PluginHost::Attach(std::move(module), &error, options);
  if (!host) {
    LogOnce("the effect does not start: " + error);
    return;
  }
  std::vector<host_emulator::ParameterInfo> parameters;
  if (!host->ReadParameters(&parameters)) {
    LogOnce("the effect does not list its parameters: " + host->LastError());
    return;
  }
  parameters_ = MapParameters(parameters);
  host_ = std::move(host);
}

EffectCore::~EffectCore() = default;

}  // namespace qor::frei0r
