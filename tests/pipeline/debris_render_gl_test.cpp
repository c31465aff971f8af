// The debris render pass on states and pictures given directly: without a live piece it is the
// effect resampled to the output; a piece nearer than the subject shows over an opaque effect and
// one behind it is hidden; with many pieces of any material every pixel is valid premultiplied
// colour. The tile lists hold the pieces whose reach touches each tile (a spark only where its
// streak can show), and drawing from them gives the picture of the loop over all 96 pieces. Each
// shape's own pieces program draws what one program of all shapes draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "fx/debris/debris_materials.h"
#include "fx/debris/debris_programs.h"
#include "tests/pipeline/debris_model.h"
#include "tests/pipeline/debris_runner.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/pass_runner.h"

namespace qortest {
namespace {

using debris::Piece;
using debris::State;
using qor::fx::kDebrisMaterials;

class DebrisRender : public PassRunnerTest {
 protected:
  void SetUp() override {
    PassRunnerTest::SetUp();
    ASSERT_TRUE(debris_.Init(runner_));
  }
  void TearDown() override {
    debris_.Release();
    PassRunnerTest::TearDown();
  }
  debris::DebrisRunner debris_;
};

// Premultiplied noise, stored as bytes like the effect's output and the atlas.
ref::Image Noise(int w, int h, unsigned seed, float minAlpha = 0.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  ref::Image image = ref::Image::Generate(w, h, [&](int, int) -> ref::Vec4 {
    const float a = minAlpha + (1.0f - minAlpha) * u(rng);
    return {std::round(u(rng) * a * 255.0f) / 255.0f, std::round(u(rng) * a * 255.0f) / 255.0f,
            std::round(u(rng) * a * 255.0f) / 255.0f, std::round(a * 255.0f) / 255.0f};
  });
  image.unorm8 = true;
  return image;
}

TEST_F(DebrisRender, WithoutALivePieceTheOutputIsTheEffectResampled) {
  const ref::Image fx = Noise(16, 9, 3);
  const GLuint fxTex = runner_.Upload(fx, GL_RGBA8);
  const GLuint atlas = runner_.Upload(Noise(384, 256, 4), GL_RGBA8);
  // Dead pieces with sizes and places, some on the floor: dead pieces cast no shadow either.
  State s{};
  for (int i = 0; i < debris::kPieces; ++i) {
    s[i].posX = (i % 12) / 11.0f;
    s[i].posY = (i % 5) * 0.02f;
    s[i].size = 0.05f;
    s[i].z = -0.5f;
  }
  for (int row : {0, 5, 6, 7}) {
    debris::RenderUniforms u;
    u.aspect = 40.0f / 24.0f;
    u.m = kDebrisMaterials[row];
    const std::vector<float> out = debris_.Render(s, fxTex, atlas, 40, 24, u);
    ASSERT_EQ(out.size(), 40u * 24u * 4u);
    float worst = 0.0f;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        const ref::Vec4 want = ref::Sample(fx, {(x + 0.5f) / 40.0f, (y + 0.5f) / 24.0f});
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst, std::fabs(out[(y * 40 + x) * 4 + c] - want[c]));
      }
    EXPECT_LT(worst, 1.5f / 255.0f) << kDebrisMaterials[row].name;
    EXPECT_TRUE(ValidPremultiplied(out, 40, 24));
  }
}

