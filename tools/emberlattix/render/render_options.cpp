#include "tools/emberlattix/render/render_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "tools/emberlattix/cli/listing.h"
#include "tools/emberlattix/cli/option_values.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/ffmpeg.h"

namespace qor::cli {
namespace {

bool ParseInteger(const std::string& text, long long* value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *value);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

bool NumberIn(const std::string& option, const std::string& text, double minimum, double maximum,
              bool minimumIncluded, double* value, std::string* error) {
  if (!ParseNumber(text, value)) {
    *error = "--" + option + " \"" + text + "\" is not a number";
    return false;
  }
  if (*value > maximum || *value < minimum || (!minimumIncluded && *value == minimum)) {
    *error = "--" + option + " " + text + " is outside " + (minimumIncluded ? "[" : "(") +
             FormatNumber(static_cast<float>(minimum)) + ", " +
             FormatNumber(static_cast<float>(maximum)) + "]";
    return false;
  }
  return true;
}

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// A folder is a name without an extension, one ending in a slash, or a folder that exists.
bool NamesAFolder(const std::string& path) {
  std::error_code ec;
  return LowerExtension(path).empty() || std::filesystem::is_directory(path, ec);
}

}  // namespace

const std::vector<OptionSpec>& RenderOptions() {
  static const std::vector<OptionSpec> options = {
      {"input", "PATH",
       "a PNG file, a folder of PNG files, a video file, or a built-in picture: demo (the "
       "default), bar (a white bar on a transparent frame) or opaque (an opaque frame)"},
      {"output", "PATH",
       "a folder for numbered PNG frames, a .png file for the last frame, or a video file (" +
           VideoExtensionList() + "); default: out"},
      {"stills", "FOLDER", "also write one frame per second, and the last, as PNG files there"},
      {"size", "WxH", "output size (default 1280x720)"},
      {"frames", "N", "number of frames (default: the input's length; 3 s for pictures)"},
      {"seconds", "S", "length in seconds instead of --frames"},
      {"fps", "F", "frames per second of host time (default 30)"},
      {"bpm", "B", "tempo sent to the plugin with the bar phase (default 120)"},
      {"set", "NAME=VALUE",
       "set a parameter by name or display name; options also by label (repeatable)"},
      {"background", "KIND",
       "black, checker or none (keep alpha); default black for videos, none for PNGs"},
      {"input-end", "MODE", "loop or hold an input shorter than the render (default loop)"},
      {"demo-text", "TEXT", std::string("the demo picture's text (default \"") + kDemoText + "\")"},
      {"plugin", "PATH", "the plugin module (default: QorEmberlattix built beside this command)"},
      {"ffmpeg", "PATH", "the ffmpeg program for videos (default: ffmpeg on the PATH)"},
      {"quiet", "", "no progress line"},
      {"overwrite", "",
       "replace an output file, or the frame files of an earlier render in the output or stills "
       "folder (as ffmpeg's -y); without it the render refuses to start"},
  };
  return options;
}

bool ReadRenderSettings(const CommandLine& line, RenderSettings* s, std::string* error) {
  *s = RenderSettings{};
  if (auto v = line.Value("size"); v && !ParseSize("size", *v, &s->width, &s->height, error))
    return false;
  if (auto v = line.Value("fps"); v && !NumberIn("fps", *v, 0, kMaxFps, false, &s->fps, error))
    return false;
  if (auto v = line.Value("bpm"); v && !NumberIn("bpm", *v, 0, kMaxBpm, false, &s->bpm, error))
    return false;

  const auto frames = line.Value("frames");
  const auto seconds = line.Value("seconds");
  if (frames && seconds) {
    *error = "give either --frames or --seconds, not both";
    return false;
  }
  if (frames) {
    long long n = 0;
    if (!ParseInteger(*frames, &n)) {
      *error = "--frames \"" + *frames + "\" is not a whole number";
      return false;
    }
    if (n < 1 || n > kMaxFrames) {
      *error = "--frames " + *frames + " is outside [1, " + std::to_string(kMaxFrames) + "]";
      return false;
    }
    s->frames = static_cast<int>(n);
  }
  if (seconds) {
    double length = 0;
    if (!NumberIn("seconds", *seconds, 0, kMaxFrames / s->fps, false, &length, error)) return false;
    s->frames = std::max(1, static_cast<int>(std::lround(length * s->fps)));
  }

  if (auto v = line.Value("background")) {
    if (*v == "black") {
      s->background = image::Background::kBlack;
    } else if (*v == "checker") {
      s->background = image::Background::kChecker;
    } else if (*v == "none") {
      s->background = image::Background::kNone;
    } else {
      *error = "--background \"" + *v + "\" is not one of black, checker, none";
      return false;
    }
  }
  if (auto v = line.Value("input-end")) {
    if (*v == "loop") {
      s->inputEnd = InputEnd::kLoop;
    } else if (*v == "hold") {
      s->inputEnd = InputEnd::kHold;
    } else {
      *error = "--input-end \"" + *v + "\" is not one of loop, hold";
      return false;
    }
  }

  s->input = line.Value("input").value_or("");
  if (line.Has("input") && s->input.empty()) {
    *error = "--input needs a file or folder name";
    return false;
  }
  s->output = line.Value("output").value_or("out");
  if (s->output.empty()) {
    *error = "--output needs a file or folder name";
    return false;
  }
  const std::string extension = LowerExtension(s->output);
  if (VideoFormatFor(s->output)) {
    s->outputKind = OutputKind::kVideo;
  } else if (extension == ".png") {
    s->outputKind = OutputKind::kPngFile;
  } else {
    // A name with any other extension is almost always a video format the command does not write
    // ("clip.avi"); making a folder of PNG frames under that name would surprise. A folder is a
    // name without an extension, one ending in a slash, or a folder that exists already.
    if (!NamesAFolder(s->output)) {
      *error = "--output " + s->output + ": \"" + extension +
               "\" is not a format the command writes; give a video (" + VideoExtensionList() +
               "), a .png file for the last frame, or a folder for PNG frames (a name without an "
               "extension, or ending in /)";
      return false;
    }
    s->outputKind = OutputKind::kPngFolder;
  }
  if (s->outputKind == OutputKind::kVideo && s->EffectiveBackground() == image::Background::kNone &&
      !VideoFormatFor(s->output)->keepsAlpha) {
    *error = "--background none: a " + std::string(VideoFormatFor(s->output)->extension) +
             " video cannot keep the alpha; write " + AlphaVideoExtensionList() +
             " or choose --background black or checker";
    return false;
  }

  if (line.Has("stills")) {
    s->stills = *line.Value("stills");
    if (s->stills.empty()) {
      *error = "--stills needs a folder name";
      return false;
    }
    // The stills are a folder of PNG files: "--stills still.png" or "--stills take.mp4" most
    // likely meant something else, and would make a folder under a file's name.
    if (!NamesAFolder(s->stills)) {
      *error = "--stills " + s->stills +
               ": the stills go into a folder (a name without an "
               "extension, or ending in /), not a \"" +
               LowerExtension(s->stills) + "\" file";
      return false;
    }
  }
  s->assignments = line.Values("set");
  s->plugin = line.Value("plugin").value_or("");
  s->ffmpeg = line.Value("ffmpeg").value_or("");
  s->demoText = line.Value("demo-text").value_or(kDemoText);
  s->quiet = line.Has("quiet");
  s->overwrite = line.Has("overwrite");
  return true;
}

}  // namespace qor::cli
