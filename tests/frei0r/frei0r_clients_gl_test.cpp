// The frei0r module in the programs it is made for, each run as a user runs it with FREI0R_PATH
// naming the build's module folder: ffmpeg (the filter graph of the command, several
// instances in one graph, a picture size that changes mid-stream, and the failures that must
// leave the video untouched), melt (MLT) and gst-launch-1.0 (GStreamer). The results are decoded
// and judged by what the fire does to them.
//
// The test picture is ffmpeg's testsrc2 with a black box drawn over its upper left part: its
// colour bars are bright fuel, and the black box shows whether flames rise from the bars into the
// dark and stay away from where nothing bright is near.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/frei0r/burn_measure.h"
#include "tools/emberlattix/media/ffmpeg_run.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/frei0r/module_log.h"

namespace {

namespace fs = std::filesystem;
using qortest::Picture;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
// What the module's input looks like in every run.
const std::string kTestPicture =
    "testsrc2=size=320x180:rate=30,drawbox=x=0:y=0:w=200:h=110:color=black:t=fill";

struct RunResult {
  int status = -1;
  std::string errors;                // what the program wrote to standard error
  std::vector<std::uint8_t> output;  // its standard output
};

// Runs a program with its arguments, collecting standard output and standard error.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  RunResult result;
  const std::string log = qor::cli::UniqueTemporaryPath("qor-frei0r-test-", ".log");
  qor::cli::ChildProcess::Spec spec{program, arguments,
                                    qor::cli::ChildProcess::Direction::kReadItsOutput, log};
  std::string error;
  auto child = qor::cli::ChildProcess::Start(spec, &error);
  if (!child) {
    result.errors = error;
    return result;
  }
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    const size_t n = child->Read(chunk.data(), chunk.size());
    result.output.insert(result.output.end(), chunk.begin(), chunk.begin() + n);
    if (n < chunk.size()) break;
  }
  result.status = child->Wait();
  std::ifstream file(log, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  result.errors = text.str();
  std::error_code ec;
  fs::remove(log, ec);
  return result;
}

// The lines a program's standard error holds from the module's log.
std::vector<std::string> ModuleLogLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (line.find(qor::frei0r::kLogPrefix) != std::string::npos) lines.push_back(line);
  return lines;
}

std::vector<Picture> SplitFrames(const std::vector<std::uint8_t>& bytes, int width, int height) {
  std::vector<Picture> frames;
  const size_t size = static_cast<size_t>(width) * height * 4;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    Picture p(width, height);
    std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size),
              p.rgba.begin());
    frames.push_back(std::move(p));
  }
  return frames;
}

