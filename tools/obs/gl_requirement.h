// Whether the context OBS draws with can run the effect. The effect's programs are GLSL 4.10 core,
// so it needs OpenGL 4.1 or later; OBS itself asks only for 3.3 on Linux and macOS, and draws with
// Direct3D 11 on Windows unless the user chooses OpenGL. Without what it needs the filter says so
// once in OBS's log and passes the source through. The reading of GL_VERSION needs no context and
// is tested on its own.
#pragma once

#include <optional>
#include <string>

namespace qor::obs {

struct GlVersion {
  int major = 0;
  int minor = 0;
  bool embedded = false;  // OpenGL ES
};

// "4.5 (Core Profile) Mesa 22.3.6", "3.3.0 NVIDIA 535.54", "OpenGL ES 3.2 Mesa ...". Nothing for a
// text that does not begin with a version.
std::optional<GlVersion> ParseGlVersion(const char* text);

inline constexpr int kNeededMajor = 4;
inline constexpr int kNeededMinor = 1;

// Empty when the version serves; otherwise the line the log shows, naming what was found.
std::string GlVersionProblem(const char* versionText);

// The line for OBS's Direct3D renderer (Windows).
std::string Direct3DProblem();

}  // namespace qor::obs
