// The analysis pass programs one at a time on llvmpipe: each is drawn on small synthetic pictures
// held in RGBA32F textures and compared with its CPU model, and the properties the passes exist
// for (thresholds, edges, Gaussian profiles, bypasses) are checked against numbers worked out
// by hand. The whole chain, as the framework wires it, is tested separately.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/image_assertions.h"
#include "tests/support/pass_reference.h"
#include "tests/support/pass_runner.h"

namespace qortest {
namespace {

using qor::fx::PassProgram;
using ref::Image;
using ref::Vec4;

// Float targets and float sources: what is left is the driver's filter weights and its exp and
// division, all far below this.
constexpr float kFloatTolerance = 2e-4f;

using AnalysisPasses = PassRunnerTest;

// A premultiplied test picture with opaque, half-transparent and fully transparent parts and a
// range of lumas, inside a padded allocation whose padding is opaque magenta: a pass that reads
// beyond the content differs from the model wherever the model does not read it too.
Image PaddedPicture(int width, int height, int hardwareWidth, int hardwareHeight) {
  return Image::Generate(hardwareWidth, hardwareHeight, [&](int x, int y) -> Vec4 {
    if (x >= width || y >= height) return {1, 0, 1, 1};
    const float u = (x + 0.5f) / width;
    const float v = (y + 0.5f) / height;
    float a = 1.0f;
    if (u < 0.2f)
      a = 0.0f;
    else if (u < 0.4f)
      a = 0.5f;
    else if (u > 0.85f)
      a = v;
    const float r = u, g = v, b = 0.5f * (1.0f - u);
    return {r * a, g * a, b * a, a};
  });
}

TEST_F(AnalysisPasses, MaskFieldMatchesModelInEachMode) {
  const int w = 40, h = 20, hw = 64, hh = 32;
  const Image input = PaddedPicture(w, h, hw, hh);
  const GLuint texture = runner_.Upload(input);
  const ref::Vec2 maxUV{static_cast<float>(w) / hw, static_cast<float>(h) / hh};
  const int fw = 24, fh = 12;
  for (float mode : {0.0f, 1.0f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "maskMode " << mode);
    const Image gl = runner_.Run(PassProgram::kMaskField, fw, fh, {{"inputTexture", texture}},
                                 [&](ffglex::ShaderProgram& p) {
                                   p.SetVec2("maxUV", maxUV.x, maxUV.y);
                                   p.SetVec2("fieldTexel", 1.0f / fw, 1.0f / fh);
                                   p.SetFloat("maskMode", mode);
                                   p.SetFloat("lumaKey", 0.12f);
                                 });
    const Image cpu = ref::MaskField(input, maxUV, fw, fh, mode, 0.12f);
    EXPECT_TRUE(ImagesNear(gl, cpu, kFloatTolerance));
    if (mode == 2.0f) {
      // Whole frame: full coverage everywhere, the luma still carried in a.
      for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) ASSERT_EQ(gl.At(x, y).r, 1.0f) << x << ", " << y;
    }
  }
}

// Luma key at 0.12: fully counted from luma 0.16, not at all up to 0.08, smooth in between, and a
// fully transparent pixel never counts (even where its luma of 0 is above the key's lower edge).
TEST_F(AnalysisPasses, LumaKeyEdges) {
  struct Case {
    float luma, alpha, key, coverage;
  };
  const Case cases[] = {
      {0.00f, 1.0f, 0.12f, 0.0f}, {0.08f, 1.0f, 0.12f, 0.0f},     {0.10f, 1.0f, 0.12f, 0.15625f},
      {0.12f, 1.0f, 0.12f, 0.5f}, {0.14f, 1.0f, 0.12f, 0.84375f}, {0.16f, 1.0f, 0.12f, 1.0f},
      {0.60f, 1.0f, 0.12f, 1.0f}, {0.60f, 0.3f, 0.12f, 1.0f},     {0.00f, 0.0f, 0.12f, 0.0f},
      {0.00f, 0.0f, 0.0f, 0.0f},  // without the alpha step this would count 0.5
      {0.00f, 0.0f, -0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "luma " << c.luma << " alpha " << c.alpha << " key " << c.key);
    // Grey of that luma (straight colour), premultiplied.
    const Image input(8, 8, {c.luma * c.alpha, c.luma * c.alpha, c.luma * c.alpha, c.alpha});
    const GLuint texture = runner_.Upload(input);
    const Image gl = runner_.Run(PassProgram::kMaskField, 4, 4, {{"inputTexture", texture}},
                                 [&](ffglex::ShaderProgram& p) {
                                   p.SetVec2("maxUV", 1, 1);
                                   p.SetVec2("fieldTexel", 0.25f, 0.25f);
                                   p.SetFloat("maskMode", 1.0f);
                                   p.SetFloat("lumaKey", c.key);
                                 });
    EXPECT_NEAR(gl.At(1, 2).r, c.coverage, 1e-4f);
    EXPECT_NEAR(gl.At(1, 2).a, c.luma * c.alpha, 1e-4f);
  }
}

// A single bright texel: after both blur passes g is a Gaussian of sigma 2 texels (9 taps) and b
// one of sigma 12 texels sampled every third texel (15 taps, reaching 21 texels each way); r and a
// pass through.
TEST_F(AnalysisPasses, BlurOfOneTexelGivesTheTwoGaussians) {
  const int w = 64, h = 64, cx = 32, cy = 31;
  Image field(w, h);
  field.Set(cx, cy, {1.0f, 0.0f, 0.0f, 0.25f});
  const GLuint source = runner_.Upload(field);
  const Image horizontal =
      runner_.Run(PassProgram::kBlur, w, h, {{"src", source}}, [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", 1.0f / w, 0.0f);
        p.SetFloat("passIndex", 0.0f);
      });
  ASSERT_TRUE(ImagesNear(horizontal, ref::Blur(field, true), kFloatTolerance));
  const GLuint middle = runner_.Upload(horizontal);
  const Image gl =
      runner_.Run(PassProgram::kBlur, w, h, {{"src", middle}}, [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", 0.0f, 1.0f / h);
        p.SetFloat("passIndex", 1.0f);
      });
  EXPECT_TRUE(ImagesNear(gl, ref::Blur(horizontal, false), kFloatTolerance));

  double smallSum = 0, wideSum = 0;
  for (int i = -4; i <= 4; ++i) smallSum += std::exp(-i * i / 8.0);
  for (int i = -7; i <= 7; ++i) wideSum += std::exp(-i * i / 32.0);
  for (int dy = -24; dy <= 24; ++dy) {
    for (int dx = -24; dx <= 24; ++dx) {
      const Vec4 t = gl.At(cx + dx, cy + dy);
      const bool inSmall = std::abs(dx) <= 4 && std::abs(dy) <= 4;
      const double g =
          inSmall ? std::exp(-(dx * dx + dy * dy) / (2.0 * 2 * 2)) / (smallSum * smallSum) : 0.0;
      const bool onWideGrid =
          dx % 3 == 0 && dy % 3 == 0 && std::abs(dx) <= 21 && std::abs(dy) <= 21;
      const double b =
          onWideGrid ? std::exp(-(dx * dx + dy * dy) / (2.0 * 12 * 12)) / (wideSum * wideSum) : 0.0;
      ASSERT_NEAR(t.g, g, 2e-5) << "small blur at offset " << dx << ", " << dy;
      ASSERT_NEAR(t.b, b, 2e-5) << "wide blur at offset " << dx << ", " << dy;
      ASSERT_EQ(t.r, (dx == 0 && dy == 0) ? 1.0f : 0.0f);
      ASSERT_EQ(t.a, (dx == 0 && dy == 0) ? 0.25f : 0.0f);
    }
  }
}

// A field only 16 texels high (an extremely wide output): the vertical pass still takes its 15
// taps over +-21 texels, and those beyond the border repeat the edge texel.
TEST_F(AnalysisPasses, BlurOfAShortFieldClampsAtTheEdges) {
  const int w = 48, h = 16, cx = 24;
  Image field(w, h);
  field.Set(cx, h - 1, {1, 0, 0, 0});   // top row
  field.Set(cx + 13, 0, {1, 0, 0, 0});  // bottom row, off the wide grid of column cx
  const GLuint source = runner_.Upload(field);
  const Image horizontal =
      runner_.Run(PassProgram::kBlur, w, h, {{"src", source}}, [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", 1.0f / w, 0.0f);
        p.SetFloat("passIndex", 0.0f);
      });
  const GLuint middle = runner_.Upload(horizontal);
  const Image gl =
      runner_.Run(PassProgram::kBlur, w, h, {{"src", middle}}, [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", 0.0f, 1.0f / h);
        p.SetFloat("passIndex", 1.0f);
      });
  EXPECT_TRUE(ImagesNear(gl, ref::Blur(ref::Blur(field, true), false), kFloatTolerance));

  // Column of the top texel: the taps at +15, +18 and +21 from the bottom row all land on the
  // top row (the last two clamped), so the bottom row holds (w5 + w6 + w7) / S of the
  // horizontal result.
  double wide = 0;
  for (int i = -7; i <= 7; ++i) wide += std::exp(-i * i / 32.0);
  const double reach = (std::exp(-25 / 32.0) + std::exp(-36 / 32.0) + std::exp(-49 / 32.0)) / wide;
  EXPECT_NEAR(gl.At(cx, 0).b, reach * horizontal.At(cx, h - 1).b, 2e-5);
  // At the top row itself the taps above are clamped onto it: weights of i = 0..7.
  double top = 0;
  for (int i = 0; i <= 7; ++i) top += std::exp(-i * i / 32.0);
  EXPECT_NEAR(gl.At(cx, h - 1).b, top / wide * horizontal.At(cx, h - 1).b, 2e-5);
  // The small blur reaches 4 texels only.
  EXPECT_EQ(gl.At(cx, h - 6).g, 0.0f);
  EXPECT_GT(gl.At(cx, h - 5).g, 0.0f);
}

// Smoothing factor c = (0.9 E)^(60 x step) gives amin = 1 - c.
struct SmoothingCase {
  double edgeSmooth;
  double amin;  // at 60 frames per second, worked out by hand
};
const SmoothingCase kSmoothing[] = {{0.0, 1.0}, {0.8, 0.28}, {1.0, 0.1}};

TEST_F(AnalysisPasses, InputStabiliserFollowsAlphaWithAminAndPassesLargeJumps) {
  for (const SmoothingCase& s : kSmoothing) {
    const float amin = static_cast<float>(1.0 - ref::SmoothingC(s.edgeSmooth, 1.0 / 60.0));
    ASSERT_NEAR(amin, s.amin, 1e-6);
    SCOPED_TRACE(::testing::Message() << "Edge_Smooth " << s.edgeSmooth);
    // One texel per case: (previous alpha, current alpha, straight colour of each).
    struct Case {
      float prevA, curA;
    };
    const std::vector<Case> cases = {{0.5f, 0.6f},  {0.6f, 0.5f},  {1.0f, 0.92f}, {0.2f, 0.3f},
                                     {0.0f, 0.45f}, {1.0f, 0.55f}, {0.0f, 1.0f},  {0.3f, 0.6f},
                                     {0.9f, 0.01f}, {0.0f, 0.0f},  {0.5f, 0.0f},  {0.1f, 0.35f}};
    const int n = static_cast<int>(cases.size());
    const Image prev = Image::Generate(n, 1, [&](int x, int) -> Vec4 {
      const float a = cases[x].prevA;
      return {0.9f * a, 0.2f * a, 0.4f * a, a};
    });
    const Image cur = Image::Generate(n, 1, [&](int x, int) -> Vec4 {
      const float a = cases[x].curA;
      return {0.1f * a, 0.7f * a, 0.3f * a, a};
    });
    const GLuint prevTexture = runner_.Upload(prev);
    const GLuint curTexture = runner_.Upload(cur);
    for (float warm : {1.0f, 0.0f}) {
      const Image gl = runner_.Run(PassProgram::kInputStabiliser, n, 1,
                                   {{"inputTexture", curTexture}, {"prevTex", prevTexture}},
                                   [&](ffglex::ShaderProgram& p) {
                                     p.SetFloat("amin", amin);
                                     p.SetFloat("warm", warm);
                                   });
      EXPECT_TRUE(ImagesNear(gl, ref::InputStabiliser(cur, prev, amin, warm), kFloatTolerance));
      for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const float jump = std::fabs(c.curA - c.prevA);
        const Vec4 out = gl.At(i, 0);
        if (warm < 0.5f || jump >= 0.45f) {
          EXPECT_NEAR(out.a, c.curA, 1e-5f) << "case " << i << ": the alpha passes in one frame";
        } else if (jump <= 0.1f) {
          EXPECT_NEAR(out.a, c.prevA + (c.curA - c.prevA) * static_cast<float>(s.amin), 1e-4f)
              << "case " << i << ": a small change follows with weight amin";
        }
        // Colour: the current straight colour where the pixel is visible, else the previous.
        const bool current = c.curA > 0.02f;
        const bool previous = !current && c.prevA > 0.001f;
        const Vec4 straight = current    ? Vec4{0.1f, 0.7f, 0.3f, 0}
                              : previous ? Vec4{0.9f, 0.2f, 0.4f, 0}
                                         : Vec4{0, 0, 0, 0};
        EXPECT_NEAR(out.r, straight.r * out.a, 1e-4f) << "case " << i;
        EXPECT_NEAR(out.g, straight.g * out.a, 1e-4f) << "case " << i;
        EXPECT_NEAR(out.b, straight.b * out.a, 1e-4f) << "case " << i;
      }
    }
  }
}

