// Walks every heap of the process (HeapWalk over GetProcessHeaps) and adds up the busy blocks:
// the C runtime's heap that a plugin's malloc and new use is among them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

#include "tools/emberlattix/validate/heap_usage.h"

namespace qor::cli {

std::optional<std::uint64_t> HeapBytesInUse(std::string* why) {
  std::vector<HANDLE> heaps(64);
  DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  if (count > heaps.size()) {
    heaps.resize(count);
    count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  }
  if (count == 0 || count > heaps.size()) {
    *why = "GetProcessHeaps failed";
    return std::nullopt;
  }
  std::uint64_t busy = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return busy;
}

}  // namespace qor::cli
