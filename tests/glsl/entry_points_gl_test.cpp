// The framework's entry points around an effect, on llvmpipe: the generic inertia displacement
// (dead zone, limit, the two low-pass routes), the Studio 3D relief, the motion reveal, and the
// clamps of the memory and pre-pass outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fx/pass_program_table.h"
#include "tests/glsl/glsl_gl_harness.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/glsl_cpu.h"
#include "tests/support/pass_reference.h"

namespace qor {
namespace {

using EntryPoints = qortest::GlTest;

using namespace qor::cpu;  // NOLINT: the formulas read like the GLSL they mirror
using qor::testing::At;
using qortest::DeleteTexture;
using qortest::DrawToFloats;
using qortest::MakeFloatTexture;

constexpr int kW = 8, kH = 4;

std::vector<float> Constant(int w, int h, vec4 v) {
  std::vector<float> f;
  for (int i = 0; i < w * h; ++i) f.insert(f.end(), {v.x, v.y, v.z, v.w});
  return f;
}

// ---- generic inertia ----

// Shows where the effect reads: fxUV (its i_uv) next to the undisplaced fxUV0.
const char* kCoordinateEffect = "void main() { fragColor = vec4(i_uv, fxUV0); }\n";

// The displacement the wrapper applies for a low-passed displacement Dm (uv units).
vec2 Applied(vec2 Dm, float inertia) {
  const float dl = length(Dm);
  if (dl > 0.02f) Dm = Dm * (0.02f / dl);
  return Dm * fxSmoothstep(0.0015f, 0.005f, dl) * inertia;
}

struct InertiaCase {
  const char* label;
  bool genericInertia;
  vec2 displacement;  // uniform spring displacement in physField
  float inertia;
  bool expectMotion;
};

TEST_F(EntryPoints, GenericInertiaDeadZoneAndLimit) {
  ffglex::ShaderProgram with, without;
  ASSERT_TRUE(qor::testing::BuildMainProgram(with, kCoordinateEffect, {true, false, false}));
  ASSERT_TRUE(qor::testing::BuildMainProgram(without, kCoordinateEffect, {false, false, false}));
  const vec2 maxUV{0.8f, 0.5f};
  const InertiaCase cases[] = {
      {"0.001 uv is inside the dead zone", true, {0.001f, 0.0f}, 1.0f, false},
      {"0.1 uv is limited to 0.02", true, {0.1f, 0.0f}, 1.0f, true},
      {"0.1 uv diagonal, Inertia 2", true, {-0.06f, 0.08f}, 2.0f, true},
      {"inside the ramp of the dead zone", true, {0.003f, -0.002f}, 1.0f, true},
      {"Inertia 0 moves nothing", true, {0.05f, 0.05f}, 0.0f, false},
      {"switch off moves nothing", false, {0.05f, 0.05f}, 1.0f, false},
  };
  for (const InertiaCase& c : cases) {
    GLuint phys =
        MakeFloatTexture(4, 4, Constant(4, 4, {0.7f, -0.3f, c.displacement.x, c.displacement.y}));
    ffglex::ShaderProgram& program = c.genericInertia ? with : without;
    const auto out =
        DrawToFloats(program, kW, kH, {{"physField", phys}}, [&](ffglex::ShaderProgram& p) {
          qor::testing::SetNeutralParameters(p);
          p.SetVec2("maxUV", maxUV.x, maxUV.y);
          p.SetFloat("Inertia", c.inertia);
          p.SetFloat("fxInertiaPre", 0.0f);
        });
    DeleteTexture(phys);
    // A uniform field low-passes to itself.
    const vec2 d = Applied(c.displacement, c.inertia) * maxUV;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const auto px = At(out, kW, x, y);
        const std::string what =
            std::string(c.label) + " at " + std::to_string(x) + "," + std::to_string(y);
        if (!c.expectMotion) {
          EXPECT_EQ(px.r, px.b) << what;  // exactly the interpolated coordinate
          EXPECT_EQ(px.g, px.a) << what;
        } else {
          EXPECT_NEAR(px.r - px.b, -d.x, 2e-6f) << what;
          EXPECT_NEAR(px.g - px.a, -d.y, 2e-6f) << what;
        }
      }
    if (std::string(c.label).find("limited") != std::string::npos) {
      EXPECT_NEAR(At(out, kW, 0, 0).b - At(out, kW, 0, 0).r, 0.02f * maxUV.x, 1e-6f);
    }
  }
  with.Release();
  without.Release();
}

// The per-pixel low-pass of the wrapper and the inertia pass program compute the same nine taps;
// on big outputs the wrapper reads the pass's result instead.
TEST_F(EntryPoints, InertiaLowPassRoutesAgree) {
  ffglex::ShaderProgram wrapper, pass;
  ASSERT_TRUE(qor::testing::BuildMainProgram(wrapper, kCoordinateEffect, {true, false, false}));
  ASSERT_TRUE(pass.Compile(std::string(fx::PassVertexShaderText()),
                           std::string(fx::PassFragmentText(fx::PassProgram::kInertia))));
  // A spring displacement that varies over the picture (uv units, up to 0.012).
  const qortest::ref::Image phys =
      qortest::ref::Image::Generate(16, 16, [](int x, int y) -> qortest::ref::Vec4 {
        return {0, 0, 0.012f * std::sin(x * 0.4f), 0.008f * std::cos(y * 0.5f + x * 0.1f)};
      });
  GLuint physTex = MakeFloatTexture(16, 16, phys.rgba);
  const vec2 resolution{64, 32};
  const float aspYX = resolution.y / resolution.x;

  const auto lowPassed =
      DrawToFloats(pass, kW, kH, {{"physTex", physTex}},
                   [&](ffglex::ShaderProgram& p) { p.SetFloat("aspYX", aspYX); });
  const auto perPixel =
      DrawToFloats(wrapper, kW, kH, {{"physField", physTex}}, [&](ffglex::ShaderProgram& p) {
        qor::testing::SetNeutralParameters(p);  // 64 x 32
        p.SetFloat("Inertia", 1.0f);
        p.SetFloat("fxInertiaPre", 0.0f);
      });
  // The pass's output as the inertia field of a big output (field grid = this target).
  GLuint inertiaTex = MakeFloatTexture(kW, kH, lowPassed);
  const auto fromField =
      DrawToFloats(wrapper, kW, kH, {{"physField", physTex}, {"inertiaField", inertiaTex}},
                   [&](ffglex::ShaderProgram& p) {
                     qor::testing::SetNeutralParameters(p);
                     p.SetFloat("Inertia", 1.0f);
                     p.SetFloat("fxInertiaPre", 1.0f);
                   });
  DeleteTexture(physTex);
  DeleteTexture(inertiaTex);
  int moving = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const vec2 uv{(x + 0.5f) / kW, (y + 0.5f) / kH};
      // The nine-tap low-pass both routes compute, as the inertia pass's model gives it.
      const qortest::ref::Vec2 low = qortest::ref::InertiaAt(phys, {uv.x, uv.y}, aspYX);
      const vec2 Dm{low.x, low.y};
      const auto lp = At(lowPassed, kW, x, y);
      const std::string what = "at " + std::to_string(x) + "," + std::to_string(y);
      EXPECT_NEAR(lp.r, Dm.x, 2e-6f) << what;
      EXPECT_NEAR(lp.g, Dm.y, 2e-6f) << what;
      EXPECT_EQ(lp.b, 0.0f);
      EXPECT_EQ(lp.a, 1.0f);
      const vec2 d = Applied(Dm, 1.0f);
      if (length(d) > 1e-4f) ++moving;
      const auto pp = At(perPixel, kW, x, y);
      EXPECT_NEAR(pp.r - pp.b, -d.x, 2e-6f) << what;
      EXPECT_NEAR(pp.g - pp.a, -d.y, 2e-6f) << what;
      const auto ff = At(fromField, kW, x, y);
      EXPECT_NEAR(ff.r - ff.b, -d.x, 2e-6f) << what;
      EXPECT_NEAR(ff.g - ff.a, -d.y, 2e-6f) << what;
    }
  EXPECT_GT(moving, kW * kH / 2) << "the field should move most of the picture";
  wrapper.Release();
  pass.Release();
}

