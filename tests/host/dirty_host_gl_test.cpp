// The built plugin in a host that leaves its GL state dirty, one row per habit of real hosts
// (tools/host_emulator/dirty_host_states.h): a whole session - creation, frames of a moving
// picture, teardown - draws the same pictures as with a clean host, and after every call the host's
// state is exactly what it was. The effect follows the host clock (FX_DEMO_CLOCK), so a clean
// session drawn twice gives the same pictures and any difference comes from the host's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/host_emulator/dirty_host_states.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 54;
constexpr int kFrames = 10;

struct Setting {
  const char* name;
  const char* value;  // label of an option, or a number
};

struct Case {
  const host_emulator::DirtyHostState* row;
  std::vector<Setting> settings;  // besides the defaults
  std::string label;
};

using Pictures = host_emulator::SessionPictures;

// Every row plays whole sessions (an instance made, drawn and destroyed) on one module loaded for
// the suite's process.
class DirtyHost : public qortest::SharedPluginTest<qortest::BuiltPluginPath>,
                  public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SharedPluginTest::SetUp();
    if (HasFatalFailure()) return;
    plugin_ = &SharedPlugin();
    std::string error;
    // RGBA8, where a logic op applies, with depth and stencil, where the host's tests apply.
    ASSERT_TRUE(output_.Create(kWidth, kHeight, host_emulator::TexelFormat::kRgba8, &error, true))
        << error;
    ASSERT_TRUE(objects_.Create(&error)) << error;
  }
  void TearDown() override {
    if (plugin_) plugin_->DestroyAllInstances();
    objects_.Release();
    input_.Release();
    output_.Release();
    SharedPluginTest::TearDown();
  }

  // One session: an instance with the case's settings, kFrames frames of the demo picture in
  // motion (the input changes every frame, as a video does), teardown.
  Pictures Session() {
    Pictures pictures;
    const ffgl::InstanceHandle instance = plugin_->CreateInstance(kWidth, kHeight);
    EXPECT_NE(instance, 0u) << plugin_->LastError();
    if (instance == 0) return pictures;
    std::vector<host_emulator::ParameterInfo> parameters;
    EXPECT_TRUE(plugin_->ReadParameters(&parameters, instance)) << plugin_->LastError();
    for (const Setting& s : GetParam().settings) {
      const auto found = std::find_if(parameters.begin(), parameters.end(),
                                      [&](const auto& p) { return p.name == s.name; });
      EXPECT_NE(found, parameters.end()) << s.name;
      if (found == parameters.end()) continue;
      float value = std::strtof(s.value, nullptr);
      for (std::size_t i = 0; i < found->optionLabels.size(); ++i)
        if (found->optionLabels[i] == s.value) value = found->optionValues[i];
      EXPECT_TRUE(plugin_->SetParameter(instance, found->index, value)) << plugin_->LastError();
    }
    const qor::cli::DemoPicture demo(kWidth, kHeight);
    for (int f = 0; f < kFrames; ++f) {
      const double t = 1.0 + f / 30.0;
      const auto picture = demo.At(t);
      std::string error;
      EXPECT_TRUE(input_.CreateFromBytes(kWidth, kHeight, 128, 64, picture.pixels.data(), &error))
          << error;
      EXPECT_TRUE(plugin_->SetTime(instance, t)) << plugin_->LastError();
      output_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
      EXPECT_TRUE(plugin_->ProcessFrame(instance, input_, output_))
          << "frame " << f + 1 << ": " << plugin_->LastError();
      pictures.push_back(output_.ReadBytes());
    }
    EXPECT_TRUE(plugin_->DestroyInstance(instance)) << plugin_->LastError();
    return pictures;
  }

  host_emulator::PluginHost* plugin_ = nullptr;
  host_emulator::InputTexture input_;
  host_emulator::OutputTarget output_;
  host_emulator::LeftoverObjects objects_;
};

TEST_P(DirtyHost, DrawsTheCleanHostsPicturesAndGivesTheStateBack) {
  const Pictures clean = Session();
  ASSERT_HOST_STATE_KEPT(*plugin_) << "with a clean host";
  const host_emulator::DirtyHostState& row = *GetParam().row;
  plugin_->LeaveStateDirty([this, &row](host_emulator::HostGlState& s) { row.dress(s, objects_); });
  const Pictures dirty = Session();
  plugin_->LeaveStateDirty({});
  EXPECT_HOST_STATE_KEPT(*plugin_) << "with the host's state left dirty: " << row.name;

  ASSERT_EQ(clean.size(), static_cast<std::size_t>(kFrames));
  ASSERT_EQ(dirty.size(), clean.size());
  // The comparison means something only when the clean pictures hold the fire and the input.
  std::size_t covered = 0, pixels = 0;
  for (const auto& picture : clean) {
    for (std::size_t i = 3; i < picture.size(); i += 4) {
      ++pixels;
      if (picture[i] > 0) ++covered;
    }
  }
  EXPECT_GT(covered, pixels / 10) << "the clean session drew almost nothing";
  const host_emulator::PictureDifference d =
      host_emulator::ComparePictures(clean, dirty, host_emulator::kPictureChannelTolerance);
  const double share = d.Share();
  const std::size_t differing = d.differing;
  std::printf("%s: %zu of %zu pixels differ (%.3f %%)\n", row.name, differing, d.pixels,
              100.0 * share);
  // llvmpipe draws the same frames for the same state; a tenth of a percent leaves room for a
  // driver that rounds a pass differently, far below what any of these states does to a plugin
  // that draws with it (a whole pass clipped, blended or culled).
  EXPECT_LE(share, 0.001) << row.name << ": " << differing << " of " << pixels
                          << " pixels differ from the clean host's by more than "
                          << host_emulator::kPictureChannelTolerance << "/255";
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const auto& rows = host_emulator::DirtyHostStates();
  for (const auto& row : rows) cases.push_back({&row, {}, row.id});
  // Every state at once also on the two other routes of the main pass: through the debris
  // passes, and reduced then scaled up by the blit.
  const host_emulator::DirtyHostState* all = &rows.back();
  cases.push_back({all, {{"Material", "Sparks"}, {"Debris", "0.8"}}, "AllAtOnceWithDebris"});
  cases.push_back({all, {{"Render_Scale", "50%"}}, "AllAtOnceAtHalfScale"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, DirtyHost, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
