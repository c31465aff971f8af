// The debris in whole frames: "Material" "None" or a tiny "Debris" is the plain pipeline and
// freezes the pieces, which continue later where they stood; the simulation and the render pass
// get the uniforms of the chosen material row; a host drawing one instance at two sizes in turn
// keeps its pieces; without a live piece the output is the effect scaled to the output; every
// material gives valid premultiplied colour. The harness checks the host's GL state after every
// frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "fx/fx_base_inspection.h"
#include "tests/pipeline/debris_model.h"
#include "tests/pipeline/pipeline_harness.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"

namespace qortest {
namespace {

using debris::State;
using qor::fx::FramePass;
using qor::fx::FrameRoute;

// The aspect is 16:9, and half the size is a whole 32 x 18, which the Render_Scale test relies on.
constexpr int kW = 64, kH = 36;

// Only the horizontal position varies, so a test makes motion by passing a new cx each frame and a
// still subject by setting the input once.
ref::Image Disc(float cx) { return SoftDisc(kW, kH, cx, 17.0f, 8.0f, {0.9f, 0.5f, 0.2f, 1.0f}); }

class DebrisFrame : public GlTest {
 protected:
  // GL objects can only be deleted while their context is current, so both hosts let go of theirs
  // before the base class tears down.
  void TearDown() override {
    plain_.Release();
    host_.Release();
    GlTest::TearDown();
  }
  // Reads the current half of each of the four state pairs. Before the debris textures exist it
  // returns newly made images of the same shape, so a test may ask for the state ahead of its
  // first debris frame, as the two-size test does at k = 0.
  std::array<ref::Image, 4> ReadState(const PipelineHost& host) const {
    const qor::fx::FXBaseSnapshot s = host.Snapshot();
    std::array<ref::Image, 4> images;
    for (int k = 0; k < 4; ++k)
      images[k] =
          s.debris.Exists() ? host.Read(s.debris.state[k].current) : ref::Image(debris::kPieces, 1);
    return images;
  }
  PipelineHost host_;
  // The reference instance: it gets the same input and times as host_ but its parameters are never
  // touched, so its output is what host_ must give when debris is off.
  PipelineHost plain_;
};

// Runs Sparks until pieces fly, records their state, switches debris off in three ways while the
// subject keeps moving, then switches it on again and checks that exactly one step separates the
// new state from the recorded one.
TEST_F(DebrisFrame, NoneOrATinyAmountIsThePlainPipelineAndThePiecesWait) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kW, kH));
  ASSERT_TRUE(plain_.Create(PipelineEffectOptions{}, kW, kH));
  host_.SetParam("Material", 9.0f);  // Sparks
  host_.SetParam("Debris", 1.0f);
  double t = 1.0;
  float cx = 12.0f;
  // Advances both hosts by one frame of 1/60 s with the same disc, 2.5 further right each time.
  // The movement matters because Sparks are born only where the body moves.
  auto both = [&]() {
    const ref::Image input = Disc(cx += 2.5f);
    host_.SetInput(input, 64, 64);
    plain_.SetInput(input, 64, 64);
    t += 1.0 / 60.0;
    return host_.Frame(t) && plain_.Frame(t);
  };
  for (int k = 0; k < 6; ++k) ASSERT_TRUE(both());
  const qor::fx::FXBaseSnapshot on = host_.Snapshot();
  ASSERT_EQ(on.lastFrame.route, FrameRoute::kDebris);
  // The baseline for every later comparison in this test; it must be read before debris is
  // switched off.
  const std::array<ref::Image, 4> stood = ReadState(host_);
  const State stoodState = debris::FromTextures(stood);
  int alive = 0;
  for (const debris::Piece& p : stoodState) alive += p.life > 0.0f;
  // Without live pieces the checks for frozen and continuing pieces would pass on an empty state
  // and prove nothing.
  ASSERT_GT(alive, 3);

  struct Off {
    float material, amount;
  };
  // Each switch is tried alone as well: no material at full amount, Sparks at an amount just above
  // zero, and another material at exactly zero.
  for (const Off& off : {Off{0.0f, 1.0f}, Off{9.0f, 0.001f}, Off{4.0f, 0.0f}}) {
    SCOPED_TRACE("Material " + std::to_string(off.material) + " Debris " +
                 std::to_string(off.amount));
    host_.SetParam("Material", off.material);
    host_.SetParam("Debris", off.amount);
    // Three cases of two frames give six frames off. The disc moves in all of them, so a
    // simulation step that ran by mistake would show in the counter or in the textures.
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(both());
      const qor::fx::FXBaseSnapshot s = host_.Snapshot();
      EXPECT_EQ(s.lastFrame.route, FrameRoute::kDirect);
      for (FramePass pass :
           {FramePass::kDebrisSimulation, FramePass::kDebrisAtlas, FramePass::kDebris})
        EXPECT_EQ(s.lastFrame.Runs(pass), 0);
      const ref::Image out = host_.ReadOutput();
      // Exact equality is right here: both hosts run the same passes on the same input, so no
      // rounding difference is allowed for.
      EXPECT_EQ(out.rgba, plain_.ReadOutput().rgba);
      EXPECT_EQ(s.debris.counter, on.debris.counter);
      EXPECT_EQ(s.debris.ptime, on.debris.ptime);
      const std::array<ref::Image, 4> now = ReadState(host_);
      // Compared bit for bit, so even a pass that rewrote the state with slightly rounded values
      // would fail.
      for (int k2 = 0; k2 < 4; ++k2) EXPECT_EQ(now[k2].rgba, stood[k2].rgba) << "S" << k2;
    }
  }

  // Back on: one step on from where the pieces stood.
  host_.SetParam("Material", 9.0f);
  host_.SetParam("Debris", 1.0f);
  ASSERT_TRUE(both());
  const qor::fx::FXBaseSnapshot s = host_.Snapshot();
  // The six frames spent off must not count: the counter moves by one, and the piece clock below
  // by a single step rather than by all the time that has passed.
  EXPECT_EQ(s.debris.counter, on.debris.counter + 1);
  EXPECT_NEAR(s.debris.ptime, on.debris.ptime + s.lastFrame.frame.step, 1e-5f);
  const State next = debris::FromTextures(ReadState(host_));
  // Option 9 is table row 9 - 2 = 7.
  const float life = qor::fx::kDebrisMaterials[7].mLife;
  int continued = 0;
  for (int i = 0; i < debris::kPieces; ++i) {
    const debris::Piece& was = stoodState[i];
    if (was.life < 0.2f) continue;  // may die of leaving the frame; checked enough elsewhere
    if (next[i].life <= 0.0f) continue;
    ++continued;
    // A piece's full life lasts mLife * lifeS seconds, so one step takes step / (mLife * lifeS)
    // from it. For Sparks, with mLife 0.9, a step of 1/60 and lifeS 1, that is about 0.0185.
    EXPECT_NEAR(next[i].life, was.life - s.lastFrame.frame.step / (life * was.lifeS), 1e-5f) << i;
    // The flag marks the frame of birth only. A set flag here would mean the slot had been given
    // to a new piece instead of continuing the old one.
    EXPECT_EQ(next[i].spawned, 0.0f);
  }
  // Both skips above could drop every piece, so at least one must have been compared.
  EXPECT_GT(continued, 0);
}

