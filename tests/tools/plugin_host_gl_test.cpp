// The host emulator driving a plugin whose behaviour is known (the probe module): what it reads of
// identity and parameters, the records it builds for time, tempo, size and frames, and above all
// that its state check catches each fault a plugin can leave behind in a frame.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tests/tools/probe_plugin_params.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using namespace qortest::probe;

// SharedPluginTest takes this function as its template argument, a role a string literal could not
// fill.
std::string ProbePluginPath() { return QOR_PROBE_PLUGIN_PATH; }

// The probe module is loaded once per suite; each case's instances are destroyed after it.
class PluginHostTest : public qortest::SharedPluginTest<ProbePluginPath> {
 protected:
  // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
  // here before the plugin is used. host_ then stays null, and TearDown skips the instances.
  void SetUp() override {
    SharedPluginTest::SetUp();
    if (HasFatalFailure()) return;
    host_ = &SharedPlugin();
  }
  void TearDown() override {
    if (host_) {
      // Instances go before the base tears down. A plugin that refuses to destroy one fails the
      // test that created it.
      EXPECT_TRUE(host_->DestroyAllInstances()) << host_->LastError();
    }
    SharedPluginTest::TearDown();
  }
  // Borrowed from the suite and not deleted here; null until SetUp has succeeded.
  host_emulator::PluginHost* host_ = nullptr;
};

TEST_F(PluginHostTest, ReadsTheIdentity) {
  host_emulator::PluginIdentity id;
  // No instance is needed for this. Two version pairs come back, 2.1 for the API and 0.3 for the
  // plugin itself, so mixing them up would show. The about text is empty although the extended
  // info is present, so an empty text must not be taken for a missing record.
  ASSERT_TRUE(host_->ReadIdentity(&id)) << host_->LastError();
  EXPECT_EQ(id.name, "Qor Host Probe");
  EXPECT_EQ(id.uniqueId, "QPRB");
  EXPECT_EQ(id.apiMajor, 2u);
  EXPECT_EQ(id.apiMinor, 1u);
  EXPECT_EQ(id.pluginType, 0u);
  EXPECT_TRUE(id.hasExtendedInfo);
  EXPECT_EQ(id.versionMajor, 0u);
  EXPECT_EQ(id.versionMinor, 3u);
  EXPECT_EQ(id.description, "Test plugin of the host emulator");
  EXPECT_EQ(id.about, "");
  EXPECT_TRUE(id.supportsHostTime);
  EXPECT_EQ(id.minimumInputs, 1u);
  EXPECT_EQ(id.maximumInputs, 1u);
  EXPECT_HOST_STATE_KEPT(*host_);
}

TEST_F(PluginHostTest, ReadsTheParameterListWithoutAnInstance) {
  std::vector<host_emulator::ParameterInfo> params;
  ASSERT_TRUE(host_->ReadParameters(&params)) << host_->LastError();
  // The size is asserted and each index compared with its position because the checks below use
  // the probe's constants as positions in this vector.
  ASSERT_THAT(params, SizeIs(8));
  for (std::uint32_t i = 0; i < params.size(); ++i) EXPECT_EQ(params[i].index, i);
  EXPECT_EQ(params[kGain].name, "Gain");
  EXPECT_EQ(params[kGain].type, ffgl::kParamStandard);
  EXPECT_FLOAT_EQ(params[kGain].defaultValue, 1.0f);
  EXPECT_TRUE(params[kGain].optionLabels.empty());
  EXPECT_EQ(params[kFaultMode].name, "Fault_Mode");
  EXPECT_EQ(params[kFaultMode].type, ffgl::kParamOption);
  // An option's value equals its position, 0 to 10. The fault tests further down rely on this when
  // they turn a label's position into the value they set.
  ASSERT_THAT(params[kFaultMode].optionLabels, SizeIs(11));
  EXPECT_EQ(params[kFaultMode].optionLabels[0], "None");
  EXPECT_EQ(params[kFaultMode].optionLabels[10], "Blending");
  for (size_t e = 0; e < 11; ++e) EXPECT_FLOAT_EQ(params[kFaultMode].optionValues[e], e);
  EXPECT_EQ(params[kNote].type, ffgl::kParamText);
  EXPECT_EQ(params[kNote].defaultText, "probe");
  // The range from -2 to 6 goes beyond 0 to 1 on both sides, so a host that assumed the unit range
  // instead of asking would fail here.
  EXPECT_FLOAT_EQ(params[kLevel].defaultValue, 0.25f);
  EXPECT_FLOAT_EQ(params[kLevel].minimum, -2.0f);
  EXPECT_FLOAT_EQ(params[kLevel].maximum, 6.0f);
  EXPECT_FALSE(params[kLevel].visible);
  EXPECT_TRUE(params[kGain].visible);
  EXPECT_EQ(params[kLevel].group, "Extras");
  EXPECT_EQ(params[kGain].group, "");
  for (const auto& p : params) EXPECT_EQ(p.displayName, "") << "display names need an instance";
  EXPECT_HOST_STATE_KEPT(*host_);
}

