// The framework's pass programs on llvmpipe against CPU computations of their formulas, on
// small synthetic fields: stabilisers, reveal, mask field, blur, motion, physics, history
// capture and blit. Sizes and texel steps are chosen so that most taps fall on texel centres
// or halfway between two, where GL's linear filtering is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/glsl/glsl_cpu.h"
#include "tests/glsl/glsl_gl_harness.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"

namespace qor {
namespace {

using PassPrograms = qortest::GlTest;

using namespace qor::cpu;  // NOLINT: the formulas read like the GLSL they mirror
using qor::testing::At;
using qortest::DeleteTexture;
using qortest::DrawToFloats;
using qortest::MakeFloatTexture;

// The weights add up to 1, so a grey pixel's luma equals its grey level: 0.3 in all three channels
// gives 0.3. The reveal test relies on this when it picks its changes.
float lum(vec3 c) { return dot(c, vec3{0.299f, 0.587f, 0.114f}); }
// Equal edges would divide by zero, so callers must keep a below b.
float smoothstep(float a, float b, float x) {  // GLSL's, for ordered edges
  const float t = clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Uses EXPECT because gtest's ASSERT macros can't sit in a function that returns a value. Callers
// wrap the result in ASSERT_TRUE, which stops the test before it draws with a program that did not
// build.
bool BuildPass(ffglex::ShaderProgram& program, fx::PassProgram pass) {
  const bool ok = program.Compile(std::string(fx::PassVertexShaderText()),
                                  std::string(fx::PassFragmentText(pass)));
  EXPECT_TRUE(ok) << fx::PassProgramName(pass) << " did not build";
  return ok;
}

// Deterministic test pictures.
Image Pattern(int w, int h, const std::function<vec4(int, int)>& f) {
  // Texels are appended row by row with x running fastest, the same order in which the tests below
  // unpack a float readback at i * 4.
  Image img{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.texels.push_back(f(x, y));
  return img;
}

// Compares a GPU result with a CPU function of the pixel centre, component by component.
void ExpectImage(const std::vector<float>& gpu, int w, int h,
                 const std::function<vec4(vec2, int, int)>& cpu, float tolerance,
                 const std::string& what) {
  // Counts wrong components, not wrong pixels, so one bad pixel can add up to four.
  int failures = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The half offset puts uv on the pixel centre, as the rasteriser does: pixel 0 of 8 gets
      // 0.0625.
      const vec2 uv{(x + 0.5f) / w, (y + 0.5f) / h};
      const vec4 e = cpu(uv, x, y);
      const auto p = At(gpu, w, x, y);
      const float g[4] = {p.r, p.g, p.b, p.a}, c[4] = {e.x, e.y, e.z, e.w};
      for (int k = 0; k < 4; ++k) {
        // The margin is absolute near zero and relative for large values: a tolerance of 2e-6
        // allows 2e-6 at 0 and 4e-6 at 1. A tolerance of 0 demands equality, and a NaN from the
        // GPU counts as a failure.
        const bool ok =
            !std::isnan(g[k]) && std::fabs(g[k] - c[k]) <= tolerance * (1.0f + std::fabs(c[k]));
        // The counter is raised inside the condition, so it keeps counting after the eighth
        // mismatch while the detailed messages stop there. The check after the loops then reports
        // the total.
        if (!ok && ++failures <= 8)
          ADD_FAILURE() << what << " at " << x << "," << y << " component " << k << ": gpu " << g[k]
                        << ", cpu " << c[k];
      }
    }
  EXPECT_EQ(failures, 0) << what;
}

// Owns the textures a test creates. Declared as a local, it deletes them when the test body ends,
// including when a failed ASSERT returns early.
struct Textures {
  std::vector<GLuint> names;
  GLuint Add(const Image& img) {
    names.push_back(MakeFloatTexture(img.width, img.height, img.Floats()));
    return names.back();
  }
  ~Textures() {
    for (GLuint& t : names) DeleteTexture(t);
  }
};

// ---- input stabiliser ----

TEST_F(PassPrograms, InputStabiliser) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kInputStabiliser));
  constexpr int W = 12, H = 6;
  const Image cur = Pattern(W, H, [](int x, int y) {
    // Nearly transparent pixels on both sides of the 0.02 threshold of the colour source.
    const float a = (x % 4 == 0)            ? 0.01f
                    : (x % 4 == 1 && y < 3) ? 0.025f
                                            : 0.1f * ((x + 2 * y) % 11);
    // The colour is premultiplied, so dividing by alpha gives 0.8, 0.5, 0.2 wherever alpha is
    // above zero. The previous picture gives 0.1, 0.9, 0.4 instead, which makes a wrong choice of
    // colour source show up in the output.
    return vec4{0.8f * a, 0.5f * a, 0.2f * a, a};
  });
  const Image prev = Pattern(W, H, [](int x, int y) {
    // Rows 0 and 3 fall below the 0.001 limit for taking colour from the previous frame. Where the
    // current alpha is 0.01 as well, as at (0, 0), neither source qualifies and the result must be
    // black.
    const float a = (y % 3 == 0) ? 0.0005f : 0.09f * ((3 * x + y) % 12);
    return vec4{0.1f * a, 0.9f * a, 0.4f * a, a};
  });
  Textures t;
  const GLuint tc = t.Add(cur), tp = t.Add(prev);
  // With amin at 1 the blend factor clamps to 1, so even a warm pass must return the current
  // alpha. With 0.28 the smoothing is visible.
  for (const float warm : {0.0f, 1.0f})
    for (const float amin : {0.28f, 1.0f}) {
      const auto out = DrawToFloats(program, W, H, {{"inputTexture", tc}, {"prevTex", tp}},
                                    [&](ffglex::ShaderProgram& p) {
                                      p.SetFloat("amin", amin);
                                      p.SetFloat("warm", warm);
                                    });
      ExpectImage(
          out, W, H,
          [&](vec2, int x, int y) {
            const vec4 c = cur.Texel(x, y), q = prev.Texel(x, y);
            // A larger alpha change makes the result follow the current frame faster. With amin
            // 0.28, a change of 0.275 lies halfway between the edges, smoothstep gives 0.5 and k
            // is 0.78; below 0.1 k stays at 0.28.
            const float k = clamp(amin + smoothstep(0.1f, 0.45f, std::fabs(c.w - q.w)), 0.0f, 1.0f);
            const float a = warm > 0.5f ? mix(q.w, c.w, k) : c.w;
            // Colour comes from one frame or the other and is never blended; only alpha is
            // smoothed. Multiplying by the smoothed alpha afterwards makes the result
            // premultiplied again.
            const vec3 colour = c.w > 0.02f ? rgb(c) / c.w : q.w > 0.001f ? rgb(q) / q.w : vec3{};
            return vec4{colour.x * a, colour.y * a, colour.z * a, a};
          },
          2e-6f, "input stabiliser warm " + std::to_string(warm) + " amin " + std::to_string(amin));
      // Cold, the alpha passes straight through.
      if (warm == 0.0f) {
        for (int x = 0; x < W; ++x) EXPECT_FLOAT_EQ(At(out, W, x, 2).a, cur.Texel(x, 2).w);
      }
    }
  program.Release();
}

