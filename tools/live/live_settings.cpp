#include "tools/live/live_settings.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "tools/emberlattix/cli/listing.h"
#include "tools/emberlattix/cli/option_values.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/render_settings.h"

namespace qor::live {
namespace {

bool NumberIn(const std::string& option, const std::string& text, double minimum, double maximum,
              double* value, std::string* error) {
  if (!cli::ParseNumber(text, value)) {
    *error = "--" + option + " \"" + text + "\" is not a number";
    return false;
  }
  if (!(*value > minimum && *value <= maximum)) {
    *error = "--" + option + " " + text + " is outside (" +
             cli::FormatNumber(static_cast<float>(minimum)) + ", " +
             cli::FormatNumber(static_cast<float>(maximum)) + "]";
    return false;
  }
  return true;
}

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

std::optional<double> LiveSettings::RunSeconds() const {
  if (seconds) return seconds;
  if (!screenshot.empty() && !frames) return kDefaultScreenshotSeconds;
  return std::nullopt;
}

const std::vector<cli::OptionSpec>& LiveOptions() {
  static const std::vector<cli::OptionSpec> options = {
      {"input", "PATH",
       "a PNG file, a folder of PNG files, a video file (looped), a camera such as /dev/video0, "
       "or a built-in picture: demo (the default), bar or opaque"},
      {"size", "WxH",
       "size of the output area at the start (default 1280x720); it follows the window"},
      {"bpm", "B", "tempo sent with the bar phase (default 120; the panel has a tap button)"},
      {"fps", "F",
       "pictures per second of folders, videos and cameras, and of --record (default 30)"},
      {"set", "NAME=VALUE",
       "set a parameter at the start by name or display name; options also by label (repeatable)"},
      {"background", "KIND",
       "what shows through transparent output: black or checker (default black)"},
      {"record", "FILE",
       "write what the output area shows into a video (" + cli::VideoExtensionList() +
           ") until the window closes"},
      {"stills", "FOLDER", "where the S key saves PNG stills (default: the current folder)"},
      {"screenshot", "FILE", "save a PNG of the whole window after --seconds (default 3) and quit"},
      {"seconds", "S", "quit after S seconds"},
      {"frames", "N", "quit after N frames (with --screenshot: saved after the last one)"},
      {"fixed-fps", "F",
       "host time advances 1/F s per frame instead of with the clock: the same pictures on every "
       "run, as render makes them"},
      {"full-screen", "", "start in full screen (F toggles it)"},
      {"demo-text", "TEXT",
       std::string("the demo picture's text (default \"") + cli::kDemoText + "\")"},
      {"plugin", "PATH", "the plugin module (default: QorEmberlattix built beside this command)"},
      {"ffmpeg", "PATH", "the ffmpeg program for videos and cameras (default: ffmpeg on the PATH)"},
  };
  return options;
}

bool ReadLiveSettings(const cli::CommandLine& line, LiveSettings* s, std::string* error) {
  *s = LiveSettings{};
  if (auto v = line.Value("size")) {
    if (!cli::ReadSize("size", *v, cli::kMaxSide, &s->width, &s->height, error)) return false;
    if (s->width > kMaxLiveSide || s->height > kMaxLiveSide) {
      *error = "--size " + *v + ": each side must be 1 to " + std::to_string(kMaxLiveSide);
      return false;
    }
  }
  if (auto v = line.Value("bpm"); v && !NumberIn("bpm", *v, 0, cli::kMaxBpm, &s->bpm, error))
    return false;
  if (auto v = line.Value("fps"); v && !NumberIn("fps", *v, 0, 240, &s->fps, error)) return false;
  if (auto v = line.Value("seconds")) {
    double seconds = 0;
    if (!NumberIn("seconds", *v, 0, 1e7, &seconds, error)) return false;
    s->seconds = seconds;
  }
  if (auto v = line.Value("frames")) {
    double frames = 0;
    if (!NumberIn("frames", *v, 0, 1e9, &frames, error)) return false;
    if (frames != std::floor(frames)) {
      *error = "--frames \"" + *v + "\" is not a whole number";
      return false;
    }
    s->frames = static_cast<long long>(frames);
  }
  if (auto v = line.Value("fixed-fps")) {
    double fps = 0;
    if (!NumberIn("fixed-fps", *v, 0, 1000, &fps, error)) return false;
    s->fixedFps = fps;
  }
  if (auto v = line.Value("background")) {
    if (*v == "black") {
      s->background = image::Background::kBlack;
    } else if (*v == "checker") {
      s->background = image::Background::kChecker;
    } else {
      // "none" means nothing on a screen: the window shows every pixel over something.
      *error = "--background \"" + *v + "\" is not one of black, checker";
      return false;
    }
  }
  auto path = [&](const char* option, std::string* value) {
    if (!line.Has(option)) return true;
    *value = *line.Value(option);
    if (value->empty()) {
      *error = std::string("--") + option + " needs a file or folder name";
      return false;
    }
    return true;
  };
  if (!path("input", &s->input) || !path("plugin", &s->plugin) || !path("ffmpeg", &s->ffmpeg) ||
      !path("record", &s->record) || !path("stills", &s->stillsFolder) ||
      !path("screenshot", &s->screenshot))
    return false;
  if (!s->record.empty() && !cli::VideoFormatFor(s->record)) {
    *error = "--record " + s->record + ": give a video file (" + cli::VideoExtensionList() + ")";
    return false;
  }
  if (!s->screenshot.empty() && LowerExtension(s->screenshot) != ".png") {
    *error = "--screenshot " + s->screenshot + ": give a .png file";
    return false;
  }
  s->assignments = line.Values("set");
  s->demoText = line.Value("demo-text").value_or(cli::kDemoText);
  s->fullScreen = line.Has("full-screen");
  return true;
}

}  // namespace qor::live
