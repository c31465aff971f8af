// The flame's shader on llvmpipe: its helpers against CPU computations of their formulas, and
// its heat memory and main pass by the properties the look promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effects/flame/vell_emberlattix.h"
#include "embedded/flame.h"
#include "tests/glsl/glsl_gl_harness.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/glsl_cpu.h"

namespace qor {
namespace {

using FlameShader = qortest::GlTest;

using namespace qor::cpu;  // NOLINT: the formulas read like the GLSL they mirror
using qor::testing::At;
using qortest::DeleteTexture;
using qortest::DrawToFloats;
using qortest::MakeFloatTexture;

const std::string kFlame = embedded::flame;

// The flame's parameters at their defaults, framework parameters neutral (no Studio 3D, no
// reveal, no debris).
struct FlameParams {
  float hue = 0.0f, saturations = 1.0f, contrast = 0.0f, glow = 1.0f, size = 0.955f, speed = 0.34f,
        decay = 0.0615f, smoothness = 0.335f, angle = 0.05f, turbulance = 0.486f,
        complexity = 0.229f, smallDetail = 0.857f, source = 1.0f, volume3D = 0.0f, mix = 1.0f;
  void Set(ffglex::ShaderProgram& p) const {
    qor::testing::SetNeutralParameters(p);
    const std::pair<const char*, float> values[] = {{"Flame_Hue", hue},
                                                    {"Saturations", saturations},
                                                    {"Contrast", contrast},
                                                    {"Glow", glow},
                                                    {"Size", size},
                                                    {"Speed", speed},
                                                    {"Decay", decay},
                                                    {"Smoothness", smoothness},
                                                    {"Angle", angle},
                                                    {"Turbulance", turbulance},
                                                    {"Complexity", complexity},
                                                    {"Small_Detail", smallDetail},
                                                    {"Source", source},
                                                    {"Volume_3D", volume3D},
                                                    {"Mix", mix},
                                                    {"Scope", 1.0f},
                                                    {"Inertia", 1.0f}};
    for (const auto& [name, value] : values) p.SetFloat(name, value);
  }
};

// ---- helpers against their formulas ----

vec3 Rgb2Hsv(vec3 c) {
  const vec4 K{0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f};
  const vec4 p = mix(vec4{c.z, c.y, K.w, K.z}, vec4{c.y, c.z, K.x, K.y}, step(c.z, c.y));
  const vec4 q = mix(vec4{p.x, p.y, p.w, c.x}, vec4{c.x, p.y, p.z, p.x}, step(p.x, c.x));
  const float d = q.x - std::min(q.w, q.y);
  return {std::fabs(q.z + (q.w - q.y) / (6.0f * d + 1e-10f)), d / (q.x + 1e-10f), q.x};
}
vec3 Hsv2Rgb(vec3 c) {
  const vec3 p =
      abs(fract(vec3{c.x, c.x, c.x} + vec3{0.0f, 2.0f / 3.0f, 1.0f / 3.0f}) * 6.0f - 3.0f);
  return mix(vec3{1, 1, 1}, clamp(p - 1.0f, 0.0f, 1.0f), c.y) * c.z;
}
vec3 HueRgb(float h, float sat) { return Hsv2Rgb({fract(h), sat, 1.0f}); }
float ContrastF(float v, float c) {
  return clamp((v - 0.5f) * (1.0f + 2.0f * c) + 0.5f, 0.0f, 1.0f);
}
vec3 FireRamp(float h, float hue) {
  const vec3 base = HueRgb(hue, 1.0f);
  vec3 c = mix(vec3{}, base * 0.7f, fxSmoothstep(0.0f, 0.25f, h));
  c = mix(c, mix(base, vec3{1, 0.65f, 0.08f}, 0.85f), fxSmoothstep(0.12f, 0.32f, h));
  c = mix(c, vec3{1, 0.86f, 0.25f}, fxSmoothstep(0.28f, 0.5f, h));
  c = mix(c, vec3{1, 0.98f, 0.85f}, fxSmoothstep(0.75f, 1.0f, h));
  return c;
}
// Cellular distances, and how far the hashes they use are from their wrap point.
vec2 Vor(vec2 q, float* margin) {
  const vec2 cell = floor(q);
  float d1 = 9, d2 = 9;
  *margin = 1;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      const vec2 id = cell + vec2{float(i), float(j)};
      const vec2 h = hash22(id);
      *margin = std::min({*margin, WrapMargin(h.x), WrapMargin(h.y)});
      const float d = length(q - (id + h));
      if (d < d1) {
        d2 = d1;
        d1 = d;
      } else if (d < d2) {
        d2 = d;
      }
    }
  return {d1, d2};
}

const char* kHelperEvaluator = R"GLSL(
uniform sampler2D argsA;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 a = texelFetch(argsA, p, 0);
  vec4 r = vec4(0.0);
  switch (p.y) {
    case 0: r = vec4(rgb2hsv(a.rgb), 0.0); break;
    case 1: r = vec4(hsv2rgb(a.rgb), 0.0); break;
    case 2: r = vec4(hueRGB(a.x, a.y), contrastF(a.z, a.w)); break;
    case 3: r = vec4(fireRamp(a.x), 0.0); break;
    case 4: r = vec4(vor(a.xy), 0.0, 0.0); break;
  }
  fragColor = r;
}
)GLSL";