// ---- reveal ----

TEST_F(PassPrograms, RevealCountsChangedNeighbours) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kReveal));
  constexpr int W = 12, H = 8;
  // A block that changed luma (left) and one that changed alpha only (right); a lonely pixel.
  const Image prev = Pattern(W, H, [](int, int) { return vec4{0.3f, 0.3f, 0.3f, 1}; });
  const Image cur = Pattern(W, H, [](int x, int y) {
    // Luma rises by 0.3 here, far above the threshold of 0.074. The block is 3 wide and 4 high, so
    // the 3 x 3 window around (3, 3) lies wholly inside it and counts 9.
    if (x >= 2 && x <= 4 && y >= 2 && y <= 5) return vec4{0.6f, 0.6f, 0.6f, 1};
    // Colour is scaled along with alpha, so luma moves by just 0.03, which is below the threshold.
    // The alpha change of 0.1 weighted by 0.8 gives 0.08, just above it, so these pixels count
    // through the alpha term alone.
    if (x >= 8 && x <= 10 && y >= 1 && y <= 4)
      return vec4{0.3f * 0.9f, 0.3f * 0.9f, 0.3f * 0.9f, 0.9f};
    // This pixel is far enough from both blocks that the window centred on it counts 1, below the
    // lower edge of 2.5.
    if (x == 6 && y == 6) return vec4{1, 1, 1, 1};
    return vec4{0.3f, 0.3f, 0.3f, 1};
  });
  // An uneven history makes a misplaced or wrongly weighted tap visible. Only red carries the
  // trail that the formula reads.
  const Image hist = Pattern(W, H, [](int x, int y) {
    return vec4{0.05f * ((x * 5 + y * 3) % 17), 0, 0, 1};
  });
  Textures t;
  const GLuint tc = t.Add(cur), tp = t.Add(prev), th = t.Add(hist);
  // The threshold works out as 0.14 - 0.066 = 0.074, and the decay as 0.92.
  const float thr = 0.14f - 0.11f * 0.6f, decay = std::pow(0.92f, 1.0f);
  for (const float warm : {0.0f, 1.0f}) {
    const auto out = DrawToFloats(program, W, H, {{"curTex", tc}, {"prevTex", tp}, {"histTex", th}},
                                  [&](ffglex::ShaderProgram& p) {
                                    p.SetVec2("texel", 1.0f / W, 1.0f / H);
                                    p.SetFloat("thr", thr);
                                    p.SetFloat("decay", decay);
                                    p.SetFloat("warm", warm);
                                  });
    ExpectImage(
        out, W, H,
        [&](vec2, int x, int y) {
          float n = 0;
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
              // The window runs one texel past the border, so Texel has to answer out-of-range
              // positions the way the GPU sampler does.
              const vec4 c = cur.Texel(x + i, y + j), q = prev.Texel(x + i, y + j);
              n += step(
                  thr, std::max(std::fabs(lum(rgb(c)) - lum(rgb(q))), 0.8f * std::fabs(c.w - q.w)));
            }
          // The count decides how strongly a pixel is revealed: 2 or fewer changed neighbours give
          // 0, 3 give 0.104, 4 give 0.648, and 5 or more give 1.
          const float raw = smoothstep(2.5f, 5.0f, n) * warm;
          // The weights 0.5 and four times 0.125 add up to 1, so this blur alone neither brightens
          // nor dims an even trail; the fading comes from decay. The outer taps lie two texels
          // away.
          const float hb = 0.5f * hist.Texel(x, y).x +
                           0.125f * (hist.Texel(x + 2, y).x + hist.Texel(x - 2, y).x +
                                     hist.Texel(x, y + 2).x + hist.Texel(x, y - 2).x);
          // Red holds the trail to feed back as history, green the fresh detection alone. Since
          // warm scales just the detection, an existing trail still fades during a cold frame.
          return vec4{std::max(raw, hb * decay), raw, 0, 1};
        },
        2e-6f, "reveal warm " + std::to_string(warm));
    if (warm == 1.0f) {
      EXPECT_EQ(At(out, W, 3, 3).g, 1.0f) << "inside the changed block";
      EXPECT_EQ(At(out, W, 9, 2).g, 1.0f) << "an alpha change of 0.1 counts at sensitivity 0.6";
      EXPECT_EQ(At(out, W, 6, 6).g, 0.0f) << "a single changed pixel reveals nothing";
    }
  }
  program.Release();
}

