// The input stabiliser of FXBase, driven like a host drives it: amin = 1 - (0.9 E)^(60 step)
// at Edge_Smooth 0.8, 1 and 0, the bypass of large alpha changes, the warm-up frames that pass the
// input through, and the step of the previous frame at another frame rate; every frame also
// checked pass by pass against the CPU chain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/pipeline/pipeline_harness.h"
#include "tests/pipeline/pipeline_model.h"
#include "tests/support/gl_test.h"
#include "tests/support/image_assertions.h"

namespace qortest {
namespace {

using qor::fx::FramePass;
using ref::Image;
using ref::Vec4;

class PipelineStabiliser : public GlTest {
 protected:
  void TearDown() override {
    host_.Release();
    GlTest::TearDown();
  }
  PipelineHost host_;
};

// Four vertical bands of the given alphas, each with its own straight colour.
Image Bands(int w, int h, const float (&alpha)[4]) {
  const Vec4 colours[4] = {
      {0.9f, 0.3f, 0.2f, 0}, {0.2f, 0.8f, 0.4f, 0}, {0.5f, 0.5f, 0.9f, 0}, {1.0f, 1.0f, 0.6f, 0}};
  return Image::Generate(w, h, [&](int x, int) -> Vec4 {
    const int band = x * 4 / w;
    const float a = alpha[band];
    const Vec4 c = colours[band];
    return {c.r * a, c.g * a, c.b * a, a};
  });
}

// Alphas of the two pictures the input alternates between: a small step (follows with weight
// amin), a step of 0.5 and one of 0.8 (both pass in one frame) and one of 0.08 (amin again).
constexpr float kAlphaA[4] = {0.5f, 0.0f, 1.0f, 0.3f};
constexpr float kAlphaB[4] = {0.56f, 0.5f, 0.2f, 0.38f};

struct Phase {
  const char* name;
  double edgeSmooth;
  bool reveal;     // Motion_Mode 1: keeps the stabiliser running even at Edge_Smooth 0
  double frameDt;  // host time step
  int frames;
};

TEST_F(PipelineStabiliser, AminWarmUpAndLargeJumps) {
  // The picture is no higher than the output's 16 render rows, so the pair keeps the whole
  // allocated size (the pair never has more texels across the picture than the render shows).
  const int cw = 64, ch = 16, aw = 64, ah = 32;
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 120, 4));
  const Phase phases[] = {
      {"Edge_Smooth 0.8", 0.8, false, 1.0 / 60, 5},
      {"Edge_Smooth 1", 1.0, false, 1.0 / 60, 3},
      {"Edge_Smooth 0.8 at 30 frames per second", 0.8, false, 1.0 / 30, 3},
      {"Edge_Smooth 0 with the reveal on", 0.0, true, 1.0 / 60, 4},
  };
  FrameClock clock;
  double t = 3.0;
  int frame = 0, revealFrames = 0;
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    host_.SetParam("Edge_Smooth", static_cast<float>(phase.edgeSmooth));
    host_.SetParam("Motion_Mode", phase.reveal ? 1.0f : 0.0f);
    for (int k = 0; k < phase.frames; ++k) {
      host_.SetInput(Bands(cw, ch, frame % 2 == 0 ? kAlphaA : kAlphaB), aw, ah);
      const AnalysisTargets before = host_.ReadAnalysis();
      t += phase.frameDt;
      clock.Advance(t);
      ASSERT_TRUE(host_.Frame(t));
      ++frame;
      if (phase.reveal) ++revealFrames;
      SCOPED_TRACE(::testing::Message() << "frame " << frame);

      const qor::fx::FrameReport& report = host_.Report();
      const float amin = Amin(phase.edgeSmooth, clock.previousStep);
      ASSERT_EQ(report.Runs(FramePass::kInputStabiliser), 1);
      EXPECT_NEAR(report.frame.stabiliserAmin, amin, 1e-6f);
      const qor::fx::FXBaseSnapshot snapshot = host_.Snapshot();
      EXPECT_EQ(snapshot.inputStabiliser.current.width, aw);
      EXPECT_EQ(snapshot.inputStabiliser.current.height, ah);
      EXPECT_EQ(snapshot.inputStabiliser.current.format, static_cast<GLenum>(GL_RGBA8));

      StepUniforms u;
      u.stabiliser = true;
      u.stabiliserAmin = amin;
      u.stabiliserWarm = frame > 2 ? 1.0f : 0.0f;
      u.reveal = phase.reveal;
      u.revealThreshold = 0.14f - 0.11f * 0.6f;
      u.revealDecay = Decay(0.92, clock.previousStep);
      u.revealWarm = revealFrames > 2 ? 1.0f : 0.0f;
      u.fieldAmin = phase.edgeSmooth > 0.001 ? amin : 1.0f;
      u.fieldWarm = u.motionWarm = u.physicsWarm = frame > 2 ? 1.0f : 0.0f;
      u.motionDecay = Decay(0.92, clock.previousStep);
      u.dt = clock.step;
      const AnalysisTargets after = host_.ReadAnalysis();
      EXPECT_TRUE(StepMatches(after, ExpectedStep(before, after, host_.InputTexels(), host_.MaxUV(),
                                                  host_.FieldGrid(), aw, ah, u)));

      // The alpha in the middle of each band, against the rules worked out by hand.
      for (int band = 0; band < 4; ++band) {
        const int x = band * cw / 4 + cw / 8;
        const float a = after.stabiliser.At(x, 10).a;
        const float input = host_.InputTexels().At(x, 10).a;
        const float previous = before.stabiliser.width ? before.stabiliser.At(x, 10).a : 0.0f;
        const float change = std::fabs(input - previous);
        if (frame <= 2 || amin == 1.0f || change >= 0.45f) {
          EXPECT_NEAR(a, input, 0.5f / 255) << "band " << band << ": the alpha passes";
        } else if (change <= 0.1f) {
          EXPECT_NEAR(a, previous + (input - previous) * amin, 1.0f / 255)
              << "band " << band << ": the alpha follows with weight amin";
        }
      }
    }
  }
  // The weights the rules promise at 60 frames per second.
  EXPECT_NEAR(Amin(0.8, 1.0f / 60), 0.28f, 1e-6f);
  EXPECT_NEAR(Amin(1.0, 1.0f / 60), 0.1f, 1e-6f);
  EXPECT_NEAR(Amin(0.0, 1.0f / 60), 1.0f, 1e-6f);
}

