/*
 * Picks the first device whose extension list lacks the software renderer's mark.
 */
#include "tools/host_emulator/egl_device_choice.h"

#include <sstream>

namespace host_emulator {
namespace {

// Compares whole words, so a longer extension name that merely contains this one does not match.
bool HasExtension(const std::string& list, const std::string& name) {
  std::istringstream words(list);
  std::string word;
  while (words >> word)
    if (word == name) return true;
  return false;
}

}  // namespace

int ChooseGpuDevice(const std::vector<std::string>& deviceExtensions) {
  for (size_t i = 0; i < deviceExtensions.size(); ++i)
    if (!HasExtension(deviceExtensions[i], "EGL_MESA_device_software")) return static_cast<int>(i);
  return -1;
}

}  // namespace host_emulator