// ---- mask field ----

TEST_F(PassPrograms, MaskFieldFourTapsInThreeModes) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kMaskField));
  // Field 8 x 4 over a 16 x 8 picture padded into a 20 x 10 texture: each tap is one texel centre.
  constexpr int FW = 8, FH = 4;
  // Each field texel covers a 2 x 2 block of the picture: field texel (3, 1) reads columns 6 and 7
  // of rows 2 and 3.
  const Image input = Pattern(20, 10, [](int x, int y) {
    if (x >= 16 || y >= 8) return vec4{1, 0, 1, 1};  // outside the picture: never read
    // Alpha steps of 0.25, and a few bright pixels that are all but transparent.
    const float a = (x % 5 == 3 && y % 2 == 0) ? 0.0005f : ((x * 7 + y * 3) % 5) * 0.25f;
    const float l = 0.04f * ((x + y * 5) % 9);
    return vec4{l * a, l * a * 1.1f, l * a * 0.7f, a};
  });
  Textures t;
  const GLuint ti = t.Add(input);
  const float lumaKey = 0.15f;
  for (const float mode : {0.0f, 1.0f, 2.0f}) {
    const auto out =
        DrawToFloats(program, FW, FH, {{"inputTexture", ti}}, [&](ffglex::ShaderProgram& p) {
          // Scales the field's 0 to 1 range down to the 0.8 by 0.8 part of the texture that holds
          // the picture. Without it the taps would reach the magenta padding.
          p.SetVec2("maxUV", 16.0f / 20.0f, 8.0f / 10.0f);
          p.SetVec2("fieldTexel", 1.0f / FW, 1.0f / FH);
          p.SetFloat("maskMode", mode);
          p.SetFloat("lumaKey", lumaKey);
        });
    ExpectImage(
        out, FW, FH,
        [&](vec2, int x, int y) {
          float m = 0, l = 0;
          for (int k = 0; k < 4; ++k) {
            // The low bit of k picks the column and the high bit the row, so k = 0 to 3 visits
            // (0,0), (1,0), (0,1) and (1,1) of the block.
            const vec4 c = input.Texel(2 * x + (k & 1), 2 * y + (k >> 1));
            const vec3 s = c.w > 0.0001f ? rgb(c) / c.w : vec3{};
            const float yl = lum(s);
            float coverage = c.w;
            // Coverage ramps over 0.08 of luma centred on the key: 0.11 gives 0, 0.15 gives 0.5
            // and 0.19 gives 1. The step factor holds empty pixels at 0 even for a key near 0,
            // where black would fall inside the ramp.
            if (mode == 1.0f)
              coverage = smoothstep(lumaKey - 0.04f, lumaKey + 0.04f, yl) * step(0.0001f, c.w);
            if (mode == 2.0f) coverage = 1.0f;
            m += coverage;
            // Luma is weighted by the pixel's own alpha, not by the coverage, so the output's
            // alpha channel is the same in the three modes.
            l += yl * c.w;
          }
          return vec4{m / 4, 0, 0, l / 4};
        },
        1e-5f, "mask field mode " + std::to_string(mode));
    if (mode == 2.0f) {
      for (int x = 0; x < FW; ++x) EXPECT_EQ(At(out, FW, x, 1).r, 1.0f) << "full frame";
    }
  }
  program.Release();
}

// ---- blur ----