// The material table as the pieces must get it (Material option n >= 2 is row n - 2).
struct Row {
  // The rows below are initialised by position, so the field order here and the column order there
  // must change together.
  float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb, mSizeBy,
      mRest, mFric, mCollide;
  // Picks the pieces program. Rows 3 and 4 share shape 3, so the ten rows use nine shapes.
  int mShape;
  // These are checked against the render program; the fields before mShape are checked against the
  // simulation, and mLife against both.
  float mFlutA, mFlutW, mStretch, mExpand, mTwinkle, mAdditive, mQuant;
};
// clang-format off
const Row kRows[10] = {
    {0.03f, 0.3f, 2, 0.13f, 3.5f, 1.8f, 0.012f, 0.034f, 1, 0, 0, 0.3f, 0.25f, 0.4f, 1,   0, 0, 0, 0, 0, 0, 0, 0},
    {4.9f, 2.5f, 1.2f, 0.35f, 6, 2.2f, 0.012f, 0.03f, 1, 0, 0, 1, 0.45f, 0.3f, 1,        1, 0, 0, 0, 0, 0, 0, 0},
    {4.9f, 0.09f, 1.4f, 0.2f, 1.5f, 3, 0.016f, 0.032f, 1, 0, 0, 0.5f, 0.1f, 0.6f, 1,     2, 0.28f, 5, 0, 0, 0, 0, 0},
    {4.9f, 1.5f, 1.3f, 0.45f, 0, 1.4f, 0.004f, 0.012f, 2.2f, 1, 0, -1, 0.05f, 0.25f, 1,  3, 0, 0, 0.12f, 0, 0, 0, 0},
    {4.9f, 0.9f, 0.9f, 0.15f, 0, 1.6f, 0.008f, 0.022f, 1, 1, 0, -0.5f, 0, 0.9f, 1,       3, 0, 0, 0.25f, 0, 0, 0, 0},
    {-0.9f, 0.45f, 0.8f, 0.1f, 0.8f, 2, 0.02f, 0.045f, 1.2f, 0, 0.25f, 1, 0, 0.05f, 1,   4, 0, 0, 0, 2.2f, 0, 0.5f, 0},
    {0, 0.35f, 0.7f, 0.08f, 0, 1, 0.006f, 0.016f, 1.6f, 0, 0.05f, 0, 0, 0, 0,           5, 0, 0, 0, 0, 1, 1, 0},
    {2.2f, 0.7f, 1.6f, 0.3f, 0, 0.9f, 0.004f, 0.01f, 2, 0, 0, -0.3f, 0.5f, 0.2f, 1,      6, 0, 0, 0.35f, 0, 0.3f, 1, 0},
    {4.9f, 0.22f, 1.1f, 0.15f, 0, 1.6f, 0.003f, 0.007f, 3, 0, 0.02f, 0, 0.2f, 0.5f, 1,   7, 0, 0, 0.05f, 0, 0, 0, 0},
    {3, 0.6f, 1, 0.12f, 0, 1.2f, 0.008f, 0.02f, 1.2f, 0, 0, 0.5f, 0.3f, 0.3f, 1,         8, 0, 0, 0, 0, 0, 0, 1},
};
// clang-format on