TEST_F(DebrisRender, APieceInFrontShowsOverTheEffectAndOneBehindIsHidden) {
  const GLuint opaqueBlue = runner_.Upload(ref::Image(8, 8, {0.0f, 0.0f, 1.0f, 1.0f}), GL_RGBA8);
  const GLuint clear = runner_.Upload(ref::Image(8, 8), GL_RGBA8);
  const GLuint red = runner_.Upload(ref::Image(384, 256, {1.0f, 0.0f, 0.0f, 1.0f}), GL_RGBA8);
  struct Case {
    float z;
    bool overOpaque;  // shows over the opaque effect
  };
  for (const Case& c :
       {Case{-0.5f, true}, Case{-0.06f, true}, Case{-0.04f, false}, Case{0.5f, false}}) {
    SCOPED_TRACE(c.z);
    State s{};
    Piece& p = s[13];
    p.posX = 0.5f;
    p.posY = 0.5f;
    p.life = 1.0f;
    p.size = 0.15f;
    p.lifeS = 1.0f;
    p.z = c.z;
    debris::RenderUniforms u;
    u.aspect = 1.0f;
    u.m = kDebrisMaterials[0];  // a lit chunk of its picture
    const std::vector<float> over = debris_.Render(s, opaqueBlue, red, 33, 33, u);
    const std::vector<float> alone = debris_.Render(s, clear, red, 33, 33, u);
    const float* centre = &over[(16 * 33 + 16) * 4];
    if (c.overOpaque) {
      EXPECT_GT(centre[0], 0.3f);
      EXPECT_LT(centre[2], 0.3f);
    } else {
      EXPECT_EQ(centre[0], 0.0f);
      EXPECT_EQ(centre[2], 1.0f);
    }
    EXPECT_EQ(centre[3], 1.0f);
    // Over nothing the piece shows either way; away from it the output is the effect.
    EXPECT_GT(alone[(16 * 33 + 16) * 4 + 0], 0.3f);
    EXPECT_GT(alone[(16 * 33 + 16) * 4 + 3], 0.9f);
    EXPECT_EQ(over[(2 * 33 + 30) * 4 + 2], 1.0f);
    EXPECT_EQ(alone[(30 * 33 + 2) * 4 + 3], 0.0f);
  }
}

TEST_F(DebrisRender, EveryMaterialGivesValidPremultipliedColour) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  const GLuint fx = runner_.Upload(Noise(24, 14, 5), GL_RGBA8);
  const GLuint fxOpaque = runner_.Upload(Noise(24, 14, 6, 1.0f), GL_RGBA8);
  const GLuint atlas = runner_.Upload(Noise(384, 256, 7), GL_RGBA8);
  for (int row = 0; row < qor::fx::kDebrisMaterialCount; ++row) {
    const qor::fx::DebrisMaterial& m = kDebrisMaterials[row];
    SCOPED_TRACE(m.name);
    // All 96 alive at every age, depth and speed, many near the floor and overlapping.
    State s{};
    for (Piece& p : s) {
      p.posX = -0.1f + 1.2f * u01(rng);
      p.posY = u01(rng) < 0.3f ? 0.03f + 0.05f * u01(rng) : u01(rng);
      p.velX = (u01(rng) - 0.5f) * 4.0f;
      p.velY = (u01(rng) - 0.5f) * 4.0f;
      p.life = 0.01f + 0.99f * u01(rng);
      p.ang = 10.0f * u01(rng);
      p.size = m.mSizeMin * 0.4f + (m.mSizeMax * 2.0f - m.mSizeMin * 0.4f) * u01(rng) * 4.0f;
      p.sd = 97.0f * u01(rng);
      p.lifeS = 0.6f + 0.8f * u01(rng);
      p.z = -1.1f + 4.1f * u01(rng);
      p.tilt = 10.0f * u01(rng);
    }
    for (float ptime : {0.3f, 7.77f}) {
      debris::RenderUniforms u;
      u.aspect = 48.0f / 28.0f;
      u.ptime = ptime;
      u.m = m;
      for (GLuint effect : {fx, fxOpaque}) {
        const std::vector<float> out = debris_.Render(s, effect, atlas, 48, 28, u);
        EXPECT_TRUE(ValidPremultiplied(out, 48, 28, 0.0f));
        // The pieces do show: the output differs from the effect somewhere.
        int changed = 0;
        const std::vector<float> bare = debris_.Render(State{}, effect, atlas, 48, 28, u);
        for (std::size_t k = 0; k < out.size(); ++k) changed += out[k] != bare[k];
        EXPECT_GT(changed, 20);
      }
    }
  }
}