// ---- Studio 3D ----

const char* kColourEffect = R"GLSL(
void main() {
  vec2 uv = i_uv / maxUV;
  float a = uv.x < 0.2 ? 0.0 : 0.2 + 0.7 * uv.y;
  fragColor = vec4(vec3(uv.x, 0.8 - 0.5 * uv.y, 0.3) * a, a);
}
)GLSL";

vec4 EffectColour(vec2 uv) {
  const float a = uv.x < 0.2f ? 0.0f : 0.2f + 0.7f * uv.y;
  const vec3 c = vec3{uv.x, 0.8f - 0.5f * uv.y, 0.3f} * a;
  return {c.x, c.y, c.z, a};
}

TEST_F(EntryPoints, Studio3DReliefOnAFlatSubject) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kColourEffect, {false, true, false}));
  // Flat fields inside a subject, on the background beside it (the mask is 0 but the wide blur
  // high, as next to a large shape) and over the whole frame (Scope "Full Frame").
  const vec4 fields[] = {{0.9f, 0.9f, 0.95f, 0.4f}, {0.0f, 0.9f, 0.95f, 0.4f}, {1, 1, 1, 0.4f}};
  const vec2 bodyVel{0.3f, -0.2f};
  GLuint phys = MakeFloatTexture(4, 4, Constant(4, 4, {bodyVel.x, bodyVel.y, 0, 0}));
  GLuint input = MakeFloatTexture(4, 4, Constant(4, 4, {0.2f, 0.2f, 0.2f, 1}));
  for (const vec4& F : fields) {
    GLuint field = MakeFloatTexture(4, 4, Constant(4, 4, F));
    for (float studio : {0.0f, 0.001f, 0.4f, 1.0f}) {
      const auto out = DrawToFloats(
          program, kW, kH, {{"maskField", field}, {"physField", phys}, {"inputTexture", input}},
          [&](ffglex::ShaderProgram& p) {
            qor::testing::SetNeutralParameters(p);
            p.SetVec2("fieldTexel", 0.25f, 0.25f);
            p.SetFloat("Studio_3D", studio);
          });
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const vec2 uv{(x + 0.5f) / kW, (y + 0.5f) / kH};
          const vec4 fx = EffectColour(uv);
          const vec4 e = studio > 0.001f
                             ? make3DPMFlatField(fx, F, bodyVel, studio * 0.9f, studio * 0.7f)
                             : fx;
          const auto px = At(out, kW, x, y);
          const std::string what = "mask " + std::to_string(F.x) + ", Studio_3D " +
                                   std::to_string(studio) + " at " + std::to_string(x) + "," +
                                   std::to_string(y);
          if (studio <= 0.001f) {
            EXPECT_FLOAT_EQ(px.r, e.x) << what;  // passes unchanged
            EXPECT_FLOAT_EQ(px.a, e.w) << what;
          } else {
            EXPECT_NEAR(px.r, e.x, 2e-5f) << what;
            EXPECT_NEAR(px.g, e.y, 2e-5f) << what;
            EXPECT_NEAR(px.b, e.z, 2e-5f) << what;
            EXPECT_NEAR(px.a, e.w, 2e-5f) << what;
            // Valid premultiplied colour; a transparent effect leaves only the shadow, which falls
            // where the mask is not: none at all over a mask that covers the whole frame.
            EXPECT_LE(px.r, px.a + 1e-6f) << what;
            if (fx.w == 0.0f) {
              EXPECT_NEAR(px.a, std::min(0.9f * studio * 0.7f, 0.9f) * (1.0f - F.x), 1e-5f) << what;
              EXPECT_EQ(px.r, 0.0f) << what;
              if (F.x == 1.0f) {
                EXPECT_EQ(px.a, 0.0f) << what;
              }
            }
          }
        }
    }
    DeleteTexture(field);
  }
  for (GLuint* t : {&phys, &input}) DeleteTexture(*t);
  program.Release();
}