TEST_F(PassPrograms, SeparableBlurOfTheMask) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kBlur));
  // The wide kernel reaches 21 texels to either side, more than the 16 rows, so the vertical pass
  // samples beyond the border in each row and its edge handling is tested throughout.
  constexpr int W = 48, H = 16;
  // A mask with an impulse, an edge and noise; g and b carry garbage the horizontal pass ignores.
  const Image field = Pattern(W, H, [](int x, int y) {
    // The noise adds between 0 and 0.1 on top of the impulse at (20, 8) and the edge that starts
    // at column 35.
    float r = (x == 20 && y == 8) ? 1.0f : (x > 34 ? 1.0f : 0.0f);
    r += 0.1f * ((x * 13 + y * 7) % 5) / 4.0f;
    return vec4{r, 0.77f, 0.33f, 0.05f * (x % 7)};
  });
  Textures t;
  const GLuint tf = t.Add(field);
  // The returned function keeps a reference to src, so the picture must outlive the comparison. It
  // serves both passes: the horizontal one blurs red twice, the vertical one continues green and
  // blue separately.
  auto blur = [&](const Image& src, bool horizontal) {
    return [&src, horizontal](vec2, int x, int y) {
      const vec4 c = src.Texel(x, y);
      auto tap = [&](int d) { return horizontal ? src.Texel(x + d, y) : src.Texel(x, y + d); };
      float gs = 0, ws = 0, gw = 0, wl = 0;
      // Nine neighbouring taps with a Gaussian of standard deviation 2 texels. Dividing by the sum
      // of the weights keeps an even area at its level.
      for (int i = -4; i <= 4; ++i) {
        const float w = std::exp(-float(i * i) / 8.0f);
        gs += w * (horizontal ? tap(i).x : tap(i).y);
        ws += w;
      }
      // Fifteen taps spaced three texels apart, which gives a standard deviation of 12 texels for
      // the cost of a much smaller kernel. The gaps are why the taps use 3 * i while the weights
      // use i.
      for (int i = -7; i <= 7; ++i) {
        const float w = std::exp(-float(i * i) / 32.0f);
        gw += w * (horizontal ? tap(3 * i).x : tap(3 * i).z);
        wl += w;
      }
      return vec4{c.x, gs / ws, gw / wl, c.w};
    };
  };
  const auto horizontal = DrawToFloats(program, W, H, {{"src", tf}}, [&](ffglex::ShaderProgram& p) {
    p.SetVec2("dir", 1.0f / W, 0.0f);
    p.SetFloat("passIndex", 0.0f);
  });
  ExpectImage(horizontal, W, H, blur(field, true), 2e-6f, "horizontal blur");
  // The vertical pass runs on the horizontal pass's result.
  Image half{W, H, {}};
  // The CPU reference for the second pass starts from what the GPU really produced, so rounding in
  // the first pass can't be mistaken for an error in the second.
  for (int i = 0; i < W * H; ++i)
    half.texels.push_back(
        {horizontal[i * 4], horizontal[i * 4 + 1], horizontal[i * 4 + 2], horizontal[i * 4 + 3]});
  const GLuint th = t.Add(half);
  const auto vertical = DrawToFloats(program, W, H, {{"src", th}}, [&](ffglex::ShaderProgram& p) {
    p.SetVec2("dir", 0.0f, 1.0f / H);
    p.SetFloat("passIndex", 1.0f);
  });
  ExpectImage(vertical, W, H, blur(half, false), 2e-6f, "vertical blur");
  // A uniform mask stays uniform (the weights are normalised), r and a pass through.
  EXPECT_NEAR(At(vertical, W, 44, 8).g, At(vertical, W, 44, 8).r, 0.06f);
  // Exact equality at the impulse shows that red went through both passes without being filtered.
  EXPECT_EQ(At(vertical, W, 20, 8).r, field.Texel(20, 8).x);
  program.Release();
}

// ---- field stabiliser ----

TEST_F(PassPrograms, FieldStabiliser) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kFieldStabiliser));
  constexpr int W = 10, H = 5;
  const Image cur = Pattern(W, H, [](int x, int y) {
    return vec4{0.1f * x, 0.2f * y, 0.05f * (x + y), 0.5f};
  });
  const Image prev = Pattern(W, H, [](int x, int y) {
    // The offsets cover different parts of the ramp: alpha differs by 0.05 and stays below its
    // start at 0.06, red reaches 0.08 just past it, and green differs by 0.5 in the last row,
    // beyond its end at 0.35.
    return vec4{0.1f * x + 0.04f * (y - 2), 0.3f, 0.9f - 0.05f * x, 0.45f};
  });
  Textures t;
  const GLuint tc = t.Add(cur), tp = t.Add(prev);
  for (const float warm : {0.0f, 1.0f})
    for (const float amin : {0.28f, 1.0f}) {
      const auto out = DrawToFloats(program, W, H, {{"curTex", tc}, {"prevTex", tp}},
                                    [&](ffglex::ShaderProgram& p) {
                                      p.SetFloat("amin", amin);
                                      p.SetFloat("warm", warm);
                                    });
      ExpectImage(
          out, W, H,
          [&](vec2, int x, int y) {
            const vec4 c = cur.Texel(x, y), q = prev.Texel(x, y);
            // A cold pass has no valid previous frame, so the current one must come back
            // unchanged.
            if (warm < 0.5f) return c;
            // Each channel chooses its own rate from its own change. With amin 0.28, alpha goes
            // from 0.45 towards 0.5 and lands on 0.464, while green in the last row jumps straight
            // from 0.3 to 0.8.
            auto ch = [&](float cv, float pv) {
              return mix(pv, cv,
                         clamp(amin + smoothstep(0.06f, 0.35f, std::fabs(cv - pv)), 0.0f, 1.0f));
            };
            return vec4{ch(c.x, q.x), ch(c.y, q.y), ch(c.z, q.z), ch(c.w, q.w)};
          },
          2e-6f, "field stabiliser warm " + std::to_string(warm) + " amin " + std::to_string(amin));
    }
  program.Release();
}