// Many pieces of the material at every age, depth and speed, some near the floor, some dead, some
// on the edges of the 80 x 45 tile grid.
State ManyPieces(const qor::fx::DebrisMaterial& m, std::mt19937& rng) {
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  State s{};
  for (int i = 0; i < debris::kPieces; ++i) {
    Piece& p = s[i];
    p.posX = i % 4 == 0 ? std::round(u01(rng) * 80.0f) / 80.0f : -0.1f + 1.2f * u01(rng);
    p.posY = u01(rng) < 0.3f ? 0.03f + 0.05f * u01(rng) : u01(rng);
    p.velX = (u01(rng) - 0.5f) * 4.0f;
    p.velY = (u01(rng) - 0.5f) * 4.0f;
    p.life = i % 7 == 0 ? 0.0f : i % 11 == 0 ? 0.0005f : 0.01f + 0.99f * u01(rng);
    p.ang = 10.0f * u01(rng);
    p.size = m.mSizeMin * 0.4f + (m.mSizeMax * 2.0f - m.mSizeMin * 0.4f) * u01(rng);
    p.sd = 97.0f * u01(rng);
    p.lifeS = 0.6f + 0.8f * u01(rng);
    p.z = i % 4 == 0 ? 0.0f : -1.1f + 4.1f * u01(rng);
    p.tilt = 10.0f * u01(rng);
  }
  return s;
}

TEST_F(DebrisRender, DrawingFromTheTileListsGivesThePictureOfTheLoopOverAllPieces) {
  std::mt19937 rng(23);
  // Float pictures: the backdrop and the pieces' quads interpolate uv over different triangles,
  // and float filtering keeps that last-bit difference a last-bit difference.
  const GLuint fx = runner_.Upload(Noise(24, 14, 8));
  const GLuint atlas = runner_.Upload(Noise(384, 256, 9));
  int drawnFromLists = 0;
  for (int row = 0; row < qor::fx::kDebrisMaterialCount; ++row) {
    const qor::fx::DebrisMaterial& m = kDebrisMaterials[row];
    SCOPED_TRACE(m.name);
    const State s = ManyPieces(m, rng);
    // One pixel per tile, and an output whose tiles straddle pixels.
    for (auto [w, h] : {std::pair{80, 45}, std::pair{57, 37}}) {
      debris::RenderUniforms u;
      u.aspect = 1.9f;
      u.ptime = 2.5f;
      u.m = m;
      const std::vector<float> lists = debris_.Render(s, fx, atlas, w, h, u);
      const std::vector<float> all = debris_.Render(s, fx, atlas, w, h, u, true);
      ASSERT_EQ(lists.size(), all.size());
      float worst = 0.0f;
      for (std::size_t k = 0; k < all.size(); ++k)
        worst = std::max(worst, std::fabs(lists[k] - all[k]));
      EXPECT_LT(worst, 1e-5f) << w << " x " << h;
      // The pieces do show.
      const std::vector<float> bare = debris_.Render(State{}, fx, atlas, w, h, u);
      int changed = 0;
      for (std::size_t k = 0; k < all.size(); ++k) changed += std::fabs(all[k] - bare[k]) > 1e-3f;
      EXPECT_GT(changed, 20);
      drawnFromLists += changed;
    }
  }
  EXPECT_GT(drawnFromLists, 0);
}

