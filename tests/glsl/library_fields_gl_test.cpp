// The common library's functions that read textures (the input picture, the mask field, the
// memory buffers, the physics field), on small synthetic textures, compared with CPU samplings
// of the same textures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/glsl/glsl_gl_harness.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_test.h"
#include "tests/support/glsl_cpu.h"

namespace qor {
namespace {

using LibraryFields = qortest::GlTest;

using namespace qor::cpu;  // NOLINT: the formulas read like the GLSL they mirror
using qor::testing::At;
using qortest::DeleteTexture;
using qortest::DrawToFloats;
using qortest::MakeFloatTexture;

void ExpectNear(float gpu, float cpu, float tolerance, const std::string& what) {
  EXPECT_FALSE(std::isnan(gpu)) << what;
  EXPECT_NEAR(gpu, cpu, tolerance) << what;
}

// ---- maskAt and the input access ----

// An 8 x 4 picture in the lower-left corner of a 10 x 6 texture (the rest is filled with a
// colour that must never be read): opaque and keyed pixels, luma around the key, pixels that
// are fully or almost transparent but carry colour.
Image PaddedInput() {
  // A sample that strays past column 7 or row 3 blends in this magenta and shows up as a mismatch.
  Image img{10, 6, std::vector<vec4>(60, vec4{1, 0, 1, 1})};
  // Premultiplied colours, row 0 first: {0.5, 0, 0, 0.5} is pure red at half alpha. The greys
  // 0.08, 0.12 and 0.16 sit at the lower edge, the middle and the upper edge of the ramp around a
  // key of 0.12. The alphas 0.00005 and 0.0002 lie on either side of the 1e-4 limit below which a
  // pixel counts as transparent.
  const vec4 content[8 * 4] = {
      {0.9f, 0.9f, 0.9f, 1},
      {0.16f, 0.16f, 0.16f, 1},
      {0.08f, 0.08f, 0.08f, 1},
      {0.12f, 0.12f, 0.12f, 1},
      {0.1f, 0.13f, 0.12f, 1},
      {0.5f, 0.0f, 0.0f, 0.5f},
      {0.0f, 0.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.0f, 0.25f},
      {0.3f, 0.2f, 0.1f, 0.3f},
      {0.0f, 0.0f, 0.0f, 0.0f},
      {0.00005f, 0.00005f, 0.00005f, 0.00005f},
      {0.14f, 0.15f, 0.16f, 1},
      {0.2f, 0.7f, 0.05f, 0.9f},
      {0.02f, 0.04f, 0.02f, 0.2f},
      {1, 1, 1, 1},
      {0.6f, 0.6f, 0.6f, 0.6f},
      {0.09f, 0.1f, 0.11f, 1},
      {0.13f, 0.12f, 0.11f, 1},
      {0.05f, 0.2f, 0.3f, 0.7f},
      {0.0001f, 0.0002f, 0.0f, 0.0002f},
      {0.11f, 0.11f, 0.11f, 1},
      {0.4f, 0.1f, 0.1f, 0.45f},
      {0.0f, 0.0f, 0.0f, 1},
      {0.25f, 0.25f, 0.25f, 0.5f},
      {0.7f, 0.2f, 0.2f, 0.8f},
      {0.15f, 0.15f, 0.15f, 0.9f},
      {0.03f, 0.03f, 0.03f, 0.3f},
      {0.5f, 0.5f, 0.5f, 1},
      {0.12f, 0.1f, 0.2f, 1},
      {0.0f, 0.3f, 0.0f, 0.3f},
      {0.2f, 0.2f, 0.2f, 0.2f},
      {0.8f, 0.4f, 0.0f, 0.8f},
  };
  // The table has 8 pixels a row and the texture 10, so the pixel at x 7, y 3 goes from index 31
  // to index 37.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) img.texels[y * 10 + x] = content[y * 8 + x];
  // The keyed cases: one pixel whose colour is bright but whose alpha is exactly 0.
  img.texels[6] = {0.0f, 0.0f, 0.0f, 0.0f};
  return img;
}

// One draw returns four results, a channel each. Dividing by maxUV undoes the scaling of i_uv, so
// uv runs from 0 to 1 across the picture alone, as (x + 0.5) / 8 does on the CPU side.
const char* kMaskEvaluator = R"GLSL(
void main() {
  vec2 uv = i_uv / maxUV;
  fragColor = vec4(maskAt(uv), luma(srcRGB(uv)), srcPM(uv).a, srcPM(uv).r);
}
)GLSL";

// Each mode is drawn once and checked twice: against the CPU formulas fed with the same values,
// then against simple properties that would still catch a mistake shared by the shader and its CPU
// counterpart.
TEST_F(LibraryFields, MaskAtInItsThreeModesAndTheInputAccess) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kMaskEvaluator, {}));
  const Image input = PaddedInput();
  GLuint texture = MakeFloatTexture(input.width, input.height, input.Floats());
  // The picture's share of the texture. Output pixel 2 samples 2.5 / 8 * 0.8 = 0.25 = 2.5 / 10,
  // the centre of texel 2, so filtering mixes in no neighbour.
  const vec2 maxUV{8.0f / 10.0f, 4.0f / 6.0f};

  struct Mode {
    const char* label;
    float scope, maskSource, lumaKey;
  };
  // The 0.6 in the last entry must select the luma key just as 1 does: the option arrives as a
  // float and switches at 0.5.
  const Mode modes[] = {{"full frame", 0, 0, 0.12f},
                        {"alpha", 1, 0, 0.12f},
                        {"luma key 0.12", 1, 1, 0.12f},
                        {"luma key 0.3, option value rounded", 1, 0.6f, 0.3f}};
  for (const Mode& mode : modes) {
    const auto out =
        DrawToFloats(program, 8, 4, {{"inputTexture", texture}}, [&](ffglex::ShaderProgram& p) {
          // The neutral values come first because they set maxUV to 1 and the parameters to 0,
          // which would undo the calls that follow.
          qor::testing::SetNeutralParameters(p);
          p.SetVec2("maxUV", maxUV.x, maxUV.y);
          p.SetFloat("Scope", mode.scope);
          p.SetFloat("Mask_Source", mode.maskSource);
          p.SetFloat("Luma_Key", mode.lumaKey);
        });
    LibraryInputs in;
    in.input = &input;
    in.maxUV = maxUV;
    in.scope = mode.scope;
    in.maskSource = mode.maskSource;
    in.lumaKey = mode.lumaKey;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const vec2 uv{(x + 0.5f) / 8.0f, (y + 0.5f) / 4.0f};
        const auto px = At(out, 8, x, y);
        const vec4 c = srcPM(in, uv);
        const std::string what =
            std::string(mode.label) + " at " + std::to_string(x) + "," + std::to_string(y);
        // Luma has the loosest bound of the four: at alpha 0.0002 it is 1e-5 + 2e-7 / 2e-4, about
        // 0.001, and the 1e-4 floor keeps the division defined at alpha 0.
        ExpectNear(px.r, maskAt(in, uv), 1e-5f, what + " maskAt");
        // Un-premultiplying divides the sampling's rounding by alpha.
        ExpectNear(px.g, luma(straight(c)), 1e-5f + 2e-7f / std::max(c.w, 1e-4f),
                   what + " luma of srcRGB");
        ExpectNear(px.b, c.w, 1e-6f, what + " srcPM alpha");
        ExpectNear(px.a, c.x, 1e-6f, what + " srcPM red");
      }
    // The properties the modes promise, independent of the CPU formula.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const vec4 t = input.Texel(x, y);
        const float m = At(out, 8, x, y).r;
        if (mode.scope < 0.5f) {
          EXPECT_EQ(m, 1.0f) << "full frame covers transparent pixels too";
        } else if (mode.maskSource < 0.5f) {
          EXPECT_NEAR(m, t.w, 1e-6f);
        } else {
          if (t.w < 1e-4f) {
            EXPECT_EQ(m, 0.0f) << "transparent pixels never count";
          }
          const float lum = t.w > 1e-4f ? luma(rgb(t)) / t.w : 0.0f;
          // The key is a ramp reaching 0.04 to either side. For 0.12, a luma from 0.1601 up must
          // give 1 and one up to 0.0799 must give 0; what lies between, the greys 0.08 and 0.16
          // included, is left to the CPU comparison.
          if (t.w >= 1e-4f && lum >= mode.lumaKey + 0.04f + 1e-4f) {
            EXPECT_NEAR(m, 1.0f, 1e-5f);
          }
          if (lum <= mode.lumaKey - 0.04f - 1e-4f) {
            EXPECT_NEAR(m, 0.0f, 1e-5f);
          }
        }
      }
  }
  DeleteTexture(texture);
  program.Release();
}

