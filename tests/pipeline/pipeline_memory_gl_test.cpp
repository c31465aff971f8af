// The memory passes of FXBase, driven like a host drives them: the state memory (reset on the
// first frame, on a resize, after a pause of more than a second and when the host time goes back;
// its step; several passes per frame, the main program seeing the last; output clamped to
// [0, 65000] whatever fxState returns), the pre pass (sizes, 32-bit fixed size, clamp) and the
// frame history (sizes, reset fill, alternating captures, slot order, ages, Delay).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/pipeline/pipeline_harness.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tests/support/image_assertions.h"

namespace qortest {
namespace {

using qor::fx::FramePass;
using ref::Image;
using ref::Vec4;

class PipelineMemory : public GlTest {
 protected:
  void TearDown() override {
    host_.Release();
    GlTest::TearDown();
  }
  // The main program's output at the middle of the viewport.
  Vec4 OutputCentre() const {
    const Image out = host_.ReadOutput();
    return out.At(out.width / 2, out.height / 2);
  }
  PipelineHost host_;
};

// fxState = (prev.r + 1, stateDt, stateIter, prev.b) with three passes per frame: after a frame r
// counts the passes since the last reset, g is the frame's step, b the index of the last pass (2,
// what the main program sees) and a the index of the pass before it (each pass reads the one
// before).
TEST_F(PipelineMemory, StateResetsStepsAndIterates) {
  PipelineEffectOptions options;
  options.state = true;
  options.stateScale = 0.5f;
  options.stateIterations = 3;
  ASSERT_TRUE(host_.Create(options, 120, 8));  // field 120 x 8; state 60 x 8
  host_.SetParam("Probe", static_cast<float>(Probe::kState));
  host_.SetInput(Uniform(20, 10, {0.2f, 0.2f, 0.2f, 1.0f}), 32, 16);

  struct Step {
    const char* what;
    double time;
    int resizeWidth;  // 0: no resize
    float passes;     // r after the frame
    float stateDt;
    bool reset;
  };
  const Step steps[] = {
      {"first frame", 10.0, 0, 3, 1.0f / 60, true},
      {"next frame", 10.0 + 1.0 / 60, 0, 6, 1.0f / 60, false},
      {"host time stands still", 10.0 + 1.0 / 60, 0, 9, 1.0f / 240, false},
      {"a long frame", 10.5, 0, 12, 1.0f / 15, false},
      {"a pause of more than a second", 11.6, 0, 3, 1.0f / 60, true},
      {"a gap of 1/100 s", 11.61, 0, 6, 0.01f, false},
      {"the host time goes back", 9.0, 0, 3, 1.0f / 60, true},
      {"next frame", 9.0 + 1.0 / 30, 0, 6, 1.0f / 30, false},
      {"a resize that changes the state size", 9.0 + 2.0 / 30, 160, 3, 1.0f / 60, true},
      {"next frame", 9.0 + 3.0 / 30, 0, 6, 1.0f / 30, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.resizeWidth) host_.Resize(s.resizeWidth, 8);
    ASSERT_TRUE(host_.Frame(s.time));
    const qor::fx::FrameReport& report = host_.Report();
    EXPECT_EQ(report.Runs(FramePass::kState), 3);
    EXPECT_EQ(report.stateReset, s.reset);
    const qor::fx::FXBaseSnapshot snapshot = host_.Snapshot();
    EXPECT_NEAR(snapshot.stateDt, s.stateDt, 1e-6f);
    EXPECT_EQ(snapshot.stateTime, s.time);
    const int width = s.resizeWidth ? s.resizeWidth / 2 : snapshot.stateSize.width;
    EXPECT_EQ(snapshot.stateSize, (qor::fx::Size{width, 8}));
    EXPECT_EQ(snapshot.state.current.format, static_cast<GLenum>(GL_RGBA16F));
    // What the main program sampled: the state after pass 2.
    const Vec4 seen = OutputCentre();
    EXPECT_EQ(seen.r, s.passes);
    EXPECT_NEAR(seen.g, s.stateDt, 1e-3f * s.stateDt) << "stateDt (held as a half float)";
    EXPECT_EQ(seen.b, 2.0f) << "the main program sees pass 2";
    EXPECT_EQ(seen.a, 1.0f) << "pass 2 read what pass 1 wrote";
    // The same in the state target itself, everywhere.
    const Image state = host_.Read(snapshot.state.current);
    EXPECT_TRUE(ImagesNear(state, Image(state.width, state.height, seen), 0.0f));
  }
}

// The state is kept within [0, 65000] whatever fxState returns: NaN and negative values (and -0)
// become 0, values above 65000 and infinity become 65000 (held as the nearest half float, 64992).
TEST_F(PipelineMemory, StateOutputIsClamped) {
  PipelineEffectOptions options;
  options.state = true;
  options.stateResult =
      "uv.x < 0.5 ? vec4(uintBitsToFloat(0x7FC00000u), -5.0, 1.0e9, uintBitsToFloat(0x7F800000u))"
      " : vec4(uintBitsToFloat(0xFF800000u), 65001.0, prev.b + 0.5, -0.0)";
  ASSERT_TRUE(host_.Create(options, 120, 8));
  host_.SetParam("Probe", static_cast<float>(Probe::kState));
  host_.SetInput(Uniform(20, 10, {0.2f, 0.2f, 0.2f, 1.0f}), 32, 16);
  double t = 3.0;
  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
    const qor::fx::FXBaseSnapshot s = host_.Snapshot();
    const Image state = host_.Read(s.state.current);
    ASSERT_EQ(state.width, 120);
    for (int y = 0; y < state.height; ++y)
      for (int x = 0; x < state.width; ++x) {
        const Vec4 v = state.At(x, y);
        const bool left = (x + 0.5f) / state.width < 0.5f;
        const Vec4 expected =
            left ? Vec4{0.0f, 0.0f, 64992.0f, 64992.0f} : Vec4{0.0f, 64992.0f, 0.5f * frame, 0.0f};
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(v[c], expected[c])
              << "frame " << frame << " texel " << x << ", " << y << " channel " << c;
      }
    const Image out = host_.ReadOutput();
    for (float v : out.rgba) ASSERT_TRUE(std::isfinite(v));
  }
}

// Pre pass: a fixed size is exactly that size with 32-bit float channels, whatever the output;
// fxPre's result is kept within +-65000 (negative values stay); the main program samples it.
TEST_F(PipelineMemory, PreFixedSizeIsFloat32AndClamped) {
  PipelineEffectOptions options;
  options.pre = true;
  options.preFixedWidth = 256;
  options.preFixedHeight = 256;
  ASSERT_TRUE(host_.Create(options, 120, 8));
  host_.SetParam("Probe", static_cast<float>(Probe::kPre));
  host_.SetInput(Uniform(20, 10, {0.2f, 0.2f, 0.2f, 1.0f}), 32, 16);
  ASSERT_TRUE(host_.Frame(1.0));
  EXPECT_EQ(host_.Report().Runs(FramePass::kPre), 1);
  const qor::fx::FXBaseSnapshot s = host_.Snapshot();
  EXPECT_EQ(s.pre.width, 256);
  EXPECT_EQ(s.pre.height, 256);
  EXPECT_EQ(s.pre.format, static_cast<GLenum>(GL_RGBA32F));
  EXPECT_EQ(s.preSize, (qor::fx::Size{256, 256}));
  const Image pre = host_.Read(s.pre);
  // (uv of the texel centre, -3, 70000 clamped to 65000).
  const Image expected = Image::Generate(256, 256, [&](int x, int y) -> Vec4 {
    const ref::Vec2 uv = pre.Centre(x, y);
    return {uv.x, uv.y, -3.0f, 65000.0f};
  });
  EXPECT_TRUE(ImagesNear(pre, expected, 1e-5f));
  // The main program samples preTex at its own uv.
  const Image out = host_.ReadOutput();
  const Vec4 c = out.At(90, 2);
  EXPECT_NEAR(c.r, (90 + 0.5f) / 120, 2e-3f);
  EXPECT_NEAR(c.g, (2 + 0.5f) / 8, 2e-3f);
  EXPECT_EQ(c.b, -3.0f);
  EXPECT_EQ(c.a, 65000.0f);

  // Another output size: still 256 x 256.
  host_.Resize(240, 8);
  ASSERT_TRUE(host_.Frame(1.0 + 1.0 / 60));
  EXPECT_EQ(host_.Snapshot().pre.width, 256);
  EXPECT_EQ(host_.Snapshot().pre.height, 256);
}

// Default pre settings: outputs up to 720 high get a full-size pre target (RGBA16F); a pixel
// budget shrinks both sides by the same factor (truncated).
TEST_F(PipelineMemory, PreSizeFollowsTheRenderSizeAndBudget) {
  struct Case {
    int budget;
    int outW, outH;
    int preW, preH;
  };
  // 400 x 16 = 6400 > 4096: f = 1 / sqrt(6400 / 4096) = 0.8, 320 x 12.8 -> 320 x 12. A budget
  // below 4096 counts as 4096.
  const Case cases[] = {
      {1036800, 240, 16, 240, 16}, {4096, 400, 16, 320, 12}, {100, 400, 16, 320, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "budget " << c.budget << ", output " << c.outW << " x " << c.outH);
    PipelineEffectOptions options;
    options.pre = true;
    options.prePixelBudget = c.budget;
    ASSERT_TRUE(host_.Create(options, c.outW, c.outH));
    host_.SetInput(Uniform(20, 10, {0.2f, 0.2f, 0.2f, 1.0f}), 32, 16);
    ASSERT_TRUE(host_.Frame(1.0));
    const qor::fx::FXBaseSnapshot s = host_.Snapshot();
    EXPECT_EQ(s.pre.width, c.preW);
    EXPECT_EQ(s.pre.height, c.preH);
    EXPECT_EQ(s.pre.format, static_cast<GLenum>(GL_RGBA16F));
    host_.Release();
  }
}

// History of two frames at half the viewport: reset fills both with the current input, then the
// captures (at least the interval apart) alternate between the two targets, echoTex0 is always
// the newest capture and the slots beyond the count repeat the oldest; echoAge is the age of each
// slot's capture; echoCount the count.
TEST_F(PipelineMemory, HistoryFillsAlternatesAndOrdersItsSlots) {
  PipelineEffectOptions options;
  options.historyCount = 2;
  ASSERT_TRUE(host_.Create(options, 120, 8));  // history 60 x 8 (4 rounds up to 8)
  struct Step {
    const char* what;
    double time;
    int grey;           // the input of the frame, a byte value
    int captures;       // history targets drawn in the frame
    int writePosition;  // after the frame
    int slots[4];       // grey of echoTex0..3 as the main program sees them
  };
  // Host times in 1/16 s steps, exact in binary, so the interval of 0.1 s is met exactly when
  // 0.125 s have passed.
  const Step steps[] = {
      {"first frame: reset fills both", 8.0, 10, 2, 0, {10, 10, 10, 10}},
      {"before the interval", 8.0625, 20, 0, 0, {10, 10, 10, 10}},
      {"capture into target 0", 8.125, 30, 1, 1, {30, 10, 10, 10}},
      {"before the interval", 8.1875, 40, 0, 1, {30, 10, 10, 10}},
      {"capture into target 1", 8.25, 50, 1, 0, {50, 30, 30, 30}},
      {"capture into target 0", 8.375, 60, 1, 1, {60, 50, 50, 50}},
      {"capture into target 1", 8.5, 70, 1, 0, {70, 60, 60, 60}},
      {"a gap of more than 1.5 s: reset", 10.0625, 80, 2, 0, {80, 80, 80, 80}},
      {"capture into target 0", 10.1875, 90, 1, 1, {90, 80, 80, 80}},
      {"the host time goes back: reset", 5.0, 100, 2, 0, {100, 100, 100, 100}},
  };
  double captureTime[2] = {0, 0};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const float v = s.grey / 255.0f;
    host_.SetInput(Uniform(20, 10, {v, v, v, 1.0f}), 32, 16);
    host_.SetParam("Probe", static_cast<float>(Probe::kEchoSlots));
    ASSERT_TRUE(host_.Frame(s.time));
    EXPECT_EQ(host_.Report().Runs(FramePass::kHistoryCapture), s.captures);
    const qor::fx::FXBaseSnapshot snap = host_.Snapshot();
    EXPECT_EQ(snap.historyWritePosition, s.writePosition);
    EXPECT_EQ(snap.historySize, (qor::fx::Size{60, 8}));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(snap.history[i].width, 60);
      EXPECT_EQ(snap.history[i].format, static_cast<GLenum>(GL_RGBA8));
    }
    EXPECT_FALSE(snap.history[2].Exists());
    const Vec4 seen = OutputCentre();
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(seen[i] * 255.0f, static_cast<float>(s.slots[i]), 1e-3f) << "echoTex" << i;