// A subject on a 64 x 32 field the way the mask passes leave it: coverage r, its small blur g
// (sigma 2 texels, computed here), a wide blur b kept below the outline tube's band (so the tube
// is absent and the CPU formula covers every pixel) and the luma a of a bright subject.
Image SubjectField(int w, int h, const std::function<float(float, float)>& coverage) {
  Image f{w, h, {}};
  std::vector<float> r(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r[static_cast<size_t>(y) * w + x] = coverage(x + 0.5f, y + 0.5f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float g = 0.0f, ws = 0.0f;
      for (int j = -6; j <= 6; ++j)
        for (int i = -6; i <= 6; ++i) {
          const float k = std::exp(-static_cast<float>(i * i + j * j) / 8.0f);
          const int sx = std::clamp(x + i, 0, w - 1), sy = std::clamp(y + j, 0, h - 1);
          g += k * r[static_cast<size_t>(sy) * w + sx];
          ws += k;
        }
      const float dx = x + 0.5f - 0.5f * w, dy = y + 0.5f - 0.5f * h;
      const float b = 0.3f * std::exp(-(dx * dx + dy * dy) / (2.0f * 14.0f * 14.0f));
      const float m = r[static_cast<size_t>(y) * w + x];
      f.texels.push_back({m, g / ws, b, 0.8f * m});
    }
  return f;
}

// The relief on a field that is not flat, against the CPU formula: on a shape wide enough for
// the field's grid (a disc 22 texels across) the relief stays close to the earlier bilinear
// formula (the B-spline's slight extra blur and the outline's soft cut are the difference), and
// on a ring line two texels wide the luma relief is gone, leaving the blurs' dome.
TEST_F(EntryPoints, Studio3DReliefFollowsTheField) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kColourEffect, {false, true, false}));
  constexpr int fw = 64, fh = 32, ow = 128, oh = 64;
  const auto disc = [](float x, float y) {
    return clamp(11.0f - std::hypot(x - 32.0f, y - 16.0f) + 0.5f, 0.0f, 1.0f);
  };
  const auto line = [](float x, float y) {
    return clamp(1.0f - std::fabs(std::hypot(x - 32.0f, y - 16.0f) - 10.0f) + 0.5f, 0.0f, 1.0f);
  };
  struct Case {
    const char* label;
    std::function<float(float, float)> coverage;
    bool wide;
  } cases[] = {{"disc", disc, true}, {"thin ring", line, false}};
  GLuint phys = MakeFloatTexture(4, 4, Constant(4, 4, {0, 0, 0, 0}));
  GLuint input = MakeFloatTexture(4, 4, Constant(4, 4, {0.2f, 0.2f, 0.2f, 1}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Image F = SubjectField(fw, fh, c.coverage);
    LibraryInputs in;
    in.maskField = &F;
    in.fieldTexel = {1.0f / fw, 1.0f / fh};
    GLuint fieldTex = MakeFloatTexture(fw, fh, F.Floats());
    const auto out = DrawToFloats(
        program, ow, oh, {{"maskField", fieldTex}, {"physField", phys}, {"inputTexture", input}},
        [&](ffglex::ShaderProgram& p) {
          qor::testing::SetNeutralParameters(p);
          p.SetVec2("fieldTexel", in.fieldTexel.x, in.fieldTexel.y);
          p.SetFloat("Studio_3D", 1.0f);
        });
    float worstNew = 0.0f, worstOldInside = 0.0f;
    double sumOld = 0.0;
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        const vec2 uv{(x + 0.5f) / ow, (y + 0.5f) / oh};
        const vec4 fx = EffectColour(uv);
        const vec4 now = make3DPMNoTube(in, fx, uv, {0, 0}, 0.9f, 0.7f, true);
        const vec4 before = make3DPMNoTube(in, fx, uv, {0, 0}, 0.9f, 0.7f, false);
        const auto px = At(out, ow, x, y);
        const float got[4] = {px.r, px.g, px.b, px.a};
        const float want[4] = {now.x, now.y, now.z, now.w};
        const float old[4] = {before.x, before.y, before.z, before.w};
        const bool inside = field(in, uv).x >= 0.5f;
        for (int k = 0; k < 4; ++k) {
          worstNew = std::max(worstNew, std::fabs(got[k] - want[k]));
          sumOld += std::fabs(got[k] - old[k]);
          if (inside) worstOldInside = std::max(worstOldInside, std::fabs(got[k] - old[k]));
        }
      }
    const double meanOld = sumOld / (4.0 * ow * oh);
    std::printf(
        "[ measure ] %s: largest difference to the formula %.2e; to the earlier one "
        "%.4f inside, %.5f on average\n",
        c.label, worstNew, worstOldInside, meanOld);
    EXPECT_LT(worstNew, 2e-5f);
    if (c.wide) {
      EXPECT_LT(worstOldInside, 0.03f) << "the relief of a large shape stays";
      EXPECT_LT(meanOld, 0.001) << "the relief of a large shape stays";
    } else {
      EXPECT_GT(worstOldInside, 0.05f) << "the luma relief leaves the thin line";
    }
    DeleteTexture(fieldTex);
  }
  for (GLuint* t : {&phys, &input}) DeleteTexture(*t);
  program.Release();
}