TEST_F(PluginHostTest, DisplayNamesComeFromAnInstance) {
  const auto instance = host_->CreateInstance(16, 8);
  ASSERT_NE(instance, 0u) << host_->LastError();
  std::vector<host_emulator::ParameterInfo> params;
  // The same call as without an instance; passing a live handle is what fills in the display
  // names.
  ASSERT_TRUE(host_->ReadParameters(&params, instance)) << host_->LastError();
  ASSERT_THAT(params, SizeIs(8));
  EXPECT_EQ(params[kFaultMode].displayName, "Fault Mode");
  EXPECT_EQ(params[kSeenBpm].displayName, "Seen BPM");
  EXPECT_HOST_STATE_KEPT(*host_);
}

TEST_F(PluginHostTest, FindsParametersByNameOrDisplayName) {
  const auto instance = host_->CreateInstance(16, 8);
  ASSERT_NE(instance, 0u) << host_->LastError();
  // The plain name and the display name lead to the same index. The plain one also works without
  // an instance, while the display name then finds nothing.
  EXPECT_EQ(host_->FindParameter("Fault_Mode", instance), kFaultMode);
  EXPECT_EQ(host_->FindParameter("Fault Mode", instance), kFaultMode);
  EXPECT_EQ(host_->FindParameter("Seen BPM", instance), kSeenBpm);
  EXPECT_EQ(host_->FindParameter("Fault_Mode"), kFaultMode);
  EXPECT_EQ(host_->FindParameter("Fault Mode"), std::nullopt)
      << "no display names without an instance";
  EXPECT_EQ(host_->FindParameter("Gian", instance), std::nullopt);
  // For an unknown name the error quotes what was asked and lists the known parameters with both
  // of their names, so a misspelling can be spotted from the message alone.
  EXPECT_THAT(host_->LastError(), HasSubstr("\"Gian\""));
  EXPECT_THAT(host_->LastError(), HasSubstr("Fault_Mode (Fault Mode)"));
}

TEST_F(PluginHostTest, ParameterValuesReachTheInstance) {
  const auto instance = host_->CreateInstance(16, 8);
  ASSERT_NE(instance, 0u) << host_->LastError();
  // Starting from -1, a read that leaves the variable untouched cannot pass for the default of
  // 0.25.
  float value = -1;
  ASSERT_TRUE(host_->GetParameter(instance, kLevel, &value));
  EXPECT_FLOAT_EQ(value, 0.25f) << "defaults apply to a new instance";
  // The three calls cover the ways to address a parameter: by index, by display name and by plain
  // name. Level gets -1.5, inside its own range but below 0, so clamping to the unit range would
  // show in the read-back.
  ASSERT_TRUE(host_->SetParameter(instance, kGain, 0.375f)) << host_->LastError();
  ASSERT_TRUE(host_->SetParameter(instance, "Fault Mode", 3.0f)) << host_->LastError();
  ASSERT_TRUE(host_->SetParameter(instance, "Level", -1.5f)) << host_->LastError();
  ASSERT_TRUE(host_->GetParameter(instance, kGain, &value));
  EXPECT_FLOAT_EQ(value, 0.375f);
  ASSERT_TRUE(host_->GetParameter(instance, kFaultMode, &value));
  EXPECT_FLOAT_EQ(value, 3.0f);
  ASSERT_TRUE(host_->GetParameter(instance, kLevel, &value));
  EXPECT_FLOAT_EQ(value, -1.5f);
  // The probe refuses option positions past its list; the host says so.
  EXPECT_FALSE(host_->SetParameter(instance, kFaultMode, 11.0f));
  // The positions end at 10, so 11 is the first one past the list. The message gives the call's
  // name, its number and the raw answer.
  EXPECT_THAT(host_->LastError(), HasSubstr("SetParameter (8) answered 0xFFFFFFFF"));
  EXPECT_FALSE(host_->SetParameter(instance, "Nothing", 1.0f));

  // The new text is longer than the default "probe", so storage sized for the default would cut it
  // short.
  ASSERT_TRUE(host_->SetParameterText(instance, kNote, "a longer note")) << host_->LastError();
  // GetParameter delivers a float, so a text is fetched with the raw call. Its answer carries a
  // pointer to the characters and has to be compared with the failure value before it is followed.
  const host_emulator::CallResult text = host_->Call(ffgl::kGetParameter, kNote, instance);
  ASSERT_NE(text.answer, ffgl::kFail);
  EXPECT_STREQ(ffgl::PointerFromValue<const char>(text.answer), "a longer note");
  EXPECT_HOST_STATE_KEPT(*host_);
}

