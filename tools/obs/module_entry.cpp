// The OBS module: what OBS calls when it loads and unloads the file. Loading starts the plugin
// core (no GL is needed for that: OBS loads modules before its first frame) and registers the
// video filter; everything that draws waits for OBS's graphics thread.
#include <obs-module.h>

#include <string>

#include "tools/obs/fire_filter.h"
#include "tools/obs/module_log.h"
#include "tools/obs/plugin_core.h"

OBS_DECLARE_MODULE()

MODULE_EXPORT const char* obs_module_name(void) { return qor::obs::kFilterName; }

MODULE_EXPORT const char* obs_module_description(void) {
  return "Qor Emberlattix: a video filter that turns the bright, opaque shapes of a source "
         "(keyed text, logos, a person) into a stylised fire";
}

bool obs_module_load(void) {
  using namespace qor::obs;
  std::string error;
  if (!PluginCore::Start(&error)) {
    Log(LogLevel::kError, "the effect does not start, no filter is registered: " + error);
    return false;
  }
  obs_register_source(&FireFilterInfo());
  const auto core = PluginCore::Get();
  const auto& identity = core->Identity();
  Log(LogLevel::kInfo, "loaded the video filter \"" + std::string(kFilterName) + "\" (" +
                           identity.name + " " + std::to_string(identity.versionMajor) + "." +
                           std::to_string(identity.versionMinor) + ", an FFGL " +
                           std::to_string(identity.apiMajor) + "." +
                           std::to_string(identity.apiMinor) + " effect inside; " +
                           std::to_string(core->Properties().size()) +
                           " parameters and the tempo as its settings); it needs OpenGL 4.1");
  return true;
}

void obs_module_unload(void) { qor::obs::PluginCore::Stop(); }