TEST_F(FlameShader, HelpersMatchTheirFormulas) {
  ffglex::ShaderProgram program;
  // The helpers compile as part of the flame text, in front of the evaluating main.
  std::string source = kFlame;
  source.replace(source.find("void main()"), 11, "void flameMain()");
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, source + kHelperEvaluator, {}));
  constexpr int kCases = 24, kRows = 5;
  std::vector<vec4> args;
  for (int row = 0; row < kRows; ++row)
    for (int i = 0; i < kCases; ++i) {
      const float t = i / float(kCases - 1);
      switch (row) {
        case 0:  // colours, greys among them
          args.push_back(i % 6 == 0 ? vec4{t, t, t, 0}
                                    : vec4{fract(t * 3.7f), fract(t * 1.3f + 0.2f),
                                           fract(t * 5.1f + 0.6f), 0});
          break;
        case 1:  // hue, saturation, value
          args.push_back({fract(t * 2.3f), fract(t * 1.7f), 0.3f + 0.7f * t, 0});
          break;
        case 2:
          args.push_back({t * 2.0f - 0.5f, t, fract(t * 3.1f), 0.5f * (i % 3)});
          break;
        case 3:  // heat, past 1 up to the contrast limit 1.2
          args.push_back({-0.1f + 1.3f * t, 0, 0, 0});
          break;
        default:
          args.push_back(
              {std::sin(i * 1.3f) * 17.0f + 3.0f, std::cos(i * 0.7f) * 9.0f - 2.0f, 0, 0});
      }
    }
  std::vector<float> flat;
  for (const vec4& a : args) flat.insert(flat.end(), {a.x, a.y, a.z, a.w});
  GLuint argsTex = MakeFloatTexture(kCases, kRows, flat);
  const float hue = 0.07f;
  FlameParams params;
  params.hue = hue;
  const auto out = DrawToFloats(program, kCases, kRows, {{"argsA", argsTex}},
                                [&](ffglex::ShaderProgram& p) { params.Set(p); });
  DeleteTexture(argsTex);
  program.Release();
  int comparedVor = 0;
  for (int row = 0; row < kRows; ++row)
    for (int i = 0; i < kCases; ++i) {
      const vec4 a = args[row * kCases + i];
      vec4 e{};
      float tolerance = 2e-6f;
      switch (row) {
        case 0: {
          const vec3 h = Rgb2Hsv({a.x, a.y, a.z});
          e = {h.x, h.y, h.z, 0};
          tolerance = 1e-5f;
          break;
        }
        case 1: {
          const vec3 c = Hsv2Rgb({a.x, a.y, a.z});
          e = {c.x, c.y, c.z, 0};
          break;
        }
        case 2: {
          const vec3 c = HueRgb(a.x, a.y);
          e = {c.x, c.y, c.z, ContrastF(a.z, a.w)};
          break;
        }
        case 3: {
          const vec3 c = FireRamp(a.x, hue);
          e = {c.x, c.y, c.z, 0};
          break;
        }
        default: {
          float margin = 0;
          const vec2 v = Vor({a.x, a.y}, &margin);
          if (margin < 0.005f) continue;  // a feature point at its hash's wrap point
          ++comparedVor;
          e = {v.x, v.y, 0, 0};
          tolerance = 1e-2f;  // feature points sit within a few thousandths (hash rounding)
        }
      }
      const auto px = At(out, kCases, i, row);
      EXPECT_NEAR(px.r, e.x, tolerance) << "row " << row << " case " << i;
      EXPECT_NEAR(px.g, e.y, tolerance) << "row " << row << " case " << i;
      EXPECT_NEAR(px.b, e.z, tolerance) << "row " << row << " case " << i;
      EXPECT_NEAR(px.a, e.w, tolerance) << "row " << row << " case " << i;
      if (row == 4) {
        EXPECT_LE(px.r, px.g) << "nearest before second nearest";
      }
    }
  EXPECT_GE(comparedVor, kCases / 2);
  // Round trip and the ramp's ends.
  for (int i = 0; i < kCases; ++i) {
    const vec4 a = args[i];
    const vec3 back = Hsv2Rgb(Rgb2Hsv({a.x, a.y, a.z}));
    EXPECT_NEAR(back.x, a.x, 1e-4f);
    EXPECT_NEAR(back.z, a.z, 1e-4f);
  }
  const auto cold = At(out, kCases, 0, 3);  // heat -0.1: black
  EXPECT_EQ(cold.r + cold.g + cold.b, 0.0f);
  const auto hot = At(out, kCases, kCases - 1, 3);  // heat 1.2: near white
  EXPECT_NEAR(hot.r, 1.0f, 1e-6f);
  EXPECT_NEAR(hot.g, 0.98f, 1e-6f);
  EXPECT_NEAR(hot.b, 0.85f, 1e-6f);
}

