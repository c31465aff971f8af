// Skeleton dispatcher: answers failure to every code until the code table is written.
#include "host/plug_main.h"

namespace qor::host {
namespace {
ffgl::LogCallback gLogCallback = nullptr;
}

ffgl::Answer Dispatch(std::uint32_t, std::uint64_t, ffgl::InstanceHandle) { return ffgl::kFail; }

void StoreLogCallback(ffgl::LogCallback callback) { gLogCallback = callback; }
ffgl::LogCallback StoredLogCallback() { return gLogCallback; }

}  // namespace qor::host