// ---- motion ----

TEST_F(PassPrograms, MotionTrail) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kMotion));
  constexpr int FW = 8, FH = 4;
  const Image input = Pattern(16, 8, [](int x, int y) {
    const float l = 0.05f * ((x * 3 + y * 5) % 11);
    return vec4{l, l * 0.8f, l * 1.2f, 1};
  });
  // Red is the trail of the previous frame and blue its luma. Green is not used by the formula, so
  // a constant is enough.
  const Image prev = Pattern(FW, FH, [](int x, int y) {
    return vec4{0.1f * ((x + y) % 8), 0.3f, 0.25f + 0.02f * ((x * 5 + y) % 7), 1};
  });
  Textures t;
  const GLuint ti = t.Add(input), tp = t.Add(prev);
  for (const float sens : {0.0f, 0.6f, 1.0f})
    for (const float warm : {0.0f, 1.0f}) {
      const float decay = std::pow(0.92f, 60.0f / 60.0f);
      const auto out = DrawToFloats(program, FW, FH, {{"inputTexture", ti}, {"prevTex", tp}},
                                    [&](ffglex::ShaderProgram& p) {
                                      p.SetVec2("maxUV", 1.0f, 1.0f);
                                      p.SetVec2("fieldTexel", 1.0f / FW, 1.0f / FH);
                                      p.SetFloat("sens", sens);
                                      p.SetFloat("decay", decay);
                                      p.SetFloat("warm", warm);
                                    });
      ExpectImage(
          out, FW, FH,
          [&](vec2, int x, int y) {
            float Lc = 0;
            for (int k = 0; k < 4; ++k)
              Lc += 0.25f * lum(rgb(input.Texel(2 * x + (k & 1), 2 * y + (k >> 1))));
            const vec4 p = prev.Texel(x, y);
            // Higher sensitivity lowers the threshold: 0 gives 0.14, 0.6 gives 0.0632 and 1 gives
            // 0.012.
            const float thr = mix(0.14f, 0.012f, sens);
            // The upper edge moves with the threshold, so the ramp runs from 0.14 to 0.37 at
            // sensitivity 0 and from 0.012 to 0.05 at 1.
            const float raw = smoothstep(thr, 2.5f * thr + 0.02f, std::fabs(Lc - p.z)) * warm;
            // Averaging in the four direct neighbours at half weight lets the trail spread by one
            // texel per pass while it fades.
            const float nb = 0.25f * (prev.Texel(x + 1, y).x + prev.Texel(x - 1, y).x +
                                      prev.Texel(x, y + 1).x + prev.Texel(x, y - 1).x);
            // The luma goes out in blue, where the next pass reads it as p.z. It is written even
            // when warm is 0, so the first warm pass has a real value to compare with.
            return vec4{std::max(raw, mix(p.x, nb, 0.5f) * decay), raw, Lc, 1};
          },
          1e-5f, "motion sens " + std::to_string(sens) + " warm " + std::to_string(warm));
    }
  program.Release();
}

// ---- physics ----

struct PhysicsInputs {
  // The three pictures are borrowed and must outlive this struct. In field, y and w are the two
  // parts of the tracked signal.
  const Image* field;
  // Velocity in x and y, displacement in z and w: the layout that stage 1 writes.
  const Image* phys;
  // Spring velocity in x and y, the previous frame's signal parts in z and w: the layout that
  // stage 0 writes.
  const Image* spring;
  // Size of one field texel in uv.
  vec2 e;
  float dt, warm, inertia;
};