// Each shape has its own pieces program, with the shape fixed in its text. Each draws what one
// program of all nine shapes, told the shape by a uniform, draws.
TEST_F(DebrisRender, EachShapesProgramDrawsWhatOneProgramOfAllShapesDraws) {
  std::string text(
      qor::fx::DebrisFragmentText(qor::fx::DebrisProgram::kRender, qor::fx::kDebrisShapeCount - 1));
  const std::string fixed = "const int mShape = PIECE_SHAPE;";
  const std::size_t at = text.find(fixed);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, fixed.size(), "uniform int mShape;");
  ffglex::ShaderProgram everyShape;
  ASSERT_TRUE(everyShape.Compile(
      std::string(qor::fx::DebrisVertexText(qor::fx::DebrisProgram::kRender)), text));
  const GLint shapeAt = glGetUniformLocation(everyShape.GetProgramName(), "mShape");
  ASSERT_GE(shapeAt, 0);

  std::mt19937 rng(41);
  const GLuint fx = runner_.Upload(Noise(24, 14, 10));
  const GLuint atlas = runner_.Upload(Noise(384, 256, 11));
  for (int row = 0; row < qor::fx::kDebrisMaterialCount; ++row) {
    const qor::fx::DebrisMaterial& m = kDebrisMaterials[row];
    SCOPED_TRACE(m.name);
    const State s = ManyPieces(m, rng);
    debris::RenderUniforms u;
    u.aspect = 1.6f;
    u.ptime = 3.25f;
    u.m = m;
    const std::vector<float> own = debris_.Render(s, fx, atlas, 64, 40, u);
    glProgramUniform1i(everyShape.GetProgramName(), shapeAt, m.mShape);
    const std::vector<float> reference =
        debris_.Render(s, fx, atlas, 64, 40, u, false, &everyShape);
    ASSERT_EQ(own.size(), reference.size());
    float worst = 0.0f;
    for (std::size_t k = 0; k < own.size(); ++k)
      worst = std::max(worst, std::fabs(own[k] - reference[k]));
    EXPECT_LT(worst, 1e-5f);
  }
  everyShape.Release();
}

// The render's projected centre and reach of a piece, in frame heights (x times aspect).
struct Reach {
  float cx, cy, ext;
};
Reach ReachOf(const Piece& p, const debris::RenderUniforms& u) {
  const float persp = 2.0f / std::max(2.0f + p.z, 0.35f);
  const float cx = u.aspect * 0.5f + (p.posX * u.aspect - u.aspect * 0.5f) * persp;
  const float cy = 0.5f + (p.posY - 0.5f) * persp;
  const float spd = std::hypot(p.velX * u.aspect * persp, p.velY * persp);
  const float sz0 = p.size * persp;
  const float ext = sz0 * (1.0f + u.m.mStretch * spd * 8.0f) * (1.0f + u.m.mExpand) * 1.7f +
                    u.m.mFlutA * 0.2f + spd * u.lastDt * 1.5f;
  return {cx, cy, ext};
}

// Distance from (x, y) to tile (tx, ty) of the grid, in frame heights.
float TileDistance(float x, float y, int tx, int ty, float aspect) {
  const float x0 = tx / 80.0f * aspect, x1 = (tx + 1) / 80.0f * aspect;
  const float y0 = ty / 45.0f, y1 = (ty + 1) / 45.0f;
  const float dx = x - std::clamp(x, x0, x1), dy = y - std::clamp(y, y0, y1);
  return std::hypot(dx, dy);
}

