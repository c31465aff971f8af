#include "tools/emberlattix/render/render_options.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "tools/emberlattix/cli/command_line.h"
#include "tools/emberlattix/cli/option_values.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/file_names.h"

namespace qor::cli {
namespace {

// A folder is a name without an extension, one ending in a slash, or a folder that exists.
bool NamesAFolder(const std::string& path) {
  std::error_code ec;
  return LowerExtension(path).empty() || std::filesystem::is_directory(path, ec);
}

// The values as the grammar reads them; those whose meaning depends on another option (the
// length in seconds needs the rate) are finished after the parse.
struct RenderOptionValues {
  RenderSettings settings;
  long long frames = 0;
  std::string seconds;
  std::string background;
  std::string inputEnd = "loop";
};

void DeclareRenderOptions(Grammar& g, RenderOptionValues* v) {
  RenderSettings& s = v->settings;
  g.Path("input", "PATH",
         "a PNG file, a folder of PNG files, a video file, or a built-in picture: demo (the "
         "default), bar (a white bar on a transparent frame) or opaque (an opaque frame)",
         &s.input);
  g.Path("output", "PATH",
         "a folder for numbered PNG frames, a .png file for the last frame, or a video file (" +
             VideoExtensionList() + "); default: out",
         &s.output);
  g.Path("stills", "FOLDER", "also write one frame per second, and the last, as PNG files there",
         &s.stills, "a folder name");
  g.Size("size", "output size (default 1280x720)", kMaxSide, &s.width, &s.height);
  g.Whole("frames", "N", "number of frames (default: the input's length; 3 s for pictures)",
          {1, kMaxFrames}, &v->frames);
  g.Text("seconds", "S", "length in seconds", &v->seconds);
  g.Exclusive("frames", "seconds");
  g.Number("fps", "F", "frames per second of host time (default 30)", {0, kMaxFps}, &s.fps);
  g.Number("bpm", "B", "tempo sent to the plugin with the bar phase (default 120)", {0, kMaxBpm},
           &s.bpm);
  g.Texts("set", "NAME=VALUE",
          "set a parameter by name or display name; options also by label (repeatable)",
          &s.assignments);
  g.Choice("background", "KIND",
           "black, checker or none (keep alpha); default black for videos, none for PNGs",
           {"black", "checker", "none"}, &v->background);
  g.Choice("input-end", "MODE", "loop or hold an input shorter than the render (default loop)",
           {"loop", "hold"}, &v->inputEnd);
  g.Text("demo-text", "TEXT",
         std::string("the demo picture's text (default \"") + kDemoText + "\")", &s.demoText);
  g.Text("plugin", "PATH", "the plugin module (default: QorEmberlattix built beside this command)",
         &s.plugin);
  g.Text("ffmpeg", "PATH", "the ffmpeg program for videos (default: ffmpeg on the PATH)",
         &s.ffmpeg);
  g.Flag("quiet", "no progress line", &s.quiet);
  g.Flag("overwrite",
         "replace an output file, or the frame files of an earlier render in the output or "
         "stills folder (as ffmpeg's -y); without it the render refuses to start",
         &s.overwrite);
}

}  // namespace

std::string RenderUsage() {
  Grammar grammar;
  RenderOptionValues values;
  DeclareRenderOptions(grammar, &values);
  return grammar.Usage();
}

bool ReadRenderSettings(const std::vector<std::string>& args, RenderSettings* settings,
                        std::string* error) {
  Grammar grammar;
  RenderOptionValues values;
  values.settings.demoText = kDemoText;
  DeclareRenderOptions(grammar, &values);
  if (!grammar.Parse(args, error)) return false;
  RenderSettings* s = &values.settings;
  if (grammar.Given("frames")) s->frames = static_cast<int>(values.frames);
  if (grammar.Given("seconds")) {
    double length = 0;
    if (!ReadNumber("seconds", values.seconds, {0, kMaxFrames / s->fps}, &length, error))
      return false;
    s->frames = std::max(1, static_cast<int>(std::lround(length * s->fps)));
  }
  if (values.background == "black") s->background = image::Background::kBlack;
  if (values.background == "checker") s->background = image::Background::kChecker;
  if (values.background == "none") s->background = image::Background::kNone;
  s->inputEnd = values.inputEnd == "hold" ? InputEnd::kHold : InputEnd::kLoop;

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

  if (!s->stills.empty()) {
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
  *settings = std::move(*s);
  return true;
}

}  // namespace qor::cli