// Estimates motion by least squares, blends it with velocity carried over from the surroundings,
// then lets the change of velocity drive a damped spring. The stage picks which half of the result
// is returned; both stages do the same computation from the same inputs.
vec4 PhysicsCpu(const PhysicsInputs& in, vec2 uv, int stage) {
  auto sig = [&](vec2 p) {
    const vec4 f = in.field->Sample(p);
    return 0.75f * f.y + 0.25f * f.w;
  };
  auto prevSig = [&](vec2 p) {
    const vec4 v = in.spring->Sample(p);
    return 0.75f * v.z + 0.25f * v.w;
  };
  const vec2 e = in.e;
  const vec4 F = in.field->Sample(uv), Pp = in.phys->Sample(uv), Vp = in.spring->Sample(uv);
  float Sxx = 0, Sxy = 0, Syy = 0, Sxt = 0, Syt = 0;
  // A 5 x 5 window with samples 1.5 texels apart, so odd offsets fall halfway between texel
  // centres. The sums collect products of the spatial gradient and the change over time, with
  // weights falling off from the centre.
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      const vec2 q = uv + vec2{float(i), float(j)} * e * 1.5f;
      // Central differences are divided by a distance in uv and the change over time by dt, so the
      // solved velocity comes out in uv per second.
      const vec2 g{(sig(q + vec2{e.x, 0}) - sig(q - vec2{e.x, 0})) / (2 * e.x),
                   (sig(q + vec2{0, e.y}) - sig(q - vec2{0, e.y})) / (2 * e.y)};
      const float t = (sig(q) - prevSig(q)) / in.dt;
      const float w = std::exp(-0.25f * float(i * i + j * j));
      Sxx += g.x * g.x * w;
      Sxy += g.x * g.y * w;
      Syy += g.y * g.y * w;
      Sxt += g.x * t * w;
      Syt += g.y * t * w;
    }
  const float tr = Sxx + Syy;
  // Regularises the system. On flat ground the sums are 0, lambda is 0.001 and the determinant
  // 1e-6, so the division below stays defined and the velocity comes out as 0.
  const float lambda = 0.02f * tr + 0.001f;
  const float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
  // The minus sign turns the change at a fixed point into motion of the picture: when a slope that
  // rises to the right moves right, the value at a fixed point drops, and the velocity must be
  // positive.
  vec2 vn = -vec2{(Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt} /
            std::max(det, 0.000001f);
  vn = clamp(vn, -4.0f, 4.0f);
  // Removes drift from tiny estimates: speeds up to 0.03 become 0, and from 0.09 on they pass in
  // full.
  vn = vn * smoothstep(0.03f, 0.09f, length(vn));
  // Trusts the measurement only where the window has enough gradient. Below a trace of 20 the
  // factor is 0 and the velocity comes from the carried part alone.
  const float wc = smoothstep(20.0f, 200.0f, tr) * in.warm;
  vec2 nbr{};
  float msum = 0;
  for (int k = 0; k < 8; ++k) {
    const float a = 6.28318530718f * k / 8.0f;
    const vec2 q = uv + vec2{std::cos(a), std::sin(a)} * e * 2.5f;
    // Neighbours inside the mask count more, up to 1.3 against 0.3 outside. The floor of 0.3 also
    // keeps msum above zero where the mask is empty.
    const float m = 0.3f + in.field->Sample(q).y;
    const vec4 pq = in.phys->Sample(q);
    nbr = nbr + vec2{pq.x, pq.y} * m;
    msum += m;
  }
  nbr = nbr / msum;
  const float inside = smoothstep(0.3f, 0.7f, F.y);
  // Decay is exponential in dt, so two frames of half the length fade the velocity as much as one
  // full frame. Outside the body it fades faster.
  const float keep = std::exp(-in.dt * mix(4.0f, 1.5f, inside));
  // The carried part is 35 percent own velocity and 65 percent neighbours. At full confidence the
  // result is 0.4 of the decayed carried part plus 0.6 of the measurement.
  const vec2 vel = mix(mix(nbr, vec2{Pp.x, Pp.y}, 0.35f) * keep, vn, 0.6f * wc) * in.warm;
  const vec2 acc = clamp((vel - vec2{Pp.x, Pp.y}) / in.dt, -6.0f, 6.0f);
  // The damping ratio of 0.35 is below critical, so the spring overshoots and swings back before
  // it settles; c comes to about 7.03.
  const float k = 101.0f, c = 2.0f * 0.35f * std::sqrt(k);
  // The spring velocity is advanced first and the new value then moves the displacement. Using the
  // old velocity there would give different numbers from the shader.
  const vec2 sv = vec2{Vp.x, Vp.y} +
                  (-k * vec2{Pp.z, Pp.w} - c * vec2{Vp.x, Vp.y} - 3.0f * in.inertia * acc) * in.dt;
  const vec2 D = clamp(vec2{Pp.z, Pp.w} + sv * in.dt, -0.08f, 0.08f);
  // The signal parts are not scaled by warm, so a cold frame still stores what the next one needs
  // for its change over time.
  if (stage == 0) return {sv.x * in.warm, sv.y * in.warm, F.y, F.w};
  return {vel.x, vel.y, D.x * in.warm, D.y * in.warm};
}

// A soft disc of a subject (g mask blur, a luma) centred at (cx, cy) texels.
Image Disc(int w, int h, float cx, float cy) {
  return Pattern(w, h, [=](int x, int y) {
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // The disc is 1 up to 3 texels from its centre and falls in a straight line to 0 at 6 texels.
    // That ramp gives the motion estimate a gradient to work on.
    const float g = clamp((6.0f - d) / 3.0f, 0.0f, 1.0f);
    return vec4{g > 0.5f ? 1.0f : 0.0f, g, g, 0.4f * g};
  });
}

