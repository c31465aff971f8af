#include <cstdlib>

#include "tools/emberlattix/validate/heap_usage.h"
#include "tools/host_emulator/address_sanitizer.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qor::cli {

std::optional<std::uint64_t> HeapBytesInUse(std::string* why) {
#if defined(QOR_ADDRESS_SANITIZER)
  *why = "AddressSanitizer replaces the heap (LeakSanitizer reports leaks at exit instead)";
  return std::nullopt;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  // Blocks in use in the arenas plus the large blocks glibc maps on their own.
  (void)why;
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::uint64_t>(info.uordblks) + static_cast<std::uint64_t>(info.hblkhd);
#else
  *why = "this C library has no heap statistics (mallinfo2 needs glibc 2.33)";
  return std::nullopt;
#endif
}

}  // namespace qor::cli