float Uniform(GLuint program, const char* name) {
  // An unlikely start value: if the uniform is missing, the caller's comparison fails too instead
  // of matching a row's zero by chance.
  float v = -12345.0f;
  const GLint at = glGetUniformLocation(program, name);
  EXPECT_GE(at, 0) << name;
  // Reads the value stored in the program object, which stays there after the draw, so the program
  // need not be in use.
  if (at >= 0) glGetUniformfv(program, at, &v);
  return v;
}

// Draws one frame per option and then reads the uniforms back from the programs that frame used.
// They must be read before the next frame overwrites them.
TEST_F(DebrisFrame, EachMaterialChoiceGivesItsRowToTheShaders) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kW, kH));
  host_.SetInput(Disc(30.0f), 64, 64);
  host_.SetParam("Collide", 0.5f);
  host_.SetParam("Ground", 0.3f);
  host_.SetParam("Debris", 0.6f);
  host_.SetParam("Inertia", 1.5f);
  double t = 1.0;
  for (int option = 0; option < 12; ++option) {
    SCOPED_TRACE("Material " + std::to_string(option));
    host_.SetParam("Material", static_cast<float>(option));
    ASSERT_TRUE(host_.Frame(t += 1.0 / 30.0));
    const qor::fx::FXBaseSnapshot s = host_.Snapshot();
    if (option == 0) {
      EXPECT_EQ(s.lastFrame.route, FrameRoute::kDirect);
      // With option 0 no debris pass runs, so there is no row to compare.
      continue;
    }
    ASSERT_EQ(s.lastFrame.route, FrameRoute::kDebris);
    // "Auto" is the effect's own row: Sparks, as the flame has it.
    const Row& r = kRows[option == 1 ? 7 : option - 2];
    const GLuint sim =
        s.debris.programs[qor::fx::DebrisBuildIndex(qor::fx::DebrisProgram::kSimulation)];
    // Each shape has its own pieces program; the row's drew this frame.
    EXPECT_EQ(s.debris.lastShape, r.mShape);
    const GLuint render =
        s.debris.programs[qor::fx::DebrisBuildIndex(qor::fx::DebrisProgram::kRender, r.mShape)];
    // Most values are the row's own. The Collide setting scales the row's mCollide: 0.5 gives 0.5
    // for a row with 1, and 0 for row 6, which has 0. The seed is derived from the counter as it
    // stands after the frame.
    const std::pair<const char*, float> simulation[] = {{"mG", r.mG},
                                                        {"mTau", r.mTau},
                                                        {"mInherit", r.mInherit},
                                                        {"mPop", r.mPop},
                                                        {"mSpin", r.mSpin},
                                                        {"mLife", r.mLife},
                                                        {"mSizeMin", r.mSizeMin},
                                                        {"mSizeMax", r.mSizeMax},
                                                        {"mSpawn", r.mSpawn},
                                                        {"mDrip", r.mDrip},
                                                        {"mTurb", r.mTurb},
                                                        {"mSizeBy", r.mSizeBy},
                                                        {"mRest", r.mRest},
                                                        {"mFric", r.mFric},
                                                        {"mCollide", 0.5f * r.mCollide},
                                                        {"mFloor", 0.3f},
                                                        {"amount", 0.6f},
                                                        {"inertia", 1.5f},
                                                        {"aspect", static_cast<float>(kW) / kH},
                                                        {"dt", s.lastFrame.frame.step},
                                                        {"seed", debris::SeedOf(s.debris.counter)},
                                                        {"useMotion", 1.0f},
                                                        {"stage", 3.0f}};
    // The values are handed over as floats without further arithmetic, so they are compared
    // exactly.
    for (const auto& [name, value] : simulation) EXPECT_EQ(Uniform(sim, name), value) << name;
    // A shape's program keeps only the uniforms its shape reads; those it has carry the row.
    const std::pair<const char*, float> look[] = {
        {"mLife", r.mLife},         {"mStretch", r.mStretch},
        {"mExpand", r.mExpand},     {"mTwinkle", r.mTwinkle},
        {"mAdditive", r.mAdditive}, {"mQuant", r.mQuant},
        {"mFlutA", r.mFlutA},       {"mFlutW", r.mFlutW},
        {"ptime", s.debris.ptime},  {"lastDt", s.lastFrame.frame.step}};
    int present = 0;
    // Uniforms that the linker dropped have location -1 and are skipped; the count afterwards
    // stops a program that has almost none of them from passing.
    for (const auto& [name, value] : look) {
      if (glGetUniformLocation(render, name) < 0) continue;
      ++present;
      EXPECT_EQ(Uniform(render, name), value) << name;
    }
    EXPECT_GE(present, 4);  // the reach alone reads the stretch, growth, flutter and frame step
  }
}

