// The OBS module in libobs itself, as OBS Studio runs it (see obs_test_host.h): found in its
// install folder and registered; its properties against the plugin's own parameter table; the
// filter on a picture source shown on an output channel for some frames and read back: the fire
// above the figure in valid premultiplied colour, OBS's own drawing after the filter intact, no GL
// error and no change of OBS's GL state in libobs' log; settings reaching the effect; a source that
// changes size, and the filter removed and added again while the source is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <obs.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/obs/obs_test_host.h"
#include "tests/obs/obs_test_pictures.h"
#include "tools/host_emulator/plugin_host.h"

namespace {

using namespace qortest::obs;
using ::testing::HasSubstr;

constexpr const char* kFilterId = "qor_emberlattix_filter";
constexpr const char* kStateChanged = "[qor-emberlattix] the effect changed OBS's GL state";

// Frames OBS draws before a picture is judged: the fire needs a few frames to rise (the effect's
// clock follows OBS's ticks, 1/30 s each here).
constexpr std::uint32_t kSettleFrames = 60;

ObsSession* Session() {
  ObsSession* session = ObsSession::Get();
  if (!session) ADD_FAILURE() << "libobs did not start: " << ObsSession::StartError();
  return session;
}

// Lines of libobs' log that show a problem: any error, and our module's report of a GL state the
// effect changed.
std::vector<std::string> ProblemLines(const std::vector<std::string>& log) {
  std::vector<std::string> problems;
  for (const auto& line : log)
    if (line.rfind("error:", 0) == 0 || line.find(kStateChanged) != std::string::npos)
      problems.push_back(line);
  return problems;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// What the filter is added to: our picture source (drawn by the source itself, as images and texts
// are), a source of video frames (as cameras and media are), or the whole scene.
enum class Filtered { kPicture, kFrames, kScene };

std::string FilteredName(const ::testing::TestParamInfo<Filtered>& info) {
  switch (info.param) {
    case Filtered::kPicture:
      return "Picture";
    case Filtered::kFrames:
      return "VideoFrames";
    case Filtered::kScene:
      return "Scene";
  }
  return "Unknown";
}

// A scene on output channel 0 holding the figure and, drawn after it, a small opaque blue square in
// the bottom-left corner: OBS's own drawing after the filter.
class ObsFilter : public ::testing::Test {
 protected:
  void SetUp() override { Build(Filtered::kPicture); }

  void Build(Filtered filtered) {
    session_ = Session();
    if (!session_) GTEST_SKIP();
    logStart_ = session_->LogSize();
    const int w = session_->Options().width, h = session_->Options().height;
    size_->width = w;
    size_->height = h;
    if (filtered == Filtered::kFrames)
      figure_ = session_->CreateFrameSource("figure", Straight(FigurePicture(w, h)));
    else
      figure_ = session_->CreatePicture("figure", [size = size_](double) {
        return FigurePicture(size->width.load(), size->height.load());
      });
    marker_ =
        session_->CreatePicture("marker", [](double) { return SolidPicture(16, 16, 0, 0, 255); });
    scene_ = obs_scene_create("scene");
    obs_scene_add(scene_, figure_);
    obs_sceneitem_t* item = obs_scene_add(scene_, marker_);
    vec2 position{0.0f, static_cast<float>(h - 16)};
    obs_sceneitem_set_pos(item, &position);
    filtered_ = filtered == Filtered::kScene ? obs_scene_get_source(scene_) : figure_;
    obs_set_output_source(0, obs_scene_get_source(scene_));
  }

  void TearDown() override {
    if (!session_) return;
    obs_set_output_source(0, nullptr);
    if (filter_) {
      obs_source_filter_remove(filtered_, filter_);
      obs_source_release(filter_);
    }
    obs_scene_release(scene_);
    obs_source_release(marker_);
    obs_source_release(figure_);
  }

  obs_source_t* AddFilter(obs_data_t* settings = nullptr) {
    filter_ = obs_source_create_private(kFilterId, "fire", settings);
    obs_source_filter_add(filtered_, filter_);
    return filter_;
  }

  Picture ReadScene() { return session_->Read(obs_scene_get_source(scene_)); }

  void ExpectNoProblemInTheLog() {
    const auto problems = ProblemLines(session_->LogFrom(logStart_));
    EXPECT_TRUE(problems.empty()) << "libobs' log shows:" << Joined(problems);
  }

  void ExpectMarkerIntact(const Picture& scene) {
    const int h = scene.height;
    int wrong = 0;
    for (int y = h - 16; y < h; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint8_t* p = scene.At(x, y);
        if (p[0] > 1 || p[1] > 1 || p[2] < 254 || p[3] < 254) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "OBS's drawing after the filter is not what it drew before";
  }

  ObsSession* session_ = nullptr;
  size_t logStart_ = 0;
  // The figure's size, which a test may change while OBS shows it. Shared with the source, which
  // OBS may still tick after the test is over (it destroys sources on a thread of its own).
  struct Size {
    std::atomic<int> width{0}, height{0};
  };
  std::shared_ptr<Size> size_ = std::make_shared<Size>();
  obs_source_t* figure_ = nullptr;
  obs_source_t* marker_ = nullptr;
  obs_source_t* filter_ = nullptr;
  obs_source_t* filtered_ = nullptr;
  obs_scene_t* scene_ = nullptr;
};

class ObsFilterOn : public ObsFilter, public ::testing::WithParamInterface<Filtered> {
 protected:
  void SetUp() override { Build(GetParam()); }
};

// The band above the figure and the band below it, as rectangles of the picture.
struct Bands {
  int left, right, aboveTop, aboveBottom, belowTop, belowBottom;
};
Bands BandsOf(int width, int height, const Figure& figure = {}) {
  const int r = static_cast<int>(figure.radius * height);
  const int cx = static_cast<int>(figure.centreX * width);
  const int cy = static_cast<int>(figure.centreY * height);
  return {cx - r, cx + r, cy - r - height / 3, cy - r - 2, cy + r + 2, height};
}

// The fire's tongues above the disc are narrower than the disc: after the settling frames they
// cover 24 % to 27 % of the band above it (measured; the share depends on how many frames OBS
// drew meanwhile, which depends on the machine's load), and none of it without the effect. The
// tests ask for at least an eighth, well clear of both.
constexpr int kLeastFireShare = 8;

int FireCount(const Picture& p, int x0, int y0, int x1, int y1) {
  return CountPixels(p, x0, y0, x1, y1, &IsFire);
}

int InvalidCount(const Picture& p) {
  return CountPixels(p, 0, 0, p.width, p.height,
                     [](const std::uint8_t* q) { return !ValidPremultiplied(q); });
}

// Over the visible pixels (alpha of 40 and more) of the band above the figure.
double MeanBlueOverRed(const Picture& p, const Bands& b) {
  double sum = 0.0;
  int count = 0;
  for (int y = b.aboveTop; y < b.aboveBottom; ++y)
    for (int x = b.left; x < b.right; ++x) {
      const std::uint8_t* q = p.At(x, y);
      if (q[3] < 40) continue;
      sum += (q[2] - q[0]) / static_cast<double>(q[3]);
      ++count;
    }
  return count ? sum / count : 0.0;
}

TEST(ObsModule, IsFoundInItsInstallFolderAndRegistersTheFilter) {
  ObsSession* session = Session();
  if (!session) return;
  EXPECT_THAT(session->ModuleBinaryPath(),
              ::testing::EndsWith("/plugins/qor-emberlattix/bin/64bit/qor-emberlattix.so"));
  EXPECT_EQ(session->ModuleOpenResult(), MODULE_SUCCESS);
  EXPECT_TRUE(session->ModuleInitialised());

  bool registered = false;
  const char* id = nullptr;
  for (size_t i = 0; obs_enum_filter_types(i, &id); ++i)
    if (std::string(id) == kFilterId) registered = true;
  EXPECT_TRUE(registered) << "no filter type " << kFilterId;
  EXPECT_STREQ(obs_source_get_display_name(kFilterId), "Qor Emberlattix");

  const auto log = session->Log();
  const std::string joined = Joined(log);
  EXPECT_THAT(joined, HasSubstr("[qor-emberlattix] loaded the video filter \"Qor Emberlattix\""));
  EXPECT_TRUE(ProblemLines(log).empty()) << "libobs' log shows:" << Joined(ProblemLines(log));
}

// The expected properties come from the plugin module's own parameter table (the FFGL module,
// read through plugMain), so the test follows the effect's list.
TEST(ObsProperties, EveryParameterIsThereWithItsRangeDefaultAndChoices) {
  if (!Session()) return;
  std::string error;
  host_emulator::HostOptions options;
  options.checkGlState = false;  // queries only
  auto plugin = host_emulator::PluginHost::Load(QOR_PLUGIN_PATH, &error, options);
  ASSERT_TRUE(plugin) << error;
  std::vector<host_emulator::ParameterInfo> parameters;
  ASSERT_TRUE(plugin->ReadParameters(&parameters)) << plugin->LastError();
  ASSERT_FALSE(parameters.empty());

  obs_properties_t* props = obs_get_source_properties(kFilterId);
  obs_data_t* defaults = obs_get_source_defaults(kFilterId);
  ASSERT_NE(props, nullptr);
  ASSERT_NE(defaults, nullptr);
  for (const auto& parameter : parameters) {
    SCOPED_TRACE(parameter.name);
    obs_property_t* p = obs_properties_get(props, parameter.name.c_str());
    ASSERT_NE(p, nullptr) << "no property";
    std::string label = parameter.name;
    std::replace(label.begin(), label.end(), '_', ' ');
    EXPECT_EQ(obs_property_description(p), label);
    EXPECT_EQ(obs_property_visible(p), parameter.visible);
    const char* key = parameter.name.c_str();
    if (parameter.type == ffgl::kParamOption && parameter.name == "Motion_Mode") {
      // The one switch: a check box, on = its second choice.
      EXPECT_EQ(obs_property_get_type(p), OBS_PROPERTY_BOOL);
      EXPECT_EQ(obs_data_get_default_bool(defaults, key),
                parameter.defaultValue == parameter.optionValues.at(1));
    } else if (parameter.type == ffgl::kParamOption) {
      ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_LIST);
      ASSERT_EQ(obs_property_list_item_count(p), parameter.optionLabels.size());
      for (size_t i = 0; i < parameter.optionLabels.size(); ++i) {
        EXPECT_EQ(obs_property_list_item_name(p, i), parameter.optionLabels[i]);
        EXPECT_EQ(obs_property_list_item_int(p, i), static_cast<long long>(i));
      }
      const long long choice = obs_data_get_default_int(defaults, key);
      ASSERT_GE(choice, 0);
      ASSERT_LT(choice, static_cast<long long>(parameter.optionValues.size()));
      EXPECT_EQ(parameter.optionValues[static_cast<size_t>(choice)], parameter.defaultValue);
    } else {
      ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_FLOAT);
      EXPECT_EQ(obs_property_float_type(p), OBS_NUMBER_SLIDER);
      EXPECT_FLOAT_EQ(static_cast<float>(obs_property_float_min(p)), parameter.minimum);
      EXPECT_FLOAT_EQ(static_cast<float>(obs_property_float_max(p)), parameter.maximum);
      EXPECT_FLOAT_EQ(static_cast<float>(obs_data_get_default_double(defaults, key)),
                      parameter.defaultValue);
    }
  }
  obs_property_t* tempo = obs_properties_get(props, "bpm");
  ASSERT_NE(tempo, nullptr) << "no tempo property";
  EXPECT_EQ(obs_property_get_type(tempo), OBS_PROPERTY_FLOAT);
  EXPECT_DOUBLE_EQ(obs_data_get_default_double(defaults, "bpm"), 120.0);
  obs_data_release(defaults);
  obs_properties_destroy(props);
}

TEST_P(ObsFilterOn, TheFireRisesAboveTheFigureInValidPremultipliedColour) {
  ASSERT_TRUE(session_->WaitForFrames(3));  // a frame source shows its frame from OBS's next frame
  const Picture before = ReadScene();
  AddFilter();
  ASSERT_TRUE(session_->WaitForFrames(kSettleFrames));
  const Picture scene = ReadScene();
  KeepForViewing(before, "figure_" + FilteredName({GetParam(), 0}));
  KeepForViewing(scene, "fire_" + FilteredName({GetParam(), 0}));
  ASSERT_EQ(scene.width, session_->Options().width);
  ASSERT_EQ(scene.height, session_->Options().height);

  const Bands b = BandsOf(scene.width, scene.height);
  const int band = (b.right - b.left) * (b.aboveBottom - b.aboveTop);
  const int above = FireCount(scene, b.left, b.aboveTop, b.right, b.aboveBottom);
  const int below = FireCount(scene, b.left, b.belowTop, b.right, b.belowBottom);
  EXPECT_EQ(FireCount(before, 0, 0, before.width, before.height), 0) << "fire before the filter";
  EXPECT_GT(above, band / kLeastFireShare)
      << "too little fire above the figure (of " << band << " pixels)";
  EXPECT_GT(above, 4 * below + 10) << "the fire does not rise: " << below << " fire pixels below";
  EXPECT_EQ(InvalidCount(scene), 0) << "colour above its alpha";
  // The scene's filter draws the marker too (into its fire); otherwise OBS draws it after ours.
  if (GetParam() != Filtered::kScene) ExpectMarkerIntact(scene);
  ExpectNoProblemInTheLog();
}

INSTANTIATE_TEST_SUITE_P(Sources, ObsFilterOn,
                         ::testing::Values(Filtered::kPicture, Filtered::kFrames, Filtered::kScene),
                         FilteredName);

// Settings go from OBS's data to the effect (code 8) before the next frame.
TEST_F(ObsFilter, SettingsReachTheEffect) {
  AddFilter();
  ASSERT_TRUE(session_->WaitForFrames(kSettleFrames));
  const Picture fire = ReadScene();

  // Mix 0 shows the untouched input: the scene as it is without the filter (the whole way
  // through OBS and back, so its orientation and premultiplied colour are checked too).
  obs_data_t* settings = obs_data_create();
  obs_data_set_double(settings, "Mix", 0.0);
  obs_source_update(filter_, settings);
  ASSERT_TRUE(session_->WaitForFrames(3));
  const Picture untouched = ReadScene();
  obs_source_filter_remove(figure_, filter_);
  ASSERT_TRUE(session_->WaitForFrames(2));
  const Picture plain = ReadScene();
  obs_source_filter_add(figure_, filter_);
  const Difference mixed = Compare(untouched, plain);
  EXPECT_LE(mixed.largest, 2) << "Mix 0 differs from the source at (" << mixed.x << ", " << mixed.y
                              << ")";

  // Flame_Hue 0.6, well round the colour circle from the default 0: the fire turns blue.
  obs_data_set_double(settings, "Mix", 1.0);
  obs_data_set_double(settings, "Flame_Hue", 0.6);
  obs_source_update(filter_, settings);
  obs_data_release(settings);
  ASSERT_TRUE(session_->WaitForFrames(kSettleFrames));
  const Picture blue = ReadScene();
  KeepForViewing(blue, "fire_hue_0.6");
  // The colour of the visible fire above the figure, (blue - red) / alpha on average: about -0.8
  // for the default orange fire, above -0.2 once the hue has moved to blue.
  const Bands b = BandsOf(fire.width, fire.height);
  const double warm = MeanBlueOverRed(fire, b);
  const double cool = MeanBlueOverRed(blue, b);
  EXPECT_LT(warm, -0.5) << "the default fire is not orange";
  EXPECT_GT(cool, warm + 0.4) << "the hue did not reach the effect";
  ExpectNoProblemInTheLog();
}

// The output is the size of the source, also when the source changes size while shown; the filter
// can be removed and added again while OBS draws.
TEST_F(ObsFilter, FollowsTheSourceSizeAndSurvivesRemovalAndAddition) {
  AddFilter();
  ASSERT_TRUE(session_->WaitForFrames(kSettleFrames / 2));
  // Portrait, as a phone camera or a tall title would be.
  size_->width = 120;
  size_->height = 200;
  ASSERT_TRUE(session_->WaitForFrames(kSettleFrames));
  const Picture tall = session_->Read(figure_);
  KeepForViewing(tall, "fire_120x200");
  ASSERT_EQ(tall.width, 120);
  ASSERT_EQ(tall.height, 200);
  const Bands b = BandsOf(tall.width, tall.height);
  EXPECT_GT(FireCount(tall, b.left, b.aboveTop, b.right, b.aboveBottom),
            (b.right - b.left) * (b.aboveBottom - b.aboveTop) / kLeastFireShare);
  EXPECT_EQ(InvalidCount(tall), 0);

  // Removed while shown: the source is itself again.
  obs_source_filter_remove(figure_, filter_);
  obs_source_release(filter_);
  filter_ = nullptr;
  ASSERT_TRUE(session_->WaitForFrames(3));
  const Difference plain = Compare(session_->Read(figure_), FigurePicture(120, 200));
  EXPECT_LE(plain.largest, 1) << "at (" << plain.x << ", " << plain.y << ")";

  // A new filter, and the old size back.
  AddFilter();
  size_->width = session_->Options().width;
  size_->height = session_->Options().height;
  ASSERT_TRUE(session_->WaitForFrames(kSettleFrames));
  const Picture wide = ReadScene();
  KeepForViewing(wide, "fire_after_re_adding");
  const Bands w = BandsOf(wide.width, wide.height);
  EXPECT_GT(FireCount(wide, w.left, w.aboveTop, w.right, w.aboveBottom),
            (w.right - w.left) * (w.aboveBottom - w.aboveTop) / kLeastFireShare);
  EXPECT_EQ(InvalidCount(wide), 0);
  ExpectMarkerIntact(wide);
  ExpectNoProblemInTheLog();
}

// The effect's time is OBS's: the fire moves from one frame to the next, and a second view of the
// same frame (a projector beside the program) shows the same picture without advancing it.
TEST_F(ObsFilter, TheFireMovesWithOBSsFramesAndEachFrameIsDrawnOnce) {
  AddFilter();
  ASSERT_TRUE(session_->WaitForFrames(kSettleFrames));
  // While the test holds OBS's graphics context OBS cannot start a frame: both reads are views of
  // one frame. The effect takes its input (draws the figure) only when it runs.
  obs_enter_graphics();
  const Picture first = session_->Read(obs_scene_get_source(scene_));
  const std::uint64_t drawsAfterFirst = ObsSession::PictureDraws(figure_);
  const Picture again = session_->Read(obs_scene_get_source(scene_));
  const std::uint64_t drawsAfterSecond = ObsSession::PictureDraws(figure_);
  obs_leave_graphics();
  EXPECT_EQ(Compare(first, again).largest, 0) << "a second view of one frame differs";
  EXPECT_EQ(drawsAfterSecond, drawsAfterFirst) << "the effect ran twice in one frame";
  ASSERT_TRUE(session_->WaitForFrames(5));
  const Picture later = ReadScene();
  const Bands b = BandsOf(first.width, first.height);
  int moved = 0;
  for (int y = b.aboveTop; y < b.aboveBottom; ++y)
    for (int x = b.left; x < b.right; ++x)
      if (std::abs(first.At(x, y)[0] - later.At(x, y)[0]) > 8) ++moved;
  EXPECT_GT(moved, (b.right - b.left) * (b.aboveBottom - b.aboveTop) / 20)
      << "the fire stands still over five frames";
  ExpectNoProblemInTheLog();
}

}  // namespace