TEST_F(AnalysisPasses, FieldStabiliserFollowsEachChannelWithAmin) {
  // Each channel its own case: small steps follow with weight amin, steps of 0.35 and more pass.
  const Image prev = Image::Generate(4, 2, [](int x, int y) -> Vec4 {
    return y == 0 ? Vec4{0.5f, 0.2f, 0.9f, 0.0f} : Vec4{0.1f * x, 0.3f, 0.6f, 1.0f};
  });
  const Image cur = Image::Generate(4, 2, [](int x, int y) -> Vec4 {
    return y == 0 ? Vec4{0.55f, 0.6f, 0.5f, 0.06f} : Vec4{0.1f * x + 0.2f, 0.0f, 0.95f, 0.4f};
  });
  const GLuint prevTexture = runner_.Upload(prev);
  const GLuint curTexture = runner_.Upload(cur);
  for (const SmoothingCase& s : kSmoothing) {
    for (float warm : {1.0f, 0.0f}) {
      SCOPED_TRACE(::testing::Message() << "amin " << s.amin << " warm " << warm);
      const float amin = static_cast<float>(s.amin);
      const Image gl = runner_.Run(PassProgram::kFieldStabiliser, 4, 2,
                                   {{"curTex", curTexture}, {"prevTex", prevTexture}},
                                   [&](ffglex::ShaderProgram& p) {
                                     p.SetFloat("amin", amin);
                                     p.SetFloat("warm", warm);
                                   });
      EXPECT_TRUE(ImagesNear(gl, ref::FieldStabiliser(cur, prev, amin, warm), kFloatTolerance));
      const Vec4 o = gl.At(0, 0);
      if (warm > 0.5f) {
        EXPECT_NEAR(o.r, 0.5f + 0.05f * amin, 1e-5f);  // step 0.05 < 0.06: pure amin
        EXPECT_NEAR(o.g, 0.6f, 1e-5f);                 // step 0.4: passes at once
        EXPECT_NEAR(o.b, 0.5f, 1e-5f);                 // step 0.4 down
        EXPECT_NEAR(o.a, 0.06f * amin, 1e-5f);         // step 0.06: still pure amin
      } else {
        EXPECT_TRUE(ImagesNear(gl, cur, 0.0f)) << "warm-up frames pass the field through";
      }
    }
  }
}

