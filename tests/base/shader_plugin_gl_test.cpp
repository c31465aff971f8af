// Frames of the shader-plugin base through built plugin modules in the host emulator: the input
// reaches the output through the padded texture's used part, into the host's framebuffer and
// viewport; a frame without input draws nothing; the standard and parameter uniforms arrive
// with the values the base promises. Every plugMain call is checked for a changed host GL state.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/base/probe_effect.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"

namespace {

using host_emulator::InputTexture;
using host_emulator::OutputTarget;
using host_emulator::PluginHost;
using host_emulator::TexelFormat;
using qor::test::ProbeParam;

// A premultiplied test picture: a gradient with varying alpha, no two neighbours alike.
std::vector<std::uint8_t> Picture(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Alpha runs from 80 to 255, since the remainder is 0 to 175: pixel (3, 2) gives 80 + 47 =
      // 127. It is never 0, so every pixel carries something to compare.
      const int a = 80 + (x * 7 + y * 13) % 176;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Each colour is alpha times a fraction below 1, so it cannot exceed alpha, as premultiplied
      // colour requires. At (3, 2) in a picture 20 wide, red is 127 * 3 / 20 = 19.
      p[0] = static_cast<std::uint8_t>(a * x / width);
      p[1] = static_cast<std::uint8_t>(a * y / height);
      p[2] = static_cast<std::uint8_t>(a * ((x + y) % 5) / 5);
      p[3] = static_cast<std::uint8_t>(a);
    }
  return rgba;
}

// A function, since SharedPluginTest takes the path as a template argument and a std::string
// cannot be one.
std::string BaseProbePluginPath() { return QOR_BASE_PROBE_PLUGIN_PATH; }

// The probe module is loaded once per suite; each case makes its own instances.
class ShaderPluginFrames : public qortest::SharedPluginTest<BaseProbePluginPath> {
 protected:
  void SetUp() override {
    SharedPluginTest::SetUp();
    // An ASSERT in the base SetUp leaves only that function, so the failure is asked for here;
    // host_ then stays null, which TearDown checks.
    if (HasFatalFailure()) return;
    host_ = &SharedPlugin();
  }
  void TearDown() override {
    if (host_) {
      // Instances go first, while the textures and targets they were given still exist, and the
      // state check after it covers their release as well.
      EXPECT_TRUE(host_->DestroyAllInstances()) << host_->LastError();
      EXPECT_HOST_STATE_KEPT(*host_);
    }
    for (auto* texture : inputs_) texture->Release();
    for (auto* target : outputs_) target->Release();
    SharedPluginTest::TearDown();
  }
  InputTexture& MakeInput(int width, int height, int hardwareWidth, int hardwareHeight,
                          const std::vector<std::uint8_t>& rgba) {
    // Held by pointer, so the returned reference stays good when a later call grows the vector.
    auto& texture = ownedInputs_.emplace_back(std::make_unique<InputTexture>());
    std::string error;
    // EXPECT and not ASSERT, as ASSERT needs a function returning void. A texture that failed to
    // be created is still listed for release below.
    EXPECT_TRUE(
        texture->CreateFromBytes(width, height, hardwareWidth, hardwareHeight, rgba.data(), &error))
        << error;
    inputs_.push_back(texture.get());
    return *texture;
  }
  OutputTarget& MakeOutput(int width, int height) {
    auto& target = ownedOutputs_.emplace_back(std::make_unique<OutputTarget>());
    std::string error;
    EXPECT_TRUE(target->Create(width, height, TexelFormat::kRgba32F, &error)) << error;
    outputs_.push_back(target.get());
    return *target;
  }

  PluginHost* host_ = nullptr;
  std::vector<std::unique_ptr<InputTexture>> ownedInputs_;
  std::vector<std::unique_ptr<OutputTarget>> ownedOutputs_;
  std::vector<InputTexture*> inputs_;
  std::vector<OutputTarget*> outputs_;
};

TEST_F(ShaderPluginFrames, PaddedInputReachesTheOutputExactly) {
  constexpr int kW = 20, kH = 12;
  const std::vector<std::uint8_t> picture = Picture(kW, kH);
  InputTexture& input = MakeInput(kW, kH, 32, 16, picture);  // maxUV = (0.625, 0.75)
  OutputTarget& output = MakeOutput(kW, kH);
  const ffgl::InstanceHandle instance = host_->CreateInstance(kW, kH);
  ASSERT_NE(instance, 0u) << host_->LastError();
  // Cleared to transparent black, so a pixel the plugin does not draw fails the comparison, as the
  // picture's alpha is at least 80.
  output.Clear(0.0f, 0.0f, 0.0f, 0.0f);

  ASSERT_TRUE(host_->ProcessFrame(instance, input, output)) << host_->LastError();
  EXPECT_EQ(host_->LastFrameAnswer(), 0u);
  const std::vector<float> out = output.ReadFloats();
  EXPECT_TRUE(qortest::ValidPremultiplied(out, kW, kH));
  // Output pixel centres land on input texel centres, so linear filtering returns each texel
  // as it is; the magenta padding past the picture must never show.
  for (int i = 0; i < kW * kH * 4; ++i)
    ASSERT_NEAR(out[i], picture[i] / 255.0f, 1e-6f) << "pixel " << i / 4 << " channel " << i % 4;
  EXPECT_HOST_STATE_KEPT(*host_);
}

