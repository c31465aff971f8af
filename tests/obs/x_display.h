// The test host's connection to its virtual X display, apart from the rest so that Xlib's macros
// (None, Bool, Status...) stay out of files that include other libraries' headers.
#pragma once

#include <string>

namespace qortest::obs {

// Xlib's Display*, or null when the display cannot be opened.
void* OpenXDisplay(const std::string& name);
void CloseXDisplay(void* display);

}  // namespace qortest::obs
