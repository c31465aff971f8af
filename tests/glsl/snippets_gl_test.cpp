// The GLSL snippets an effect can include, on llvmpipe: the integer hashes against the same
// unsigned arithmetic on the CPU, the range mapping against its formula, and the relations
// between simplex3d and fractal_noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/snippets.h"
#include "tests/fx/effect_programs.h"
#include "tests/glsl/glsl_gl_harness.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"

namespace qor {
namespace {

using Snippets = qortest::GlTest;

using qor::testing::At;
using qortest::DrawToFloats;
using qortest::MakeFloatTexture;

// The products with this constant wrap modulo 2^32, in C++ and in GLSL alike, which is what makes
// a comparison of the hashes possible.
constexpr std::uint32_t kRandomK = 1103515245u;

// Each coordinate is shifted and crossed with the other before multiplying, then the two products
// are combined and multiplied again. The input (0, 0) gives 0.
float RandomCpu(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t qx = kRandomK * ((x >> 1) ^ y);
  const std::uint32_t qy = kRandomK * ((y >> 1) ^ x);
  const std::uint32_t n = kRandomK * (qx ^ (qy >> 3));
  // The divisor rounds to 2^32 as a float, and so do the largest values of n. The result can
  // therefore reach 1.0 itself, which is why the range check below includes 1.
  return static_cast<float>(n) * (1.0f / static_cast<float>(0xffffffffu));
}

// Works in place: v is overwritten with the final hash state, so callers pass a copy of values
// they still need.
void Random3Cpu(std::uint32_t v[3], float out[3]) {
  for (int round = 0; round < 3; ++round) {
    // The copies let the three lines use the state from before the round. Without them the last
    // line would read the new v[0] instead of the old one.
    const std::uint32_t x = v[0], y = v[1], z = v[2];
    v[0] = ((x >> 8) ^ y) * kRandomK;
    v[1] = ((y >> 8) ^ z) * kRandomK;
    v[2] = ((z >> 8) ^ x) * kRandomK;
  }
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<float>(v[i]) * (1.0f / static_cast<float>(0xffffffffu));
}

// Program of the plugin base with all three snippets included and a main.
bool BuildSnippetProgram(ffglex::ShaderProgram& program, const std::string& main) {
  const std::string fragment = qor::testing::EffectFragmentProgram({}, main, {2, 0, 1});
  return program.Compile(qor::testing::EffectVertexShader(), fragment);
}

TEST(SnippetTable, TextsAndDependencies) {
  const auto& table = SnippetTable();
  // Stops here if the size is wrong, before the lookups by number below, which throw for a missing
  // key.
  ASSERT_EQ(table.size(), 3u);
  for (const auto& [number, text] : table) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '\n') << "snippet " << number;
  }
  EXPECT_NE(table.at(0).find("float random(uvec2 x)"), std::string::npos);
  EXPECT_NE(table.at(1).find("float map(float t, float a, float b)"), std::string::npos);
  EXPECT_NE(table.at(2).find("float fractal_noise(vec3 m, vec4 coef)"), std::string::npos);
  const auto& deps = SnippetDependencies();
  // The entry for snippet 2 must exist and be empty, so the ASSERT guards the lookup that follows.
  ASSERT_EQ(deps.count(2), 1u);
  EXPECT_TRUE(deps.at(2).empty());
}

// Row 0 hashes the four whole numbers stored in the texture, the first two with random and the
// last three with random3. Row 1 hashes the pixel position, once through random() and once through
// an explicit argument.
const char* kHashMain = R"GLSL(
uniform sampler2D argsA;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  uvec4 a = uvec4(texelFetch(argsA, p, 0));
  if (p.y == 0) fragColor = vec4(random(a.xy), random3(a.yzw));
  else fragColor = vec4(random(), random(uvec2(gl_FragCoord.xy)), 0.0, 1.0);
}
)GLSL";

