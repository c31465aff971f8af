// What a render is made of: where its frames come from, where they go, at what size and pace.
// The render command fills it from its options; the bench and the live window fill it by hand to
// reuse the same inputs and outputs (frame_io.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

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
// Limits of the settings' values.
inline constexpr int kMaxFrames = 10'000'000;
inline constexpr double kMaxFps = 1000;
inline constexpr double kMaxBpm = 999;

}  // namespace qor::cli