// ---- motion reveal ----

TEST_F(EntryPoints, MotionRevealShowsTheInputWhereNothingMoves) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kColourEffect, {false, false, true}));
  // The reveal field covers the whole input texture (texture space): 10 x 8 texels for an input
  // whose picture is the lower-left 8 x 4 (maxUV 0.8 x 0.5).
  const vec2 maxUV{0.8f, 0.5f};
  Image reveal{10, 8, {}}, input{10, 8, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const float r = (x + y * 10) % 7 == 0 ? 0.01f : 0.08f * ((x * 3 + y) % 9);
      reveal.texels.push_back({r, 0, 0, 1});
      input.texels.push_back({0.1f * (x % 5), 0.5f, 0.05f * y, 0.5f + 0.05f * (x % 3)});
    }
  GLuint revealTex = MakeFloatTexture(10, 8, reveal.Floats());
  GLuint inputTex = MakeFloatTexture(10, 8, input.Floats());
  struct Case {
    float mode, motion;
    float trail;  // fxRevealOn: 0 when the frame has no reveal trail
  };
  for (const Case c : {Case{1, 1, 1}, Case{1, 0.5f, 1}, Case{0, 1, 1}, Case{1, 0.0005f, 1},
                       Case{1, 1, 0}, Case{1, 0.5f, 0}}) {
    const auto out =
        DrawToFloats(program, kW, kH, {{"revealField", revealTex}, {"inputTexture", inputTex}},
                     [&](ffglex::ShaderProgram& p) {
                       qor::testing::SetNeutralParameters(p);
                       p.SetVec2("maxUV", maxUV.x, maxUV.y);
                       p.SetFloat("Motion_Mode", c.mode);
                       p.SetFloat("Motion", c.motion);
                       p.SetFloat("fxRevealOn", c.trail);
                     });
    const bool on = c.trail > 0.5f && c.mode > 0.5f && c.motion > 0.001f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const vec2 uv{(x + 0.5f) / kW, (y + 0.5f) / kH};
        const vec4 fx = EffectColour(uv);
        const vec4 src = input.Sample(uv * maxUV);
        const float mv = fxSmoothstep(0.02f, 0.5f, reveal.Sample(uv * maxUV).x);
        const vec4 e = on ? mix(src, fx, mix(1.0f, mv, c.motion)) : fx;
        const auto px = At(out, kW, x, y);
        const std::string what = "mode " + std::to_string(c.mode) + " motion " +
                                 std::to_string(c.motion) + " trail " + std::to_string(c.trail) +
                                 " at " + std::to_string(x) + "," + std::to_string(y);
        EXPECT_NEAR(px.r, e.x, 1e-5f) << what;
        EXPECT_NEAR(px.g, e.y, 1e-5f) << what;
        EXPECT_NEAR(px.a, e.w, 1e-5f) << what;
        // At Motion 1 a still pixel (reveal below 0.02) shows exactly the input.
        if (on && c.motion == 1.0f && reveal.Sample(uv * maxUV).x < 0.02f) {
          EXPECT_FLOAT_EQ(px.r, src.x) << what;
          EXPECT_FLOAT_EQ(px.a, src.w) << what;
        }
      }
  }
  DeleteTexture(revealTex);
  DeleteTexture(inputTex);
  program.Release();
}