TEST_F(Snippets, IntegerHashesMatchUnsignedArithmetic) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildSnippetProgram(program, kHashMain));
  constexpr int kCols = 16;
  // Whole numbers below 2^24 travel exactly through a float texture.
  std::vector<float> args;
  std::vector<std::uint32_t> values;
  // Both rows get the same numbers, since row does not enter the formula. The shader does not use
  // those of row 1, but the texture has to be as high as the drawn area.
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < kCols; ++i)
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t v =
            (static_cast<std::uint32_t>(i * 7919 + k * 104729) * 2654435761u) & 0xFFFFFFu;
        values.push_back(v);
        args.push_back(static_cast<float>(v));
      }
  GLuint argsTex = MakeFloatTexture(kCols, 2, args);
  // Captures the program and the texture by reference, so the three draws must come before both
  // are released.
  auto draw = [&](int frame) {
    return DrawToFloats(program, kCols, 2, {{"argsA", argsTex}}, [&](ffglex::ShaderProgram& p) {
      p.SetVec2("resolution", float(kCols), 2.0f);
      p.SetInt("frame", frame);
    });
  };
  const auto frame1 = draw(1);
  const auto frame2 = draw(2);
  const auto frame1Again = draw(1);
  qortest::DeleteTexture(argsTex);
  program.Release();

  for (int i = 0; i < kCols; ++i) {
    const std::uint32_t* v = &values[i * 4];
    const auto px = At(frame1, kCols, i, 0);
    EXPECT_FLOAT_EQ(px.r, RandomCpu(v[0], v[1])) << "random case " << i;
    // random3 receives the y, z and w components, so its input starts at v[1]. The hash overwrites
    // this array.
    std::uint32_t r3[3] = {v[1], v[2], v[3]};
    float e3[3];
    Random3Cpu(r3, e3);
    EXPECT_FLOAT_EQ(px.g, e3[0]) << "random3 case " << i;
    EXPECT_FLOAT_EQ(px.b, e3[1]) << "random3 case " << i;
    EXPECT_FLOAT_EQ(px.a, e3[2]) << "random3 case " << i;
    for (float f : {px.r, px.g, px.b, px.a}) {
      EXPECT_GE(f, 0.0f);
      EXPECT_LE(f, 1.0f);
    }
  }
  // random(): per pixel and per frame. The pixel's integer position plus
  // width x height x frame on both components.
  int changed = 0;
  for (int x = 0; x < kCols; ++x) {
    // For frame 1 the offset is 16 x 2 x 1 = 32, so pixel (3, 1) hashes (35, 33).
    const std::uint32_t offset = kCols * 2u * 1u;
    EXPECT_FLOAT_EQ(At(frame1, kCols, x, 1).r, RandomCpu(x + offset, 1 + offset)) << "pixel " << x;
    // The fragment position is 3.5 at column 3 and loses its fraction in the conversion to
    // unsigned, which leaves the plain column and row.
    EXPECT_FLOAT_EQ(At(frame1, kCols, x, 1).g, RandomCpu(x, 1)) << "pixel " << x;
    EXPECT_EQ(At(frame1, kCols, x, 1).r, At(frame1Again, kCols, x, 1).r)
        << "same frame, same value";
    EXPECT_EQ(At(frame1, kCols, x, 1).g, At(frame2, kCols, x, 1).g)
        << "random(v) ignores the frame";
    if (At(frame1, kCols, x, 1).r != At(frame2, kCols, x, 1).r) ++changed;
  }
  EXPECT_EQ(changed, kCols) << "random() changes from frame to frame for every pixel";
}

// Red and green hold the scalar overloads. Blue takes the y component of the three-argument vec2
// form and alpha the x component of the five-argument one, so both components of the vector forms
// get tested.
const char* kMapMain = R"GLSL(
uniform sampler2D argsA;
uniform sampler2D argsB;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 a = texelFetch(argsA, p, 0);
  vec4 b = texelFetch(argsB, p, 0);
  vec2 two = map(vec2(a.x, a.y), vec2(a.y, b.x), vec2(a.z, b.y));
  vec2 five = map(vec2(a.x, b.w), vec2(a.y, a.y), vec2(a.z, a.z), vec2(a.w, b.x), vec2(b.z, b.y));
  fragColor = vec4(map(a.x, a.y, a.z), map(a.x, a.y, a.z, a.w, b.z), two.y, five.x);
}
)GLSL";

