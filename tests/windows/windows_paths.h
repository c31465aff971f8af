// Where the Windows test programs find the built DLL. The cross build knows its output as a
// Linux path; under wine that path is reached through drive Z:, which maps the Linux root.
#pragma once

#include <cstdlib>
#include <string>

namespace qortest {

inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// QOR_PLUGIN (environment) overrides the DLL the build made.
inline std::string PluginDllPath() {
  if (const char* p = std::getenv("QOR_PLUGIN"); p && *p) return WindowsPath(p);
  return WindowsPath(QOR_PLUGIN_PATH);
}

}  // namespace qortest
