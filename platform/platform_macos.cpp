// macOS side of the platform layer. Hosts load the plugin as a bundle into a process with a CGL
// context current; there is no debugger output channel worth writing to (standard output reaches
// the Console), and paths are UTF-8 already.
//
// Not built or run by this project's CI (no macOS machine); kept so that the platform interface
// stays implementable there.
#include <GL/glew.h>  // before any other GL header
#include <OpenGL/OpenGL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/gl_entry_points.h"
#include "platform/platform.h"

namespace qor::platform {

void* CurrentGLContext() { return reinterpret_cast<void*>(CGLGetCurrentContext()); }

bool LoadGLEntryPoints() {
  glewExperimental = GL_TRUE;  // core profiles hide the extension string GLEW would otherwise trust
  return glewInit() == GLEW_OK && detail::CoreEntryPointsLoaded();
}

void DebuggerOutput(const char*) {}

std::string DocumentsFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/Documents";
}

char PathSeparator() { return '/'; }

bool FileExists(const std::string& utf8Path) {
  struct stat status;
  return !utf8Path.empty() && ::stat(utf8Path.c_str(), &status) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) {
  return utf8Path.empty() ? nullptr : std::fopen(utf8Path.c_str(), "ab");
}

}  // namespace qor::platform
