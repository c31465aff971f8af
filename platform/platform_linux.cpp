// Linux side of the platform layer: the context handle comes from EGL (host emulators, Wayland)
// or GLX (X11 hosts); there is no debugger output channel; documents follow the XDG user dirs.
#include <EGL/egl.h>
#include <GL/glew.h>
#include <GL/glx.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/gl_entry_points.h"
#include "platform/platform.h"

namespace qor::platform {

void* CurrentGLContext() {
  if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
  return reinterpret_cast<void*>(glXGetCurrentContext());
}

bool LoadGLEntryPoints() {
  glewExperimental = GL_TRUE;  // core profiles hide the extension string GLEW would otherwise trust
  const GLenum result = glewInit();
  if (result == GLEW_OK) return detail::CoreEntryPointsLoaded();
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  // GLEW 2.2 loads the GL entry points, then also looks for a GLX display and fails when the
  // context is EGL. The GL side is loaded at that point, so judge by the entry points themselves.
  if (result == GLEW_ERROR_NO_GLX_DISPLAY && eglGetCurrentContext() != EGL_NO_CONTEXT)
    return detail::CoreEntryPointsLoaded();
#endif
  return false;
}

void DebuggerOutput(const char*) {}

namespace {
// XDG_DOCUMENTS_DIR="$HOME/Documents" style line of ~/.config/user-dirs.dirs.
std::string XdgDocumentsDir(const std::string& home) {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string config = (configHome && *configHome) ? configHome : home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}
}  // namespace

std::string DocumentsFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string xdg = XdgDocumentsDir(home);
  if (!xdg.empty()) {
    while (xdg.size() > 1 && xdg.back() == '/') xdg.pop_back();
    return xdg;
  }
  return std::string(home) + "/Documents";
}

char PathSeparator() { return '/'; }

bool FileExists(const std::string& utf8Path) {
  struct stat st;
  return ::stat(utf8Path.c_str(), &st) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) { return std::fopen(utf8Path.c_str(), "ab"); }

}  // namespace qor::platform
