// What "emberlattix render" is asked to do, read from its options and checked before any GL or
// file work starts, so that a malformed option costs nothing and leaves nothing behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/emberlattix/command_line.h"
#include "tools/image/host_picture.h"

namespace qor::cli {

enum class OutputKind {
  kPngFolder,  // numbered PNG files in a folder
  kPngFile,    // one PNG file: the last frame
  kVideo,      // a video file through ffmpeg
};

// What happens when an input has fewer frames than the render.
enum class InputEnd { kLoop, kHold };

struct RenderSettings {
  int width = 1280;
  int height = 720;
  double fps = 30;
  // --frames, or --seconds x fps; none: the input's own length (demo and single pictures:
  // kDefaultSeconds).
  std::optional<int> frames;
  double bpm = 120;
  std::optional<image::Background> background;  // none: black for videos, kept alpha for PNGs
  std::string input;                            // empty: the demo picture
  std::string output = "out";
  std::string stills;  // empty: none
  OutputKind outputKind = OutputKind::kPngFolder;
  InputEnd inputEnd = InputEnd::kLoop;
  std::vector<std::string> assignments;  // --set, in order
  std::string plugin;                    // empty: the module beside the command
  std::string ffmpeg;                    // empty: found on the PATH when needed
  std::string demoText;
  bool quiet = false;
  // Replace files that exist already under the names this render writes (ffmpeg's -y); without
  // it such a render is refused before anything is drawn.
  bool overwrite = false;

  image::Background EffectiveBackground() const;
};

inline constexpr double kDefaultSeconds = 3.0;
// Limits of the options (sizes are also limited by the GL's texture size).
inline constexpr int kMaxSide = 16384;
inline constexpr int kMaxFrames = 10'000'000;
inline constexpr double kMaxFps = 1000;
inline constexpr double kMaxBpm = 999;

const std::vector<OptionSpec>& RenderOptions();

// Reads and checks the options. False and a message in *error for a malformed or impossible
// value. Files are checked later; the one exception is an --output with an unknown extension,
// which is accepted only when it names a folder that exists.
bool ReadRenderSettings(const CommandLine& line, RenderSettings* settings, std::string* error);

// Option value readers, shared by the subcommands. Each takes the option's name for its message.
bool ParseSize(const std::string& option, const std::string& text, int* width, int* height,
               std::string* error);
bool ParseNumber(const std::string& text, double* value);  // a finite decimal number, nothing else

}  // namespace qor::cli