// A range narrower than 1e-20 becomes a step instead of a division by zero, and a value on the
// edge gives 1. Reversed edges work because both differences change sign: 7 in 10 to 0 gives -3 /
// -10 = 0.3.
float Map3(float t, float a, float b) {
  const float d = b - a;
  const float f = std::fabs(d) < 1e-20f ? (t < a ? 0.0f : 1.0f) : (t - a) / d;
  return std::min(std::max(f, 0.0f), 1.0f);
}
// The output is clamped between the smaller and the larger new edge, since nlo may exceed nhi.
// Mapping 12 from 0..10 to 200..100 gives 80, which is raised to 100.
float Map5(float v, float lo, float hi, float nlo, float nhi) {
  const float d = hi - lo;
  const float f = std::fabs(d) < 1e-20f ? (v < lo ? 0.0f : 1.0f) : (v - lo) / d;
  return std::min(std::max(nlo + f * (nhi - nlo), std::min(nlo, nhi)), std::max(nlo, nhi));
}

TEST_F(Snippets, RangeMapping) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildSnippetProgram(program, kMapMain));
  // (value, low, high, newLow) in a, (., ., newHigh, .) in b.
  struct Case {
    float v, lo, hi, nlo, nhi;
    // Worked out independently of Map3 and Map5, so an error shared by the shader and its CPU
    // mirror would still be noticed.
    float expect3, expect5;  // known answers
  };
  const Case cases[] = {
      {0.5f, 0, 2, 0, 1, 0.25f, 0.25f},
      {3, 0, 2, 0, 1, 1, 1},
      {5, 0, 10, 100, 200, 0.5f, 150},
      {5, 0, 10, 200, 100, 0.5f, 150},  // reversed output range
      {12, 0, 10, 200, 100, 1, 100},    // clamped to the reversed range
      {-3, 0, 10, 200, 100, 0, 200},
      {0.5f, 1, 1, 0, 10, 0, 0},  // equal input edges: a step at the edge
      {1, 1, 1, 0, 10, 1, 10},
      {7, 10, 0, 0, 1, 0.3f, 0.3f},  // reversed input edges
  };
  // Also the texture width: each case occupies one pixel of a single row.
  constexpr int kCount = sizeof(cases) / sizeof(cases[0]);
  std::vector<float> a, b;
  for (const Case& c : cases) {
    a.insert(a.end(), {c.v, c.lo, c.hi, c.nlo});
    // The order has to match what the shader reads. The low edge and the value are repeated here
    // to fill the second components of the vec2 calls.
    b.insert(b.end(), {c.lo, c.hi, c.nhi, c.v});
  }
  GLuint ta = MakeFloatTexture(kCount, 1, a), tb = MakeFloatTexture(kCount, 1, b);
  const auto out = DrawToFloats(program, kCount, 1, {{"argsA", ta}, {"argsB", tb}}, {});
  qortest::DeleteTexture(ta);
  qortest::DeleteTexture(tb);
  program.Release();
  for (int i = 0; i < kCount; ++i) {
    const Case& c = cases[i];
    const auto px = At(out, kCount, i, 0);
    EXPECT_NEAR(px.r, c.expect3, 1e-6f) << "map 3 case " << i;
    EXPECT_NEAR(px.r, Map3(c.v, c.lo, c.hi), 1e-6f) << "map 3 case " << i;
    // The margin is wider than for the three-argument form because outputs go up to 200, where
    // neighbouring floats are about 1.5e-5 apart.
    EXPECT_NEAR(px.g, c.expect5, 1e-4f) << "map 5 case " << i;
    EXPECT_NEAR(px.g, Map5(c.v, c.lo, c.hi, c.nlo, c.nhi), 1e-4f) << "map 5 case " << i;
    // The vec2 overloads work per component: their y and x components are scalar cases.
    EXPECT_NEAR(px.b, Map3(c.lo, c.lo, c.hi), 1e-6f) << "map 3 vec2 case " << i;
    EXPECT_NEAR(px.a, Map5(c.v, c.lo, c.hi, c.nlo, c.nhi), 1e-4f) << "map 5 vec2 case " << i;
  }
}

