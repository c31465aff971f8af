// The framework's pass programs on llvmpipe against the CPU models of their formulas, on small
// synthetic fields: stabilisers, reveal, mask field, blur, motion, physics, history capture and
// blit. Sizes and texel steps are chosen so that most taps fall on texel centres or halfway
// between two, where GL's linear filtering is exact, so the comparison is tight: within a
// tolerance relative to the value (a formula's rounding grows with its result).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/image_assertions.h"
#include "tests/support/pass_reference.h"
#include "tests/support/pass_runner.h"

namespace qortest {
namespace {

using PassPrograms = PassRunnerTest;

using qor::fx::PassProgram;
using ref::Image;
using ref::Vec4;

// ---- input stabiliser ----

TEST_F(PassPrograms, InputStabiliser) {
  constexpr int W = 12, H = 6;
  const Image cur = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    // Nearly transparent pixels on both sides of the 0.02 threshold of the colour source.
    const float a = (x % 4 == 0)            ? 0.01f
                    : (x % 4 == 1 && y < 3) ? 0.025f
                                            : 0.1f * ((x + 2 * y) % 11);
    return {0.8f * a, 0.5f * a, 0.2f * a, a};
  });
  const Image prev = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    const float a = (y % 3 == 0) ? 0.0005f : 0.09f * ((3 * x + y) % 12);
    return {0.1f * a, 0.9f * a, 0.4f * a, a};
  });
  const GLuint tc = runner_.Upload(cur), tp = runner_.Upload(prev);
  for (const float warm : {0.0f, 1.0f})
    for (const float amin : {0.28f, 1.0f}) {
      const Image out =
          runner_.Run(PassProgram::kInputStabiliser, W, H, {{"inputTexture", tc}, {"prevTex", tp}},
                      [&](ffglex::ShaderProgram& p) {
                        p.SetFloat("amin", amin);
                        p.SetFloat("warm", warm);
                      });
      EXPECT_TRUE(ImagesNearRelative(out, ref::InputStabiliser(cur, prev, amin, warm), 2e-6f))
          << "input stabiliser warm " << warm << " amin " << amin;
      // Cold, the alpha passes straight through.
      if (warm == 0.0f) {
        for (int x = 0; x < W; ++x) EXPECT_FLOAT_EQ(out.At(x, 2).a, cur.At(x, 2).a);
      }
    }
}

// ---- reveal ----

TEST_F(PassPrograms, RevealCountsChangedNeighbours) {
  constexpr int W = 12, H = 8;
  // A block that changed luma (left) and one that changed alpha only (right); a lonely pixel.
  const Image prev(W, H, {0.3f, 0.3f, 0.3f, 1});
  const Image cur = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    if (x >= 2 && x <= 4 && y >= 2 && y <= 5) return {0.6f, 0.6f, 0.6f, 1};
    if (x >= 8 && x <= 10 && y >= 1 && y <= 4) return {0.3f * 0.9f, 0.3f * 0.9f, 0.3f * 0.9f, 0.9f};
    if (x == 6 && y == 6) return {1, 1, 1, 1};
    return {0.3f, 0.3f, 0.3f, 1};
  });
  const Image hist = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    return {0.05f * ((x * 5 + y * 3) % 17), 0, 0, 1};
  });
  const GLuint tc = runner_.Upload(cur), tp = runner_.Upload(prev), th = runner_.Upload(hist);
  const float thr = 0.14f - 0.11f * 0.6f, decay = std::pow(0.92f, 1.0f);
  for (const float warm : {0.0f, 1.0f}) {
    const Image out =
        runner_.Run(PassProgram::kReveal, W, H, {{"curTex", tc}, {"prevTex", tp}, {"histTex", th}},
                    [&](ffglex::ShaderProgram& p) {
                      p.SetVec2("texel", 1.0f / W, 1.0f / H);
                      p.SetFloat("thr", thr);
                      p.SetFloat("decay", decay);
                      p.SetFloat("warm", warm);
                    });
    EXPECT_TRUE(ImagesNearRelative(out, ref::Reveal(cur, prev, hist, thr, decay, warm), 2e-6f))
        << "reveal warm " << warm;
    if (warm == 1.0f) {
      EXPECT_EQ(out.At(3, 3).g, 1.0f) << "inside the changed block";
      EXPECT_EQ(out.At(9, 2).g, 1.0f) << "an alpha change of 0.1 counts at sensitivity 0.6";
      EXPECT_EQ(out.At(6, 6).g, 0.0f) << "a single changed pixel reveals nothing";
    }
  }
}