// ---- the heat memory ----

constexpr int kW = 16, kH = 8;

std::vector<float> Uniform(int w, int h, vec4 v) {
  std::vector<float> f;
  for (int i = 0; i < w * h; ++i) f.insert(f.end(), {v.x, v.y, v.z, v.w});
  return f;
}

std::vector<float> RunState(ffglex::ShaderProgram& program, GLuint input, GLuint heat,
                            const FlameParams& params, float stateDt, float time) {
  return DrawToFloats(program, kW, kH, {{"inputTexture", input}, {"stateTex", heat}},
                      [&](ffglex::ShaderProgram& p) {
                        params.Set(p);
                        p.SetVec2("resolution", 2.0f * kW, 2.0f * kH);
                        p.SetFloat("stateDt", stateDt);
                        p.SetFloat("time", time);
                        p.SetVec2("stateTexel", 1.0f / kW, 1.0f / kH);
                      });
}

TEST_F(FlameShader, HeatMemoryFadesAndIsFedByBrightOpaqueInput) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildStateProgram(program, kFlame));
  GLuint transparent = MakeFloatTexture(kW, kH, Uniform(kW, kH, {0, 0, 0, 0}));
  GLuint white = MakeFloatTexture(kW, kH, Uniform(kW, kH, {1, 1, 1, 1}));
  GLuint darkOpaque = MakeFloatTexture(kW, kH, Uniform(kW, kH, {0, 0, 0, 1}));
  GLuint cold = MakeFloatTexture(kW, kH, Uniform(kW, kH, {0, 0, 0, 1}));
  GLuint warm = MakeFloatTexture(kW, kH, Uniform(kW, kH, {0.8f, 0, 0, 1}));
  const float dt = 1.0f / 60.0f;
  const FlameParams defaults;

  // No fuel, no heat: nothing.
  const auto nothing = RunState(program, transparent, cold, defaults, dt, 1.0f);
  for (int i = 0; i < kW * kH; ++i) {
    EXPECT_EQ(nothing[i * 4], 0.0f) << "heat";
    EXPECT_EQ(nothing[i * 4 + 2], 0.0f) << "fuel";
    EXPECT_EQ(nothing[i * 4 + 3], 1.0f);
  }
  // Existing heat without fuel fades by fade x (0.86 + 0.14 cells), for several settings.
  struct FadeCase {
    float decay, size, dt;
  };
  for (const FadeCase c : {FadeCase{0.0615f, 0.955f, dt}, FadeCase{0.0f, 1.0f, dt},
                           FadeCase{1.0f, 0.0f, 1.0f / 15.0f}}) {
    FlameParams p;
    p.decay = c.decay;
    p.size = c.size;
    const auto out = RunState(program, transparent, warm, p, c.dt, 2.5f);
    const float fade = std::exp(-c.dt * (0.4f + c.decay * 14.0f) / std::max(0.25f + c.size, 0.1f));
    for (int i = 0; i < kW * kH; ++i) {
      const float cells = out[i * 4 + 1];
      EXPECT_GE(cells, 0.0f);
      EXPECT_LE(cells, 1.0f);
      EXPECT_NEAR(out[i * 4], 0.8f * fade * (0.86f + 0.14f * cells), 2e-6f) << "decay " << c.decay;
    }
    if (c.decay == 0.0f && c.size == 1.0f) {
      EXPECT_NEAR(fade, std::exp(-0.32f * dt), 1e-7f);
    }
  }
  // Bright opaque input burns (fuel 1, heat between the smallest and largest injection); black
  // opaque input only smoulders: its luma + 0.3 sits low on the 0.2..0.7 ramp.
  const auto burning = RunState(program, white, cold, defaults, dt, 0.7f);
  const auto dark = RunState(program, darkOpaque, cold, defaults, dt, 0.7f);
  for (int i = 0; i < kW * kH; ++i) {
    EXPECT_EQ(burning[i * 4 + 2], 1.0f);
    EXPECT_GE(burning[i * 4], 0.55f * 0.8f - 1e-6f);
    EXPECT_LE(burning[i * 4], 1.2f + 1e-6f);
    const float weak = fxSmoothstep(0.2f, 0.7f, 0.3f);
    EXPECT_NEAR(dark[i * 4 + 2], weak, 1e-6f);
    EXPECT_LE(dark[i * 4], weak * 1.2f + 1e-6f);
  }
  // Heat is never below this frame's injection: a still bright input keeps it burning.
  const auto kept = RunState(program, white, warm, defaults, dt, 0.7f);
  for (int i = 0; i < kW * kH; ++i) EXPECT_GE(kept[i * 4], burning[i * 4] - 1e-6f);

  for (GLuint* t : {&transparent, &white, &darkOpaque, &cold, &warm}) DeleteTexture(*t);
  program.Release();
}

