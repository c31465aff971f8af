// Read-only views of the process-wide program cache, for tests. Part of the core library only;
// a plugin module exports nothing but its entry points, so hosts never see these.
#pragma once

#include <cstddef>

#include "base/gl/shader_program.h"

namespace ffglex {

// Number of cached programs (over all contexts).
std::size_t ProgramCacheEntryCount();

// Holder count of the cache entry a program shares, or 0 when it holds none.
int ProgramCacheHolderCountOf(const ShaderProgram& program);

}  // namespace ffglex
