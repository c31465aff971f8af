// The content tiles on llvmpipe: the cells pass against its formula, the tiles pass judged by what
// it must never do - call a tile empty that a pixel of it reads something in - against a texel by
// texel search of each pixel's reads on the CPU, and the effect's vertex stage drawing the tiles
// with the coordinates the single quad gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"
#include "fx/pass_program_table.h"
#include "fx/tiles/content_tiles.h"
#include "tests/support/gl_readback.h"
#include "tests/support/pass_reference.h"
#include "tests/support/pass_runner.h"

namespace qortest {
namespace {

using ContentTiles = PassRunnerTest;
// Small tiles, so that the small targets hold many (the passes take the size as a number).
constexpr int kTile = 16;
using qor::fx::PassProgram;
using ref::Image;
using ref::Vec4;

// ---- cells ----

struct CellsSettings {
  int readableW, readableH, cellSize;
  Vec4 channels;
  float floorValue;
};

// The formula: a cell holds something when any of its readable texels has a sum of the magnitudes
// of the counted channels above the floor, or is not a number.
Image CellsReference(const Image& source, const CellsSettings& s) {
  const int w = (s.readableW + s.cellSize - 1) / s.cellSize;
  const int h = (s.readableH + s.cellSize - 1) / s.cellSize;
  return Image::Generate(w, h, [&](int cx, int cy) -> Vec4 {
    for (int y = cy * s.cellSize; y < std::min((cy + 1) * s.cellSize, s.readableH); ++y)
      for (int x = cx * s.cellSize; x < std::min((cx + 1) * s.cellSize, s.readableW); ++x) {
        const Vec4 t = source.At(x, y);
        const float v = std::fabs(t.r) * s.channels.r + std::fabs(t.g) * s.channels.g +
                        std::fabs(t.b) * s.channels.b + std::fabs(t.a) * s.channels.a;
        if (!(v <= s.floorValue)) return {1, 0, 0, 1};
      }
    return {0, 0, 0, 1};
  });
}

Image RunCells(PassRunner& runner, GLuint source, const CellsSettings& s) {
  const int w = (s.readableW + s.cellSize - 1) / s.cellSize;
  const int h = (s.readableH + s.cellSize - 1) / s.cellSize;
  return runner.Run(
      PassProgram::kContentCells, w, h, {{"sourceTex", source}},
      [&](ffglex::ShaderProgram& p) {
        p.SetVec2("readable", float(s.readableW), float(s.readableH));
        p.SetInt("cellSize", s.cellSize);
        p.SetVec4("channels", s.channels.r, s.channels.g, s.channels.b, s.channels.a);
        p.SetFloat("floorValue", s.floorValue);
      },
      GL_RGBA8);
}

TEST_F(ContentTiles, CellsMarkWhatHoldsSomethingAndOnlyThat) {
  constexpr int W = 21, H = 13;
  Image source(W, H);
  source.Set(1, 1, {0, 0, 0.5f, 0});                                     // blue alone counts
  source.Set(6, 2, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0});  // not a number counts
  source.Set(9, 9, {0, 0, 0, 1e-7f});      // a trace counts at floor 0
  source.Set(13, 5, {0.25f, 0.7f, 0, 0});  // r at the floor, g above
  source.Set(18, 11, {0.2501f, 0, 0, 0});  // r just above the floor
  source.Set(20, 12, {1, 1, 1, 1});        // beyond the readable texels: never looked at
  source.Set(3, 12, {-0.5f, 0, 0, 0});     // a magnitude
  const GLuint tex = runner_.Upload(source);
  const CellsSettings cases[] = {
      {20, 13, 4, {1, 1, 1, 1}, 0.0f},   // every channel, anything counts
      {20, 12, 4, {1, 0, 0, 0}, 0.25f},  // heat-like: r above a floor; last row not readable
      {21, 13, 8, {0, 0, 1, 0}, 0.0f},   // one channel, larger cells, all readable
      {21, 13, 1, {1, 1, 1, 1}, 0.0f},   // cells of one texel
  };
  for (const CellsSettings& c : cases) {
    SCOPED_TRACE("readable " + std::to_string(c.readableW) + "x" + std::to_string(c.readableH) +
                 " cell " + std::to_string(c.cellSize));
    const Image out = RunCells(runner_, tex, c);
    const Image expected = CellsReference(source, c);
    ASSERT_EQ(out.width, expected.width);
    ASSERT_EQ(out.height, expected.height);
    int marked = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        EXPECT_EQ(out.At(x, y).r, expected.At(x, y).r) << "cell " << x << ", " << y;
        marked += expected.At(x, y).r > 0.5f;
      }
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, out.width * out.height);
  }
}

