#include "tools/obs/plugin_core.h"

#include "base/host_clock_choice.h"
#include "tools/obs/module_log.h"

// The plugin's exported entry points, compiled into this module from the same file as into the
// FFGL module (host/entry_exports.cpp); the module's export list keeps them inside.
extern "C" ffgl::Answer plugMain(std::uint32_t code, std::uint64_t value,
                                 ffgl::InstanceHandle instance);
extern "C" void SetLogCallback(ffgl::LogCallback callback);

namespace qor::obs {
namespace {

// The module's reference, set and read from OBS's threads (the interface thread loads and unloads,
// the destroying thread may ask at the same time).
std::mutex gCoreMutex;
std::shared_ptr<PluginCore>& TheCore() {
  static std::shared_ptr<PluginCore> core;
  return core;
}

}  // namespace

bool PluginCore::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(gCoreMutex);
  if (TheCore()) return true;
  // Everything the core says goes to OBS's log through the log function a host gives it: its
  // diagnostics, shader compiler lines and pass times alike, and nothing to the standard streams.
  SetLogCallback(&LogPluginLine);
  // The effect's clock follows the host time the filter passes (OBS's video ticks) rather than
  // the wall clock: a paused or lagging OBS does not make the fire jump. Chosen through the core
  // itself: OBS's environment is not ours to change.
  ffglqs::FollowHostClock();

  std::shared_ptr<PluginCore> core(new PluginCore());
  // No log function of the host emulator's own: the module's is already in place.
  auto module = host_emulator::PluginModule::FromEntryPoints(&plugMain, nullptr,
                                                             "the effect inside the OBS module");
  host_emulator::HostOptions options;
  // Queries come without a context (OBS loads modules before it draws anything); the state check
  // is switched on around the calls made inside OBS's graphics context.
  options.checkGlState = false;
  core->host_ = host_emulator::PluginHost::Attach(std::move(module), error, options);
  if (!core->host_) return false;
  if (!core->host_->ReadIdentity(&core->identity_) ||
      !core->host_->ReadParameters(&core->parameters_)) {
    *error = core->host_->LastError();
    return false;
  }
  core->properties_ = PlanProperties(core->parameters_);
  TheCore() = std::move(core);
  return true;
}

void PluginCore::Stop() {
  std::shared_ptr<PluginCore> last;
  {
    std::lock_guard<std::mutex> lock(gCoreMutex);
    last = std::move(TheCore());
  }
  // Destroyed here unless a filter still holds it.
}

std::shared_ptr<PluginCore> PluginCore::Get() {
  std::lock_guard<std::mutex> lock(gCoreMutex);
  return TheCore();
}

PluginCore::~PluginCore() {
  host_.reset();  // deinitialises the plugin (no GL involved)
  SetLogCallback(nullptr);
}

}  // namespace qor::obs