TEST_F(DebrisRender, TheTileListsHoldThePiecesWhoseReachTouchesTheTile) {
  debris::RenderUniforms u;
  u.aspect = 16.0f / 9.0f;
  u.m = kDebrisMaterials[2];  // leaves: flutter widens the reach
  State s{};
  struct Placed {
    int slot;
    float x, y, z, vx, life, size;
  };
  const Placed placed[] = {{0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.03f},
                           {5, 0.2f, 0.8f, -0.6f, 1.5f, 0.3f, 0.02f},
                           {30, 0.9f, 0.05f, 1.5f, -0.5f, 0.0005f, 0.05f},  // shadow: too faint
                           {47, 0.7f, 0.1f, 0.0f, 0.2f, 0.6f, 0.01f},       // shadow
                           {71, 0.3f, 0.3f, 0.0f, 0.0f, 0.0f, 0.04f},       // dead
                           {95, 0.0f, 0.0f, 0.5f, 0.0f, 0.002f, 0.02f}};    // shadow
  for (const Placed& p : placed) {
    Piece& piece = s[p.slot];
    piece.posX = p.x;
    piece.posY = p.y;
    piece.z = p.z;
    piece.velX = p.vx;
    piece.life = p.life;
    piece.size = p.size;
  }
  const auto lists = debris_.TileLists(s, u);
  ASSERT_EQ(lists.size(), 80u * 49u);
  int listed = 0;
  for (int ty = 0; ty < 45; ++ty)
    for (int tx = 0; tx < 80; ++tx)
      for (int i = 0; i < debris::kPieces; ++i) {
        const bool got = lists[ty * 80 + tx][i];
        listed += got;
        if (s[i].life <= 0.0f) {
          EXPECT_FALSE(got) << "dead piece " << i;
          continue;
        }
        const Reach r = ReachOf(s[i], u);
        const float d = TileDistance(r.cx, r.cy, tx, ty, u.aspect);
        if (std::fabs(d - r.ext) < 1e-3f) continue;  // on the edge: either is right
        EXPECT_EQ(got, d < r.ext) << "piece " << i << " tile " << tx << ", " << ty;
      }
  EXPECT_GT(listed, 100);
  // The floor-shadow lists of the four tile rows along the floor name the live pieces less than
  // 0.2 above the floor line whose shadow term reaches 2^-24 somewhere in the tile below y = 0.08.
  ASSERT_EQ(lists.size(), 80u * 49u);
  std::array<int, debris::kPieces> shadowTiles{};
  for (int ty = 0; ty < 4; ++ty)
    for (int tx = 0; tx < 80; ++tx)
      for (int i = 0; i < debris::kPieces; ++i) {
        const bool got = lists[(45 + ty) * 80 + tx][i];
        shadowTiles[i] += got;
        const Piece& p = s[i];
        const float hgt = p.posY - 0.03f;
        if (!(hgt < 0.2f && p.life >= 0.001f)) {
          EXPECT_FALSE(got) << "piece " << i;
          continue;
        }
        const float persp = 2.0f / std::max(2.0f + p.z, 0.35f);
        const float sz0 = p.size * persp;
        // Nearest point of the tile to the shadow's centre, across and (5 times) along y.
        const float dx = TileDistance(ReachOf(p, u).cx, 0.5f / 45.0f, tx, 0, u.aspect);
        const float dy = TileDistance(0.0f, 0.03f, 0, ty, 0.0f);
        const float fall = (dx * dx + 25.0f * dy * dy) / std::max(sz0 * sz0 * 2.0f, 1e-6f) +
                           std::max(hgt, 0.0f) * 12.0f;
        const float faintest = std::log(0.5f * 16777216.0f);
        if (std::fabs(fall - faintest) < 0.1f) continue;
        EXPECT_EQ(got, fall < faintest) << "piece " << i << " tile " << tx << ", " << ty;
      }
  for (int i : {47, 95}) {
    EXPECT_GT(shadowTiles[i], 0) << "piece " << i;
    EXPECT_LT(shadowTiles[i], 40) << "piece " << i;
  }
}

TEST_F(DebrisRender, ASparkIsListedAlongItsStreakOnly) {
  debris::RenderUniforms u;
  u.aspect = 16.0f / 9.0f;
  u.m = kDebrisMaterials[7];  // Sparks
  State s{};
  Piece& p = s[40];
  p.posX = 0.5f;
  p.posY = 0.5f;
  p.velX = 1.2f;  // fast to the right: a long streak behind it, a short one ahead
  p.life = 0.9f;  // not yet melting into a blob
  p.size = 0.01f;
  const auto lists = debris_.TileLists(s, u);
  const Reach r = ReachOf(p, u);
  int behind = 0, aside = 0;
  for (int ty = 0; ty < 45; ++ty)
    for (int tx = 0; tx < 80; ++tx) {
      const bool got = lists[ty * 80 + tx][40];
      const float x = (tx + 0.5f) / 80.0f * u.aspect - r.cx;
      const float y = (ty + 0.5f) / 45.0f - r.cy;
      // Tiles on the streak's line within 0.8 of the reach behind the centre.
      if (std::fabs(y) < 0.5f / 45.0f && x < 0.0f && -x < 0.8f * r.ext) {
        EXPECT_TRUE(got) << tx << ", " << ty;
        ++behind;
      }
      // Tiles well within the reach but off to the side of the streak.
      if (std::fabs(y) > 0.5f * r.ext && std::hypot(x, y) < 0.8f * r.ext) {
        EXPECT_FALSE(got) << tx << ", " << ty;
        ++aside;
      }
    }
  EXPECT_GT(behind, 3);
  EXPECT_GT(aside, 10);
}

}  // namespace
}  // namespace qortest
