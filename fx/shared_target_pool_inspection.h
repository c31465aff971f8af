// Read-only views of the shared target pool, for tests. Part of the core library only; a plugin
// module exports nothing but its entry points, so hosts never see these.
#pragma once

#include <cstddef>

#include "fx/shared_target_pool.h"

namespace qor::fx {

// Number of pooled targets (over all contexts and sizes).
std::size_t SharedTargetPoolEntryCount();

// Holder count of the entry the handle refers to; 0 for an empty handle.
int SharedTargetHolderCount(const SharedTargetHandle& handle);

}  // namespace qor::fx