// ---- mask field ----

TEST_F(PassPrograms, MaskFieldFourTapsInThreeModes) {
  // Field 8 x 4 over a 16 x 8 picture padded into a 20 x 10 texture: each tap is one texel centre.
  constexpr int FW = 8, FH = 4;
  const Image input = Image::Generate(20, 10, [](int x, int y) -> Vec4 {
    if (x >= 16 || y >= 8) return {1, 0, 1, 1};  // outside the picture: never read
    // Alpha steps of 0.25, and a few bright pixels that are all but transparent.
    const float a = (x % 5 == 3 && y % 2 == 0) ? 0.0005f : ((x * 7 + y * 3) % 5) * 0.25f;
    const float l = 0.04f * ((x + y * 5) % 9);
    return {l * a, l * a * 1.1f, l * a * 0.7f, a};
  });
  const GLuint ti = runner_.Upload(input);
  const ref::Vec2 maxUV{16.0f / 20.0f, 8.0f / 10.0f};
  const float lumaKey = 0.15f;
  for (const float mode : {0.0f, 1.0f, 2.0f}) {
    const Image out = runner_.Run(PassProgram::kMaskField, FW, FH, {{"inputTexture", ti}},
                                  [&](ffglex::ShaderProgram& p) {
                                    p.SetVec2("maxUV", maxUV.x, maxUV.y);
                                    p.SetVec2("fieldTexel", 1.0f / FW, 1.0f / FH);
                                    p.SetFloat("maskMode", mode);
                                    p.SetFloat("lumaKey", lumaKey);
                                  });
    EXPECT_TRUE(ImagesNearRelative(out, ref::MaskField(input, maxUV, FW, FH, mode, lumaKey), 1e-5f))
        << "mask field mode " << mode;
    if (mode == 2.0f) {
      for (int x = 0; x < FW; ++x) EXPECT_EQ(out.At(x, 1).r, 1.0f) << "full frame";
    }
  }
}

// ---- blur ----

TEST_F(PassPrograms, SeparableBlurOfTheMask) {
  constexpr int W = 48, H = 16;
  // A mask with an impulse, an edge and noise; g and b carry garbage the horizontal pass ignores.
  const Image field = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    float r = (x == 20 && y == 8) ? 1.0f : (x > 34 ? 1.0f : 0.0f);
    r += 0.1f * ((x * 13 + y * 7) % 5) / 4.0f;
    return {r, 0.77f, 0.33f, 0.05f * (x % 7)};
  });
  const GLuint tf = runner_.Upload(field);
  const Image horizontal =
      runner_.Run(PassProgram::kBlur, W, H, {{"src", tf}}, [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", 1.0f / W, 0.0f);
        p.SetFloat("passIndex", 0.0f);
      });
  EXPECT_TRUE(ImagesNearRelative(horizontal, ref::Blur(field, true), 2e-6f)) << "horizontal blur";
  // The vertical pass runs on the horizontal pass's result.
  const GLuint th = runner_.Upload(horizontal);
  const Image vertical =
      runner_.Run(PassProgram::kBlur, W, H, {{"src", th}}, [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", 0.0f, 1.0f / H);
        p.SetFloat("passIndex", 1.0f);
      });
  EXPECT_TRUE(ImagesNearRelative(vertical, ref::Blur(horizontal, false), 2e-6f)) << "vertical blur";
  // A uniform mask stays uniform (the weights are normalised), r and a pass through.
  EXPECT_NEAR(vertical.At(44, 8).g, vertical.At(44, 8).r, 0.06f);
  EXPECT_EQ(vertical.At(20, 8).r, field.At(20, 8).r);
}

// ---- field stabiliser ----

TEST_F(PassPrograms, FieldStabiliser) {
  constexpr int W = 10, H = 5;
  const Image cur = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    return {0.1f * x, 0.2f * y, 0.05f * (x + y), 0.5f};
  });
  const Image prev = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    return {0.1f * x + 0.04f * (y - 2), 0.3f, 0.9f - 0.05f * x, 0.45f};
  });
  const GLuint tc = runner_.Upload(cur), tp = runner_.Upload(prev);
  for (const float warm : {0.0f, 1.0f})
    for (const float amin : {0.28f, 1.0f}) {
      const Image out =
          runner_.Run(PassProgram::kFieldStabiliser, W, H, {{"curTex", tc}, {"prevTex", tp}},
                      [&](ffglex::ShaderProgram& p) {
                        p.SetFloat("amin", amin);
                        p.SetFloat("warm", warm);
                      });
      EXPECT_TRUE(ImagesNearRelative(out, ref::FieldStabiliser(cur, prev, amin, warm), 2e-6f))
          << "field stabiliser warm " << warm << " amin " << amin;
    }
}

