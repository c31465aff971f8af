// What "emberlattix live" is asked to do, read from its options and checked before a window or a
// GL context is made, so that a mistyped option costs nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/emberlattix/media/demo_picture.h"
#include "tools/image/host_picture.h"

namespace qor::live {

struct LiveSettings {
  // The output area's size at the start (the window is this plus the panel); the plugin's
  // viewport follows the window afterwards.
  int width = 1280;
  int height = 720;
  double bpm = 120;
  double fps = 30;  // pictures per second of folders, videos and cameras, and of --record
  image::Background background = image::Background::kBlack;
  std::string input;  // empty: the demo picture
  std::string plugin;
  std::string ffmpeg;
  std::string demoText = cli::kDemoText;
  std::vector<std::string> assignments;  // --set, in order
  std::string record;                    // a video file; empty: none
  std::string stillsFolder = ".";        // where S saves stills
  std::string screenshot;                // a PNG of the window; empty: none
  std::optional<double> seconds;         // quit after this long (with --screenshot: 3 s)
  std::optional<long long> frames;       // quit after this many frames
  std::optional<double> fixedFps;        // host time steps 1/fixedFps per frame
  bool fullScreen = false;

  // How long the window stays open; none: until it is closed (or --frames were drawn).
  std::optional<double> RunSeconds() const;
};

inline constexpr double kDefaultScreenshotSeconds = 3.0;
inline constexpr int kMaxLiveSide = 8192;

// The options as usage lines, for the help texts.
std::string LiveUsage();

// Reads and checks the options (the arguments after "live"). False and a message in *error for a
// malformed or impossible value (files are checked later).
bool ReadLiveSettings(const std::vector<std::string>& args, LiveSettings* settings,
                      std::string* error);

}  // namespace qor::live