class Frei0rClients : public ::testing::Test {
 protected:
  void SetUp() override {
    ffmpeg_ = qor::cli::FindProgramOnPath("ffmpeg");
    if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(setenv("FREI0R_PATH", QOR_FREI0R_MODULE_DIR, 1), 0);
#ifdef QOR_ASAN_RUNTIME
    // The module of the sanitizer build needs AddressSanitizer's runtime loaded before anything
    // else in the programs that load it; leaks are checked in-process by the module test.
    ASSERT_EQ(setenv("LD_PRELOAD", QOR_ASAN_RUNTIME, 1), 0);
    ASSERT_EQ(setenv("ASAN_OPTIONS", "detect_leaks=0", 1), 0);
#endif
    folder_ = qor::cli::UniqueTemporaryPath("qor-frei0r-", "");
    fs::create_directories(folder_);
  }
  void TearDown() override {
    unsetenv("LD_PRELOAD");
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  std::string Path(const std::string& name) const { return (fs::path(folder_) / name).string(); }

  // Decodes a video into straight RGBA frames of width x height.
  std::vector<Picture> Decode(const std::string& file, int width = kWidth, int height = kHeight) {
    const RunResult r =
        RunProgram(ffmpeg_, {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", "file:" + file,
                             "-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height),
                             "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    EXPECT_EQ(r.status, 0) << r.errors;
    return SplitFrames(r.output, width, height);
  }
  // The module's input: the test picture's first frames, as ffmpeg makes them.
  std::vector<Picture> TestPictureFrames(int frames) {
    const RunResult r =
        RunProgram(ffmpeg_, {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                             kTestPicture, "-frames:v", std::to_string(frames), "-f", "rawvideo",
                             "-pix_fmt", "rgba", "pipe:1"});
    EXPECT_EQ(r.status, 0) << r.errors;
    return SplitFrames(r.output, kWidth, kHeight);
  }
  // The test picture as a lossless clip, for the programs that read files.
  std::string TestPictureClip(int frames) {
    const std::string clip = Path("in.mkv");
    const RunResult r =
        RunProgram(ffmpeg_, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                             "-i", kTestPicture, "-frames:v", std::to_string(frames), "-c:v",
                             "ffv1", "file:" + clip});
    EXPECT_EQ(r.status, 0) << r.errors;
    return clip;
  }

  std::string ffmpeg_;
  std::string folder_;
};

// Judges the last frame of a run against the input: it differs, flames rise from the bright bars
// into the black box, and the black box stays dark where nothing bright is near. The runs use the
// alpha mask: an opaque picture is then drawn over its own fire, as in most clips. (With the luma
// key the dark box is keyed out and shows the faint fire that black feeds everywhere.)
void ExpectBurnsWhereBright(const Picture& in, const Picture& out) {
  EXPECT_GT(qortest::MeanDifference(in, out), 4.0);
  const auto burn = qortest::MeasureBurn(in, out, 0.1, 6, 12);
  // Black feeds a little fuel too (a tenth of white's), so far from the bars a few faint tongues
  // burn: the bright parts burn several times as warm.
  EXPECT_GT(burn.nearBright, 0.2) << qortest::Describe(burn);
  EXPECT_LT(burn.farFromBright, 0.08) << qortest::Describe(burn);
  EXPECT_GT(burn.nearBright, 4 * burn.farFromBright) << qortest::Describe(burn);
  EXPECT_GT(burn.farCount, 2000) << qortest::Describe(burn);
}

// The command, with the keying parameters given by position (ffmpeg passes frei0r
// parameters in order): Mask_Source, Luma_Key, Scope, then Source - the picture half over its
// fire.
TEST_F(Frei0rClients, FfmpegBurnsTheBrightPartsOfItsPicture) {
  const std::string out = Path("out.mkv");
  const RunResult r = RunProgram(
      ffmpeg_, {"-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i", kTestPicture, "-vf",
                "frei0r=filter_name=emberlattix:filter_params=Alpha|0.5|Person|0.5", "-frames:v",
                "30", "file:" + out});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(ModuleLogLines(r.errors), ::testing::IsEmpty());
  const auto frames = Decode(out);
  ASSERT_EQ(frames.size(), 30u);
  const auto input = TestPictureFrames(30);
  ASSERT_EQ(input.size(), 30u);
  ExpectBurnsWhereBright(input.back(), frames.back());
  // The fire moves: the last two frames differ where it burns.
  EXPECT_GT(qortest::MeanDifference(frames[28], frames[29]), 1.0);
}

// Two instances in one filter graph, each with its own settings: the default fire on the left, a
// grey one (Saturations 0, the seventh parameter) on the right.
TEST_F(Frei0rClients, FfmpegRunsSeveralInstancesInOneGraph) {
  const RunResult r = RunProgram(
      ffmpeg_, {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i", kTestPicture,
                "-filter_complex",
                "split[a][b];"
                "[a]frei0r=filter_name=emberlattix:filter_params=Alpha|0.12|Person|0.5[l];"
                "[b]frei0r=filter_name=emberlattix:filter_params=Alpha|0.12|Person|0.5|1|0|0[r];"
                "[l][r]hstack",
                "-frames:v", "12", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(ModuleLogLines(r.errors), ::testing::IsEmpty());
  const auto both = SplitFrames(r.output, 2 * kWidth, kHeight);
  ASSERT_EQ(both.size(), 12u);
  const Picture in = TestPictureFrames(12).back();
  Picture left(kWidth, kHeight), right(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) {
        left.At(x, y)[c] = both.back().At(x, y)[c];
        right.At(x, y)[c] = both.back().At(kWidth + x, y)[c];
      }
  ExpectBurnsWhereBright(in, left);
  // The grey fire brightens the black box above the bars, and warms it far less.
  double warmthLeft = 0, warmthRight = 0, lumaRight = 0;
  int n = 0;
  for (int y = 80; y < 108; ++y)
    for (int x = 10; x < 190; ++x, ++n) {
      warmthLeft += qortest::Warmth(left.At(x, y));
      warmthRight += qortest::Warmth(right.At(x, y));
      lumaRight += qortest::Luma(right.At(x, y));
    }
  // (Only the glow around the flames and the hot edges keep their own orange.)
  EXPECT_GT(warmthLeft / n, 0.1);
  EXPECT_LT(warmthRight, warmthLeft / 3) << warmthRight / n << " vs " << warmthLeft / n;
  EXPECT_GT(lumaRight / n, 0.05);
}

// A stream whose picture size changes: ffmpeg rebuilds its filter graph, destroying the instance
// and making one of the new size (unloading and loading the module in between). Both parts burn.
TEST_F(Frei0rClients, FfmpegFollowsAPictureSizeChangeMidStream) {
  const std::string joined = Path("joined.ts");
  {
    std::ofstream out(joined, std::ios::binary);
    for (const char* size : {"320x180", "240x180"}) {
      const std::string part = Path(std::string("part") + size + ".ts");
      const std::string source = std::string("testsrc2=size=") + size +
                                 ":rate=30,drawbox=x=0:y=0:w=150:h=110:color=black:t=fill";
      const RunResult r = RunProgram(
          ffmpeg_, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    source, "-frames:v", "10", "-c:v", "mpeg2video", "-q:v", "2", "file:" + part});
      ASSERT_EQ(r.status, 0) << r.errors;
      std::ifstream in(part, std::ios::binary);
      out << in.rdbuf();
    }
  }
  // scale after the filter gives the encoder one size throughout.
  const RunResult r =
      RunProgram(ffmpeg_, {"-hide_banner", "-nostdin", "-i", "file:" + joined, "-vf",
                           "frei0r=filter_name=emberlattix:filter_params=Alpha|0.12|Person|0.5,"
                           "scale=320:180",
                           "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(ModuleLogLines(r.errors), ::testing::IsEmpty());
  const auto frames = SplitFrames(r.output, kWidth, kHeight);
  ASSERT_EQ(frames.size(), 20u);
  const auto input = Decode(joined);
  ASSERT_EQ(input.size(), 20u);
  for (int i : {9, 19}) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const auto burn = qortest::MeasureBurn(input[static_cast<size_t>(i)],
                                           frames[static_cast<size_t>(i)], 0.1, 6, 12);
    // Ten frames into each instance the flames are still growing (they are twice as warm
    // after thirty).
    EXPECT_GT(burn.nearBright, 0.06) << qortest::Describe(burn);
    EXPECT_GT(burn.nearBright, 4 * burn.farFromBright) << qortest::Describe(burn);
  }
}

// When the effect cannot draw, ffmpeg still finishes, every frame is the input unchanged, and
// the reason is logged once, not once per frame. Each row takes GL away in a different way.
TEST_F(Frei0rClients, FfmpegPassesFramesThroughWhenTheEffectCannotDraw) {
  struct Row {
    std::vector<std::pair<const char*, const char*>> environment;
    const char* logged;
  };
  const Row rows[] = {
      // No EGL driver at all: the EGL library finds no vendor.
      {{{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/no-vendor.json"}},
       "no OpenGL 4.1 context"},
      // A driver that offers less than OpenGL 4.1.
      {{{"MESA_GL_VERSION_OVERRIDE", "3.3"}}, "no OpenGL 4.1 context"},
      // OpenGL 4.1 whose GLSL compiler refuses "#version 410 core": the programs do not build.
      {{{"MESA_GL_VERSION_OVERRIDE", "4.1"}, {"MESA_GLSL_VERSION_OVERRIDE", "400"}},
       "the effect cannot draw here"},
  };
  const auto input = TestPictureFrames(8);
  ASSERT_EQ(input.size(), 8u);
  for (const auto& row : rows) {
    std::string settings;
    for (const auto& [variable, value] : row.environment) {
      settings += std::string(variable) + "=" + value + " ";
      ASSERT_EQ(setenv(variable, value, 1), 0);
    }
    SCOPED_TRACE(settings);
    const RunResult r =
        RunProgram(ffmpeg_, {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                             kTestPicture, "-vf",
                             "frei0r=filter_name=emberlattix:filter_params=Alpha|0.12|Person|0",
                             "-frames:v", "8", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    for (const auto& setting : row.environment) unsetenv(setting.first);
    EXPECT_EQ(r.status, 0) << r.errors;
    const auto frames = SplitFrames(r.output, kWidth, kHeight);
    ASSERT_EQ(frames.size(), 8u) << r.errors;
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_TRUE(frames[i].rgba == input[i].rgba) << "frame " << i << " was changed";
    const auto lines = ModuleLogLines(r.errors);
    int reason = 0;
    std::map<std::string, int> seen;
    for (const auto& line : lines) {
      reason += line.find(row.logged) != std::string::npos;
      EXPECT_EQ(++seen[line], 1) << "logged more than once: " << line;
    }
    EXPECT_EQ(reason, 1) << r.errors;
  }
}

// melt (MLT, the engine of Kdenlive and Shotcut) with the filter by its service name and
// parameters by their names.
TEST_F(Frei0rClients, MeltBurnsTheBrightPartsOfItsClip) {
  const std::string melt = qor::cli::FindProgramOnPath("melt");
  if (melt.empty()) GTEST_SKIP() << "melt is not installed";
  const std::string clip = TestPictureClip(15);
  const std::string out = Path("melt.mkv");
  const RunResult r =
      RunProgram(melt, {"-silent", "-profile", "atsc_720p_30", clip, "-filter",
                        "frei0r.emberlattix", "Mask_Source=Alpha", "Source=0.5", "-consumer",
                        "avformat:" + out, "vcodec=ffv1", "an=1", "width=320", "height=180"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(ModuleLogLines(r.errors), ::testing::IsEmpty());
  const auto frames = Decode(out);
  ASSERT_GE(frames.size(), 15u);
  const auto input = Decode(clip);
  ASSERT_EQ(input.size(), 15u);
  ExpectBurnsWhereBright(input[14], frames[14]);
}

// gst-launch-1.0 with GStreamer's frei0r element (gst-plugins-bad), raw frames in and out.
TEST_F(Frei0rClients, GstreamerBurnsTheBrightPartsOfItsFrames) {
  const std::string gst = qor::cli::FindProgramOnPath("gst-launch-1.0");
  if (gst.empty()) GTEST_SKIP() << "gst-launch-1.0 is not installed";
  // A registry of our own: GStreamer notes the plugins it found in a cache file.
  ASSERT_EQ(setenv("GST_REGISTRY", Path("registry.bin").c_str(), 1), 0);
  const auto input = TestPictureFrames(15);
  ASSERT_EQ(input.size(), 15u);
  const std::string in = Path("in.rgba"), out = Path("out.rgba");
  {
    std::ofstream file(in, std::ios::binary);
    for (const auto& frame : input)
      file.write(reinterpret_cast<const char*>(frame.rgba.data()),
                 static_cast<std::streamsize>(frame.rgba.size()));
  }
  const RunResult r = RunProgram(
      gst, {"-q", "filesrc", "location=" + in, "!", "rawvideoparse", "width=320", "height=180",
            "format=rgba", "framerate=30/1", "!", "frei0r-filter-emberlattix", "mask-source=Alpha",
            "source=0.5", "!", "filesink", "location=" + out});
  unsetenv("GST_REGISTRY");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(ModuleLogLines(r.errors), ::testing::IsEmpty());
  std::ifstream file(out, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const auto frames = SplitFrames(bytes, kWidth, kHeight);
  ASSERT_EQ(frames.size(), 15u);
  ExpectBurnsWhereBright(input[14], frames[14]);
}

// ---- The README's examples --------------------------------------------------------------

// The commands of the README's frei0r example block, as a shell reads them: comment lines left
// out, lines ending in a backslash joined with the next.
std::vector<std::string> ReadmeFrei0rCommands() {
  std::ifstream file(QOR_README_PATH);
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const std::string opening = "```sh\nexport FREI0R_PATH";
  const size_t start = readme.find(opening);
  if (start == std::string::npos) return {};
  const size_t end = readme.find("```", start + 5);
  std::istringstream block(readme.substr(start + 6, end - start - 6));
  std::vector<std::string> commands;
  std::string current;
  for (std::string line; std::getline(block, line);) {
    if (current.empty() && line.find_first_not_of(' ') != std::string::npos &&
        line[line.find_first_not_of(' ')] == '#')
      continue;
    if (!line.empty() && line.back() == '\\') {
      current += line.substr(0, line.size() - 1);
      continue;
    }
    current += line;
    if (current.find_first_not_of(' ') != std::string::npos) commands.push_back(current);
    current.clear();
  }
  return commands;
}

// The file a command writes: its last argument naming a video that is not the input clip
// ("lit.mp4", "avformat:melt.mp4", "location=lit.webm").
std::string OutputOf(const std::string& command) {
  std::istringstream words(command);
  std::string found;
  for (std::string word; words >> word;) {
    for (const char* prefix : {"avformat:", "location="})
      if (word.rfind(prefix, 0) == 0) word = word.substr(std::string(prefix).size());
    const auto dot = word.rfind('.');
    if (dot == std::string::npos || word.rfind("clip.", 0) == 0) continue;
    const std::string extension = word.substr(dot);
    if (extension == ".mp4" || extension == ".webm" || extension == ".mkv") found = word;
  }
  return found;
}

// Mean luma (0..255) of frames first..last of a decoded video.
double MeanLuma(const std::vector<Picture>& frames, size_t first, size_t last) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first; i <= last && i < frames.size(); ++i)
    for (int y = 0; y < frames[i].height; ++y)
      for (int x = 0; x < frames[i].width; ++x, ++n) sum += qortest::Luma(frames[i].At(x, y));
  return n ? 255.0 * sum / static_cast<double>(n) : -1.0;
}

// The README's ffmpeg, melt and GStreamer examples, run as they are written there (in a folder
// with the clip.mp4 and clip.mkv they read, and the build folder as build/): what each writes
// must look like "emberlattix render" of the same clip with the same settings over black, by the
// mean luma of the frames after the first second (the fire has grown by then). Alpha that the
// encoders drop used to let the glow show at full strength, twice as bright as the render.
// The clip: a white figure moving over a black background, as ordinary opaque footage.
TEST_F(Frei0rClients, TheReadmeExamplesLookLikeTheRenderOverBlack) {
  const auto commands = ReadmeFrei0rCommands();
  ASSERT_GE(commands.size(), 2u) << "no frei0r example block in " << QOR_README_PATH;
  ASSERT_EQ(commands.front().rfind("export FREI0R_PATH=", 0), 0u) << commands.front();
  // Each example's settings as the render command takes them, by the file the example writes.
  const std::map<std::string, std::vector<std::string>> renderSettings = {
      {"lit.mp4", {"Mask_Source=1", "Luma_Key=0.5", "Scope=Person", "Source=0.3"}},
      {"fire.mp4", {"Mask_Source=0", "Luma_Key=0.12", "Scope=Person", "Source=0"}},
      {"melt.mp4", {"Mask_Source=1", "Source=0.3"}},
      {"lit.webm", {"Mask_Source=1", "Source=0.3"}},
  };
  fs::create_directory_symlink(QOR_BUILD_DIR, Path("build"));
  // Black behind the figure: a dark grey one is decoded a little darker by GStreamer than by
  // ffmpeg (0x101010 becomes 0x0e0e0e), and the heat that builds under the whole picture follows
  // the background's fuel closely enough to make its fire 15% dimmer than the render's.
  const std::string figure =
      "color=c=black:s=320x180:r=30:d=1.5[bg];color=c=white:s=40x90:r=30:d=1.5[fg];"
      "[bg][fg]overlay=x='32+t*64':y=45";
  for (const auto& [clip, codec] :
       {std::pair<std::string, std::string>{"clip.mp4", "libx264"}, {"clip.mkv", "libvpx"}}) {
    const RunResult r =
        RunProgram(ffmpeg_, {"-hide_banner", "-loglevel", "error", "-nostdin", "-filter_complex",
                             figure, "-c:v", codec, "-pix_fmt", "yuv420p", "file:" + Path(clip)});
    ASSERT_EQ(r.status, 0) << r.errors;
  }
  const std::string bash = qor::cli::FindProgramOnPath("bash");
  ASSERT_FALSE(bash.empty());
  int compared = 0;
  for (size_t i = 1; i < commands.size(); ++i) {
    const std::string& command = commands[i];
    SCOPED_TRACE(command);
    const std::string program = command.substr(0, command.find(' '));
    if (qor::cli::FindProgramOnPath(program).empty()) {
      std::printf("skipped (%s is not installed): %s\n", program.c_str(), command.c_str());
      continue;
    }
    const std::string output = OutputOf(command);
    ASSERT_TRUE(renderSettings.count(output)) << "an example the test does not know: " << output;
    const RunResult r =
        RunProgram(bash, {"-c", "cd '" + folder_ + "' && " + commands.front() + " && " + command});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_THAT(ModuleLogLines(r.errors), ::testing::IsEmpty());

    std::vector<std::string> render = {
        "render", "--plugin", QOR_PLUGIN_PATH, "--input",  Path("clip.mp4"),
        "--size", "320x180",  "--quiet",       "--output", Path("render-" + output + ".mp4")};
    for (const auto& setting : renderSettings.at(output))
      render.insert(render.end(), {"--set", setting});
    const RunResult rendered = RunProgram(QOR_EMBERLATTIX_PATH, render);
    ASSERT_EQ(rendered.status, 0) << rendered.errors;

    const auto frames = Decode(Path(output));
    const auto expected = Decode(Path("render-" + output + ".mp4"));
    ASSERT_GE(frames.size(), 45u);
    ASSERT_EQ(expected.size(), 45u);
    const double got = MeanLuma(frames, 30, 44), want = MeanLuma(expected, 30, 44);
    const double clipLuma = MeanLuma(Decode(Path("clip.mp4")), 30, 44);
    std::printf("%-10s mean luma %.1f, the render %.1f (the clip %.1f)\n", output.c_str(), got,
                want, clipLuma);
    // The fire shows (brighter than the clip alone) and as brightly as in the render.
    EXPECT_GT(want, clipLuma + 3);
    EXPECT_NEAR(got, want, 0.1 * want);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "none of the README's programs is installed";
}

}  // namespace