// Motion threshold mix(0.14, 0.012, sens): no raw motion up to the threshold, full motion from
// 2.5 x threshold + 0.02; the trail keeps max(raw, history x decay).
TEST_F(AnalysisPasses, MotionThresholdsAndTrailDecay) {
  for (float sens : {0.0f, 1.0f}) {
    const float thr = sens == 0.0f ? 0.14f : 0.012f;
    const float full = 2.5f * thr + 0.02f;
    struct Case {
      float change;
      float raw;
    };
    const Case cases[] = {{0.0f, 0.0f},
                          {thr * 0.98f, 0.0f},
                          {0.5f * (thr + full), 0.5f},
                          {full * 1.02f, 1.0f},
                          {-full * 1.02f, 1.0f}};
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "sens " << sens << " luma change " << c.change);
      const float before = 0.5f;
      const float now = before + c.change;
      const Image input(8, 8, {now, now, now, 1.0f});  // grey: luma = value
      const Image prev(4, 4, {0.6f, 0.0f, before, 1.0f});
      const GLuint inputTexture = runner_.Upload(input);
      const GLuint prevTexture = runner_.Upload(prev);
      for (float warm : {1.0f, 0.0f}) {
        const Image gl = runner_.Run(PassProgram::kMotion, 4, 4,
                                     {{"inputTexture", inputTexture}, {"prevTex", prevTexture}},
                                     [&](ffglex::ShaderProgram& p) {
                                       p.SetVec2("maxUV", 1, 1);
                                       p.SetVec2("fieldTexel", 0.25f, 0.25f);
                                       p.SetFloat("sens", sens);
                                       p.SetFloat("decay", 0.92f);
                                       p.SetFloat("warm", warm);
                                     });
        EXPECT_TRUE(ImagesNear(gl, ref::Motion(input, {1, 1}, prev, sens, 0.92f, warm), 1e-4f));
        const Vec4 o = gl.At(2, 1);
        const float raw = c.raw * warm;
        EXPECT_NEAR(o.g, raw, 1e-4f);
        EXPECT_NEAR(o.r, std::max(raw, 0.6f * 0.92f), 1e-4f);
        EXPECT_NEAR(o.b, now, 1e-5f);
        EXPECT_EQ(o.a, 1.0f);
      }
    }
  }
}

