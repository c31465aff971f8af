/*
 * Judges from a version text alone whether OpenGL is new enough, and words the refusal.
 * GlVersionProblem has ParseGlVersion split the text into numbers, then tests for unreadable,
 * embedded and too old in that order, so a text gets one reason. No state is kept and no GL call
 * is made.
 */
#include "tools/obs/gl_requirement.h"

#include <cctype>
#include <cstring>

namespace qor::obs {
namespace {

constexpr const char* kPassing = "; the filter passes the source through unchanged";

// Reads a run of digits; false when there is none or it is absurdly long.
bool ReadNumber(const char*& p, int* value) {
  // isdigit is undefined for negative values, so a char above 127 has to become unsigned first.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  int n = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Six digits keep n below 1,000,000, so the multiplication cannot overflow; a seventh fails
    // the whole reading.
    if (++digits > 6) return false;
    n = n * 10 + (*p++ - '0');
  }
  *value = n;
  return true;
}

}  // namespace

std::optional<GlVersion> ParseGlVersion(const char* text) {
  if (!text) return std::nullopt;
  GlVersion version;
  const char* p = text;
  constexpr const char* kEs = "OpenGL ES ";
  if (std::strncmp(p, kEs, std::strlen(kEs)) == 0) {
    version.embedded = true;
    p += std::strlen(kEs);
  }
  // "4.5 (Core Profile)" gives 4 and 5, and the rest is ignored.
  if (!ReadNumber(p, &version.major) || *p++ != '.' || !ReadNumber(p, &version.minor))
    return std::nullopt;
  return version;
}

std::string GlVersionProblem(const char* versionText) {
  const auto version = ParseGlVersion(versionText);
  const std::string found = versionText ? versionText : "(none)";
  if (!version)
    return "OBS's OpenGL context reports a version that cannot be read (\"" + found +
           "\"); the effect needs OpenGL 4.1" + kPassing;
  if (version->embedded)
    return "OBS draws with OpenGL ES (\"" + found + "\"); the effect needs desktop OpenGL 4.1" +
           kPassing;
  // The minor number counts only when the majors are equal: 4.0 is refused, 5.0 passes.
  if (version->major < kNeededMajor ||
      (version->major == kNeededMajor && version->minor < kNeededMinor))
    return "OBS's OpenGL context is version " + std::to_string(version->major) + "." +
           std::to_string(version->minor) + " (\"" + found + "\"); the effect needs OpenGL 4.1" +
           kPassing;
  return {};
}

std::string Direct3DProblem() {
  return std::string(
             "OBS draws with Direct3D 11 here; the effect needs OpenGL 4.1 (Settings, "
             "Advanced, Renderer: OpenGL, then restart OBS)") +
         kPassing;
}

}  // namespace qor::obs