TEST_F(PluginHostTest, TimeTempoAndSizeArriveAsSent) {
  // Here the size goes in as a whole viewport record instead of two numbers. Width and height
  // differ, so swapping them would show. The probe makes what it was told readable through its
  // Seen parameters.
  const auto instance = host_->CreateInstance(ffgl::ViewportRecord{0, 0, 321, 123});
  ASSERT_NE(instance, 0u) << host_->LastError();
  float value = 0;
  ASSERT_TRUE(host_->GetParameter(instance, kSeenWidth, &value));
  EXPECT_FLOAT_EQ(value, 321.0f);
  // 12.5 and 0.75 are exact in binary, so they survive any change between double and float on the
  // way.
  ASSERT_TRUE(host_->SetTime(instance, 12.5)) << host_->LastError();
  ASSERT_TRUE(host_->SetBeat(instance, 133.0f, 0.75f)) << host_->LastError();
  // The width was seen as 321 above, so reading 640 below proves that the resize itself arrived
  // and not just the size given at creation.
  ASSERT_TRUE(host_->Resize(instance, 640, 360)) << host_->LastError();
  const std::pair<std::uint32_t, float> expected[] = {
      {kSeenTime, 12.5f}, {kSeenBpm, 133.0f}, {kSeenPhase, 0.75f}, {kSeenWidth, 640.0f}};
  for (auto [index, want] : expected) {
    ASSERT_TRUE(host_->GetParameter(instance, index, &value));
    EXPECT_FLOAT_EQ(value, want) << "parameter " << index;
  }
  EXPECT_HOST_STATE_KEPT(*host_);
}

TEST_F(PluginHostTest, InstancesAreTrackedUntilDestroyed) {
  // Two instances of the same size must still get different handles, and destroying one must leave
  // the other in the list.
  const auto a = host_->CreateInstance(8, 8);
  const auto b = host_->CreateInstance(8, 8);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_THAT(host_->Instances(), SizeIs(2));
  EXPECT_TRUE(host_->DestroyInstance(a)) << host_->LastError();
  EXPECT_THAT(host_->Instances(), ElementsAre(b));
  // TearDown calls this once more with the list already empty and expects success again.
  EXPECT_TRUE(host_->DestroyAllInstances());
  EXPECT_TRUE(host_->Instances().empty());
  // Calls on handle 0 are the plugin's to refuse; the host reports the answer.
  EXPECT_FALSE(host_->SetTime(0, 1.0));
  EXPECT_THAT(host_->LastError(), HasSubstr("SetTime (20) answered 0xFFFFFFFF"));
  EXPECT_HOST_STATE_KEPT(*host_);
}

// A frame of the probe copies the input, scaled by the gain, onto the whole output. With the output
// as large as the picture every output pixel centre meets a texel centre, so the copy is exact.
class ProbeFrames : public PluginHostTest {
 protected:
  // The picture fills 5/8 by 3/4 of its 8x4 texture. A frame that stretched the whole texture over
  // the output would pull in padding and fail the comparison.
  static constexpr int kW = 5, kH = 3;