// ---- vol3D, vol3DPM, fieldGrad on a synthetic mask field ----

constexpr int kFieldW = 16, kFieldH = 8;

// A soft dome of a subject with a luma ripple, plus a flat corner (all channels equal).
Image DomeField() {
  // Distance d is counted in ellipse radii of 6 and 4 texels from x 7, y 3.5. The colour channels
  // are 1 at the centre and fall at different rates, so reading the wrong one is noticed: at d =
  // 0.8 red is 0.4, green 0.38 and blue 0.52. Alpha ripples between 0.1 and 0.5 independently of
  // the dome.
  Image img{kFieldW, kFieldH, std::vector<vec4>(kFieldW * kFieldH)};
  for (int y = 0; y < kFieldH; ++y)
    for (int x = 0; x < kFieldW; ++x) {
      const float dx = (x - 7.0f) / 6.0f, dy = (y - 3.5f) / 4.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float r = clamp(1.2f - d, 0.0f, 1.0f);
      const float g = clamp(1.1f - d * 0.9f, 0.0f, 1.0f);
      const float b = clamp(1.0f - d * 0.6f, 0.0f, 1.0f);
      const float a = 0.3f + 0.2f * std::sin(x * 1.3f) * std::cos(y * 0.7f);
      img.texels[y * kFieldW + x] = {r, g, b, a};
    }
  return img;
}