// ---- tiles ----

struct SourceSetup {
  Image texels;  // the source texture (what the main pass reads)
  float texelsPerUvX, texelsPerUvY;
  int cellSize;
  Vec4 channels;
  float floorValue;
  float reach[4];  // below x, below y, above x, above y (uv)
};

// The texels a filtered read at uv touches along one axis: floor(s - 0.5) and the next, with uv
// clamped to the picture and the indices to the texture (GL_LINEAR, clamp-to-edge).
void TouchedTexels(float uv, float texelsPerUv, int size, int* first, int* last) {
  const float s = std::clamp(uv, 0.0f, 1.0f) * texelsPerUv - 0.5f;
  const int i0 = static_cast<int>(std::floor(s));
  *first = std::clamp(i0, 0, size - 1);
  *last = std::clamp(i0 + 1, 0, size - 1);
}

bool Holds(const SourceSetup& s, int x, int y) {
  const Vec4 t = s.texels.At(x, y);
  const float v = std::fabs(t.r) * s.channels.r + std::fabs(t.g) * s.channels.g +
                  std::fabs(t.b) * s.channels.b + std::fabs(t.a) * s.channels.a;
  return !(v <= s.floorValue);
}

// Whether a pixel centre at uv reads a texel that holds something anywhere in its reach box. The
// touched texels only grow as the read point moves out, so the box's corners bound them.
bool PixelReadsSomething(const SourceSetup& s, float u, float v) {
  int x0, x1, y0, y1, unused;
  TouchedTexels(u - s.reach[0], s.texelsPerUvX, s.texels.width, &x0, &unused);
  TouchedTexels(u + s.reach[2], s.texelsPerUvX, s.texels.width, &unused, &x1);
  TouchedTexels(v - s.reach[1], s.texelsPerUvY, s.texels.height, &y0, &unused);
  TouchedTexels(v + s.reach[3], s.texelsPerUvY, s.texels.height, &unused, &y1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (Holds(s, x, y)) return true;
  return false;
}

// Runs the cells of each source and the tiles pass over a target of targetW x targetH pixels.
Image RunTiles(PassRunner& runner, int targetW, int targetH, std::vector<SourceSetup>& sources) {
  std::vector<GLuint> cells;
  std::vector<int> readableW, readableH;
  for (SourceSetup& s : sources) {
    const int rw =
        std::min(s.texels.width, static_cast<int>(std::floor(s.texelsPerUvX - 0.5f)) + 2);
    const int rh =
        std::min(s.texels.height, static_cast<int>(std::floor(s.texelsPerUvY - 0.5f)) + 2);
    readableW.push_back(rw);
    readableH.push_back(rh);
    const Image c =
        RunCells(runner, runner.Upload(s.texels), {rw, rh, s.cellSize, s.channels, s.floorValue});
    cells.push_back(runner.Upload(c));
  }
  while (cells.size() < 3) cells.push_back(runner.Upload(Image(1, 1)));
  const qor::fx::Size grid = qor::fx::TileGrid({targetW, targetH}, kTile);
  return runner.Run(
      PassProgram::kContentTiles, grid.width, grid.height,
      {{"cells0", cells[0]}, {"cells1", cells[1]}, {"cells2", cells[2]}},
      [&](ffglex::ShaderProgram& p) {
        p.SetVec2("tileUV", float(kTile) / targetW, float(kTile) / targetH);
        for (int i = 0; i < 3; ++i) {
          const std::string at = "sources[" + std::to_string(i) + "].";
          const bool on = i < static_cast<int>(sources.size());
          p.SetInt((at + "on").c_str(), on ? 1 : 0);
          if (!on) continue;
          const SourceSetup& s = sources[static_cast<std::size_t>(i)];
          p.SetVec2((at + "texels").c_str(), s.texelsPerUvX, s.texelsPerUvY);
          p.SetVec2((at + "last").c_str(), float(readableW[i] - 1), float(readableH[i] - 1));
          p.SetInt((at + "cellSize").c_str(), s.cellSize);
          p.SetVec4((at + "reach").c_str(), s.reach[0], s.reach[1], s.reach[2], s.reach[3]);
        }
      },
      GL_RGBA8);
}

// Every tile one of whose pixels reads something is marked; some tiles are left out (the pass is
// not "everything shows").
void ExpectConservative(const Image& tiles, int targetW, int targetH,
                        const std::vector<SourceSetup>& sources, int* emptyTiles) {
  *emptyTiles = 0;
  for (int ty = 0; ty < tiles.height; ++ty)
    for (int tx = 0; tx < tiles.width; ++tx) {
      const bool marked = tiles.At(tx, ty).r > 0.5f;
      *emptyTiles += marked ? 0 : 1;
      if (marked) continue;
      for (int y = ty * kTile; y < std::min(ty * kTile + kTile, targetH); ++y)
        for (int x = tx * kTile; x < std::min(tx * kTile + kTile, targetW); ++x)
          for (const SourceSetup& s : sources)
            ASSERT_FALSE(PixelReadsSomething(s, (x + 0.5f) / targetW, (y + 0.5f) / targetH))
                << "tile " << tx << ", " << ty << " is marked empty, but pixel " << x << ", " << y
                << " reads something";
    }
}

TEST_F(ContentTiles, NoTileIsCalledEmptyThatAPixelOfItReadsSomethingIn) {
  // A 200 x 120 target (13 x 8 tiles, the last column overhanging). The input is a 100 x 60
  // picture in a 128 x 64 texture, read at half the target's resolution; its texels sit on tile
  // edges and corners, in the column right behind the picture (which filtered reads at the edge
  // take half of) and beyond it (never read).
  constexpr int kW = 200, kH = 120;
  SourceSetup input{Image(128, 64), 100.0f, 60.0f, 8, {1, 1, 1, 1}, 0.0f, {}};
  input.texels.Set(16, 15, {0.2f, 0.2f, 0.2f, 0.2f});  // pixels 32..33 x 30..31: a tile corner
  input.texels.Set(47, 44, {0, 0, 0, 0.01f});
  input.texels.Set(100, 3, {1, 0, 1, 1});   // behind the picture's right edge
  input.texels.Set(104, 40, {1, 1, 1, 1});  // far behind it: never read
  const float px = 1.0f / kW, py = 1.0f / kH;
  // The heat at half the target: one texel above the floor and one below it.
  SourceSetup heat{Image(100, 60), 100.0f, 60.0f, 8, {1, 0, 0, 0}, 0.005f, {}};
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) heat.texels.Set(x, y, {0, 0.5f, 0.5f, 1});
  heat.texels.Set(80, 8, {0.3f, 0.9f, 0.9f, 1});
  heat.texels.Set(16, 48, {0.004f, 0.9f, 0.9f, 1});  // below the floor: nothing
  // The field with the relief's asymmetric reach (shadows cast from the left and above).
  SourceSetup field{Image(100, 60), 100.0f, 60.0f, 4, {0, 0, 1, 0}, 0.05f, {}};
  field.texels.Set(50, 20, {1, 1, 0.06f, 0});
  field.reach[0] = 0.02f;
  field.reach[3] = 0.032f;

  struct Case {
    const char* name;
    float inputReachPixels, heatReachTexels, drift;
    bool field;
    int leastEmpty;  // of the 104 tiles: nothing like all of them is drawn
  };
  const Case cases[] = {
      {"no reach", 0, 0, 0, false, 70},
      {"edge filter and glow", 2, 6, 0, false, 70},
      {"with the relief", 2, 6, 0, true, 60},
      {"riding the body", 2, 0, 0.06f, false, 30},
  };
  // The frame's cells (8 texels, the field's 4) and cells of one texel: with those the tiles
  // follow the texels closely, so that a reach taken too short shows.
  for (const int fine : {0, 1})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fine ? ", one-texel cells" : ""));
      input.cellSize = fine ? 1 : 8;
      heat.cellSize = fine ? 1 : 8;
      field.cellSize = fine ? 1 : 4;
      input.reach[0] = input.reach[2] = c.inputReachPixels * px + c.drift;
      input.reach[1] = input.reach[3] = c.inputReachPixels * py + c.drift;
      for (int k : {0, 2}) heat.reach[k] = c.heatReachTexels / 100.0f + c.drift;
      for (int k : {1, 3}) heat.reach[k] = c.heatReachTexels / 60.0f + c.drift;
      std::vector<SourceSetup> sources = {input, heat};
      if (c.field) sources.push_back(field);
      const Image tiles = RunTiles(runner_, kW, kH, sources);
      ASSERT_EQ(tiles.width, 13);
      ASSERT_EQ(tiles.height, 8);
      int empty = 0;
      ExpectConservative(tiles, kW, kH, sources, &empty);
      EXPECT_GE(empty, c.leastEmpty) << "the tiles skip what nothing reaches";
      EXPECT_LT(empty, 13 * 8) << "the tiles with content are drawn";
    }
}