// ---- motion ----

TEST_F(PassPrograms, MotionTrail) {
  constexpr int FW = 8, FH = 4;
  const Image input = Image::Generate(16, 8, [](int x, int y) -> Vec4 {
    const float l = 0.05f * ((x * 3 + y * 5) % 11);
    return {l, l * 0.8f, l * 1.2f, 1};
  });
  const Image prev = Image::Generate(FW, FH, [](int x, int y) -> Vec4 {
    return {0.1f * ((x + y) % 8), 0.3f, 0.25f + 0.02f * ((x * 5 + y) % 7), 1};
  });
  const GLuint ti = runner_.Upload(input), tp = runner_.Upload(prev);
  for (const float sens : {0.0f, 0.6f, 1.0f})
    for (const float warm : {0.0f, 1.0f}) {
      const float decay = std::pow(0.92f, 60.0f / 60.0f);
      const Image out =
          runner_.Run(PassProgram::kMotion, FW, FH, {{"inputTexture", ti}, {"prevTex", tp}},
                      [&](ffglex::ShaderProgram& p) {
                        p.SetVec2("maxUV", 1.0f, 1.0f);
                        p.SetVec2("fieldTexel", 1.0f / FW, 1.0f / FH);
                        p.SetFloat("sens", sens);
                        p.SetFloat("decay", decay);
                        p.SetFloat("warm", warm);
                      });
      EXPECT_TRUE(
          ImagesNearRelative(out, ref::Motion(input, {1, 1}, prev, sens, decay, warm), 1e-5f))
          << "motion sens " << sens << " warm " << warm;
    }
}

// ---- physics ----

// A soft disc of a subject (g mask blur, a luma) centred at (cx, cy) texels, with a hard r.
Image Disc(int w, int h, float cx, float cy) {
  return Image::Generate(w, h, [=](int x, int y) -> Vec4 {
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    const float g = ref::Clamp((6.0f - d) / 3.0f, 0.0f, 1.0f);
    return {g > 0.5f ? 1.0f : 0.0f, g, g, 0.4f * g};
  });
}

TEST_F(PassPrograms, PhysicsMatchesItsFormula) {
  constexpr int W = 32, H = 16;
  // The disc moved one texel to the right since the previous frame; a smooth velocity and
  // displacement field and a spring in motion from earlier frames.
  const Image field = Disc(W, H, 15, 8);
  const Image before = Disc(W, H, 14, 8);
  const Image phys = Image::Generate(W, H, [](int x, int y) -> Vec4 {
    return {0.2f * std::sin(x * 0.2f), 0.1f * std::cos(y * 0.3f),
            0.01f * std::sin(x * 0.15f + y * 0.1f), -0.006f};
  });
  const Image spring = Image::Generate(W, H, [&](int x, int y) -> Vec4 {
    const Vec4 b = before.At(x, y);
    return {0.05f * std::cos(x * 0.1f), -0.03f, b.g, b.a};
  });
  const float dt = 1.0f / 60.0f, warm = 1.0f, inertia = 1.0f;
  const ref::PhysicsResult out = runner_.RunPhysics(field, phys, spring, dt, warm, inertia);
  const ref::PhysicsResult cpu = ref::Physics(field, phys, spring, dt, warm, inertia);
  EXPECT_TRUE(ImagesNearRelative(out.spring, cpu.spring, 2e-4f)) << "physics stage 0";
  EXPECT_TRUE(ImagesNearRelative(out.physics, cpu.physics, 2e-4f)) << "physics stage 1";
  // Stage 0 carries this frame's signal parts unchanged for the next frame's derivative.
  for (int x = 0; x < W; ++x) {
    EXPECT_EQ(out.spring.At(x, 8).b, field.At(x, 8).g);
    EXPECT_EQ(out.spring.At(x, 8).a, field.At(x, 8).a);
  }
}