TEST_F(ShaderPluginFrames, DrawsOnlyInsideTheHostViewport) {
  // The host's output is larger than its viewport; outside the viewport stays as the host left.
  constexpr int kW = 24, kH = 16;
  // Covers x 4 to 19 and y 2 to 11 of the 24 x 16 output, which leaves a border on all four sides.
  const ffgl::ViewportRecord area{4, 2, 16, 10};
  const std::vector<std::uint8_t> picture = Picture(16, 10);
  InputTexture& input = MakeInput(16, 10, 16, 16, picture);
  OutputTarget& output = MakeOutput(kW, kH);
  const ffgl::InstanceHandle instance = host_->CreateInstance(area);
  ASSERT_NE(instance, 0u) << host_->LastError();
  output.Clear(0.25f, 0.0f, 0.0f, 0.25f);

  // Bound by hand and sent through Call, so that the viewport can be smaller than the output.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output.Framebuffer());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, output.ReadFramebuffer());
  glViewport(area.x, area.y, area.width, area.height);
  ffgl::TextureRecord record = input.Record();
  ffgl::TextureRecord* records[] = {&record};
  ffgl::FrameRecord frame{1, 0, records, output.Framebuffer(), 0};
  const host_emulator::CallResult result = host_->Call(ffgl::kProcessOpenGL, &frame, instance);
  EXPECT_EQ(result.answer, 0u);
  // The message is built only when the expectation fails, so front() is reached only after a
  // change was reported.
  EXPECT_TRUE(result.StateKept()) << result.stateChanges.front();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  const std::vector<float> out = output.ReadFloats();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float* p = &out[(static_cast<std::size_t>(y) * kW + x) * 4];
      const bool inside = x >= 4 && x < 20 && y >= 2 && y < 12;
      for (int c = 0; c < 4; ++c) {
        // Inside, output (x, y) shows picture pixel (x - 4, y - 2): (5, 3) reads pixel (1, 1),
        // which starts at byte 68. Outside, the clear colour remains, with 0 in green and blue and
        // 0.25 in red and alpha.
        const float expected = inside ? picture[((y - 2) * 16 + (x - 4)) * 4 + c] / 255.0f
                                      : (c == 1 || c == 2 ? 0.0f : 0.25f);
        ASSERT_NEAR(p[c], expected, 1e-6f) << "x " << x << " y " << y << " channel " << c;
      }
    }
}

TEST_F(ShaderPluginFrames, FrameWithoutInputFailsAndDrawsNothing) {
  OutputTarget& output = MakeOutput(8, 8);
  const ffgl::InstanceHandle instance = host_->CreateInstance(8, 8);
  ASSERT_NE(instance, 0u) << host_->LastError();
  output.Clear(0.5f, 0.25f, 0.0f, 0.5f);
  const std::vector<const InputTexture*> none;
  EXPECT_FALSE(host_->ProcessFrame(instance, none, output));
  EXPECT_EQ(host_->LastFrameAnswer(), ffgl::kFail);
  // Compared exactly: 0.5, 0.25 and 0 have exact float values, and the refused frame must leave
  // the cleared pixels untouched.
  for (std::size_t i = 0; const float v : output.ReadFloats()) {
    const float expected[4] = {0.5f, 0.25f, 0.0f, 0.5f};
    ASSERT_EQ(v, expected[i++ % 4]);
  }
  EXPECT_HOST_STATE_KEPT(*host_);

  // The refused frame did not count: the first drawn frame is frame 1.
  ASSERT_TRUE(host_->SetParameter(instance, qor::test::kProbeMode, 1.0f));
  InputTexture& input = MakeInput(8, 8, 8, 8, Picture(8, 8));
  ASSERT_TRUE(host_->ProcessFrame(instance, input, output)) << host_->LastError();
  EXPECT_EQ(output.ReadFloats()[2], 1.0f);
}

// Reads the probe's columns after one frame: column c holds values[4c .. 4c + 3].
struct Probe {
  std::vector<float> values;
  // Four floats per column: At(1, 2) is values[6]. There is no range check, so column must stay
  // below the width of the row and channel below 4.
  float At(int column, int channel) const { return values[column * 4 + channel]; }
  float Time() const { return At(0, 0); }
  float DeltaTime() const { return At(0, 1); }
  float Frame() const { return At(0, 2); }
  float Bpm() const { return At(0, 3); }
};

