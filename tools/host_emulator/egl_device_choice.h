// Which EGL device a headless context should draw on when a GPU is wanted. Kept apart from the
// EGL calls so the rule is tested without any device.
#pragma once

#include <string>
#include <vector>

namespace host_emulator {

// The index of the first device whose extension list (eglQueryDeviceStringEXT with
// EGL_EXTENSIONS; empty when the driver gives none) does not mark it as Mesa's software renderer
// (EGL_MESA_device_software). -1 when there is no such device.
int ChooseGpuDevice(const std::vector<std::string>& deviceExtensions);

}  // namespace host_emulator