// Alternates a full view with a smaller, offset one. Only the base image may follow the size; the
// pieces, their atlas and the tile lists must carry on as if the size had never changed.
TEST_F(DebrisFrame, TwoSizesInTurnKeepThePieces) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kW, kH));
  host_.SetParam("Material", 9.0f);
  host_.SetParam("Debris", 1.0f);
  double t = 1.0;
  float cx = 12.0f;
  // Each entry is x, y, width and height of the view.
  const std::array<int, 4> sizes[2] = {{0, 0, kW, kH}, {4, 2, 40, 24}};
  qor::fx::FXBaseSnapshot first;
  for (int k = 0; k < 10; ++k) {
    host_.SetInput(Disc(cx += 2.5f), 64, 64);
    // Taken before the frame, so that the ageing check at the end of the loop has the previous
    // state of every slot.
    const State before = debris::FromTextures(ReadState(host_));
    const std::array<int, 4>& v = sizes[k % 2];
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60.0, v));
    const qor::fx::FXBaseSnapshot s = host_.Snapshot();
    ASSERT_EQ(s.lastFrame.route, FrameRoute::kDebris);
    EXPECT_EQ(s.debris.lastSize, (qor::fx::Size{v[2], v[3]}));
    EXPECT_EQ(s.debrisBase.width, v[2]);
    EXPECT_EQ(s.debrisBase.height, v[3]);
    // One step per frame whatever the size: a reset on a size change would set the counter back.
    EXPECT_EQ(s.debris.counter, static_cast<std::uint32_t>(k + 1));
    if (k == 0) {
      first = s;
      continue;
    }
    // The same eleven targets all along: the tile lists do not follow the size either.
    EXPECT_EQ(s.debris.tiles.texture, first.debris.tiles.texture);
    for (int n = 0; n < 4; ++n) {
      const qor::fx::PairInfo& a = first.debris.state[n];
      const qor::fx::PairInfo& b = s.debris.state[n];
      // The halves of a pair swap roles when a pass writes, so the two texture names are compared
      // in either order; a third name would mean the pair had been made anew.
      EXPECT_TRUE((a.current.texture == b.current.texture && a.other.texture == b.other.texture) ||
                  (a.current.texture == b.other.texture && a.other.texture == b.current.texture));
    }
    const qor::fx::PairInfo& a = first.debris.atlas;
    const qor::fx::PairInfo& b = s.debris.atlas;
    EXPECT_TRUE((a.current.texture == b.current.texture && a.other.texture == b.other.texture) ||
                (a.current.texture == b.other.texture && a.other.texture == b.current.texture));
    // The atlas keeps every tile of a piece that was not born this frame.
    const ref::Image atlasNow = host_.Read(s.debris.atlas.current);
    // The other half holds the atlas as it was before this frame's pass, which makes it the
    // reference for tiles that had to be copied unchanged.
    const ref::Image atlasWas = host_.Read(s.debris.atlas.other);
    const State after0 = debris::FromTextures(ReadState(host_));
    for (int i = 0; i < debris::kPieces; ++i) {
      if (after0[i].spawned > 0.5f) continue;
      // Tiles are 32 pixels square, twelve to a row: piece 13 has its corner at (32, 32).
      const int x0 = (i % 12) * 32, y0 = (i / 12) * 32;
      bool same = true;
      for (int y = y0; y < y0 + 32 && same; ++y)
        for (int x = x0; x < x0 + 32 && same; ++x) {
          const ref::Vec4 n = atlasNow.At(x, y), w = atlasWas.At(x, y);
          same = n.r == w.r && n.g == w.g && n.b == w.b && n.a == w.a;
        }
      EXPECT_TRUE(same) << "tile " << i << " frame " << k;
    }
    // Every piece that was alive and not near its end lives on, one step older.
    const State after = debris::FromTextures(ReadState(host_));
    for (int i = 0; i < debris::kPieces; ++i) {
      // A Sparks step of 1/60 takes at most 1/60 / (0.9 * 0.6), about 0.031, from a life, so a
      // piece at 0.3 or more cannot die of age here.
      if (before[i].life < 0.3f) continue;
      // These are the bounds past which the simulation ends a piece, so such a piece may be dead.
      const bool left = after[i].posX < -0.2f || after[i].posX > 1.2f || after[i].posY < -0.2f ||
                        after[i].posY > 1.35f;
      if (!left) {
        EXPECT_GT(after[i].life, 0.0f) << "piece " << i << " frame " << k;
      }
      // Holds for pieces that left too, since their life drops to zero.
      EXPECT_LT(after[i].life, before[i].life);
    }
  }
}