  void SetUp() override {
    PluginHostTest::SetUp();
    if (HasFatalFailure()) return;
    picture_.resize(kW * kH * 4);
    for (int i = 0; i < kW * kH; ++i) {
      float* p = &picture_[static_cast<size_t>(i) * 4];
      // Alpha runs from 0.25 to 0.95 over the 15 pixels, and the colours are premultiplied by it.
      // i / kW is a deliberate integer division that yields the row; the other divisions are in
      // float. Pixel 7 is column 2, row 1, with alpha 0.6, red 0.6 * 2/5 = 0.24, green 0.6 * 1/3 =
      // 0.2 and blue equal to alpha.
      p[3] = 0.25f + 0.05f * i;
      p[0] = p[3] * (i % kW) / kW;
      p[1] = p[3] * (i / kW) / kH;
      p[2] = p[3];
    }
    std::string error;
    ASSERT_TRUE(input_.CreateFromFloats(kW, kH, 8, 4, picture_.data(),
                                        host_emulator::TexelFormat::kRgba32F, &error))
        << error;
    ASSERT_TRUE(output_.Create(kW, kH, host_emulator::TexelFormat::kRgba32F, &error)) << error;
    // The instance takes its size from the output's viewport, so the output has to exist first.
    instance_ = host_->CreateInstance(output_.Viewport());
    ASSERT_NE(instance_, 0u) << host_->LastError();
  }
  void TearDown() override {
    // instance_ is not destroyed here, because the base TearDown destroys every instance the host
    // still tracks.
    input_.Release();
    output_.Release();
    PluginHostTest::TearDown();
  }

  std::vector<float> picture_;
  host_emulator::InputTexture input_;
  host_emulator::OutputTarget output_;
  ffgl::InstanceHandle instance_ = 0;
};

TEST_F(ProbeFrames, ACleanFrameDrawsTheInputAndKeepsTheState) {
  // A gain other than 1 shows that the parameter takes part in the drawing and is not merely
  // stored.
  ASSERT_TRUE(host_->SetParameter(instance_, kGain, 0.5f));
  // The output starts opaque green. The brightest alpha expected is 0.95 * 0.5 = 0.475, so a pixel
  // the frame did not cover cannot pass.
  output_.Clear(0.0f, 1.0f, 0.0f, 1.0f);
  ASSERT_TRUE(host_->ProcessFrame(instance_, input_, output_)) << host_->LastError();
  // This is the plugin's own answer. The result of ProcessFrame also depends on the state check,
  // so the two can differ, as the fault tests show.
  EXPECT_EQ(host_->LastFrameAnswer(), ffgl::kSuccess);
  EXPECT_HOST_STATE_KEPT(*host_);

  const std::vector<float> out = output_.ReadFloats();
  ASSERT_EQ(out.size(), picture_.size());
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_NEAR(out[i], picture_[i] * 0.5f, 1e-6f) << "pixel " << i / 4 << " channel " << i % 4;
  // The gain scales alpha along with the colours, so no colour ends up above its alpha.
  EXPECT_TRUE(qortest::ValidPremultiplied(out, kW, kH));

  // The host's frame state: output bound for drawing, its own read framebuffer, full viewport.
  const host_emulator::HostGlState s = host_emulator::CaptureHostGlState();
  EXPECT_EQ(s.drawFramebuffer, output_.Framebuffer());
  EXPECT_EQ(s.readFramebuffer, output_.ReadFramebuffer());
  EXPECT_EQ(s.viewport, (std::array<std::int32_t, 4>{0, 0, kW, kH}));
  EXPECT_EQ(s.program, 0u);
  EXPECT_EQ(s.activeTextureUnit, 0u);
}

TEST_F(ProbeFrames, AFrameWithoutInputIsAFailedAnswerNotAStateFault) {
  // The probe declares one input as its minimum and answers with failure when given an empty list.
  // The host must pass that on as a failed call without also reporting a state change.
  EXPECT_FALSE(host_->ProcessFrame(instance_, std::span<const host_emulator::InputTexture* const>(),
                                   output_));
  EXPECT_EQ(host_->LastFrameAnswer(), ffgl::kFail);
  EXPECT_THAT(host_->LastError(), HasSubstr("ProcessOpenGL (17) answered 0xFFFFFFFF"));
  EXPECT_HOST_STATE_KEPT(*host_);
}

struct FaultCase {
  const char* label;     // the probe's Fault_Mode choice
  const char* reported;  // what the host must say
};

class ProbeFaults : public ProbeFrames, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ProbeFaults, EachFaultIsCaughtNamedAndUndone) {
  std::vector<host_emulator::ParameterInfo> params;
  ASSERT_TRUE(host_->ReadParameters(&params, instance_));
  const auto& labels = params[kFaultMode].optionLabels;
  // The label is looked up in the plugin's own list, so the cases below do not depend on the order
  // of the options.
  const auto it = std::find(labels.begin(), labels.end(), GetParam().label);
  ASSERT_NE(it, labels.end()) << GetParam().label;
  ASSERT_TRUE(
      host_->SetParameter(instance_, "Fault Mode", static_cast<float>(it - labels.begin())));
  // Asserted before the frame, because a report already present here would blur the count of
  // exactly one below.
  ASSERT_HOST_STATE_KEPT(*host_) << "only the frame may misbehave";