// The uniform what picks the function under test: 0 shades a straight colour, 1 shades the same
// colour premultiplied by an alpha of 0.5, and other values return the gradients of two channels.
// The colour varies with uv, so each pixel tests a different one.
const char* kVolumeEvaluator = R"GLSL(
uniform float amount;
uniform int channelA;
uniform int channelB;
uniform int what;
void main() {
  vec2 uv = i_uv / maxUV;
  vec3 col = vec3(uv.x, uv.y, 0.5);
  if (what == 0) fragColor = vec4(vol3D(col, uv, amount), 0.0);
  else if (what == 1) fragColor = vol3DPM(vec4(col * 0.5, 0.5), uv, amount);
  else fragColor = vec4(fieldGrad(uv, channelA), fieldGrad(uv, channelB));
}
)GLSL";

TEST_F(LibraryFields, VolumeShadingAndFieldGradient) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kVolumeEvaluator, {}));
  const Image dome = DomeField();
  // A field with the same texel everywhere has no slope, so the shading must return the colour it
  // was given.
  const Image flat{kFieldW, kFieldH,
                   std::vector<vec4>(kFieldW * kFieldH, vec4{0.8f, 0.8f, 0.7f, 0.4f})};

  for (const Image* fieldImage : {&dome, &flat}) {
    GLuint texture = MakeFloatTexture(kFieldW, kFieldH, fieldImage->Floats());
    LibraryInputs in;
    in.maskField = fieldImage;
    in.fieldTexel = {1.0f / kFieldW, 1.0f / kFieldH};
    auto draw = [&](int what, float amount, int chA, int chB) {
      return DrawToFloats(program, kFieldW, kFieldH, {{"maskField", texture}},
                          [&](ffglex::ShaderProgram& p) {
                            qor::testing::SetNeutralParameters(p);
                            p.SetVec2("fieldTexel", in.fieldTexel.x, in.fieldTexel.y);
                            p.SetFloat("amount", amount);
                            p.SetInt("what", what);
                            p.SetInt("channelA", chA);
                            p.SetInt("channelB", chB);
                          });
    };
    const std::string name = fieldImage == &flat ? "flat field" : "dome field";
    for (float amount : {0.0005f, 0.35f, 1.0f}) {
      // Both draws use the same amount, so the one CPU value e serves both: the premultiplied
      // colour must be e times the alpha of 0.5.
      const auto shaded = draw(0, amount, 0, 0);
      const auto shadedPM = draw(1, amount, 0, 0);
      for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x) {
          const vec2 uv{(x + 0.5f) / kFieldW, (y + 0.5f) / kFieldH};
          const vec3 col{uv.x, uv.y, 0.5f};
          const vec3 e = vol3D(in, col, uv, amount);
          const auto px = At(shaded, kFieldW, x, y);
          const std::string what = name + " amount " + std::to_string(amount) + " at " +
                                   std::to_string(x) + "," + std::to_string(y);
          ExpectNear(px.r, e.x, 2e-5f, what);
          ExpectNear(px.g, e.y, 2e-5f, what);
          ExpectNear(px.b, e.z, 2e-5f, what);
          // Premultiplied form: the same shading of the straight colour, alpha unchanged.
          const auto pm = At(shadedPM, kFieldW, x, y);
          ExpectNear(pm.r, e.x * 0.5f, 2e-5f, what + " PM");
          ExpectNear(pm.b, e.z * 0.5f, 2e-5f, what + " PM");
          EXPECT_EQ(pm.a, 0.5f) << what;
          // A uniform field (b above 0.6) gives the colour back for any amount.
          if (fieldImage == &flat) {
            EXPECT_NEAR(px.r, col.x, 1e-5f) << what;
            EXPECT_NEAR(px.g, col.y, 1e-5f) << what;
            EXPECT_NEAR(px.b, col.z, 1e-5f) << what;
          }
        }
    }
    // Two draws cover the four channels: pair 0 takes 0 and 1, pair 1 takes 2 and 3.
    for (int pair = 0; pair < 2; ++pair) {
      const auto grads = draw(2, 0, pair * 2, pair * 2 + 1);
      for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x) {
          const vec2 uv{(x + 0.5f) / kFieldW, (y + 0.5f) / kFieldH};
          const vec2 ga = fieldGrad(in, uv, pair * 2), gb = fieldGrad(in, uv, pair * 2 + 1);
          const auto px = At(grads, kFieldW, x, y);
          const std::string what = name + " channels " + std::to_string(pair * 2) + "," +
                                   std::to_string(pair * 2 + 1) + " at " + std::to_string(x) + "," +
                                   std::to_string(y);
          ExpectNear(px.r, ga.x, 1e-4f, what);
          ExpectNear(px.g, ga.y, 1e-4f, what);
          ExpectNear(px.b, gb.x, 1e-4f, what);
          ExpectNear(px.a, gb.y, 1e-4f, what);
        }
      if (fieldImage == &dome && pair == 0) {
        // The mask gradient points into the subject (towards the dome's centre at x 7, y 3.5).
        const auto left = At(grads, kFieldW, 3, 3), right = At(grads, kFieldW, 11, 4);
        // The two pixels mirror each other through the centre. Red is about 0.52 at both, clear of
        // the clamps at 0 and 1, and it rises towards the centre: a positive x slope on the left,
        // a negative one on the right.
        EXPECT_GT(left.r, 0.5f);
        EXPECT_LT(right.r, -0.5f);
      }
    }
    DeleteTexture(texture);
  }
  program.Release();
}