class UniformProbe : public ShaderPluginFrames {
 protected:
  static constexpr int kW = 8, kH = 4;
  void SetUp() override {
    ShaderPluginFrames::SetUp();
    if (HasFatalFailure()) return;
    // 6 x 3 used pixels in an 8 x 4 texture, so maxUV is (0.75, 0.75), which StandardUniforms
    // relies on.
    input_ = &MakeInput(6, 3, 8, 4, Picture(6, 3));
    output_ = &MakeOutput(kW, kH);
    instance_ = host_->CreateInstance(kW, kH);
    ASSERT_NE(instance_, 0u) << host_->LastError();
    // Option 1 is Probe; at the default, Pass, the output would hold the picture instead of the
    // uniforms.
    ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeMode, 1.0f));
  }
  // Every call draws a real frame: it advances the plugin's frame counter and time and uses up a
  // pending trigger, so the number and order of calls matter to the cases.
  Probe Frame() {
    Probe probe;
    EXPECT_TRUE(host_->ProcessFrame(instance_, *input_, *output_)) << host_->LastError();
    const std::vector<float> out = output_->ReadFloats();
    probe.values.assign(out.begin(), out.begin() + kW * 4);  // the bottom row
    return probe;
  }
  InputTexture* input_ = nullptr;
  OutputTarget* output_ = nullptr;
  ffgl::InstanceHandle instance_ = 0;
};

TEST_F(UniformProbe, StandardUniforms) {
  const Probe first = Frame();
  EXPECT_EQ(first.Frame(), 1.0f);
  EXPECT_EQ(first.Bpm(), 120.0f);
  EXPECT_EQ(first.At(1, 0), float{kW});
  EXPECT_EQ(first.At(1, 1), float{kH});
  EXPECT_EQ(first.At(1, 2), 0.0f) << "bar phase before the host sends one";

  ASSERT_TRUE(host_->SetBeat(instance_, 140.0f, 0.75f));
  // Changes the size the plugin reports as resolution, while output_ keeps its 8 x 4 pixels; so
  // the columns are still read at the same places.
  ASSERT_TRUE(host_->Resize(instance_, 16, 9));
  const Probe second = Frame();
  EXPECT_EQ(second.Frame(), 2.0f);
  EXPECT_EQ(second.Bpm(), 140.0f);
  EXPECT_EQ(second.At(1, 2), 0.75f);
  EXPECT_EQ(second.At(1, 0), 16.0f);
  EXPECT_EQ(second.At(1, 1), 9.0f);

  // i_uv covers the used part of the padded input: column 5's centre is at 5.5 / 8 of the
  // output, times maxUV = 6 / 8.
  EXPECT_NEAR(second.At(5, 0), 5.5f / kW * (6.0f / 8.0f), 1e-6f);
  // The bottom row's centre: 0.5 / 4 of the height times 3 / 4 gives 0.09375.
  EXPECT_NEAR(second.At(5, 1), 0.5f / kH * (3.0f / 4.0f), 1e-6f);
}

TEST_F(UniformProbe, WallClockTimeIgnoresTheHostClock) {
  const Probe first = Frame();
  ASSERT_TRUE(host_->SetTime(instance_, 1000.0));
  const Probe second = Frame();
  EXPECT_GE(first.Time(), 0.0f);
  EXPECT_LT(second.Time(), 60.0f) << "seconds since the instance was made, not host time";
  EXPECT_GE(second.Time(), first.Time());
  // The plugin subtracts in double and hands floats over; the float difference of two
  // small times loses a few bits of the step, so compare within a microsecond.
  EXPECT_NEAR(second.DeltaTime(), second.Time() - first.Time(), 1e-6f);
  EXPECT_NEAR(first.DeltaTime(), first.Time(), 1e-6f) << "the first step starts at 0";
}