// Runs both stages and returns {stage 0, stage 1}.
std::vector<std::vector<float>> RunPhysics(ffglex::ShaderProgram& program, int w, int h,
                                           GLuint field, GLuint phys, GLuint spring, float dt,
                                           float warm, float inertia) {
  std::vector<std::vector<float>> out;
  // Both draws read the same three textures, so stage 1 sees the previous state and not the result
  // of stage 0.
  for (int stage = 0; stage < 2; ++stage)
    out.push_back(DrawToFloats(program, w, h,
                               {{"fieldTex", field}, {"physTex", phys}, {"physVTex", spring}},
                               [&](ffglex::ShaderProgram& p) {
                                 p.SetVec2("fieldTexel", 1.0f / w, 1.0f / h);
                                 p.SetFloat("dt", dt);
                                 p.SetFloat("warm", warm);
                                 p.SetFloat("inertia", inertia);
                                 p.SetFloat("stage", float(stage));
                               }));
  return out;
}

TEST_F(PassPrograms, PhysicsMatchesItsFormula) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kPhysics));
  constexpr int W = 32, H = 16;
  // The disc moved one texel to the right since the previous frame; a smooth velocity and
  // displacement field and a spring in motion from earlier frames.
  const Image field = Disc(W, H, 15, 8);
  const Image before = Disc(W, H, 14, 8);
  const Image phys = Pattern(W, H, [](int x, int y) {
    return vec4{0.2f * std::sin(x * 0.2f), 0.1f * std::cos(y * 0.3f),
                0.01f * std::sin(x * 0.15f + y * 0.1f), -0.006f};
  });
  // The last two channels hold the signal of the disc at its old position, which is what makes the
  // change over time nonzero.
  const Image spring = Pattern(W, H, [&](int x, int y) {
    const vec4 b = before.Texel(x, y);
    return vec4{0.05f * std::cos(x * 0.1f), -0.03f, b.y, b.w};
  });
  Textures t;
  const GLuint tf = t.Add(field), tp = t.Add(phys), ts = t.Add(spring);
  const PhysicsInputs in{&field, &phys, &spring, {1.0f / W, 1.0f / H}, 1.0f / 60.0f, 1.0f, 1.0f};
  const auto out = RunPhysics(program, W, H, tf, tp, ts, in.dt, in.warm, in.inertia);
  // The margin is wider than in the other passes: diagonal taps of the ring lie about 1.77 texels
  // away, where the GPU's filtering weights are rounded.
  for (int stage = 0; stage < 2; ++stage)
    ExpectImage(
        out[stage], W, H, [&](vec2 uv, int, int) { return PhysicsCpu(in, uv, stage); }, 2e-4f,
        "physics stage " + std::to_string(stage));
  // Stage 0 carries this frame's signal parts unchanged for the next frame's derivative.
  for (int x = 0; x < W; ++x) {
    EXPECT_EQ(At(out[0], W, x, 8).b, field.Texel(x, 8).y);
    EXPECT_EQ(At(out[0], W, x, 8).a, field.Texel(x, 8).w);
  }
  program.Release();
}