// Row 0 isolates the first and last octave through unit coefficients. Row 1 compares a full mix
// with its sum written out and takes two nearby noise samples, and row 2 returns the rotated
// vector itself.
const char* kNoiseMain = R"GLSL(
uniform sampler2D argsA;
uniform sampler2D argsB;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec3 m = texelFetch(argsA, p, 0).xyz;
  vec4 coef = texelFetch(argsB, p, 0);
  if (p.y == 0) {
    fragColor = vec4(fractal_noise(m, vec4(1.0, 0.0, 0.0, 0.0)), simplex3d(m * rot1),
                     fractal_noise(m, vec4(0.0, 0.0, 0.0, 1.0)), simplex3d(8.0 * m));
  } else if (p.y == 1) {
    fragColor = vec4(fractal_noise(m, coef),
                     coef.x * simplex3d(m * rot1) + coef.y * simplex3d(2.0 * m * rot2) +
                         coef.z * simplex3d(4.0 * m * rot3) + coef.w * simplex3d(8.0 * m),
                     simplex3d(m), simplex3d(m + vec3(1e-3, 0.0, 0.0)));
  } else {
    fragColor = vec4(m * rot2, 0.0);
  }
}
)GLSL";

TEST_F(Snippets, SimplexAndFractalNoise) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(BuildSnippetProgram(program, kNoiseMain));
  constexpr int kCols = 24;
  std::vector<float> a, b;
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < kCols; ++i) {
      // The points spread over several units in each direction and are not aligned to a grid. The
      // row number shifts just the first coordinate.
      a.insert(a.end(),
               {std::sin(i * 1.7f + row) * 3.0f, std::cos(i * 0.9f) * 2.5f, i * 0.37f - 4.0f, 0});
      b.insert(b.end(), {0.5f + 0.02f * i, -0.3f, 0.25f, 0.125f});
    }
  GLuint ta = MakeFloatTexture(kCols, 3, a), tb = MakeFloatTexture(kCols, 3, b);
  const auto out = DrawToFloats(program, kCols, 3, {{"argsA", ta}, {"argsB", tb}}, {});
  qortest::DeleteTexture(ta);
  qortest::DeleteTexture(tb);
  program.Release();
  // Starting from the reversed range lets the first sample replace both bounds, as simplex3d is
  // expected to stay within -1 and 1.
  float lo = 1, hi = -1;
  for (int i = 0; i < kCols; ++i) {
    const auto r0 = At(out, kCols, i, 0), r1 = At(out, kCols, i, 1), r2 = At(out, kCols, i, 2);
    EXPECT_NEAR(r0.r, r0.g, 1e-6f)
        << "fractal_noise(m, (1,0,0,0)) = simplex3d(m * rot1), case " << i;
    EXPECT_NEAR(r0.b, r0.a, 1e-6f) << "fractal_noise(m, (0,0,0,1)) = simplex3d(8 m), case " << i;
    EXPECT_NEAR(r1.r, r1.g, 1e-5f)
        << "fractal_noise is the weighted sum of its octaves, case " << i;
    for (float v : {r0.r, r0.b, r1.r, r1.b}) EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(std::fabs(r1.b), 1.0f);
    // The two samples lie 0.001 apart in x, so the limit allows a slope of up to 50 and catches
    // jumps between cells.
    EXPECT_LT(std::fabs(r1.b - r1.a), 0.05f) << "simplex3d is continuous, case " << i;
    lo = std::min(lo, r1.b);
    hi = std::max(hi, r1.b);
    // m * rot2 is the row vector times the matrix: each component is m dotted with a column.
    const float* m = &a[(2 * kCols + i) * 4];
    // These numbers are written out by hand, so the check also catches a transposed or altered
    // matrix, which the octave comparisons above would not notice.
    EXPECT_NEAR(r2.r, m[0] * -0.55f + m[1] * -0.39f + m[2] * 0.74f, 1e-5f);
    EXPECT_NEAR(r2.g, m[0] * 0.33f + m[1] * -0.91f + m[2] * -0.24f, 1e-5f);
    EXPECT_NEAR(r2.b, m[0] * 0.77f + m[1] * 0.12f + m[2] * 0.63f, 1e-5f);
  }
  // A constant noise function would satisfy the comparisons above, so the spread of the samples is
  // checked as well.
  EXPECT_GT(hi - lo, 0.5f) << "noise over 24 points is not flat";
}

}  // namespace
}  // namespace qor
