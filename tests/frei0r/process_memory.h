// How much memory the test process uses, for checks that a long run does not grow.
#pragma once

#include <cstdint>

namespace qortest {

struct MemoryUse {
  std::int64_t heapBytes = 0;   // allocated and not yet freed through malloc/new
  std::int64_t residentKb = 0;  // resident set of the process
};

MemoryUse CurrentMemoryUse();
// Which allocator's count heapBytes comes from ("glibc mallinfo2", "AddressSanitizer").
const char* MemoryUseSource();

}  // namespace qortest