TEST_F(PassPrograms, PhysicsBehaviour) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildPass(program, fx::PassProgram::kPhysics));
  constexpr int W = 32, H = 16;
  const float dt = 1.0f / 60.0f;
  Textures t;
  const Image field = Disc(W, H, 15, 8);
  const Image zero = Pattern(W, H, [](int, int) { return vec4{}; });
  // Storing the current signal as the previous one makes the change over time exactly 0.
  const Image springStill = Pattern(W, H, [&](int x, int y) {
    return vec4{0, 0, field.Texel(x, y).y, field.Texel(x, y).w};
  });
  const Image springMoved = Pattern(W, H, [&](int x, int y) {
    const vec4 b = Disc(W, H, 14, 8).Texel(x, y);
    return vec4{0, 0, b.y, b.w};
  });
  const GLuint tf = t.Add(field), tz = t.Add(zero), tStill = t.Add(springStill),
               tMoved = t.Add(springMoved);

  // A still picture at rest stays exactly at rest.
  const auto still = RunPhysics(program, W, H, tf, tz, tStill, dt, 1.0f, 1.0f);
  // With no change over time and no earlier motion, the terms are products with zero, so an exact
  // comparison holds; a negative zero also passes.
  for (float v : still[1]) EXPECT_EQ(v, 0.0f);

  // During the warm-up everything stays 0 while the spring target collects the signal.
  const auto cold = RunPhysics(program, W, H, tf, tz, tMoved, dt, 0.0f, 1.0f);
  for (float v : cold[1]) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(At(cold[0], W, 15, 8).b, field.Texel(15, 8).y);

  // A disc moving right: the measured velocity points right, and the spring is pushed the
  // other way (it lags behind the acceleration).
  const auto moving = RunPhysics(program, W, H, tf, tz, tMoved, dt, 1.0f, 1.0f);
  float vx = 0, vy = 0, dx = 0;
  // The box spans the disc's reach in x, columns 9 to 21, and most of it in y. Summing tests the
  // overall direction without depending on a single pixel.
  for (int y = 4; y < 13; ++y)
    for (int x = 9; x < 22; ++x) {
      vx += At(moving[1], W, x, y).r;
      vy += At(moving[1], W, x, y).g;
      dx += At(moving[1], W, x, y).b;
    }
  // One texel per frame is 60 / 32 = 1.875 uv per second, so the sum over the box clears 1 easily
  // if the direction is right.
  EXPECT_GT(vx, 1.0f);
  EXPECT_LT(std::fabs(vy), 0.1f * vx);
  EXPECT_LT(dx, 0.0f);

  // A uniform velocity over flat ground (no structure) decays by keep per frame: 0.9355 at
  // 60 frames per second outside the body, 0.9753 inside.
  for (const float g : {0.0f, 1.0f}) {
    // A flat field has no gradient, so the confidence is 0 and no measurement mixes in. Only the
    // carried velocity and its decay remain.
    const Image flat = Pattern(W, H, [=](int, int) { return vec4{g, g, g, 0.2f}; });
    const Image moving = Pattern(W, H, [](int, int) { return vec4{0.5f, -0.25f, 0, 0}; });
    const Image spring = Pattern(W, H, [=](int, int) { return vec4{0, 0, g, 0.2f}; });
    const GLuint a = t.Add(flat), b = t.Add(moving), c = t.Add(spring);
    const auto out = RunPhysics(program, W, H, a, b, c, dt, 1.0f, 0.0f);
    const float keep = std::exp(-dt * mix(4.0f, 1.5f, g));
    EXPECT_NEAR(keep, g == 0.0f ? 0.9355f : 0.9753f, 1e-4f);
    // The neighbours have the same velocity as the pixel itself, so their weighted average changes
    // nothing and the decay factor is isolated.
    EXPECT_NEAR(At(out[1], W, 16, 8).r, 0.5f * keep, 1e-5f);
    EXPECT_NEAR(At(out[1], W, 16, 8).g, -0.25f * keep, 1e-5f);
  }

  // The displacement never leaves +-0.08 uv.
  const Image far = Pattern(W, H, [](int, int) { return vec4{0, 0, 0.5f, -0.5f}; });
  const GLuint tFar = t.Add(far);
  const auto clamped = RunPhysics(program, W, H, tf, tFar, tStill, dt, 1.0f, 1.0f);
  for (int i = 0; i < W * H; ++i) {
    EXPECT_LE(std::fabs(clamped[1][i * 4 + 2]), 0.08f);
    EXPECT_LE(std::fabs(clamped[1][i * 4 + 3]), 0.08f);
  }
  program.Release();
}

// ---- history capture and blit ----

TEST_F(PassPrograms, HistoryCaptureAndBlit) {
  ffglex::ShaderProgram capture, blit;
  ASSERT_TRUE(BuildPass(capture, fx::PassProgram::kHistoryCapture));
  ASSERT_TRUE(BuildPass(blit, fx::PassProgram::kBlit));
  const Image input = Pattern(10, 6, [](int x, int y) {
    // Marks the padding with a colour that would stand out if the capture sampled beyond the
    // visible part.
    if (x >= 8 || y >= 4) return vec4{1, 0, 1, 1};
    return vec4{0.1f * x, 0.2f * y, 0.5f, 0.25f * (x % 4 + 1)};
  });
  Textures t;
  const GLuint ti = t.Add(input);
  // The capture holds the visible picture only (8 x 4 of the 10 x 6 texture).
  const auto captured =
      DrawToFloats(capture, 8, 4, {{"inputTexture", ti}},
                   [](ffglex::ShaderProgram& p) { p.SetVec2("maxUV", 0.8f, 4.0f / 6.0f); });
  ExpectImage(
      captured, 8, 4, [&](vec2, int x, int y) { return input.Texel(x, y); }, 1e-5f,
      "history capture");
  // The blit scales the reduced render up with linear filtering.
  Image small{8, 4, {}};
  for (int i = 0; i < 32; ++i)
    small.texels.push_back(
        {captured[i * 4], captured[i * 4 + 1], captured[i * 4 + 2], captured[i * 4 + 3]});
  const GLuint ts = t.Add(small);
  // At equal size each tap falls on a texel centre, so the copy is held to a tolerance of 0.
  const auto same = DrawToFloats(blit, 8, 4, {{"src", ts}}, {});
  ExpectImage(
      same, 8, 4, [&](vec2, int x, int y) { return small.Texel(x, y); }, 0.0f,
      "blit at the same size");
  // At double size the taps fall a quarter texel off the centres: output column 1 lies at 0.75
  // source texels and mixes columns 0 and 1 by 0.75 and 0.25.
  const auto up = DrawToFloats(blit, 16, 8, {{"src", ts}}, {});
  ExpectImage(
      up, 16, 8, [&](vec2 uv, int, int) { return small.Sample(uv); }, 1e-3f,
      "blit scaled up twice");
  capture.Release();
  blit.Release();
}

}  // namespace
}  // namespace qor