  // The host returns false although the plugin answers success: a changed state alone is enough to
  // fail the frame.
  EXPECT_FALSE(host_->ProcessFrame(instance_, input_, output_));
  EXPECT_EQ(host_->LastFrameAnswer(), ffgl::kSuccess) << "the probe itself answers success";
  EXPECT_THAT(host_->LastError(), HasSubstr("changed the host's GL state"));
  EXPECT_THAT(host_->LastError(), HasSubstr(GetParam().reported));
  // One faulty frame gives one report, which begins with the call it belongs to. The error text
  // names the same fault.
  ASSERT_THAT(host_->StateReports(), SizeIs(1));
  EXPECT_THAT(host_->StateReports()[0], ::testing::StartsWith("ProcessOpenGL (17): "));
  EXPECT_THAT(host_->StateReports()[0], HasSubstr(GetParam().reported));
  // The predicate itself is called here, since this is the place where it has to say no.
  EXPECT_FALSE(qortest::HostStateKept(*host_));

  // The host put its state back, so the next, well-behaved frame is judged on its own.
  const host_emulator::HostGlState s = host_emulator::CaptureHostGlState();
  EXPECT_EQ(s.drawFramebuffer, output_.Framebuffer());
  EXPECT_EQ(s.readFramebuffer, output_.ReadFramebuffer());
  EXPECT_EQ(s.viewport, (std::array<std::int32_t, 4>{0, 0, kW, kH}));
  EXPECT_EQ(s.program, 0u);
  // Blending is checked for the first draw buffer, which matters to the case that leaves it
  // switched on.
  EXPECT_FALSE(s.drawBuffers[0].blend);
  // The reports are emptied so that the closing check speaks about the second frame alone.
  host_->ClearStateReports();
  // Position 0 is the label "None", so the same instance now draws without a fault and must pass.
  ASSERT_TRUE(host_->SetParameter(instance_, kFaultMode, 0.0f));
  EXPECT_TRUE(host_->ProcessFrame(instance_, input_, output_)) << host_->LastError();
  EXPECT_HOST_STATE_KEPT(*host_);
}

// There is one case for each option label except "None". Where the new value is a fixed one, the
// text gives both sides, such as the 5x3 viewport of the output shrinking to 1x1. Where it is a GL
// object name, the text stops after the arrow, because such names may vary between runs.
INSTANTIATE_TEST_SUITE_P(Faults, ProbeFaults,
                         ::testing::Values(FaultCase{"Draw_Framebuffer", "draw framebuffer"},
                                           FaultCase{"Read_Framebuffer", "read framebuffer"},
                                           FaultCase{"Viewport",
                                                     "viewport (0, 0, 5, 3) -> (0, 0, 1, 1)"},
                                           FaultCase{"Program", "program 0 -> "},
                                           FaultCase{"Active_Unit", "active texture unit 0 -> 2"},
                                           FaultCase{"Texture_Binding", "unit 2 texture 2D 0 -> "},
                                           FaultCase{"Vertex_Array", "vertex array 0 -> "},
                                           FaultCase{"Array_Buffer", "array buffer 0 -> "},
                                           FaultCase{"GL_Error", "GL error GL_INVALID_ENUM"},
                                           FaultCase{"Blending", "blending off -> on"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A plain TEST without the fixture, as nothing here needs the probe to be loaded. A refused load
// returns null and puts the reason in the error string.
TEST(PluginHostLoading, MissingOrForeignModulesAreRefusedWithAReason) {
  std::string error;
  EXPECT_EQ(host_emulator::PluginHost::Load("/nonexistent/NoSuchPlugin.so", &error), nullptr);
  // The message must contain the path, so that a user can see which file was looked for.
  EXPECT_THAT(error, HasSubstr("/nonexistent/NoSuchPlugin.so"));
  // A readable file that is no loadable module at all.
  error.clear();
  EXPECT_EQ(host_emulator::PluginHost::Load(QOR_SOURCE_DIR "/CMakeLists.txt", &error), nullptr);
  // This file does exist, so the message has to speak of a failed load.
  EXPECT_THAT(error, HasSubstr("cannot load plugin"));
}

}  // namespace