// ---- accessors of the memory buffers and the physics field ----

const char* kAccessorEvaluator = R"GLSL(
uniform sampler2D argsA;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 a = texelFetch(argsA, p, 0);
  vec2 uv = a.xy;
  vec4 r = vec4(0.0);
  switch (p.y) {
    case 0: r = stateCell(uv); break;
    case 1: r = preCell(uv); break;
    case 2: r = echoAt(int(a.z), uv); break;
    case 3: r = vec4(bodyVel(uv), inertiaD(uv)); break;
    case 4: r = vec4(bodyVelP(uv), inertiaP(uv)); break;
    case 5: r = motionAt(uv); break;
    case 6: r = stateAt(uv); break;
  }
  fragColor = r;
}
)GLSL";

// Each output row runs one accessor and each column one test case. The shader fetches its
// arguments from argsA at its own pixel, uv in x and y and the echo index in z, and its row then
// selects the function; row 2, for example, is echoAt.
TEST_F(LibraryFields, AccessorsClampAndPickTheRightTexture) {
  ffglex::ShaderProgram program;
  ASSERT_TRUE(qor::testing::BuildMainProgram(program, kAccessorEvaluator, {}));

  // Memory buffers whose texels tell their own index: (x, y, 10 + x + 4y, 1).
  auto indexed = [](int w, int h) {
    // Texels are pushed row by row, the order in which the other images here are indexed. Blue is
    // unique within a buffer as long as no row is wider than 4: state holds 10 to 17 and pre 10 to
    // 20. At uv 1, 1 they give 17 and 20, so mixing up the two buffers is seen.
    Image img{w, h, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img.texels.push_back({float(x), float(y), float(10 + x + 4 * y), 1});
    return img;
  };
  const Image state = indexed(4, 2), pre = indexed(3, 3);
  const Image phys{2, 2, std::vector<vec4>(4, vec4{0.25f, -0.5f, 0.01f, -0.02f})};
  const Image motion{
      2,
      2,
      {{0.1f, 0.2f, 0.3f, 1}, {0.5f, 0.6f, 0.7f, 1}, {0.9f, 0.8f, 0.7f, 1}, {0.3f, 0.2f, 0.1f, 1}}};

  constexpr int kCols = 8, kRowsUsed = 7;
  // Two cases lie outside the range: -0.5, 2 must read as 0, 1 and 2, -1 as 1, 0. Others sit near
  // cell borders: 0.74 * 4 = 2.96 still falls in column 2 of state.
  const vec2 uvs[kCols] = {{0, 0},       {1, 1},         {0.999f, 0.5f}, {-0.5f, 2},
                           {0.3f, 0.3f}, {0.74f, 0.49f}, {0.5f, 0.51f},  {2, -1}};
  // Indices 0 to 2 name their own texture; 3 and the values outside the range, -1 and 100 among
  // them, are expected to reach the last one.
  const int echoIndex[kCols] = {0, 1, 2, 3, 7, -1, 4, 100};
  std::vector<float> args;
  for (int row = 0; row < kRowsUsed; ++row)
    for (int i = 0; i < kCols; ++i)
      args.insert(args.end(), {uvs[i].x, uvs[i].y, float(echoIndex[i]), 0});
  GLuint argsTex = MakeFloatTexture(kCols, kRowsUsed, args);
  GLuint stateTex = MakeFloatTexture(state.width, state.height, state.Floats());
  GLuint preTex = MakeFloatTexture(pre.width, pre.height, pre.Floats());
  GLuint physTex = MakeFloatTexture(2, 2, phys.Floats());
  GLuint motionTex = MakeFloatTexture(2, 2, motion.Floats());
  GLuint echo[4];
  // Red holds the texture's own index, so the result tells which one was read.
  for (int i = 0; i < 4; ++i) echo[i] = MakeFloatTexture(1, 1, {float(i), 0.5f, 0.25f, 1});

  const float inertia = 1.5f;
  const auto out =
      DrawToFloats(program, kCols, kRowsUsed,
                   {{"argsA", argsTex},
                    {"stateTex", stateTex},
                    {"preTex", preTex},
                    {"physField", physTex},
                    {"motionField", motionTex},
                    {"echoTex0", echo[0]},
                    {"echoTex1", echo[1]},
                    {"echoTex2", echo[2]},
                    {"echoTex3", echo[3]}},
                   [&](ffglex::ShaderProgram& p) {
                     qor::testing::SetNeutralParameters(p);  // resolution 64 x 32: aspect 2
                     p.SetFloat("Inertia", inertia);
                   });

  // Picks a single texel without filtering. A uv of 1 would give 1 * 4 = 4, one past the end of a
  // row of state, so the index is capped at 3.
  auto cellOf = [](const Image& img, vec2 uv) {
    const vec2 c = clamp01(uv);
    return img.Texel(std::clamp(int(c.x * img.width), 0, img.width - 1),
                     std::clamp(int(c.y * img.height), 0, img.height - 1));
  };
  for (int i = 0; i < kCols; ++i) {
    const std::string at = " case " + std::to_string(i);
    const vec4 sc = cellOf(state, uvs[i]);
    const auto s = At(out, kCols, i, 0);
    EXPECT_EQ(s.b, sc.z) << "stateCell" << at;
    const vec4 pc = cellOf(pre, uvs[i]);
    EXPECT_EQ(At(out, kCols, i, 1).b, pc.z) << "preCell" << at;
    const int e = echoIndex[i];
    EXPECT_EQ(At(out, kCols, i, 2).r, float(e >= 0 && e <= 2 ? e : 3)) << "echoAt" << at;
    const auto v = At(out, kCols, i, 3);
    EXPECT_FLOAT_EQ(v.r, 0.25f);
    EXPECT_FLOAT_EQ(v.g, -0.5f);
    EXPECT_FLOAT_EQ(v.b, 0.01f);
    EXPECT_FLOAT_EQ(v.a, -0.02f);
    const auto vp = At(out, kCols, i, 4);
    // The P forms are scaled, and x also takes the aspect 64 / 32 = 2 where y does not. bodyVelP
    // gives 0.25 * 1.6 * 2 = 0.8 and -0.8, inertiaP 0.01 * 2 * 1.5 = 0.03 and -0.03.
    EXPECT_FLOAT_EQ(vp.r, 0.25f * 1.6f * 2.0f) << "bodyVelP" << at;
    EXPECT_FLOAT_EQ(vp.g, -0.5f * 1.6f) << "bodyVelP" << at;
    EXPECT_FLOAT_EQ(vp.b, 0.01f * 2.0f * inertia) << "inertiaP" << at;
    EXPECT_FLOAT_EQ(vp.a, -0.02f * inertia) << "inertiaP" << at;
    const vec4 m = motion.Sample(clamp01(uvs[i]));
    const auto mo = At(out, kCols, i, 5);
    EXPECT_NEAR(mo.r, m.x, 1e-5f) << "motionAt" << at;
    EXPECT_NEAR(mo.b, m.z, 1e-5f) << "motionAt" << at;
    // stateAt reads the same texture as stateCell but is compared with Sample instead of one
    // texel. The tolerance is wider than motionAt's because these blue values reach 17 while the
    // motion values stay below 1.
    const vec4 st = state.Sample(clamp01(uvs[i]));
    EXPECT_NEAR(At(out, kCols, i, 6).b, st.z, 1e-4f) << "stateAt" << at;
  }
  // stateCell at uv = 1 is the last texel, not a wrapped one.
  EXPECT_EQ(At(out, kCols, 1, 0).r, 3.0f);
  // Case 1 is uv 1, 1, whose texel in the 4 x 2 buffer is x 3, y 1; a wrapped read would return 0,
  // 0.
  EXPECT_EQ(At(out, kCols, 1, 0).g, 1.0f);

  for (GLuint* t :
       {&argsTex, &stateTex, &preTex, &physTex, &motionTex, &echo[0], &echo[1], &echo[2], &echo[3]})
    DeleteTexture(*t);
  program.Release();
}

}  // namespace
}  // namespace qor