TEST_F(DebrisFrame, WithoutALivePieceTheOutputIsTheEffectScaledUp) {
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kW, kH));
  host_.SetInput(Disc(30.0f), 64, 64);
  host_.SetParam("Render_Scale", 3.0f);  // 50 %: the effect at 32 x 18
  double t = 1.0;
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(host_.Frame(t += 1.0 / 60.0));
  // A still subject gives no sparks.
  host_.SetParam("Material", 9.0f);
  // The input never changes, so the body has no speed, and Sparks has no dripping that could give
  // birth without it. Every slot must therefore stay at exactly zero life while the debris route
  // still runs.
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(host_.Frame(t += 1.0 / 60.0));
    const qor::fx::FXBaseSnapshot s = host_.Snapshot();
    ASSERT_EQ(s.lastFrame.route, FrameRoute::kDebris);
    ASSERT_EQ(s.debrisBase.width, 32);
    for (const debris::Piece& p : debris::FromTextures(ReadState(host_))) ASSERT_EQ(p.life, 0.0f);
    const ref::Image base = host_.Read(s.debrisBase);
    const ref::Image out = host_.ReadOutput();
    float worst = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Samples the base at the centre of the output pixel in 0..1 coordinates; output pixel 0
        // looks up x = 0.5 / 64, inside the first of the 32 base texels.
        const ref::Vec4 want = ref::Sample(base, {(x + 0.5f) / kW, (y + 0.5f) / kH});
        const ref::Vec4 got = out.At(x, y);
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(got[c] - want[c]));
      }
    // Leaves room for one and a half steps of an 8-bit channel.
    EXPECT_LT(worst, 1.5f / 255.0f);
  }
}

