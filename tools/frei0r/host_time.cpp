/*
 * Reduces the caller's module path to its lower-case file name and matches that against the names
 * of ffmpeg's filter library and programs; an empty or unfamiliar path falls through to seconds.
 */
#include "tools/frei0r/host_time.h"

#include <algorithm>
#include <cctype>

namespace qor::frei0r {

double SecondsPerTimeUnit(const std::string& callerModulePath) {
  const size_t slash = callerModulePath.find_last_of("/\\");
  std::string file =
      slash == std::string::npos ? callerModulePath : callerModulePath.substr(slash + 1);
  std::transform(file.begin(), file.end(), file.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto startsWith = [&](const char* prefix) { return file.rfind(prefix, 0) == 0; };
  // The dot or hyphen belongs to each prefix, so a longer name such as libavfilterx.so does not
  // match.
  const bool filterLibrary = startsWith("libavfilter.") || startsWith("libavfilter-") ||
                             startsWith("avfilter-") || startsWith("avfilter.");
  const auto isProgram = [&](const std::string& name) {
    return file == name || file == name + ".exe";
  };
  const bool ffmpegProgram = isProgram("ffmpeg") || isProgram("ffplay") || isProgram("ffprobe");
  return filterLibrary || ffmpegProgram ? 0.001 : 1.0;
}

}  // namespace qor::frei0r