// The stabiliser starts warming up again whenever it was off for a frame, and its target follows
// the input's allocated size, with no more texels across the picture than the render shows.
TEST_F(PipelineStabiliser, RestartsAfterAPauseAndFollowsTheInputSize) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, 64, 8));
  host_.SetInput(Bands(40, 24, kAlphaA), 64, 32);
  double t = 1.0;
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  EXPECT_EQ(host_.Snapshot().warmUp.inputStabiliser, 0);

  host_.SetParam("Edge_Smooth", 0.0f);  // Person, no reveal: the stabiliser stops
  ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  EXPECT_EQ(host_.Report().Runs(FramePass::kInputStabiliser), 0);
  EXPECT_FALSE(host_.Snapshot().stabiliserRanLastFrame);

  host_.SetParam("Edge_Smooth", 0.8f);
  host_.SetInput(Bands(40, 24, kAlphaB), 64, 32);
  const Image previous = host_.ReadAnalysis().stabiliser;
  ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  EXPECT_EQ(host_.Report().Runs(FramePass::kInputStabiliser), 1);
  // Warm-up again: the alpha passes straight through although the small band changed by 0.06.
  const Image now = host_.ReadAnalysis().stabiliser;
  EXPECT_NEAR(now.At(5, 10).a, host_.InputTexels().At(5, 10).a, 0.5f / 255);
  EXPECT_NE(now.At(5, 10).a, previous.At(5, 10).a);
  EXPECT_EQ(host_.Snapshot().warmUp.inputStabiliser, 1);

  // A new allocated size makes a pair of the new size (which warms up). The render is 64 x 16
  // (a 64 x 8 output; each render side is at least 16): the 40 picture columns of the 48 are
  // shown on 64 pixels, so all 48 stay; the 24 picture rows of the 40 are shown on 16, so the
  // pair needs ceil(16 x 40 / 24) = 27 rows.
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  host_.SetInput(Bands(40, 24, kAlphaA), 48, 40);
  ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  qor::fx::FXBaseSnapshot s = host_.Snapshot();
  EXPECT_EQ(s.inputStabiliser.current.width, 48);
  EXPECT_EQ(s.inputStabiliser.current.height, 27);
  EXPECT_EQ(s.warmUp.inputStabiliser, 1);

  // Rendering at 50 %: render 32 x 16, so ceil(32 x 48 / 40) = 39 columns.
  host_.SetParam("Render_Scale", 3.0f);
  ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  s = host_.Snapshot();
  EXPECT_EQ(s.inputStabiliser.current.width, 39);
  EXPECT_EQ(s.inputStabiliser.current.height, 27);
  EXPECT_EQ(s.inputStabiliserSize, (qor::fx::Size{39, 27}));
  EXPECT_EQ(s.warmUp.inputStabiliser, 1);
  // Both sizes are kept: back at full scale the first pair is still there, warm.
  EXPECT_EQ(s.slotsInUse.stabiliser, 2);
  host_.SetParam("Render_Scale", 1.0f);
  ASSERT_TRUE(host_.Frame(t += 1.0 / 60));
  s = host_.Snapshot();
  EXPECT_EQ(s.inputStabiliserSize, (qor::fx::Size{48, 27}));
  EXPECT_EQ(s.warmUp.inputStabiliser, 0);
}