TEST_F(DebrisFrame, EveryMaterialGivesValidPremultipliedColour) {
  // One instance through all materials: the pieces alive when the material changes are drawn in
  // the new one's look, next to its own new pieces.
  ASSERT_TRUE(host_.Create(PipelineEffectOptions{}, kW, kH));
  host_.SetParam("Debris", 1.0f);
  double t = 1.0;
  int k = 0;
  // Moves the disc 3 per frame in a triangle wave between 14 and 50: k = 12 gives 50, k = 18 gives
  // 32 and k = 24 is back at 14. As k runs on across materials, the subject never jumps at a
  // change.
  const auto sweep = [&k]() {
    const float x = std::fmod(k++ * 3.0f, 72.0f);
    return Disc(14.0f + (x < 36.0f ? x : 72.0f - x));
  };
  // Starts at 2 because option 0 draws no pieces and option 1 repeats one of the rows.
  for (int option = 2; option < 12; ++option) {
    SCOPED_TRACE("Material " + std::to_string(option));
    host_.SetParam("Material", static_cast<float>(option));
    for (int n = 0; n < 3; ++n) {
      host_.SetInput(sweep(), 64, 64);
      ASSERT_TRUE(host_.Frame(t += 1.0 / 30.0));
      const ref::Image out = host_.ReadOutput();
      EXPECT_TRUE(ValidPremultiplied(out.rgba, out.width, out.height, 0.0f));
    }
    int live = 0;
    for (const debris::Piece& p : debris::FromTextures(ReadState(host_))) live += p.life > 0.0f;
    // Shows that pieces were there to be drawn, so the colour check was not met by the plain
    // effect alone.
    EXPECT_GT(live, 0);
  }
}

}  // namespace
}  // namespace qortest
