// The bytes this process holds on its heap, for the validator's lifetime checks: a plugin that
// keeps a little memory per instance or per frame shows as a heap that grows with the cycles.
// One implementation per platform: heap_usage_posix.cpp (glibc's mallinfo2) and
// heap_usage_windows.cpp (a walk of the process's heaps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qor::cli {

// Bytes in use on the heap, or nothing where it cannot be measured; then *why says why.
std::optional<std::uint64_t> HeapBytesInUse(std::string* why);

}  // namespace qor::cli