// The stabiliser draws only the tiles where the host's input or its last picture holds something.
// Two instances get the same frames, one of them drawing every pixel: their stabilised pictures
// are the same texel for texel while a soft disc shows, moves on (its soft edge fading out where it
// was over several frames) and goes; and the cells the frame keeps of each picture, which the next
// frame's tiles and the main pass start from, mark every texel that holds anything. Once with the
// picture at its own size, where the cells of the input and of the last picture give the new
// cells, once with a render smaller than the picture, where they are looked up texel by texel.
TEST_F(PipelineStabiliser, TilesGiveTheWholePassesPictureAndTheirCellsCoverIt) {
  constexpr int kW = 320, kH = 192;  // 5 x 3 tiles of 64 pixels
  struct Case {
    const char* name;
    int outW, outH;
  } const cases[] = {{"at the picture's size", kW, kH}, {"reduced render", 160, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineHost whole;
    ASSERT_TRUE(CreateTiledAndWhole(host_, whole, c.outW, c.outH));
    for (PipelineHost* h : {&host_, &whole}) h->SetParam("Edge_Smooth", 1.0f);
    const Vec4 colour{0.9f, 0.7f, 0.2f, 1.0f};
    double t = 5.0;
    for (int frame = 1; frame <= 30; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const Image picture = frame <= 6    ? SoftDisc(kW, kH, 60.0f, 60.0f, 20.0f, colour, 14.0f)
                            : frame <= 14 ? SoftDisc(kW, kH, 250.0f, 130.0f, 20.0f, colour, 14.0f)
                                          : Uniform(kW, kH, {0, 0, 0, 0});
      for (PipelineHost* h : {&host_, &whole}) h->SetInput(picture, kW, kH);
      t += 1.0 / 60;
      ASSERT_TRUE(host_.Frame(t));
      ASSERT_TRUE(whole.Frame(t));
      const qor::fx::FXBaseSnapshot s = host_.Snapshot();
      const Image tiled = host_.Read(s.inputStabiliser.current);
      ASSERT_GT(tiled.width, 0);
      ASSERT_TRUE(ImagesNear(tiled, whole.Read(whole.Snapshot().inputStabiliser.current), 0.0f));
      const Image cells = host_.Read(s.stabiliserCells.current);
      ASSERT_EQ(cells.width, (tiled.width + 7) / 8);
      ASSERT_EQ(cells.height, (tiled.height + 7) / 8);
      int held = 0;
      for (int y = 0; y < tiled.height; ++y)
        for (int x = 0; x < tiled.width; ++x) {
          const Vec4 p = tiled.At(x, y);
          if (p.r + p.g + p.b + p.a <= 0.0f) continue;
          ++held;
          ASSERT_GT(cells.At(x / 8, y / 8).r, 0.5f) << "texel " << x << ", " << y;
        }
      if (frame > 6 && frame <= 16) {
        EXPECT_GT(held, 0);
      }
    }
    host_.Release();
    whole.Release();
  }
}

}  // namespace
}  // namespace qortest
