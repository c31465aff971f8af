// QOR_ADDRESS_SANITIZER is defined when this translation unit is built with AddressSanitizer:
// gcc says so with __SANITIZE_ADDRESS__, clang only through __has_feature. The host and the tools
// behave differently there because the sanitizer's runtime owns the heap (glibc's counters see
// nothing) and reports leaks at exit, after modules may have been unloaded.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_ADDRESS_SANITIZER 1
#endif
#endif
