// The plugin's registration: the identity a host reads before it makes any instance, and the
// factory that makes instances of the concrete effect. An effect registers itself once, at
// library load, from a static object in its registration source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/ffgl_records.h"

class CFFGLPlugin;

namespace qor::host {

// Stores a newly constructed instance in *instance and answers success; any other answer, or a
// null instance, is a failure.
using PluginFactory = ffgl::Answer (*)(CFFGLPlugin** instance);
// Optional process-wide hooks around the prototype instance. The initialise hook answers
// success (0) or a failure code that is passed to the host unchanged.
using InitialiseHook = ffgl::Answer (*)();
using DeinitialiseHook = void (*)();

// The host reads the information record and, 32 bytes behind it, the extended record.
struct PluginInfoRecords {
  ffgl::PluginInfoRecord info;
  ffgl::PluginExtendedInfoRecord extended;
};
static_assert(offsetof(PluginInfoRecords, extended) == sizeof(ffgl::PluginInfoRecord),
              "hosts find the extended record directly behind the information record");

// The two texts of the extended record point into the owned copies behind the records.
struct PluginInfo {
  PluginInfoRecords records{};
  std::string description;
  std::string about;
  PluginFactory factory = nullptr;
  InitialiseHook initialise = nullptr;
  DeinitialiseHook deinitialise = nullptr;

  PluginInfo() = default;
  // The records point into this object: it never moves.
  PluginInfo(const PluginInfo&) = delete;
  PluginInfo& operator=(const PluginInfo&) = delete;
};
// Registers the plugin: FFGL API 2.1, type effect, no extended data, no hooks. The ID is copied
// up to 4 bytes and the name up to 16, each copy ending after a terminating zero (unwritten
// bytes stay zero). Null texts count as empty. Only the first registration of a process counts;
// later calls change nothing and answer false.
bool RegisterPlugin(PluginFactory factory, const char* uniqueId, const char* name,
                    const char* description, const char* about, std::uint32_t pluginMajorVersion,
                    std::uint32_t pluginMinorVersion);

// Attaches the optional hooks to the registration (the shipped plugin has none).
void SetPluginHooks(InitialiseHook initialise, DeinitialiseHook deinitialise);

// The registration, or null before one was made.
const PluginInfo* RegisteredPlugin();

}  // namespace qor::host
