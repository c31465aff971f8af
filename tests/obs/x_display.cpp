/*
 * Opens and closes an Xlib connection handed around as void*, skipping null on close.
 */
#include "tests/obs/x_display.h"

#include <X11/Xlib.h>

namespace qortest::obs {

void* OpenXDisplay(const std::string& name) { return XOpenDisplay(name.c_str()); }

void CloseXDisplay(void* display) {
  if (display) XCloseDisplay(static_cast<Display*>(display));
}

}  // namespace qortest::obs
