// Heap in use from the allocator that serves this build: glibc's counters, or AddressSanitizer's
// own when it replaces malloc (glibc's then see nothing). Resident size from /proc.
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "tests/frei0r/process_memory.h"
#include "tools/host_emulator/address_sanitizer.h"

#if defined(QOR_ADDRESS_SANITIZER)
// From the sanitizer runtime's public interface (sanitizer/allocator_interface.h, which gcc's
// packages do not always install): bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qortest {

MemoryUse CurrentMemoryUse() {
  MemoryUse use;
#if defined(QOR_ADDRESS_SANITIZER)
  use.heapBytes = static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  use.heapBytes = static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    long pages = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) == 2)
      use.residentKb = resident * (sysconf(_SC_PAGESIZE) / 1024);
    std::fclose(f);
  }
  return use;
}

const char* MemoryUseSource() {
#if defined(QOR_ADDRESS_SANITIZER)
  return "AddressSanitizer's allocator";
#else
  return "glibc mallinfo2";
#endif
}

}  // namespace qortest
