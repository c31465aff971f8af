/*
 * Declares the options of the live command once, and uses that declaration both for the help text
 * and for parsing. ReadLiveSettings parses into a local LiveOptionValues, moves the optional
 * values over only when they were given, checks the file extensions, and hands the result to the
 * caller as its last step. RunSeconds later works out from those values how long the window stays
 * open.
 */
#include "tools/live/live_settings.h"

#include <cmath>
#include <filesystem>

#include "tools/emberlattix/cli/command_line.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/file_names.h"
#include "tools/emberlattix/media/render_settings.h"

namespace qor::live {
namespace {}  // namespace

std::optional<double> LiveSettings::RunSeconds() const {
  // An explicit --seconds wins. A screenshot with neither --seconds nor --frames gets 3 s, so that
  // the run ends by itself; with --frames alone the result is empty and the frame count decides.
  if (seconds) return seconds;
  if (!screenshot.empty() && !frames) return kDefaultScreenshotSeconds;
  return std::nullopt;
}

namespace {

// The values as the grammar reads them; the optional ones are set only when given.
struct LiveOptionValues {
  LiveSettings settings;
  // The parser writes to plain numbers, while LiveSettings holds these three as optionals. The
  // zeros here are not meant as settings: ReadLiveSettings copies a value only when Given says the
  // option was there.
  double seconds = 0;
  long long frames = 0;
  double fixedFps = 0;
  std::string background = "black";
};

// Ties each option to a field of *v by address, so v has to stay alive and in place until parsing
// is done. Several defaults, such as 1280x720, 120 and 30, are spelled out in the help texts by
// hand; changing an initial value in LiveSettings means changing its text here as well.
void DeclareLiveOptions(cli::Grammar& g, LiveOptionValues* v) {
  LiveSettings& s = v->settings;
  g.Path("input", "PATH",
         "a PNG file, a folder of PNG files, a video file (looped), a camera such as /dev/video0, "
         "or a built-in picture: demo (the default), bar or opaque",
         &s.input);
  // The same size rule as the render's, with the window's own bound: a window beyond 8192 a side
  // is more than any screen shows and more than many drivers give a default framebuffer.
  g.Size("size", "size of the output area at the start (default 1280x720); it follows the window",
         kMaxLiveSide, &s.width, &s.height);
  g.Number("bpm", "B", "tempo sent with the bar phase (default 120; the panel has a tap button)",
           {0, cli::kMaxBpm}, &s.bpm);
  g.Number("fps", "F",
           "pictures per second of folders, videos and cameras, and of --record (default 30)",
           {0, 240}, &s.fps);
  g.Texts("set", "NAME=VALUE",
          "set a parameter at the start by name or display name; options also by label "
          "(repeatable)",
          &s.assignments);
  // "none" means nothing on a screen: the window shows every pixel over something.
  g.Choice("background", "KIND",
           "what shows through transparent output: black or checker (default black)",
           {"black", "checker"}, &v->background);
  // The extension list comes from the same function as the one in the error message of
  // ReadLiveSettings, so the help and the refusal name the same formats.
  g.Path("record", "FILE",
         "write what the output area shows into a video (" + cli::VideoExtensionList() +
             ") until the window closes",
         &s.record);
  g.Path("stills", "FOLDER", "where the S key saves PNG stills (default: the current folder)",
         &s.stillsFolder);
  g.Path("screenshot", "FILE",
         "save a PNG of the whole window after --seconds (default 3) and quit", &s.screenshot);
  // This value, --frames, --fixed-fps and --background go to v rather than s, because each needs a
  // conversion after parsing.
  g.Number("seconds", "S", "quit after S seconds", {0, 1e7}, &v->seconds);
  g.Whole("frames", "N", "quit after N frames (with --screenshot: saved after the last one)",
          {1, 1'000'000'000}, &v->frames);
  g.Number("fixed-fps", "F",
           "host time advances 1/F s per frame instead of with the clock: the same pictures on "
           "every run, as render makes them",
           {0, 1000}, &v->fixedFps);
  g.Flag("full-screen", "start in full screen (F toggles it)", &s.fullScreen);
  g.Text("demo-text", "TEXT",
         std::string("the demo picture's text (default \"") + cli::kDemoText + "\")", &s.demoText);
  g.Path("plugin", "PATH", "the plugin module (default: QorEmberlattix built beside this command)",
         &s.plugin);
  g.Path("ffmpeg", "PATH",
         "the ffmpeg program for videos and cameras (default: ffmpeg on the PATH)", &s.ffmpeg);
}

}  // namespace

std::string LiveUsage() {
  cli::Grammar grammar;
  // Nothing is parsed here; the values exist only because the declarations need fields to point
  // at.
  LiveOptionValues values;
  DeclareLiveOptions(grammar, &values);
  return grammar.Usage();
}

// Every failure returns before *settings is assigned, so the caller's settings are either replaced
// as a whole or left as they were.
bool ReadLiveSettings(const std::vector<std::string>& args, LiveSettings* settings,
                      std::string* error) {
  cli::Grammar grammar;
  LiveOptionValues values;
  DeclareLiveOptions(grammar, &values);
  if (!grammar.Parse(args, error)) return false;
  LiveSettings* s = &values.settings;
  // Given separates an option left out from one whose value equals the initial 0, which the number
  // alone could not show.
  if (grammar.Given("seconds")) s->seconds = values.seconds;
  if (grammar.Given("frames")) s->frames = values.frames;
  if (grammar.Given("fixed-fps")) s->fixedFps = values.fixedFps;
  // The grammar offers just black and checker, so whatever is not checker is black.
  s->background =
      values.background == "checker" ? image::Background::kChecker : image::Background::kBlack;
  // An empty path means no recording was asked for and passes. The extension is checked here,
  // before anything is opened, so a wrong one is refused at once; the same holds for the
  // screenshot below.
  if (!s->record.empty() && !cli::VideoFormatFor(s->record)) {
    *error = "--record " + s->record + ": give a video file (" + cli::VideoExtensionList() + ")";
    return false;
  }
  if (!s->screenshot.empty() && cli::LowerExtension(s->screenshot) != ".png") {
    *error = "--screenshot " + s->screenshot + ": give a .png file";
    return false;
  }
  *settings = std::move(*s);
  return true;
}

}  // namespace qor::live