// ---- the main pass ----

// Draws the flame's main body (with the framework's entry point, as the set-up builds it) over
// an input and a heat buffer.
std::vector<float> RunMain(ffglex::ShaderProgram& program, GLuint input, GLuint heat,
                           const FlameParams& params) {
  return DrawToFloats(program, kW, kH, {{"inputTexture", input}, {"stateTex", heat}},
                      [&](ffglex::ShaderProgram& p) {
                        params.Set(p);
                        p.SetVec2("resolution", float(kW), float(kH));
                        p.SetFloat("time", 3.25f);
                        p.SetVec2("stateTexel", 1.0f / kW, 1.0f / kH);
                        p.SetVec2("fieldTexel", 1.0f / kW, 1.0f / kH);
                      });
}

TEST_F(FlameShader, MainPassProperties) {
  ffglex::ShaderProgram program;
  const fx::MainBodySwitches switches{fx::WantsGenericInertia(kFlame), true, true};
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kFlame, switches));
  // A keyed picture: a bright opaque block on the left, a coloured half-transparent block,
  // transparent elsewhere; and a heat buffer with a hot region over it.
  std::vector<float> picture, heatValues;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      vec4 c{};
      if (x >= 2 && x < 6 && y < 5) c = {0.9f, 0.9f, 0.85f, 1};
      if (x >= 9 && x < 13 && y >= 2 && y < 6) c = vec4{0.2f, 0.5f, 0.9f, 1} * 0.6f;
      picture.insert(picture.end(), {c.x, c.y, c.z, c.w});
      const float h = (x >= 1 && x < 8) ? 0.15f * (8 - y) : 0.0f;
      heatValues.insert(heatValues.end(), {h, 0.5f, 0, 1});
    }
  GLuint input = MakeFloatTexture(kW, kH, picture);
  GLuint heat = MakeFloatTexture(kW, kH, heatValues);
  GLuint transparent = MakeFloatTexture(kW, kH, Uniform(kW, kH, {0, 0, 0, 0}));
  GLuint cold = MakeFloatTexture(kW, kH, Uniform(kW, kH, {0, 0, 0, 1}));
  const FlameParams defaults;

  const auto fire = RunMain(program, input, heat, defaults);
  EXPECT_TRUE(qortest::ValidPremultiplied(fire, kW, kH));
  float fireAlpha = 0;
  for (int i = 0; i < kW * kH; ++i) fireAlpha += fire[i * 4 + 3];
  EXPECT_GT(fireAlpha, 8.0f) << "the heat shows as fire";

  // No input and no heat: transparent black.
  for (float v : RunMain(program, transparent, cold, defaults)) EXPECT_EQ(v, 0.0f);

  // Mix 0: the input itself.
  FlameParams mix0;
  mix0.mix = 0.0f;
  const auto passthrough = RunMain(program, input, heat, mix0);
  for (size_t i = 0; i < picture.size(); ++i)
    EXPECT_NEAR(passthrough[i], picture[i], 1e-5f) << "texel value " << i;

  // Source 0: only the fire, whatever the input.
  FlameParams noSource;
  noSource.source = 0.0f;
  const auto fireOnly = RunMain(program, input, heat, noSource);
  const auto fireOnlyNoInput = RunMain(program, transparent, heat, noSource);
  for (size_t i = 0; i < fireOnly.size(); ++i) EXPECT_NEAR(fireOnly[i], fireOnlyNoInput[i], 1e-6f);
  // ... while with Source 1 the opaque input stays on top of its fire.
  const int onBlock = (2 * kW + 3) * 4;
  EXPECT_EQ(fire[onBlock + 3], 1.0f);
  EXPECT_GT(std::fabs(fire[onBlock + 2] - fireOnly[onBlock + 2]), 0.05f);

  // Saturations 0 (and no halo): a grey fire. Glow 0: alpha from the heat alone.
  FlameParams grey = noSource;
  grey.saturations = 0.0f;
  grey.glow = 0.0f;
  const auto greyFire = RunMain(program, input, heat, grey);
  EXPECT_TRUE(qortest::ValidPremultiplied(greyFire, kW, kH));
  float greyAlpha = 0;
  for (int i = 0; i < kW * kH; ++i) {
    EXPECT_NEAR(greyFire[i * 4], greyFire[i * 4 + 1], 1e-5f);
    EXPECT_NEAR(greyFire[i * 4], greyFire[i * 4 + 2], 1e-5f);
    greyAlpha += greyFire[i * 4 + 3];
    const int x = i % kW;
    if (x >= 9) {
      EXPECT_EQ(greyFire[i * 4 + 3], 0.0f) << "no heat and no halo: no alpha";
    }
  }
  EXPECT_GT(greyAlpha, 4.0f);
  // The grey is the luma of the coloured fire (where the colour was not clipped).
  FlameParams colouredNoHalo = noSource;
  colouredNoHalo.glow = 0.0f;
  const auto coloured = RunMain(program, input, heat, colouredNoHalo);
  int comparedGrey = 0;
  for (int i = 0; i < kW * kH; ++i) {
    const vec4 c{coloured[i * 4], coloured[i * 4 + 1], coloured[i * 4 + 2], coloured[i * 4 + 3]};
    if (c.w <= 0.0f || std::max({c.x, c.y, c.z}) >= 0.999f * c.w) continue;
    ++comparedGrey;
    EXPECT_NEAR(greyFire[i * 4], luma(rgb(c)), 1e-5f);
    EXPECT_EQ(greyFire[i * 4 + 3], c.w);
  }
  EXPECT_GT(comparedGrey, 4);

  for (GLuint* t : {&input, &heat, &transparent, &cold}) DeleteTexture(*t);
  program.Release();
}

