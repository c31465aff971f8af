// "emberlattix render" run in-process on the probe plugin, whose output is its input times Gain,
// so every frame written can be compared with the input the command built for that frame's time:
// the demo picture, PNG files and folders, videos through ffmpeg; parameter settings reaching the
// plugin; and every failure ending with a clear message, a non-zero exit and nothing left behind.
// A few cases run the real plugin to show the command does not depend on the effect inside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/emberlattix/cli/parameter_assignment.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/frame_clock.h"
#include "tools/emberlattix/media/frame_io.h"
#include "tools/emberlattix/media/still_pictures.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/image/host_picture.h"
#include "tools/image/png_image.h"

namespace {

using qor::image::Background;
using qor::image::HostPicture;
using qor::image::Rgba8Image;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The same size as the "64x36" passed to --size throughout. Expected pictures are built from these
// two, so both must change together.
constexpr int kW = 64, kH = 36;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Every file and folder under dir, relative, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that does not exist lists as empty, so a test can compare listings without asking
  // first whether anything was written.
  if (!fs::exists(dir, ec)) return names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    names.push_back(fs::relative(it->path(), dir).generic_string());
  // Directory iteration has no set order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A picture that
// cannot be read is reported here, and the test goes on with whatever ReadPng left in the image.
Rgba8Image ReadImage(const fs::path& path) {
  Rgba8Image image;
  std::string error;
  EXPECT_TRUE(qor::image::ReadPng(path.string(), &image, &error)) << error;
  return image;
}

// ASSERT leaves only this helper when writing fails, not the test that called it.
void WriteImage(const fs::path& path, const Rgba8Image& image) {
  std::string error;
  ASSERT_TRUE(qor::image::WritePng(path.string(), image, &error)) << error;
}

Rgba8Image Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a = 255) {
  Rgba8Image image{w, h, {}};
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

// Mean absolute difference per channel value (0..255).
double MeanDifference(const Rgba8Image& a, const Rgba8Image& b) {
  // Pictures of different size, or empty ones, count as the largest possible difference, so a
  // limit check fails on them instead of reading past the shorter one.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
  double sum = 0;
  // The bytes are widened to int before the subtraction, so 10 - 200 is -190 and not a wrapped
  // byte.
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / a.pixels.size();
}

std::string FfmpegOnPath() { return qor::cli::FindProgramOnPath("ffmpeg"); }

// Gives each test an empty folder and runs the command inside the test process, which lets a test
// check the status, both output streams and the files left behind.
class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("qor_render_" + std::string(test->name()));
    // Leftovers of an interrupted run would otherwise show up in the listings, or make the command
    // refuse to replace existing frames.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // "emberlattix render" on the probe (unless the arguments name a plugin), without progress.
  Outcome Render(std::vector<std::string> args, bool probe = true) {
    std::vector<std::string> argv = {"/somewhere/emberlattix", "render", "--quiet"};
    if (probe) argv.insert(argv.end(), {"--plugin", QOR_PROBE_PLUGIN_PATH});
    // The test's own arguments come last, so an option given again, such as --plugin or --output,
    // takes the place of the one before it. FailuresExplainThemselvesAndLeaveNothingBehind builds
    // its cases on this.
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream out, err;
    const int status = qor::cli::RunEmberlattix(argv, out, err);
    return {status, out.str(), err.str()};
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// The exact comparison works because the probe at Gain 1 changes nothing: DemoPicture gives the
// input for a time, StraightFromHost turns it into the layout of a file, and the written frame
// must have the same bytes.
TEST_F(RenderCommand, DemoFramesAreTheDemoPictureAtEachFrameTime) {
  const Outcome r =
      Render({"--size", "64x36", "--frames", "4", "--fps", "10", "--output", Path("frames")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // --quiet: no header, no progress
  EXPECT_THAT(r.out, HasSubstr("rendered 4 frames of 64x36"));
  EXPECT_THAT(r.out, HasSubstr("frame_00000.png .. "));
  EXPECT_EQ(Listing(dir_ / "frames"),
            (std::vector<std::string>{"frame_00000.png", "frame_00001.png", "frame_00002.png",
                                      "frame_00003.png"}));
  // Gain 1: the plugin passes its input through, so each frame is the demo picture at i / fps,
  // with its alpha kept (the PNG default).
  const qor::cli::DemoPicture demo(kW, kH);
  for (int i = 0; i < 4; ++i) {
    const Rgba8Image frame = ReadImage(dir_ / "frames" / qor::cli::FrameFileName(i));
    EXPECT_EQ(frame.pixels, qor::image::StraightFromHost(demo.At(i / 10.0)).pixels) << i;
  }
  // If the demo picture stood still, the loop above would pass even with wrong frame times. Frames
  // 0 and 3, at 0 and 0.3 seconds, must differ to give it meaning.
  EXPECT_NE(ReadImage(dir_ / "frames" / qor::cli::FrameFileName(0)).pixels,
            ReadImage(dir_ / "frames" / qor::cli::FrameFileName(3)).pixels);
}

TEST_F(RenderCommand, BuiltInStillsAreNamedInputsHeldOnEveryFrame) {
  struct Case {
    const char* name;
    // The stills are plain functions of width and height, so one loop can run the command and
    // build the expected picture for either name.
    qor::image::HostPicture (*picture)(int, int);
  };
  for (const Case& c :
       {Case{"bar", qor::cli::SparseBarPicture}, Case{"opaque", qor::cli::OpaqueScenePicture}}) {
    SCOPED_TRACE(c.name);
    const Outcome r = Render({"--size", "64x36", "--frames", "2", "--input", c.name, "--output",
                              Path(std::string(c.name) + "_frames")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Rgba8Image expected = qor::image::StraightFromHost(c.picture(kW, kH));
    // Checking two frames shows that the picture is held and not just used for the first one.
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(
          ReadImage(dir_ / (std::string(c.name) + "_frames") / qor::cli::FrameFileName(i)).pixels,
          expected.pixels);
  }
  // "demo" names the demo picture, as no --input does.
  const Outcome r =
      Render({"--size", "64x36", "--frames", "1", "--input", "demo", "--output", Path("d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadImage(dir_ / "d.png").pixels,
            qor::image::StraightFromHost(qor::cli::DemoPicture(kW, kH).At(0)).pixels);
}

// An output named like a picture file receives a single frame, the last. With three frames at 20
// per second that is frame 2, at 0.1 seconds.
TEST_F(RenderCommand, BackgroundsAndTheLastFrameAsOnePicture) {
  const qor::cli::DemoPicture demo(kW, kH);
  struct Case {
    const char* background;
    Background kind;
  };
  for (const Case& c : {Case{"black", Background::kBlack}, Case{"checker", Background::kChecker},
                        Case{"none", Background::kNone}}) {
    const std::string file = Path(std::string("last_") + c.background + ".png");
    const Outcome r = Render({"--size", "64x36", "--frames", "3", "--fps", "20", "--background",
                              c.background, "--output", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(file));
    EXPECT_EQ(ReadImage(file).pixels, qor::image::Flatten(demo.At(2 / 20.0), c.kind).pixels)
        << c.background;
  }
  // One file for each run shows that frames 0 and 1 were not left beside the last one.
  EXPECT_EQ(Listing(dir_),
            (std::vector<std::string>{"last_black.png", "last_checker.png", "last_none.png"}));
}

// At 2 frames a second, frames 0 and 1 make the first second and 2 and 3 the next, and the last
// frame of each is kept: 1 and 3. Frame 4 does not complete a second and is kept because it ends
// the render.
TEST_F(RenderCommand, StillsKeepOneFrameASecondAndTheLast) {
  const Outcome r = Render({"--size", "64x36", "--frames", "5", "--fps", "2", "--output",
                            Path("frames"), "--stills", Path("stills"), "--background", "checker"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("stills: " + Path("stills/frame_00001.png") + " .. "));
  EXPECT_EQ(Listing(dir_ / "stills"),
            (std::vector<std::string>{"frame_00001.png", "frame_00003.png", "frame_00004.png"}));
  const qor::cli::DemoPicture demo(kW, kH);
  // The frame and its still are both compared with the same flattened picture, so the background
  // has to be applied to both outputs.
  for (int i : {1, 3, 4}) {
    const auto expected = qor::image::Flatten(demo.At(i / 2.0), Background::kChecker).pixels;
    EXPECT_EQ(ReadImage(dir_ / "stills" / qor::cli::FrameFileName(i)).pixels, expected) << i;
    EXPECT_EQ(ReadImage(dir_ / "frames" / qor::cli::FrameFileName(i)).pixels, expected) << i;
  }
}

TEST_F(RenderCommand, PngFileInputIsHeldAndFittedToTheOutput) {
  // Same size: passed through exactly (colour and alpha).
  Rgba8Image picture{kW, kH, {}};
  // Every third pixel has alpha 0 and the others 255, so transparent and opaque pixels stand side
  // by side and a shift by one pixel would show.
  for (int i = 0; i < kW * kH; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 13 % 256);
    picture.pixels.insert(picture.pixels.end(), {v, static_cast<std::uint8_t>(255 - v), 90,
                                                 static_cast<std::uint8_t>(i % 3 ? 255 : 0)});
  }
  WriteImage(dir_ / "in.png", picture);
  Outcome r = Render(
      {"--size", "64x36", "--frames", "2", "--input", Path("in.png"), "--output", Path("same")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The picture itself cannot be the expectation: pixels with alpha 0 lose their colour when
  // multiplied for the host. Sending it through the same two conversions gives what can come back.
  const Rgba8Image expected = qor::image::StraightFromHost(qor::image::PremultiplyForHost(picture));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(ReadImage(dir_ / "same" / qor::cli::FrameFileName(i)).pixels, expected.pixels);

  // A square picture in a wide output: centred, transparent bars left and right.
  WriteImage(dir_ / "square.png", Solid(10, 10, 255, 0, 0));
  // The 10 x 10 square is scaled to the height of 36, which leaves (64 - 36) / 2 = 14 columns free
  // on each side. Columns 2 and 61 lie in the bars and column 32 in the picture.
  r = Render({"--size", "64x36", "--frames", "1", "--input", Path("square.png"), "--output",
              Path("fit.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Rgba8Image fit = ReadImage(dir_ / "fit.png");
  auto alphaAt = [&](int x, int y) {
    return fit.pixels[(static_cast<size_t>(y) * kW + x) * 4 + 3];
  };
  EXPECT_EQ(alphaAt(32, 18), 255);
  EXPECT_EQ(fit.pixels[(18 * kW + 32) * 4], 255);  // red
  EXPECT_EQ(alphaAt(2, 18), 0);
  EXPECT_EQ(alphaAt(61, 18), 0);
  EXPECT_EQ(alphaAt(32, 0), 255);  // the full height is used
}

// The names are chosen so that number order and letter order differ. Sorted by letters, shot10
// would come before shot2 and the colours would be red, blue, green. The text file must not count
// as a frame.
TEST_F(RenderCommand, FolderInputInNaturalOrderLoopedOrHeld) {
  fs::create_directories(dir_ / "in");
  WriteImage(dir_ / "in" / "shot10.png", Solid(kW, kH, 0, 0, 255));
  WriteImage(dir_ / "in" / "shot2.png", Solid(kW, kH, 0, 255, 0));
  WriteImage(dir_ / "in" / "shot1.png", Solid(kW, kH, 255, 0, 0));
  std::ofstream(dir_ / "in" / "notes.txt") << "not a picture";
  const std::vector<std::uint8_t> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::vector<std::uint8_t>> colours;
  };
  // Looping is what happens without --input-end: with three pictures and five frames, frame 3
  // takes picture 0 and frame 4 picture 1. With hold, both keep picture 2.
  const Case cases[] = {
      {{}, {red, green, blue}},  // the folder's own length
      {{"--frames", "5"}, {red, green, blue, red, green}},
      {{"--frames", "5", "--input-end", "hold"}, {red, green, blue, blue, blue}},
  };
  int run = 0;
  for (const Case& c : cases) {
    // Each case needs a new folder, since the number of files in it is checked and existing frames
    // would be refused.
    const std::string out = Path("out" + std::to_string(run++));
    std::vector<std::string> args = {"--size", "64x36", "--input", Path("in"), "--output", out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome r = Render(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Listing(out).size(), c.colours.size()) << ::testing::PrintToString(c.extra);
    for (size_t i = 0; i < c.colours.size(); ++i) {
      const Rgba8Image frame =
          ReadImage(fs::path(out) / qor::cli::FrameFileName(static_cast<int>(i)));
      // The pictures have one colour each, so the first pixel's red, green and blue identify them.
      EXPECT_EQ(std::vector<std::uint8_t>(frame.pixels.begin(), frame.pixels.begin() + 3),
                c.colours[i])
          << "frame " << i << " of " << ::testing::PrintToString(c.extra);
    }
  }
}

TEST_F(RenderCommand, SettingsReachThePluginByNameDisplayNameAndLabel) {
  WriteImage(dir_ / "grey.png", Solid(kW, kH, 200, 200, 200));
  // Gain halves the picture; "Fault Mode" (display name) takes a label.
  Outcome r =
      Render({"--size", "64x36", "--frames", "1", "--input", Path("grey.png"), "--set", "Gain=0.5",
              "--set", "Fault Mode=None", "--background", "black", "--output", Path("half.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Rgba8Image half = ReadImage(dir_ / "half.png");
  // Gain scales the premultiplied colour to 100 and alpha to a half, and over black the 100
  // remains. Without the black background, converting to straight alpha would divide by the half
  // again and give 200, hiding the gain.
  EXPECT_NEAR(half.pixels[0], 100, 1);
  EXPECT_EQ(half.pixels[3], 255);  // over black

  // A label that makes every frame leave the viewport changed: the frame fails, as the state
  // check demands, so the label reached the plugin.
  r = Render({"--size", "64x36", "--frames", "2", "--set", "Fault Mode=Viewport", "--output",
              Path("faulty")});
  // The probe itself reports success for this frame. The failure comes from the host comparing its
  // GL state before and after the call.
  EXPECT_EQ(r.status, qor::cli::kExitFailure);
  EXPECT_THAT(r.err, HasSubstr("frame 0: frame: ProcessOpenGL (17) changed the host's GL state"));
  EXPECT_THAT(r.err, HasSubstr("viewport"));
  EXPECT_THAT(r.err, HasSubstr("nothing was written"));
  EXPECT_FALSE(fs::exists(dir_ / "faulty"));
}

// Runs each bad command on the same prepared folder and compares the listing afterwards, so a case
// that left a file behind would be noticed at once.
TEST_F(RenderCommand, FailuresExplainThemselvesAndLeaveNothingBehind) {
  std::ofstream(dir_ / "bad.png", std::ios::binary) << "this is not a PNG file";
  std::ofstream(dir_ / "a_file") << "in the way";
  fs::create_directories(dir_ / "mixed");
  WriteImage(dir_ / "mixed" / "1.png", Solid(kW, kH, 9, 9, 9));
  std::ofstream(dir_ / "mixed" / "2.png", std::ios::binary) << "broken";
  WriteImage(dir_ / "mixed" / "3.png", Solid(kW, kH, 9, 9, 9));
  WriteImage(dir_ / "in.png", Solid(kW, kH, 9, 9, 9));
  std::ofstream(dir_ / "take.mov", std::ios::binary) << "a video to keep";
  fs::create_directories(dir_ / "empty");
  // Two levels deep, so a failed render has to remove "new" as well as "new/out".
  const std::string out = Path("new/out");  // made by the render; must be gone after a failure
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 goes with requests refused for what they ask, such as unknown options, values out of
  // range or an output on top of the input. Status 1 goes with files, plugins, programs or frames
  // that fail. Several cases point at files prepared above and depend on their contents.
  const Case cases[] = {
      {{"--input", Path("missing.png")}, 1, "no input file or folder at " + Path("missing.png")},
      {{"--input", Path("empty")}, 1, "holds no .png files"},
      {{"--set", "Nope=1"}, 2, "the plugin has no parameter \"Nope\"; its parameters are Gain, "},
      {{"--set", "Gain=2"}, 2, "--set Gain=2: 2 is outside the range of Gain, 0 .. 1"},
      {{"--set", "Level=-3"}, 2, "outside the range of Level, -2 .. 6"},
      {{"--set", "Fault_Mode=Sideways"}, 2, "no choice \"Sideways\"; its choices are None (0)"},
      {{"--set", "Gain"}, 2, "is not NAME=VALUE"},
      {{"--size", "64by36"}, 2, "\"64by36\" is not a size like 1280x720"},
      {{"--frames", "-1"}, 2, "--frames -1 is outside"},
      {{"--fps", "0"}, 2, "--fps 0 is outside"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"stray"}, 2, "unexpected argument \"stray\""},
      {{"--input", Path("bad.png")}, 1, "cannot read " + Path("bad.png")},
      {{"--input", Path("mixed")}, 1, "2.png"},  // fails at its second frame
      {{"--set", "Fault_Mode=Blending"}, 1, "frame 0: "},
      {{"--stills", Path("new/stills"), "--set", "Fault_Mode=Blending"}, 1, "frame 0: "},
      {{"--stills", Path("a_file")}, 1, "the stills folder " + Path("a_file") + " exists"},
      {{"--output", Path("new/clip.mp4"), "--ffmpeg", Path("no-ffmpeg")},
       1,
       "no ffmpeg program at " + Path("no-ffmpeg")},
      {{"--plugin", Path("missing.so")}, 1, "no plugin at " + Path("missing.so")},
      {{"--plugin", Path("a_file")}, 1, "cannot load plugin"},
      {{"--set", "Gain=0.5", "--set", "Level=1", "--set", "gain=0.25"},
       2,
       "--set Gain=0.5 and --set gain=0.25 both set Gain; give each parameter once"},
      {{"--output", Path("new/clip.avi")}, 2, "\".avi\" is not a format the command writes"},
      // The output, or the stills, where the input is: the input would be overwritten.
      {{"--input", Path("in.png"), "--output", Path("in.png")},
       2,
       "--output " + Path("in.png") + " is the input " + Path("in.png") +
           " itself; the render would overwrite what it reads"},
      {{"--input", Path("mixed"), "--output", Path("mixed") + "/"}, 2, "is the input"},
      {{"--input", Path("take.mov"), "--output", Path("take.mov"), "--ffmpeg", Path("no-ffmpeg")},
       2,
       "--output " + Path("take.mov") + " is the input"},
      {{"--input", Path("mixed"), "--output", Path("new/../mixed")}, 2, "is the input"},
      {{"--input", Path("mixed"), "--stills", Path("mixed")},
       2,
       "--stills " + Path("mixed") + " is the input"},
  };
  // Taken once before the loop and compared after every case. This also keeps the cases
  // independent, since each starts from the same set of names.
  const auto before = Listing(dir_);
  for (const Case& c : cases) {
    // The defaults stand first, so a case with its own --output replaces the one here.
    std::vector<std::string> args = {"--size", "64x36", "--frames", "3", "--output", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = Render(args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << what;
    EXPECT_THAT(r.err, HasSubstr("emberlattix render: ")) << what;
    // Standard output must stay empty on failure; the explanation belongs on the error stream.
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(Listing(dir_), before) << what;  // not even the output folder is left
  }
  // An output that cannot be a folder: the file in the way stays as it was.
  const Outcome r = Render({"--size", "64x36", "--frames", "1", "--output", Path("a_file")});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("exists and is not a folder"));
  EXPECT_EQ(Listing(dir_), before);
}

// The folder is filled by a good render, then a failing one with --overwrite aims at it.
// Permission to replace files must not cost the old frames when there are no new ones to take
// their place.
TEST_F(RenderCommand, AFailedRenderKeepsTheOutputFolderAsItWas) {
  ASSERT_EQ(Render({"--size", "64x36", "--frames", "2", "--output", Path("out")}).status, 0);
  std::ofstream(dir_ / "out" / "notes.txt") << "mine";
  const auto before = Listing(dir_);
  const auto firstFrame = ReadImage(dir_ / "out" / "frame_00000.png").pixels;
  // Half gain and a third frame make a leak visible: a replaced frame_00000.png would have other
  // pixels, and an added frame_00002.png would change the listing.
  const Outcome r = Render({"--size", "64x36", "--frames", "3", "--set", "Gain=0.5", "--set",
                            "Fault_Mode=Program", "--overwrite", "--output", Path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Listing(dir_), before);
  EXPECT_EQ(ReadImage(dir_ / "out" / "frame_00000.png").pixels, firstFrame);
}

// What a render may replace or remove. Each row starts from its own folder holding the files
// "before" (each with the text "old"), renders two frames with the output and stills given (and
// the extra options), and must end with the exit status and exactly the files "after"; a file
// marked "=old" must still hold its old text. Nothing that was there is replaced or removed
// without --overwrite, a refused or failed render leaves the folder as it found it, and the
// output and stills never share their frame files.
TEST_F(RenderCommand, OutputsReplaceOnlyWhatTheRenderWroteOrWasAllowedTo) {
  struct Row {
    const char* what;
    std::string output;
    std::string stills;  // empty: none
    std::vector<std::string> before;
    std::vector<std::string> extra;
    int status;
    std::vector<std::string> after;  // every file and folder; "name=old" also checks its text
  };
  // The earlier render was longer than the new one of two frames. With --overwrite, frames 2 to 5
  // have to go too, or the folder would mix two renders.
  const std::vector<std::string> sixOld = {"o/frame_00000.png", "o/frame_00001.png",
                                           "o/frame_00002.png", "o/frame_00003.png",
                                           "o/frame_00004.png", "o/frame_00005.png"};
  const std::vector<std::string> sixKept = {"o",
                                            "o/frame_00000.png=old",
                                            "o/frame_00001.png=old",
                                            "o/frame_00002.png=old",
                                            "o/frame_00003.png=old",
                                            "o/frame_00004.png=old",
                                            "o/frame_00005.png=old"};
  // Two frames at 2 per second last one second, so the stills are frame_00001.png alone. That is
  // why an output of o/frame_00001.png collides with stills in o. A name like frame_backup.png is
  // not a numbered frame and survives even --overwrite.
  const Row rows[] = {
      {"a new folder", "o", "", {}, {}, 0, {"o", "o/frame_00000.png", "o/frame_00001.png"}},
      {"stills in the output folder", "o", "o", {}, {}, 2, {}},
      {"stills in the output folder, spelt with /", "o", "o/", {}, {}, 2, {}},
      {"the frame file output among the stills", "o/frame_00001.png", "o", {}, {}, 2, {}},
      {"stills in a folder inside the output's",
       "o",
       "o/s",
       {},
       {},
       0,
       {"o", "o/frame_00000.png", "o/frame_00001.png", "o/s", "o/s/frame_00001.png"}},
      {"a folder of an earlier, longer render", "o", "", sixOld, {}, 1, sixKept},
      {"the same, --overwrite",
       "o",
       "",
       sixOld,
       {"--overwrite"},
       0,
       {"o", "o/frame_00000.png", "o/frame_00001.png"}},
      {"other files in the folder",
       "o",
       "",
       {"o/notes.txt", "o/frame_backup.png"},
       {},
       0,
       {"o", "o/frame_00000.png", "o/frame_00001.png", "o/frame_backup.png=old",
        "o/notes.txt=old"}},
      {"the same, --overwrite",
       "o",
       "",
       {"o/notes.txt", "o/frame_backup.png"},
       {"--overwrite"},
       0,
       {"o", "o/frame_00000.png", "o/frame_00001.png", "o/frame_backup.png=old",
        "o/notes.txt=old"}},
      {"a picture file", "f.png", "", {"f.png"}, {}, 1, {"f.png=old"}},
      {"the same, --overwrite", "f.png", "", {"f.png"}, {"--overwrite"}, 0, {"f.png"}},
      {"a video file (refused before ffmpeg is looked for)",
       "v.mp4",
       "",
       {"v.mp4"},
       {"--ffmpeg", "no-ffmpeg"},
       1,
       {"v.mp4=old"}},
      {"a stills folder of an earlier render",
       "o",
       "s",
       {"s/frame_00001.png"},
       {},
       1,
       {"s", "s/frame_00001.png=old"}},
      {"the same, --overwrite",
       "o",
       "s",
       {"s/frame_00001.png"},
       {"--overwrite"},
       0,
       {"o", "o/frame_00000.png", "o/frame_00001.png", "s", "s/frame_00001.png"}},
      {"stills named like a picture", "o", "s.png", {}, {}, 2, {}},
      {"stills named like a video", "o", "s.mp4", {}, {}, 2, {}},
      {"a failure at the first frame, --overwrite",
       "o",
       "s",
       {"o/frame_00000.png", "s/frame_00001.png"},
       {"--overwrite", "--set", "Fault_Mode=Blending"},
       1,
       {"o", "o/frame_00000.png=old", "s", "s/frame_00001.png=old"}},
      {"a failure with new folders", "n/o", "n/s", {}, {"--set", "Fault_Mode=Blending"}, 1, {}},
  };
  int number = 0;
  for (const Row& row : rows) {
    // A folder for each row keeps one row's files out of the next one's listing, which is compared
    // in full.
    const fs::path folder = dir_ / ("row" + std::to_string(number++));
    SCOPED_TRACE(std::string(row.what) + " (" + folder.filename().string() + ")");
    fs::create_directories(folder);
    for (const auto& name : row.before) {
      // The names in a row may contain a folder, such as "s/frame_00001.png", which must exist
      // before the file can be opened.
      fs::create_directories((folder / name).parent_path());
      std::ofstream(folder / name, std::ios::binary) << "old";
    }
    std::vector<std::string> args = {"--size", "64x36", "--frames", "2",
                                     "--fps",  "2",     "--output", (folder / row.output).string()};
    if (!row.stills.empty()) args.insert(args.end(), {"--stills", (folder / row.stills).string()});
    // The rows are built before their folders are known, so "no-ffmpeg" stands for a path in the
    // row's folder where there is no program.
    for (const auto& e : row.extra) args.push_back(e == "no-ffmpeg" ? (folder / e).string() : e);
    const Outcome r = Render(args);
    EXPECT_EQ(r.status, row.status) << r.err;
    if (row.status != 0) {
      EXPECT_THAT(r.err, HasSubstr("emberlattix render: "));
    }
    std::vector<std::string> expected;
    for (const auto& entry : row.after) {
      // Without the mark, find returns npos and substr then yields the whole entry, so one line
      // serves both forms.
      const auto mark = entry.find("=old");
      const std::string name = entry.substr(0, mark);
      expected.push_back(name);
      // Skips folders, and also files that should be there but are not; the listing compared at
      // the end of the row reports those.
      if (!fs::is_regular_file(folder / name)) continue;
      std::ifstream file(folder / name, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
      // Both directions are checked. A marked file must still read "old", and an unmarked one must
      // not, which proves that the render wrote it and did not just leave it in place.
      if (mark != std::string::npos)
        EXPECT_EQ(text, "old") << name << " was replaced";
      else
        EXPECT_NE(text, "old") << name << " was not written";
    }
    EXPECT_EQ(Listing(folder), expected);
  }
}

// ---- Through the plugin's own interface ----------------------------------------------------

class RenderHostCalls : public qortest::GlTest {};

TEST_F(RenderHostCalls, AssignmentsAreReadBackThroughCode9) {
  auto host = qortest::LoadPlugin(QOR_PROBE_PLUGIN_PATH);
  ASSERT_NE(host, nullptr);
  const auto instance = host->CreateInstance(kW, kH);
  ASSERT_NE(instance, 0u) << host->LastError();
  std::vector<host_emulator::ParameterInfo> params;
  ASSERT_TRUE(host->ReadParameters(&params, instance)) << host->LastError();
  std::vector<qor::cli::ParameterAssignment> assignments;
  // Covers the ways a setting can be given: by name, by display name with a choice's label, with a
  // negative value and as text.
  for (const char* setting : {"Gain=0.75", "Fault Mode=Blending", "Level=-1.5", "Note=hello"}) {
    qor::cli::ParameterAssignment a;
    std::string error;
    ASSERT_TRUE(qor::cli::ResolveAssignment(setting, params, &a, &error)) << error;
    assignments.push_back(a);
  }
  std::vector<std::string> warnings;
  std::string error;
  // params is needed again here, next to the assignments resolved from it, so both must come from
  // the same plugin.
  ASSERT_TRUE(qor::cli::ApplyAssignments(*host, instance, assignments, params, &warnings, &error))
      << error;
  EXPECT_TRUE(warnings.empty());
  float value = 0;
  // The numbers 0, 1, 2 and 3 in the calls below are kGain, kFaultMode, kNote and kLevel from
  // probe_plugin_params.h; a change to that order breaks them.
  ASSERT_TRUE(host->GetParameter(instance, 0, &value));
  EXPECT_EQ(value, 0.75f);
  ASSERT_TRUE(host->GetParameter(instance, 1, &value));
  EXPECT_EQ(value, 10.0f);  // "Blending" is the eleventh choice
  ASSERT_TRUE(host->GetParameter(instance, 3, &value));
  // -1.5 lies inside Level's own range but outside 0 .. 1, so it comes back only if the value is
  // sent as given and not scaled. Like 0.75 it is exact in binary, which allows the strict
  // comparison.
  EXPECT_EQ(value, -1.5f);
  // GetParameter delivers a float, while a text parameter answers with a pointer, so the raw call
  // is used. The text lives in the instance and has to be read before DestroyInstance.
  const auto note = host->Call(ffgl::kGetParameter, 2, instance);
  EXPECT_STREQ(ffgl::PointerFromValue<const char>(note.answer), "hello");
  EXPECT_TRUE(host->DestroyInstance(instance));
  // Fault Mode is set to Blending, but no frame is drawn, so the fault does not act and the state
  // must be unchanged.
  EXPECT_HOST_STATE_KEPT(*host);
}

TEST_F(RenderHostCalls, TheFrameClockSendsTimeTempoAndBarPhase) {
  auto host = qortest::LoadPlugin(QOR_PROBE_PLUGIN_PATH);
  ASSERT_NE(host, nullptr);
  const auto instance = host->CreateInstance(kW, kH);
  ASSERT_NE(instance, 0u) << host->LastError();
  // The probe stores what its time and beat calls receive, and the reads below fetch it. At 90
  // beats a minute, 2.5 seconds are 2.5 * 90 / 60 = 3.75 beats, and with four beats to a bar the
  // phase is 3.75 / 4.
  ASSERT_TRUE(qor::cli::SendFrameClock(*host, instance, 2.5, 90)) << host->LastError();
  float seen = 0;
  ASSERT_TRUE(host->GetParameter(instance, 4, &seen));  // Seen_Time
  EXPECT_EQ(seen, 2.5f);
  ASSERT_TRUE(host->GetParameter(instance, 5, &seen));  // Seen_Bpm
  EXPECT_EQ(seen, 90.0f);
  ASSERT_TRUE(host->GetParameter(instance, 6, &seen));  // Seen_Phase: 3.75 beats = 0.9375 bar
  EXPECT_FLOAT_EQ(seen, 0.9375f);
  EXPECT_TRUE(host->DestroyInstance(instance));
  EXPECT_HOST_STATE_KEPT(*host);
}

TEST_F(RenderHostCalls, TheBuiltPluginTakesSettingsByDisplayNameAndOptionLabel) {
  // Whatever effect is inside: a float parameter whose display name differs from its name, set
  // half way through its range by display name, and an option set by its last label.
  auto host = qortest::LoadPlugin(qortest::BuiltPluginPath());
  ASSERT_NE(host, nullptr);
  const auto instance = host->CreateInstance(kW, kH);
  ASSERT_NE(instance, 0u) << host->LastError();
  std::vector<host_emulator::ParameterInfo> params;
  ASSERT_TRUE(host->ReadParameters(&params, instance)) << host->LastError();
  // Both point into params, so the vector must not grow or be reassigned while they are in use.
  const host_emulator::ParameterInfo* standard = nullptr;
  const host_emulator::ParameterInfo* option = nullptr;
  for (const auto& p : params) {
    // Requiring a display name that differs from the name makes sure the setting below is found by
    // the display name. The first parameter that fits is taken.
    if (!standard && p.type == ffgl::kParamStandard && p.displayName != p.name) standard = &p;
    if (!option && p.type == ffgl::kParamOption && p.optionLabels.size() >= 2) option = &p;
  }
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(option, nullptr);
  const float middle = (standard->minimum + standard->maximum) / 2;
  // to_string writes six decimals, so the comparison further down needs a middle that six decimals
  // can carry, as 0.5 is.
  const std::string settings[] = {standard->displayName + "=" + std::to_string(middle),
                                  option->name + "=" + option->optionLabels.back()};
  std::vector<qor::cli::ParameterAssignment> assignments;
  for (const auto& setting : settings) {
    qor::cli::ParameterAssignment a;
    std::string error;
    ASSERT_TRUE(qor::cli::ResolveAssignment(setting, params, &a, &error)) << error;
    assignments.push_back(a);
  }
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(qor::cli::ApplyAssignments(*host, instance, assignments, params, &warnings, &error))
      << error;
  // front() is evaluated only when the check fails, and then the list holds at least one entry.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  float value = 0;
  ASSERT_TRUE(host->GetParameter(instance, standard->index, &value));
  EXPECT_FLOAT_EQ(value, middle) << standard->name;
  ASSERT_TRUE(host->GetParameter(instance, option->index, &value));
  // Compared with the value the plugin reported for its last choice and not with the label's
  // position, since the two need not be equal.
  EXPECT_EQ(value, option->optionValues.back()) << option->name;
  EXPECT_TRUE(host->DestroyInstance(instance));
  EXPECT_HOST_STATE_KEPT(*host);
}

// The false passed to Render leaves out --plugin, so the command has to find its default plugin by
// itself.
TEST_F(RenderCommand, TheBuiltPluginRendersTheDemo) {
  const Outcome r = Render(
      {"--size", "64x36", "--frames", "3", "--background", "none", "--output", Path("built")},
      false);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Listing(dir_ / "built").size(), 3u);
  // Whatever the effect, its output is a picture of the right size with some of the input left.
  const Rgba8Image last = ReadImage(dir_ / "built" / "frame_00002.png");
  EXPECT_EQ(last.width, kW);
  EXPECT_EQ(last.height, kH);
  int lit = 0;
  // Starts at byte 3 and steps by 4, so it counts the pixels whose alpha is above 0. This asks
  // only that something visible is left, as the exact picture depends on the effect.
  for (size_t i = 3; i < last.pixels.size(); i += 4) lit += last.pixels[i] > 0;
  EXPECT_GT(lit, 0);
}

// ---- Videos through ffmpeg -----------------------------------------------------------------

class RenderVideo : public RenderCommand {
 protected:
  void SetUp() override {
    // Runs first because TearDown is also called for a skipped test and removes dir_, which must
    // already point to the test's own folder.
    RenderCommand::SetUp();
    if (FfmpegOnPath().empty()) GTEST_SKIP() << "ffmpeg is not installed; video cases skipped";
  }
};

// The video is read at the rate it was written with, so frame i of the result still shows the demo
// at i / 10 seconds. No --frames is given the second time, which makes the length of the video
// decide.
TEST_F(RenderVideo, DemoToVideoAndBackToFrames) {
  Outcome r =
      Render({"--size", "64x36", "--frames", "10", "--fps", "10", "--output", Path("demo.mp4")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"demo.mp4"});  // no temporary file left

  // Read to its end: ten frames, each close to the demo picture over black (H.264 is lossy).
  r = Render(
      {"--size", "64x36", "--fps", "10", "--input", Path("demo.mp4"), "--output", Path("frames")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Listing(dir_ / "frames").size(), 10u);
  const qor::cli::DemoPicture demo(kW, kH);
  for (int i : {0, 5, 9}) {
    const Rgba8Image frame = ReadImage(dir_ / "frames" / qor::cli::FrameFileName(i));
    // The limit is a mean of 6 out of 255 per channel value, which leaves room for compression
    // losses but not for a wrong or missing frame.
    EXPECT_LT(MeanDifference(frame, qor::image::Flatten(demo.At(i / 10.0), Background::kBlack)), 6)
        << "frame " << i;
  }
}

TEST_F(RenderVideo, VideoInVideoOutKeepsAlphaWhereTheContainerCan) {
  // The demo with its alpha into ProRes 4444, then through the plugin again into another ProRes
  // 4444 file, then to PNG frames: transparent background, opaque disc.
  Outcome r = Render(
      {"--size", "64x36", "--frames", "6", "--background", "none", "--output", Path("alpha.mov")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Render({"--size", "64x36", "--input", Path("alpha.mov"), "--output", Path("again.mov"),
              "--background", "none"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("rendered 6 frames"));
  r = Render({"--size", "64x36", "--input", Path("again.mov"), "--output", Path("frames")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Listing(dir_ / "frames").size(), 6u);
  const Rgba8Image frame = ReadImage(dir_ / "frames" / "frame_00003.png");
  const qor::cli::DemoPicture demo(kW, kH);
  double cx, cy;
  // No --fps was given, and the time assumes 30 frames a second: frame 3 is at 0.1 seconds. The
  // disc moves, so its centre has to be asked for at that time.
  demo.DiscCentre(3 / 30.0, &cx, &cy);
  auto alphaAt = [&](int x, int y) {
    return frame.pixels[(static_cast<size_t>(y) * kW + x) * 4 + 3];
  };
  // The picture has been through a lossy codec twice, so the corners may be 2 away from
  // transparent and the disc 5 away from opaque.
  EXPECT_LE(alphaAt(0, 0), 2);
  EXPECT_LE(alphaAt(kW - 1, kH - 1), 2);
  EXPECT_GE(alphaAt(static_cast<int>(cx), static_cast<int>(cy)), 250);

  // And into a container written opaque by default: VP9 over black.
  r = Render({"--size", "64x36", "--input", Path("again.mov"), "--output", Path("flat.webm")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "flat.webm"));
}

// Seven frames are asked of a video with four. When looping, frame 4 shows frame 0 again and frame
// 5 shows frame 1; when holding, frames 4 to 6 all show frame 3.
TEST_F(RenderVideo, AShortVideoIsLoopedOrHeld) {
  ASSERT_EQ(
      Render({"--size", "64x36", "--frames", "4", "--fps", "10", "--output", Path("short.mp4")})
          .status,
      0);
  for (const char* mode : {"loop", "hold"}) {
    const std::string out = Path(std::string("frames_") + mode);
    const Outcome r = Render({"--size", "64x36", "--fps", "10", "--frames", "7", "--input-end",
                              mode, "--input", Path("short.mp4"), "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Listing(out).size(), 7u);
    auto frame = [&](int i) { return ReadImage(fs::path(out) / qor::cli::FrameFileName(i)); };
    if (std::string(mode) == "loop") {
      EXPECT_EQ(frame(4).pixels, frame(0).pixels);  // decoding is deterministic
      EXPECT_EQ(frame(5).pixels, frame(1).pixels);
    } else {
      EXPECT_EQ(frame(4).pixels, frame(3).pixels);
      EXPECT_EQ(frame(6).pixels, frame(3).pixels);
    }
    // Equal frames prove nothing if the video stands still, so two different moments must also
    // differ.
    EXPECT_NE(frame(1).pixels, frame(3).pixels);
  }
}

TEST_F(RenderVideo, UndecodableVideosAndImpossibleOutputsFailCleanly) {
  // Has the name of a video but no video data, so the error can only come once ffmpeg tries to
  // decode it.
  std::ofstream(dir_ / "broken.mp4", std::ios::binary) << std::string(5000, 'x');
  const auto before = Listing(dir_);
  Outcome r =
      Render({"--size", "64x36", "--input", Path("broken.mp4"), "--output", Path("new/out.mp4")});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("ffmpeg could not decode " + Path("broken.mp4")));
  EXPECT_EQ(Listing(dir_), before);
  // A name that ffmpeg would take for an option is still just a file name.
  WriteImage(dir_ / "still.png", Solid(kW, kH, 200, 100, 0));
  const fs::path cwd = fs::current_path();
  // The output has to be given as the bare name "-y.mp4", because a full path would not begin with
  // a dash. That makes the current folder matter, and it is shared by the whole process.
  fs::current_path(dir_);
  r = Render({"--size", "64x36", "--frames", "2", "--input", "still.png", "--output", "-y.mp4"});
  // Put back before the ASSERT, which leaves the test on failure. Later tests would otherwise run
  // in a folder that TearDown deletes.
  fs::current_path(cwd);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "-y.mp4"));
}

// ---- The command as a user runs it -------------------------------------------------------

TEST(RenderCommandLine, HelpListsTheOptionsAndParamsListsTheParameters) {
  std::ostringstream out, err;
  EXPECT_EQ(qor::cli::RunEmberlattix({"emberlattix", "render", "--help"}, out, err), 0);
  for (const char* option :
       {"--input PATH", "--output PATH", "--size WxH", "--frames N", "--seconds S", "--fps F",
        "--bpm B", "--set NAME=VALUE", "--background KIND", "--plugin PATH"})
    EXPECT_THAT(out.str(), HasSubstr(option));
}

// The overview: every command name at the margin, its options indented further, so that an option
// never reads as a command.
TEST(RenderCommandLine, OverviewIndentsEachCommandsOptionsBeneathIt) {
  std::ostringstream out, err;
  EXPECT_EQ(qor::cli::RunEmberlattix({"emberlattix", "--help"}, out, err), 0);
  std::istringstream lines(out.str());
  std::string line;
  int commands = 0, options = 0;
  while (std::getline(lines, line)) {
    // rfind with position 0 asks whether the line starts with the text. An option at its proper
    // indent of four does not match, since its third character is a space.
    if (line.rfind("  --", 0) == 0) ADD_FAILURE() << "an option at a command's indent: " << line;
    if (line.rfind("    --", 0) == 0) ++options;
    // A command line has exactly two leading spaces: the third character must be something else,
    // which leaves out the options and any deeper text.
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') ++commands;
  }
  // Adding a command changes this count, so the number has to be updated with it.
  EXPECT_EQ(commands, 6) << out.str();  // info, params, render, bench, live, validate
  EXPECT_GT(options, 20) << out.str();
  // The leading line break ties the name to the start of a line, so a mention of the word inside a
  // description does not count.
  EXPECT_THAT(out.str(), HasSubstr("\n  render  "));
  EXPECT_THAT(out.str(), HasSubstr("\n    --overwrite "));
}

class ParamsCommand : public qortest::GlTest {};

TEST_F(ParamsCommand, ListsTheParametersWithoutTheIdentity) {
  std::ostringstream out, err;
  ASSERT_EQ(qor::cli::RunEmberlattix({"emberlattix", "params", "--plugin", QOR_PROBE_PLUGIN_PATH},
                                     out, err),
            0)
      << err.str();
  // Eight is kParamCount, so the list includes the parameters the probe reports as hidden, Level
  // and the Seen_ ones. The text must be the very first output.
  EXPECT_EQ(out.str().rfind("Parameters (8)\n", 0), 0u) << out.str();
  EXPECT_THAT(out.str(), HasSubstr("Fault Mode"));
  // This is the range of Level, the one parameter with a negative minimum, so it shows that the
  // plugin's own ranges are printed.
  EXPECT_THAT(out.str(), HasSubstr("-2 .. 6"));
  EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("unique ID")));
}

}  // namespace