// Reveal threshold 0.14 - 0.11 x sens on the larger of the luma change and 0.8 x the alpha
// change; a pixel reveals when at least 5 of its 3 x 3 block changed (smoothstep(2.5, 5, n)).
TEST_F(AnalysisPasses, RevealThresholdsAndTrailDecay) {
  for (float sens : {0.0f, 1.0f}) {
    const float thr = 0.14f - 0.11f * sens;
    ASSERT_NEAR(thr, sens == 0.0f ? 0.14f : 0.03f, 1e-7f);
    struct Case {
      float lumaChange, alphaChange;
      float raw;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f},
                          {thr * 0.97f, 0.0f, 0.0f},
                          {thr * 1.03f, 0.0f, 1.0f},
                          {0.0f, thr / 0.8f * 1.03f, 1.0f},
                          {0.0f, thr / 0.8f * 0.97f, 0.0f}};
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "sens " << sens << " luma change " << c.lumaChange
                                        << " alpha change " << c.alphaChange);
      // Premultiplied grey: the luma of the stored colour is what the reveal compares.
      const float a0 = 0.9f, a1 = a0 - c.alphaChange;
      const float l0 = 0.3f, l1 = l0 + c.lumaChange;
      const Image prev(6, 6, {l0, l0, l0, a0});
      const Image cur(6, 6, {l1, l1, l1, a1});
      const Image hist(6, 6, {0.5f, 0.0f, 0.0f, 1.0f});
      const GLuint prevTexture = runner_.Upload(prev);
      const GLuint curTexture = runner_.Upload(cur);
      const GLuint histTexture = runner_.Upload(hist);
      const Image gl =
          runner_.Run(PassProgram::kReveal, 6, 6,
                      {{"curTex", curTexture}, {"prevTex", prevTexture}, {"histTex", histTexture}},
                      [&](ffglex::ShaderProgram& p) {
                        p.SetVec2("texel", 1.0f / 6, 1.0f / 6);
                        p.SetFloat("thr", thr);
                        p.SetFloat("decay", 0.92f);
                        p.SetFloat("warm", 1.0f);
                      });
      EXPECT_TRUE(ImagesNear(gl, ref::Reveal(cur, prev, hist, thr, 0.92f, 1.0f), 1e-4f));
      const Vec4 o = gl.At(3, 3);
      EXPECT_NEAR(o.g, c.raw, 1e-5f);
      EXPECT_NEAR(o.r, std::max(c.raw, 0.5f * 0.92f), 1e-5f);
    }
  }
}

