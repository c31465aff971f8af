// The plugin's side of the host interface: the dispatcher behind the exported plugMain and the
// host's log function. The exports themselves live in entry_exports.cpp, which is compiled
// into each plugin module (not into the core library) so that exactly two symbols leave it.
#pragma once

#include <cstdint>

#include "host/ffgl_records.h"

namespace qor::host {

// Answers one FFGL function code; see the code table in plug_main.cpp.
ffgl::Answer Dispatch(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle instance);

// The function given to SetLogCallback, kept for the life of the library (a later call replaces
// it, null removes it): every diagnostic line of the plugin goes to it (base/gl/log_line.h).
void StoreLogCallback(ffgl::LogCallback callback);
ffgl::LogCallback StoredLogCallback();

}  // namespace qor::host