// The vertex stage draws tile instances whose pixels get the coordinate the single quad gives,
// within the interpolation's last bits, and leaves the unmarked tiles alone.
TEST_F(ContentTiles, TilesAreDrawnWithTheSingleQuadsCoordinates) {
  constexpr int W = 70, H = 40;  // 5 x 3 tiles, the last column and row overhanging
  ffglex::ShaderProgram program;
  ASSERT_TRUE(program.Compile(std::string(qor::fx::EffectVertexText()),
                              "#version 410 core\nin vec2 i_uv;\nout vec4 fragColor;\n"
                              "void main() { fragColor = vec4(i_uv, 1.0, 1.0); }\n"));
  ffglex::ScreenQuad quad;
  ASSERT_TRUE(quad.Create(false));
  const qor::fx::Size grid = qor::fx::TileGrid({W, H}, kTile);
  ASSERT_EQ(grid.width, 5);
  ASSERT_EQ(grid.height, 3);
  // Marked tiles in a checkerboard.
  std::vector<float> classes;
  for (int y = 0; y < grid.height; ++y)
    for (int x = 0; x < grid.width; ++x)
      classes.insert(classes.end(), {float((x + y) % 2), 0, 0, 1});
  GLuint tileTex = MakeFloatTexture(grid.width, grid.height, classes);

  auto draw = [&](bool tiled) {
    ffglex::RenderTarget target;
    EXPECT_TRUE(target.Create(W, H, GL_RGBA32F));
    std::vector<float> pixels;
    {
      ffglex::FramebufferBindingScope framebuffer(target.GetFramebuffer(), true);
      const float zero[4] = {0, 0, 0, 0};
      glClearBufferfv(GL_COLOR, 0, zero);
      target.SetViewport();
      ffglex::ProgramBindingScope bind(program.GetProgramName());
      glActiveTexture(GL_TEXTURE14);
      glBindTexture(GL_TEXTURE_2D, tileTex);
      glActiveTexture(GL_TEXTURE0);
      program.SetInt("fxTileTex", 14);
      program.SetVec2("maxUV", 0.75f, 0.5f);
      program.SetVec2("fxTileGrid", tiled ? float(grid.width) : 0.0f,
                      tiled ? float(grid.height) : 0.0f);
      program.SetVec2("fxTileUV", float(kTile) / W, float(kTile) / H);
      if (tiled)
        quad.DrawInstanced(grid.width * grid.height);
      else
        quad.Draw();
      glActiveTexture(GL_TEXTURE14);
      glBindTexture(GL_TEXTURE_2D, 0);
      glActiveTexture(GL_TEXTURE0);
      pixels = ReadPixelsFloat(target.GetFramebuffer(), W, H);
    }
    target.Release();
    return pixels;
  };
  const std::vector<float> whole = draw(false), tiled = draw(true);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float* a = &whole[(static_cast<std::size_t>(y) * W + x) * 4];
      const float* b = &tiled[(static_cast<std::size_t>(y) * W + x) * 4];
      // The single quad: i_uv at the pixel centre.
      ASSERT_NEAR(a[0], (x + 0.5f) / W * 0.75f, 1e-6f);
      ASSERT_NEAR(a[1], (y + 0.5f) / H * 0.5f, 1e-6f);
      const bool drawn = ((x / kTile) + (y / kTile)) % 2 == 1;
      if (drawn) {
        ASSERT_EQ(b[2], 1.0f) << x << ", " << y;
        EXPECT_NEAR(b[0], a[0], 1e-6f) << x << ", " << y;
        EXPECT_NEAR(b[1], a[1], 1e-6f) << x << ", " << y;
      } else {
        ASSERT_EQ(b[2], 0.0f) << "an unmarked tile drawn at " << x << ", " << y;
      }
    }
  DeleteTexture(tileTex);
  quad.Release();
  program.Release();
}

}  // namespace
}  // namespace qortest
