// The common library's pure functions and the fx-safe block, evaluated on llvmpipe and compared
// with CPU computations of the same formulas. One program evaluates every function: row y of the
// target is a function, column x a case, with the arguments read from two float textures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/glsl/glsl_gl_harness.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/glsl_cpu.h"

namespace qor {
namespace {

using LibraryMath = qortest::GlTest;

using namespace qor::cpu;  // NOLINT: the formulas read like the GLSL they mirror
using qor::testing::At;
using qortest::DrawToFloats;
using qortest::MakeFloatTexture;

constexpr int kCases = 32;

// Rows of the evaluation program. Rows from kPow on call the built-ins by their own names: the
// assembly renames them to the fx-safe versions, and the CPU side computes the guarded formula,
// so a missed rename shows up as NaN or as a wrong value.
enum Row {
  kHash1,       // hash11(a.x), hash21(a.xy), hash22(a.xy)
  kHash2,       // hash32(a.xy), vnoise(a.xy)
  kNoise,       // snoise(a.xyz), fbm3(a.xyz), fbm2(a.xy), luma(a.xyz)
  kGrad4,       // grad4(a.x, four fixed colours)
  kHex,         // hex(int(a.x))
  kOutPM,       // outPM(a.rgb, a.a)
  kSafePM,      // safePM(a)
  kOver,        // over(a, b)
  kHudOver,     // hudOver(a.rgb, a.a, b)
  kPowScalar,   // pow(a.x, a.y), sqrt(a.z), log(a.w), log2(a.w)
  kAtanStep,    // atan(a.x, a.y), atan(a.z), smoothstep(a.x, a.y, a.z), smoothstep(a.x, a.y, a.w)
  kNormalize3,  // normalize(a.xyz)
  kNormalize4,  // normalize(a)
  kNormalize2,  // normalize(a.xy), normalize(a.zw)
  kSmoothVec,   // smoothstep(b.xyz, b.yzw, a.xyz), smoothstep(b.x, b.y, a.w)
  kSmoothVec4,  // smoothstep(b.x, b.y, a)
  kPowVec,      // pow(a, b)
  kSqrtVec,     // sqrt(a)
  kLogVec,      // log(a.xyz), log2(a.w)
  kSpaces,      // rot2(a.z) * a.xy, toP(a.xy)
  kSpaces2,     // toUV(a.xy), ASPECT(), PX()
  kRows
};

const char* kEvaluator = R"GLSL(
uniform sampler2D argsA;
uniform sampler2D argsB;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 a = texelFetch(argsA, p, 0);
  vec4 b = texelFetch(argsB, p, 0);
  vec4 r = vec4(0.0);
  switch (p.y) {
    case 0: r = vec4(hash11(a.x), hash21(a.xy), hash22(a.xy)); break;
    case 1: r = vec4(hash32(a.xy), vnoise(a.xy)); break;
    case 2: r = vec4(snoise(a.xyz), fbm3(a.xyz), fbm2(a.xy), luma(a.xyz)); break;
    case 3: r = vec4(grad4(a.x, hex(0x102030), hex(0xff8000), vec3(0.2, 0.9, 0.4), vec3(1.0)), 0.0); break;
    case 4: r = vec4(hex(int(a.x)), 0.0); break;
    case 5: r = outPM(a.rgb, a.a); break;
    case 6: r = safePM(a); break;
    case 7: r = over(a, b); break;
    case 8: { vec3 c = a.rgb; float al = a.a; hudOver(c, al, b); r = vec4(c, al); } break;
    case 9: r = vec4(pow(a.x, a.y), sqrt(a.z), log(a.w), log2(a.w)); break;
    case 10: r = vec4(atan(a.x, a.y), atan(a.z), smoothstep(a.x, a.y, a.z), smoothstep(a.x, a.y, a.w)); break;
    case 11: r = vec4(normalize(a.xyz), 0.0); break;
    case 12: r = normalize(a); break;
    case 13: r = vec4(normalize(a.xy), normalize(a.zw)); break;
    case 14: r = vec4(smoothstep(b.xyz, b.yzw, a.xyz), smoothstep(b.x, b.y, a.w)); break;
    case 15: r = smoothstep(b.x, b.y, a); break;
    case 16: r = pow(a, b); break;
    case 17: r = sqrt(a); break;
    case 18: r = vec4(log(a.xyz), log2(a.w)); break;
    case 19: r = vec4(rot2(a.z) * a.xy, toP(a.xy)); break;
    case 20: r = vec4(toUV(a.xy), ASPECT(), PX()); break;
  }
  fragColor = r;
}
)GLSL";