// The flame's lean main program (the main body with Studio_3D, Motion_Mode and Volume_3D read as
// the constant 0) draws what the main program draws while those parameters are 0, and does not
// follow them when they are not.
TEST_F(FlameShader, TheLeanMainProgramDrawsWhatTheMainProgramDraws) {
  const Vell_Emberlattix flame;
  ffglex::ShaderProgram full, lean;
  ASSERT_TRUE(qor::testing::BuildBodyProgram(full, flame.GetFragmentSource()));
  ASSERT_TRUE(qor::testing::BuildBodyProgram(lean, flame.GetLeanSource()));
  // A keyed block with heat over and around it, and a mask field with a soft body in it (the
  // relief, the rim and the shadows all read it).
  std::vector<float> picture, heatValues, fieldValues, reveal;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool block = x >= 4 && x < 11 && y >= 2 && y < 6;
      const vec4 c = block ? vec4{0.8f, 0.7f, 0.5f, 1.0f} : vec4{};
      picture.insert(picture.end(), {c.x, c.y, c.z, c.w});
      heatValues.insert(heatValues.end(), {0.1f * float(y + (x % 5)), 0.5f, 0, 1});
      const float m = std::clamp(1.0f - std::hypot(x - 7.5f, y - 4.0f) / 6.0f, 0.0f, 1.0f);
      fieldValues.insert(fieldValues.end(), {m, m, m, 0.6f * m});
      reveal.insert(reveal.end(), {float(x) / kW, 0, 0, 1});
    }
  GLuint input = MakeFloatTexture(kW, kH, picture);
  GLuint heat = MakeFloatTexture(kW, kH, heatValues);
  GLuint field = MakeFloatTexture(kW, kH, fieldValues);
  GLuint trail = MakeFloatTexture(kW, kH, reveal);
  auto draw = [&](ffglex::ShaderProgram& program, float studio3D, float motionMode,
                  float volume3D) {
    return DrawToFloats(
        program, kW, kH,
        {{"inputTexture", input}, {"stateTex", heat}, {"maskField", field}, {"revealField", trail}},
        [&](ffglex::ShaderProgram& p) {
          FlameParams params;
          params.volume3D = volume3D;
          params.Set(p);
          p.SetFloat("Studio_3D", studio3D);
          p.SetFloat("Motion_Mode", motionMode);
          p.SetFloat("Motion", 1.0f);
          p.SetFloat("fxRevealOn", 1.0f);
          p.SetVec2("resolution", float(kW), float(kH));
          p.SetFloat("time", 3.25f);
          p.SetVec2("stateTexel", 1.0f / kW, 1.0f / kH);
          p.SetVec2("fieldTexel", 1.0f / kW, 1.0f / kH);
        });
  };
  const auto fullOff = draw(full, 0, 0, 0);
  const auto leanOff = draw(lean, 0, 0, 0);
  ASSERT_EQ(fullOff.size(), leanOff.size());
  float alpha = 0;
  for (size_t i = 0; i < fullOff.size(); ++i) {
    EXPECT_NEAR(leanOff[i], fullOff[i], 1e-6f) << "value " << i;
    if (i % 4 == 3) alpha += fullOff[i];
  }
  EXPECT_GT(alpha, 4.0f) << "the picture has fire and the block in it";
  // Each part switched on changes the main program's picture; the lean one stays as it was.
  const float on[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& p : on) {
    SCOPED_TRACE(std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
    const auto fullOn = draw(full, p[0], p[1], p[2]);
    float change = 0;
    for (size_t i = 0; i < fullOn.size(); ++i) change += std::fabs(fullOn[i] - fullOff[i]);
    EXPECT_GT(change, 0.1f);
    EXPECT_EQ(draw(lean, p[0], p[1], p[2]), leanOff);
  }
  for (GLuint* t : {&input, &heat, &field, &trail}) DeleteTexture(*t);
  full.Release();
  lean.Release();
}

}  // namespace
}  // namespace qor