    // Ages and count, from the same history in a frame that captures nothing (the host time
    // stands still).
    if (s.captures == 2) {
      captureTime[0] = captureTime[1] = s.time;
    } else if (s.captures == 1) {
      captureTime[(s.writePosition + 1) % 2] = s.time;
    }
    host_.SetParam("Probe", static_cast<float>(Probe::kEchoAge));
    ASSERT_TRUE(host_.Frame(s.time));
    EXPECT_EQ(host_.Report().Runs(FramePass::kHistoryCapture), 0);
    const Vec4 ages = OutputCentre();
    const int newest = (s.writePosition + 1) % 2, oldest = s.writePosition;
    EXPECT_FLOAT_EQ(ages.r, static_cast<float>(s.time - captureTime[newest]));
    EXPECT_FLOAT_EQ(ages.g, static_cast<float>(s.time - captureTime[oldest]));
    EXPECT_FLOAT_EQ(ages.b, ages.g);
    EXPECT_FLOAT_EQ(ages.a, ages.g);
    host_.SetParam("Probe", static_cast<float>(Probe::kNumbers));
    ASSERT_TRUE(host_.Frame(s.time));
    EXPECT_EQ(OutputCentre().r, 2.0f) << "echoCount";
  }
}

// Three slots: newest first, then the one before, then the oldest, which the fourth slot repeats.
TEST_F(PipelineMemory, HistoryOfThreeOrdersNewestFirst) {
  PipelineEffectOptions options;
  options.historyCount = 3;
  options.captureInterval = 0.05;
  ASSERT_TRUE(host_.Create(options, 120, 8));
  host_.SetParam("Probe", static_cast<float>(Probe::kEchoSlots));
  struct Step {
    int grey;
    int slots[4];
  };
  const Step steps[] = {{10, {10, 10, 10, 10}},  // reset
                        {20, {20, 10, 10, 10}},  // target 0
                        {30, {30, 20, 10, 10}},  // target 1
                        {40, {40, 30, 20, 20}},  // target 2
                        {50, {50, 40, 30, 30}},  // target 0 again
                        {60, {60, 50, 40, 40}}};
  double t = 4.0;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "grey " << s.grey);
    const float v = s.grey / 255.0f;
    host_.SetInput(Uniform(20, 10, {v, v, v, 1.0f}), 32, 16);
    ASSERT_TRUE(host_.Frame(t += 0.0625));
    const Vec4 seen = OutputCentre();
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(seen[i] * 255.0f, static_cast<float>(s.slots[i]), 1e-3f) << "echoTex" << i;
  }
}