TEST_F(UniformProbe, ParameterUniforms) {
  Probe p = Frame();
  // The plain value, not its place in the range: 1.5 of 0 to 2 would be 0.75 if normalised.
  EXPECT_EQ(p.At(1, 3), 1.5f) << "range parameter in its own units";
  EXPECT_EQ(p.At(2, 0), 0.5f);
  EXPECT_EQ(p.At(2, 1), 0.5f);
  EXPECT_EQ(p.At(2, 2), 0.5f);
  EXPECT_EQ(p.At(2, 3), 1.0f) << "option position";
  // Hue 0, saturation 0, brightness 1, alpha 1: white.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(p.At(3, c), 1.0f);
  EXPECT_EQ(p.At(4, 0), 0.0f);
  EXPECT_EQ(p.At(4, 2), 3.0f);
  EXPECT_EQ(p.At(4, 3), 0.0f) << "a text parameter's float stays 0";

  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeTint, 0.1f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeTintGreen, 0.2f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeTintBlue, 0.3f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeGlow, 1.0f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeGlowSaturation, 1.0f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeGlowBrightness, 1.0f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeGlowAlpha, 0.5f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeFlag, 1.0f));
  // A fraction above 1 still selects the probe body, as the reads below depend on it; the uniform
  // carries 1.7 and not a rounded position.
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeMode, 1.7f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeLevel, 0.25f));
  p = Frame();
  EXPECT_FLOAT_EQ(p.At(2, 0), 0.1f);
  EXPECT_FLOAT_EQ(p.At(2, 1), 0.2f);
  EXPECT_FLOAT_EQ(p.At(2, 2), 0.3f);
  EXPECT_FLOAT_EQ(p.At(2, 3), 1.7f) << "an option keeps the fraction it was set to";
  // Hue 1.0 at full saturation and brightness is red.
  EXPECT_EQ(p.At(3, 0), 1.0f);
  // Hue is a full circle from 0 to 1, so 1.0 lands on the same red as 0.
  EXPECT_EQ(p.At(3, 1), 0.0f);
  EXPECT_EQ(p.At(3, 2), 0.0f);
  // Alpha passes beside the colour conversion: 0.5 arrives as 0.5, and red is not multiplied by
  // it.
  EXPECT_EQ(p.At(3, 3), 0.5f);
  EXPECT_EQ(p.At(4, 0), 1.0f);
  EXPECT_EQ(p.At(1, 3), 0.25f);

  // Hue 1/3 is green.
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeGlow, 1.0f / 3.0f));
  p = Frame();
  // A tolerance here, as 1/3 has no exact float value and the conversion may leave a small rest.
  EXPECT_NEAR(p.At(3, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(p.At(3, 1), 1.0f, 1e-6f);
  EXPECT_NEAR(p.At(3, 2), 0.0f, 1e-6f);
}

TEST_F(UniformProbe, TriggerLastsOneFrameEventStays) {
  // Both are set to 1 before the same frame, so any difference afterwards comes from the kind of
  // parameter.
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeKick, 1.0f));
  ASSERT_TRUE(host_->SetParameter(instance_, qor::test::kProbeFlash, 1.0f));
  Probe p = Frame();
  EXPECT_EQ(p.At(4, 1), 1.0f) << "the trigger reaches the frame after it was set";
  EXPECT_EQ(p.At(5, 2), 1.0f);
  // Starts at a value the plugin should not give, so a read that writes nothing cannot pass for
  // the expected 0.
  float kick = -1.0f;
  ASSERT_TRUE(host_->GetParameter(instance_, qor::test::kProbeKick, &kick));
  EXPECT_EQ(kick, 0.0f) << "reset after the frame";
  p = Frame();
  EXPECT_EQ(p.At(4, 1), 0.0f);
  EXPECT_EQ(p.At(5, 2), 1.0f) << "a plain event is not reset";
}

// The shipped module runs end to end: a frame of valid premultiplied colour, state kept.
TEST_F(ShaderPluginFrames, ShippedModuleRendersAFrame) {
  // Loaded for this case alone, beside the shared probe module, so its instances and state check
  // are handled at the end here; TearDown looks only at host_.
  auto shipped = qortest::LoadPlugin(qortest::BuiltPluginPath());
  ASSERT_NE(shipped, nullptr);
  constexpr int kW = 20, kH = 12;
  InputTexture& input = MakeInput(kW, kH, 32, 16, Picture(kW, kH));
  OutputTarget& output = MakeOutput(kW, kH);
  const ffgl::InstanceHandle instance = shipped->CreateInstance(kW, kH);
  ASSERT_NE(instance, 0u) << shipped->LastError();
  output.Clear(0.0f, 0.0f, 0.0f, 0.0f);
  for (int frame = 0; frame < 3; ++frame)
    ASSERT_TRUE(shipped->ProcessFrame(instance, input, output)) << shipped->LastError();
  const std::vector<float> out = output.ReadFloats();
  EXPECT_TRUE(qortest::ValidPremultiplied(out, kW, kH));
  // Transparent black is also valid premultiplied colour, so the sum of the alpha channel, floats
  // 3, 7, 11 and on, shows that the frame is not empty.
  double alpha = 0.0;
  for (int i = 3; i < kW * kH * 4; i += 4) alpha += out[i];
  EXPECT_GT(alpha, 0.0) << "something was drawn";
  const std::vector<const InputTexture*> none;
  EXPECT_FALSE(shipped->ProcessFrame(instance, none, output));
  EXPECT_EQ(shipped->LastFrameAnswer(), ffgl::kFail);
  EXPECT_TRUE(shipped->DestroyAllInstances()) << shipped->LastError();
  EXPECT_HOST_STATE_KEPT(*shipped);
}

}  // namespace