TEST_F(PassPrograms, PhysicsBehaviour) {
  constexpr int W = 32, H = 16;
  const float dt = 1.0f / 60.0f;
  const Image field = Disc(W, H, 15, 8);
  const Image zero(W, H);
  const Image springStill = Image::Generate(W, H, [&](int x, int y) -> Vec4 {
    return {0, 0, field.At(x, y).g, field.At(x, y).a};
  });
  const Image movedField = Disc(W, H, 14, 8);
  const Image springMoved = Image::Generate(W, H, [&](int x, int y) -> Vec4 {
    const Vec4 b = movedField.At(x, y);
    return {0, 0, b.g, b.a};
  });

  // A still picture at rest stays exactly at rest.
  const auto still = runner_.RunPhysics(field, zero, springStill, dt, 1.0f, 1.0f);
  for (float v : still.physics.rgba) EXPECT_EQ(v, 0.0f);

  // During the warm-up everything stays 0 while the spring target collects the signal.
  const auto cold = runner_.RunPhysics(field, zero, springMoved, dt, 0.0f, 1.0f);
  for (float v : cold.physics.rgba) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(cold.spring.At(15, 8).b, field.At(15, 8).g);

  // A disc moving right: the measured velocity points right, and the spring is pushed the
  // other way (it lags behind the acceleration).
  const auto moving = runner_.RunPhysics(field, zero, springMoved, dt, 1.0f, 1.0f);
  float vx = 0, vy = 0, dx = 0;
  for (int y = 4; y < 13; ++y)
    for (int x = 9; x < 22; ++x) {
      vx += moving.physics.At(x, y).r;
      vy += moving.physics.At(x, y).g;
      dx += moving.physics.At(x, y).b;
    }
  EXPECT_GT(vx, 1.0f);
  EXPECT_LT(std::fabs(vy), 0.1f * vx);
  EXPECT_LT(dx, 0.0f);

  // A uniform velocity over flat ground (no structure) decays by keep per frame: 0.9355 at
  // 60 frames per second outside the body, 0.9753 inside.
  for (const float g : {0.0f, 1.0f}) {
    const Image flat(W, H, {g, g, g, 0.2f});
    const Image uniform(W, H, {0.5f, -0.25f, 0, 0});
    const Image spring(W, H, {0, 0, g, 0.2f});
    const auto out = runner_.RunPhysics(flat, uniform, spring, dt, 1.0f, 0.0f);
    const float keep = std::exp(-dt * ref::Mix(4.0f, 1.5f, g));
    EXPECT_NEAR(keep, g == 0.0f ? 0.9355f : 0.9753f, 1e-4f);
    EXPECT_NEAR(out.physics.At(16, 8).r, 0.5f * keep, 1e-5f);
    EXPECT_NEAR(out.physics.At(16, 8).g, -0.25f * keep, 1e-5f);
  }

  // The displacement never leaves +-0.08 uv.
  const Image far(W, H, {0, 0, 0.5f, -0.5f});
  const auto clamped = runner_.RunPhysics(field, far, springStill, dt, 1.0f, 1.0f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      EXPECT_LE(std::fabs(clamped.physics.At(x, y).b), 0.08f);
      EXPECT_LE(std::fabs(clamped.physics.At(x, y).a), 0.08f);
    }
}

// ---- history capture and blit ----

TEST_F(PassPrograms, HistoryCaptureAndBlit) {
  const Image input = Image::Generate(10, 6, [](int x, int y) -> Vec4 {
    if (x >= 8 || y >= 4) return {1, 0, 1, 1};
    return {0.1f * x, 0.2f * y, 0.5f, 0.25f * (x % 4 + 1)};
  });
  const GLuint ti = runner_.Upload(input);
  // The capture holds the visible picture only (8 x 4 of the 10 x 6 texture).
  const Image captured =
      runner_.Run(PassProgram::kHistoryCapture, 8, 4, {{"inputTexture", ti}},
                  [](ffglex::ShaderProgram& p) { p.SetVec2("maxUV", 0.8f, 4.0f / 6.0f); });
  EXPECT_TRUE(ImagesNearRelative(
      captured, Image::Generate(8, 4, [&](int x, int y) { return input.At(x, y); }), 1e-5f))
      << "history capture";
  // The blit scales the reduced render up with linear filtering.
  const GLuint ts = runner_.Upload(captured);
  const Image same = runner_.Run(PassProgram::kBlit, 8, 4, {{"src", ts}}, {});
  EXPECT_TRUE(ImagesNearRelative(same, captured, 0.0f)) << "blit at the same size";
  const Image up = runner_.Run(PassProgram::kBlit, 16, 8, {{"src", ts}}, {});
  EXPECT_TRUE(ImagesNearRelative(
      up,
      Image::Generate(16, 8, [&](int x, int y) { return ref::Sample(captured, up.Centre(x, y)); }),
      1e-3f))
      << "blit scaled up twice";
}

}  // namespace
}  // namespace qortest