// A Delay parameter overrides the capture interval, but captures come at most every 0.02 s.
// A host time that stands still captures only on the reset.
TEST_F(PipelineMemory, DelayParameterSetsTheCaptureInterval) {
  PipelineEffectOptions options;
  options.historyCount = 3;
  options.delayParam = true;
  ASSERT_TRUE(host_.Create(options, 120, 8));
  host_.SetInput(Uniform(20, 10, {0.2f, 0.2f, 0.2f, 1.0f}), 32, 16);
  struct Case {
    float delay;
    double step;
    const char* pattern;  // captures per frame after the reset frame
  };
  const Case cases[] = {
      {0.0f, 1.0 / 64, "0101010101"},   // 0.02 s at least: every second frame of 1/64 s
      {0.05f, 1.0 / 64, "0001000100"},  // 0.0625 >= 0.05
      {0.0f, 0.0, "0000000000"},        // the host time stands still
  };
  double t = 100.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "Delay " << c.delay << ", frames " << c.step << " s apart");
    host_.SetParam("Delay", c.delay);
    t += 2.0;  // a gap of more than 1.5 s: the next frame resets the history
    ASSERT_TRUE(host_.Frame(t));
    EXPECT_EQ(host_.Report().Runs(FramePass::kHistoryCapture), 3) << "reset";
    std::string pattern;
    for (int k = 0; k < 10; ++k) {
      ASSERT_TRUE(host_.Frame(t += c.step));
      pattern += static_cast<char>('0' + host_.Report().Runs(FramePass::kHistoryCapture));
    }
    EXPECT_EQ(pattern, c.pattern);
  }
}

}  // namespace
}  // namespace qortest