// The reveal needs several changed pixels around a pixel: one changed texel alone reveals
// nothing, a 3-texel-wide stripe reveals its middle.
TEST_F(AnalysisPasses, RevealIgnoresSinglePixelNoise) {
  const Image prev(12, 12, {0.2f, 0.2f, 0.2f, 1.0f});
  Image cur = prev;
  cur.Set(3, 3, {1, 1, 1, 1});
  for (int y = 0; y < 12; ++y)
    for (int x = 7; x < 10; ++x) cur.Set(x, y, {1, 1, 1, 1});
  const Image hist(12, 12);
  const GLuint prevTexture = runner_.Upload(prev);
  const GLuint curTexture = runner_.Upload(cur);
  const GLuint histTexture = runner_.Upload(hist);
  const Image gl =
      runner_.Run(PassProgram::kReveal, 12, 12,
                  {{"curTex", curTexture}, {"prevTex", prevTexture}, {"histTex", histTexture}},
                  [&](ffglex::ShaderProgram& p) {
                    p.SetVec2("texel", 1.0f / 12, 1.0f / 12);
                    p.SetFloat("thr", 0.074f);
                    p.SetFloat("decay", 0.92f);
                    p.SetFloat("warm", 1.0f);
                  });
  EXPECT_TRUE(ImagesNear(gl, ref::Reveal(cur, prev, hist, 0.074f, 0.92f, 1.0f), 1e-4f));
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) EXPECT_EQ(gl.At(x, y).g, 0.0f) << x << ", " << y;
  EXPECT_EQ(gl.At(8, 6).g, 1.0f);             // 9 of 9 changed
  EXPECT_EQ(gl.At(7, 6).g, 1.0f);             // 6 of 9 changed
  EXPECT_NEAR(gl.At(6, 6).g, 0.104f, 1e-5f);  // 3 of 9 changed: smoothstep(2.5, 5, 3)
  EXPECT_EQ(gl.At(5, 6).g, 0.0f);             // none changed
}

