// The plugin's side of the host interface: the dispatcher behind the exported plugMain and the
// stored host log function. The exports themselves live in entry_exports.cpp, which is compiled
// into each plugin module (not into the core library) so that exactly two symbols leave it.
#pragma once

#include <cstdint>

#include "host/ffgl_records.h"

namespace qor::host {

// Answers one FFGL function code; see the code table in plug_main.cpp.
ffgl::Answer Dispatch(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle instance);

// The function given to SetLogCallback; stored for the life of the library and not called.
void StoreLogCallback(ffgl::LogCallback callback);
ffgl::LogCallback StoredLogCallback();

}  // namespace qor::host