// Deterministic pseudo-random floats (the same on every platform).
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  float Uniform(float lo, float hi) {
    state_ = state_ * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t state_;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Cases {
  std::vector<vec4> a = std::vector<vec4>(kCases * kRows);
  std::vector<vec4> b = std::vector<vec4>(kCases * kRows);
  vec4& A(int row, int i) { return a[row * kCases + i]; }
  vec4& B(int row, int i) { return b[row * kCases + i]; }
};

// Arguments: a few chosen edge cases at the start of a row, pseudo-random values after them.
Cases MakeCases() {
  Cases c;
  Lcg rng(12345);
  for (int row = 0; row < kRows; ++row)
    for (int i = 0; i < kCases; ++i) {
      c.A(row, i) = {rng.Uniform(-3, 3), rng.Uniform(-3, 3), rng.Uniform(-3, 3),
                     rng.Uniform(-3, 3)};
      c.B(row, i) = {rng.Uniform(-3, 3), rng.Uniform(-3, 3), rng.Uniform(-3, 3),
                     rng.Uniform(-3, 3)};
    }
  for (int i = 0; i < kCases; ++i) {
    // Hash and noise arguments over a wider range, with integer lattice points among them.
    const float k = static_cast<float>(i);
    c.A(kHash1, i) = {rng.Uniform(-200, 200), rng.Uniform(-200, 200), 0, 0};
    c.A(kHash2, i) = i < 8 ? vec4{k * 7 - 20, k * 3 + 1, 0, 0}
                           : vec4{rng.Uniform(-50, 50), rng.Uniform(-50, 50), 0, 0};
    c.A(kNoise, i) = {rng.Uniform(-20, 20), rng.Uniform(-20, 20), rng.Uniform(-20, 20), 0};
    c.A(kNoise, i).w = 0;
    c.A(kGrad4, i).x = -0.25f + k * (1.5f / (kCases - 1));
    c.A(kHex, i).x = static_cast<float>((i * 0x2F1A37 + 0x0A0B0C) & 0xFFFFFF);
    c.A(kOutPM, i) = {rng.Uniform(-0.5f, 1.5f), rng.Uniform(-0.5f, 1.5f), rng.Uniform(-0.5f, 1.5f),
                      rng.Uniform(-0.5f, 1.5f)};
    c.A(kSafePM, i) = {rng.Uniform(-0.5f, 1.5f), rng.Uniform(-0.5f, 1.5f), rng.Uniform(0, 1),
                       rng.Uniform(-0.5f, 1.5f)};
    c.A(kOver, i) = {rng.Uniform(0, 0.5f), rng.Uniform(0, 0.5f), rng.Uniform(0, 0.5f), 0};
    c.A(kOver, i).w = rng.Uniform(0.5f, 1);
    c.B(kOver, i) = {rng.Uniform(0, 0.5f), rng.Uniform(0, 0.5f), rng.Uniform(0, 0.5f), 0};
    c.B(kOver, i).w = rng.Uniform(0.5f, 1);
    c.A(kHudOver, i) = {rng.Uniform(0, 1), rng.Uniform(0, 1), rng.Uniform(0, 1), rng.Uniform(0, 1)};
    const float ha = rng.Uniform(0, 1);
    c.B(kHudOver, i) = {ha * rng.Uniform(0, 1), ha * rng.Uniform(0, 1), ha * rng.Uniform(0, 1), ha};
    c.A(kPowScalar, i) = {rng.Uniform(0, 4), rng.Uniform(-2, 3), rng.Uniform(0, 9),
                          rng.Uniform(0, 9)};
    c.A(kPowVec, i) = {rng.Uniform(0, 4), rng.Uniform(0, 4), rng.Uniform(0, 4), rng.Uniform(0, 4)};
    c.B(kPowVec, i) = {rng.Uniform(-2, 3), rng.Uniform(-2, 3), rng.Uniform(-2, 3),
                       rng.Uniform(-2, 3)};
    c.A(kLogVec, i) = {rng.Uniform(0, 9), rng.Uniform(0, 9), rng.Uniform(0, 9), rng.Uniform(0, 9)};
  }
  // Edge cases.
  const vec4 safeEdges[] = {{kNaN, 0.5f, 0.5f, 1}, {0.2f, 0.2f, 0.2f, kNaN}, {kInf, 0, 0, 1},
                            {0, -kInf, 0, 1},      {0.9f, 0.8f, 0.1f, 0.5f}, {2, 2, 2, 2},
                            {-1, -1, -1, -1},      {0.3f, 0.6f, 0.9f, 0.4f}};
  for (int i = 0; i < 8; ++i) c.A(kSafePM, i) = safeEdges[i];
  const vec4 outEdges[] = {{2, 0.5f, -1, 0.5f}, {0.5f, 0.5f, 0.5f, 2}, {0.5f, 0.5f, 0.5f, -1}};
  for (int i = 0; i < 3; ++i) c.A(kOutPM, i) = outEdges[i];
  c.B(kHudOver, 0) = {0, 0, 0, 0};  // nothing to lay on
  c.A(kHudOver, 1) = {0.5f, 0.2f, 0.1f, 0};
  c.B(kHudOver, 1) = {0, 0, 0, 0};           // na = 0: colour unchanged
  c.B(kHudOver, 2) = {0.3f, 0.2f, 0.1f, 1};  // opaque overlay wins
  const vec4 powEdges[] = {{-1, 2, -4, 0},
                           {0, 0.5f, -0.0f, -1},
                           {0, -1, 1e-8f, 1e-35f},
                           {0, -2, 2, 1},
                           {2, 10, 1e30f, 2.718281828f},
                           {1e-31f, 1, 0, 1e20f},
                           {-8, 1.0f / 3, 0.25f, 0.5f},
                           {4, 0.5f, 9, 8}};
  for (int i = 0; i < 8; ++i) c.A(kPowScalar, i) = powEdges[i];
  const vec4 atanEdges[] = {{0, 0, 0, 0.5f},        {1e-21f, -1e-21f, 1, 0.49f},
                            {0, -1, -1, 0.51f},     {1, 0, 1e6f, 0.5f},
                            {-1, -1, 0.25f, 0.75f}, {0.5f, 0.5f, 0.4f, 0.6f},
                            {1, 0, 0.25f, 0.75f},   {0.8f, 0.2f, 0.5f, 1.0f}};
  for (int i = 0; i < 8; ++i) c.A(kAtanStep, i) = atanEdges[i];
  c.A(kNormalize3, 0) = {0, 0, 0, 0};
  c.A(kNormalize3, 1) = {1e-25f, -1e-25f, 0, 0};
  c.A(kNormalize3, 2) = {3, 4, 0, 0};
  c.A(kNormalize4, 0) = {0, 0, 0, 0};
  c.A(kNormalize4, 1) = {1, 2, 2, 4};
  c.A(kNormalize2, 0) = {0, 0, 3, 4};
  c.A(kNormalize2, 1) = {1e-30f, 0, 0, 0};
  c.B(kSmoothVec, 0) = {0.5f, 0.5f, 0.5f, 0.5f};  // equal edges everywhere
  c.A(kSmoothVec, 0) = {0.4f, 0.5f, 0.6f, 0.5f};
  c.B(kSmoothVec, 1) = {1, 0, 1, 0};  // reversed and forward edges alternate
  c.A(kSmoothVec, 1) = {0.25f, 0.75f, 0.5f, 0.1f};
  c.B(kSmoothVec4, 0) = {1, 0, 0, 0};
  c.A(kSmoothVec4, 0) = {-1, 0.25f, 0.5f, 2};
  c.A(kPowVec, 0) = {-1, 0, -0.5f, 0};
  c.B(kPowVec, 0) = {2, 0.5f, -3, -2};
  c.A(kSqrtVec, 0) = {-1, -0.0f, 0, 1e-30f};
  c.A(kLogVec, 0) = {0, -1, 1e-35f, 0};
  return c;
}

std::vector<float> Flatten(const std::vector<vec4>& v) {
  std::vector<float> f;
  for (const vec4& t : v) f.insert(f.end(), {t.x, t.y, t.z, t.w});
  return f;
}

// Expected results, from the same formulas on the CPU.
vec4 Expected(int row, vec4 a, vec4 b) {
  switch (row) {
    case kHash1: {
      const vec2 h = hash22({a.x, a.y});
      return {hash11(a.x), hash21({a.x, a.y}), h.x, h.y};
    }
    case kHash2: {
      const vec3 h = hash32({a.x, a.y});
      return {h.x, h.y, h.z, vnoise({a.x, a.y})};
    }
    case kNoise:
      return {snoise({a.x, a.y, a.z}), fbm3({a.x, a.y, a.z}), fbm2({a.x, a.y}),
              luma({a.x, a.y, a.z})};
    case kGrad4: {
      const vec3 g = grad4(a.x, hex(0x102030), hex(0xff8000), {0.2f, 0.9f, 0.4f}, {1, 1, 1});
      return {g.x, g.y, g.z, 0};
    }
    case kHex: {
      const vec3 h = hex(static_cast<int>(a.x));
      return {h.x, h.y, h.z, 0};
    }
    case kOutPM:
      return outPM(rgb(a), a.w);
    case kSafePM:
      return safePM(a);
    case kOver:
      return over(a, b);
    case kHudOver: {
      vec3 c = rgb(a);
      float al = a.w;
      hudOver(c, al, b);
      return {c.x, c.y, c.z, al};
    }
    case kPowScalar:
      return {fxPow(a.x, a.y), fxSqrt(a.z), fxLog(a.w), fxLog2(a.w)};
    case kAtanStep:
      return {fxAtan(a.x, a.y), std::atan(a.z), fxSmoothstep(a.x, a.y, a.z),
              fxSmoothstep(a.x, a.y, a.w)};
    case kNormalize3: {
      const vec3 n = fxNormalize(vec3{a.x, a.y, a.z});
      return {n.x, n.y, n.z, 0};
    }
    case kNormalize4: {
      const float l = std::sqrt(dot(a, a));
      return l > 1e-20f ? a / l : vec4{};
    }
    case kNormalize2: {
      const vec2 n1 = fxNormalize(vec2{a.x, a.y});
      const vec2 n2 = fxNormalize(vec2{a.z, a.w});
      return {n1.x, n1.y, n2.x, n2.y};
    }
    case kSmoothVec:
      return {fxSmoothstep(b.x, b.y, a.x), fxSmoothstep(b.y, b.z, a.y), fxSmoothstep(b.z, b.w, a.z),
              fxSmoothstep(b.x, b.y, a.w)};
    case kSmoothVec4:
      return {fxSmoothstep(b.x, b.y, a.x), fxSmoothstep(b.x, b.y, a.y), fxSmoothstep(b.x, b.y, a.z),
              fxSmoothstep(b.x, b.y, a.w)};
    case kPowVec:
      return {fxPow(a.x, b.x), fxPow(a.y, b.y), fxPow(a.z, b.z), fxPow(a.w, b.w)};
    case kSqrtVec:
      return {fxSqrt(a.x), fxSqrt(a.y), fxSqrt(a.z), fxSqrt(a.w)};
    case kLogVec:
      return {fxLog(a.x), fxLog(a.y), fxLog(a.z), fxLog2(a.w)};
    case kSpaces: {
      const vec2 r = rot2(a.z, {a.x, a.y});
      const float aspect = 64.0f / 32.0f;
      return {r.x, r.y, a.x * aspect, a.y};
    }
    case kSpaces2: {
      const float aspect = 64.0f / 32.0f;
      return {a.x / aspect, a.y, aspect, 1.0f / 32.0f};
    }
  }
  return {};
}

// Allowed difference between GPU and CPU per row: the transcendental functions of llvmpipe are
// accurate to a few ulp; the hashes amplify the rounding of their inputs by the size of the
// numbers they multiply (up to a few thousand), so they get a wider, wrap-around tolerance.
struct Tolerance {
  float absolute;
  float relative;
  bool wraps;  // compare on the circle 0..1 (a fract result near 1 may come out near 0)
};
Tolerance ToleranceOf(int row) {
  switch (row) {
    case kHash1:
    case kHash2:
      return {8e-3f, 0, true};
    case kNoise:
      return {2e-3f, 0, false};
    case kPowScalar:
    case kPowVec:
      return {1e-5f, 2e-5f, false};
    case kAtanStep:
    case kLogVec:
    case kSpaces:
      return {2e-6f, 2e-6f, false};
    default:
      return {1e-6f, 1e-6f, false};
  }
}

// Whether component k of a case can be compared at all: noise built on hashes is compared only
// where none of its hashes sits at the wrap point (see glsl_cpu.h).
bool Comparable(int row, int k, vec4 a) {
  constexpr float kMargin = 0.005f;
  if (row == kHash2 && k == 3) return vnoiseMargin({a.x, a.y}) > kMargin;
  if (row == kNoise && k == 2) return fbm2Margin({a.x, a.y}) > kMargin;
  return true;
}

bool Close(float gpu, float cpu, const Tolerance& t) {
  if (std::isnan(gpu) || std::isnan(cpu)) return false;  // nothing here may produce NaN
  float d = std::fabs(gpu - cpu);
  if (t.wraps) d = std::min(d, 1.0f - d);
  return d <= t.absolute + t.relative * std::fabs(cpu);
}

TEST_F(LibraryMath, GpuMatchesCpuFormulas) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kEvaluator, {}));
  Cases cases = MakeCases();
  GLuint argsA = MakeFloatTexture(kCases, kRows, Flatten(cases.a));
  GLuint argsB = MakeFloatTexture(kCases, kRows, Flatten(cases.b));
  const std::vector<float> out =
      DrawToFloats(program, kCases, kRows, {{"argsA", argsA}, {"argsB", argsB}},
                   [](ffglex::ShaderProgram& p) { qor::testing::SetNeutralParameters(p); });
  qortest::DeleteTexture(argsA);
  qortest::DeleteTexture(argsB);
  program.Release();
  ASSERT_EQ(out.size(), static_cast<size_t>(kCases * kRows * 4));

  for (int row = 0; row < kRows; ++row) {
    const Tolerance tol = ToleranceOf(row);
    float worst = 0;
    int compared[4] = {};
    for (int i = 0; i < kCases; ++i) {
      const auto px = At(out, kCases, i, row);
      const float gpu[4] = {px.r, px.g, px.b, px.a};
      const vec4 e = Expected(row, cases.A(row, i), cases.B(row, i));
      const float cpu[4] = {e.x, e.y, e.z, e.w};
      for (int k = 0; k < 4; ++k) {
        if (!Comparable(row, k, cases.A(row, i))) continue;
        ++compared[k];
        worst = std::max(worst, std::fabs(gpu[k] - cpu[k]));
        EXPECT_TRUE(Close(gpu[k], cpu[k], tol))
            << "row " << row << " case " << i << " component " << k << ": gpu " << gpu[k]
            << ", cpu " << cpu[k] << " (a = " << cases.A(row, i).x << ", " << cases.A(row, i).y
            << ", " << cases.A(row, i).z << ", " << cases.A(row, i).w << ")";
      }
    }
    // Most cases stay comparable; a formula that differs shows in far more than a few cases.
    for (int k = 0; k < 4; ++k) EXPECT_GE(compared[k], kCases / 2) << "row " << row;
    RecordProperty("row" + std::to_string(row) + "_max_difference", std::to_string(worst));
  }
}

}  // namespace
}  // namespace qor
