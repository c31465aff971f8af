/*
 * Keeps the process's single plugin registration and hands out a read-only pointer to it.
 * RegisterPlugin fills the records, texts and factory of one static object, SetPluginHooks adds
 * hooks to that same object, and RegisteredPlugin exposes it once the registered flag is set.
 */
#include "host/plugin_info.h"

#include <cstddef>

namespace qor::host {
namespace {

// Registration runs during static initialisation of the plugin module, in whatever order the
// toolchain picks for the translation units; a function-local object exists before first use.
struct Registry {
  PluginInfo info;
  bool registered = false;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Copies up to `capacity` bytes and stops after copying a terminating zero.
void CopyBounded(std::uint8_t* out, std::size_t capacity, const char* text) {
  if (!text) return;
  // A text that fills the field gets no terminator: a 16-character name takes all 16 bytes, while
  // "Blur" writes 5 and stops.
  for (std::size_t i = 0; i < capacity; ++i) {
    out[i] = static_cast<std::uint8_t>(text[i]);
    if (text[i] == '\0') break;
  }
}

}  // namespace

bool RegisterPlugin(PluginFactory factory, const char* uniqueId, const char* name,
                    const char* description, const char* about, std::uint32_t pluginMajorVersion,
                    std::uint32_t pluginMinorVersion) {
  Registry& registry = TheRegistry();
  if (registry.registered) return false;
  PluginInfo& p = registry.info;
  // Zeroed before the copies, because CopyBounded leaves bytes behind the terminator, or the whole
  // field for a null text, unwritten.
  p.records.info = {};
  p.records.info.apiMajorVersion = 2;
  p.records.info.apiMinorVersion = 1;
  CopyBounded(p.records.info.uniqueId, sizeof p.records.info.uniqueId, uniqueId);
  CopyBounded(reinterpret_cast<std::uint8_t*>(p.records.info.pluginName),
              sizeof p.records.info.pluginName, name);
  p.records.info.pluginType = ffgl::kTypeEffect;

  p.description = description ? description : "";
  p.about = about ? about : "";
  p.records.extended = {};
  p.records.extended.pluginMajorVersion = pluginMajorVersion;
  p.records.extended.pluginMinorVersion = pluginMinorVersion;
  // Taken after both strings have their final value; assigning to them later could reallocate and
  // leave these pointers dangling.
  p.records.extended.description = p.description.c_str();
  p.records.extended.about = p.about.c_str();
  p.records.extended.extendedDataSize = 0;
  p.records.extended.extendedData = nullptr;

  p.factory = factory;
  // Clears hooks set earlier, so SetPluginHooks takes effect only when called after registration.
  p.initialise = nullptr;
  p.deinitialise = nullptr;
  // Set last, so an exception from the string copies leaves the plugin unregistered.
  registry.registered = true;
  return true;
}

void SetPluginHooks(InitialiseHook initialise, DeinitialiseHook deinitialise) {
  Registry& registry = TheRegistry();
  registry.info.initialise = initialise;
  registry.info.deinitialise = deinitialise;
}

const PluginInfo* RegisteredPlugin() {
  const Registry& registry = TheRegistry();
  return registry.registered ? &registry.info : nullptr;
}

}  // namespace qor::host