// ---- memory and pre-pass outputs ----

const char* kRunawayEffect = R"GLSL(
uniform vec4 wild;
vec4 fxState(vec2 uv) { return uv.x < 0.5 ? wild : vec4(uv, -uv.y, 2.0); }
vec4 fxPre(vec2 uv) { return uv.x < 0.5 ? wild : vec4(uv, -uv.y, 2.0); }
void main() { fragColor = vec4(1.0); }
)GLSL";

TEST_F(EntryPoints, StateAndPreOutputsStayInRange) {
  ffglex::ShaderProgram state, pre;
  ASSERT_TRUE(qor::testing::BuildStateProgram(state, kRunawayEffect));
  ASSERT_TRUE(qor::testing::BuildPreProgram(pre, kRunawayEffect));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const vec4 wilds[] = {{-5, 1e6f, nan, 3}, {inf, -inf, 0.5f, 70000}, {-1e30f, 1e30f, -nan, 65000}};
  for (const vec4 w : wilds) {
    auto set = [&](ffglex::ShaderProgram& p) {
      qor::testing::SetNeutralParameters(p);
      p.SetVec2("maxUV", 0.5f, 0.25f);
      p.SetVec4("wild", w.x, w.y, w.z, w.w);
    };
    const auto s = DrawToFloats(state, kW, kH, {}, set);
    const auto q = DrawToFloats(pre, kW, kH, {}, set);
    auto clampFinite = [](float v, float lo, float hi) {
      return std::isnan(v) ? 0.0f : clamp(v, lo, hi);
    };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const vec2 uv{(x + 0.5f) / kW, (y + 0.5f) / kH};
        const vec4 v = uv.x < 0.5f ? w : vec4{uv.x, uv.y, -uv.y, 2.0f};
        const auto ps = At(s, kW, x, y), pp = At(q, kW, x, y);
        const float gs[4] = {ps.r, ps.g, ps.b, ps.a}, gp[4] = {pp.r, pp.g, pp.b, pp.a};
        const float in[4] = {v.x, v.y, v.z, v.w};
        for (int k = 0; k < 4; ++k) {
          const std::string what = "at " + std::to_string(x) + "," + std::to_string(y) +
                                   " component " + std::to_string(k);
          EXPECT_NEAR(gs[k], clampFinite(in[k], 0.0f, 65000.0f), 1e-6f) << "STATE " << what;
          EXPECT_NEAR(gp[k], clampFinite(in[k], -65000.0f, 65000.0f), 1e-6f) << "PRE " << what;
        }
      }
  }
  state.Release();
  pre.Release();
}

}  // namespace
}  // namespace qor