// The CPU model filters 8-bit textures the way llvmpipe does (8-bit weights, 8-bit result of each
// linear step); the pipeline tests rely on it wherever an 8-bit input is sampled between texels.
// The blit samples its source at every output pixel's centre, so an output of odd size reads a
// small random texture at many positions between texels.
TEST_F(AnalysisPasses, EightBitFilteringMatchesTheModel) {
  std::vector<std::uint8_t> bytes(5 * 3 * 4);
  std::uint32_t seed = 12345;
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  const Image source = Image::FromBytes(5, 3, bytes);
  const GLuint texture = runner_.Upload(source, GL_RGBA8);
  const Image gl = runner_.Run(PassProgram::kBlit, 37, 29, {{"src", texture}}, {});
  const Image cpu =
      Image::Generate(37, 29, [&](int x, int y) { return ref::Sample(source, gl.Centre(x, y)); });
  EXPECT_TRUE(ImagesNear(gl, cpu, 1e-6f));
  // Full precision would differ: the 8-bit steps are real.
  Image exact = source;
  exact.unorm8 = false;
  const Image smooth =
      Image::Generate(37, 29, [&](int x, int y) { return ref::Sample(exact, gl.Centre(x, y)); });
  EXPECT_FALSE(ImagesNear(gl, smooth, 1e-6f));
}

}  // namespace
}  // namespace qortest
