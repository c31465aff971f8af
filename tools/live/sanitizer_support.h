// What the sanitizer build needs from the live window's process, one implementation per platform
// (sanitizer_support_posix.cpp).
#pragma once

namespace qor::live {

// In an AddressSanitizer build: keeps every shared library loaded now mapped until the process
// ends. The window system's GL driver (Mesa's GLX library and its DRI driver) is unloaded when
// the window system connection closes; blocks it still points to (driver option names, its
// screen records) would then be reported as leaks from "<unknown module>" frames that no
// suppression can name. Kept mapped, they stay reachable, as in a process that never closes its
// display. Does nothing in other builds.
void KeepLoadedLibrariesForLeakChecks();

}  // namespace qor::live
