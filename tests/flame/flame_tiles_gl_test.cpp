// The flame's main pass by content tiles, on two instances made in this process that are given the
// same input at the same host times: one draws by tiles, the other every pixel. Where the tiled one
// left a tile empty the other may show nothing but less than 1/1024 (the floor of the heat that
// counts) and the tiled one is transparent black; where it drew, the two are the same picture up
// to the last bits of the pixel coordinates. Inputs put content on tile edges and corners, in the
// texture's padding, let heat drift out of the picture's bright parts and fade, and switch on the
// relief and the other routes. Every frame keeps the host's GL state and gives valid
// premultiplied colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "effects/flame/vell_emberlattix.h"
#include "fx/fx_base_inspection.h"
#include "fx/tiles/content_tiles.h"
#include "fx/tiles/tile_economy.h"
#include "tests/flame/flame_test_support.h"
#include "tests/flame/in_process_frame.h"
#include "tests/support/gl_test.h"

namespace qor::flametest {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr float kEmptyMost = 1.0f / 1024.0f;
// Tiles of 16 pixels, so that the small picture holds 8 x 6 of them (the shipped size is larger;
// the classification and the drawing take the size as a number).
constexpr int kTile = 16;
// Two draws of the same pixel differ by the interpolation's last bits of its coordinate. Where
// a read falls on a texel centre next to a sharp edge, llvmpipe's 8-bit filter weights turn that
// into 1/256 of the step, and the flame's edge filter and straight colour enlarge it a little.
constexpr float kDrawnMost = 3.0f / 255.0f;

// One instance with its own output; the input texture is shared.
struct Instance {
  Vell_Emberlattix flame;
  host_emulator::OutputTarget output;
  bool created = false;

  // Tiles in every frame or none; without `tiles` the tile economy decides.
  bool Create(std::optional<bool> tiles, int width = kWidth, int height = kHeight) {
    std::string error;
    if (!output.Create(width, height, host_emulator::TexelFormat::kRgba32F, &error)) return false;
    created = flame.CreateGLResources(output.Viewport()) == ffgl::kSuccess;
    if (tiles) fx::AllowContentTiles(flame, *tiles);
    fx::SetContentTilePixels(flame, kTile);
    return created;
  }
  void Release() {
    if (created) {
      EXPECT_EQ(flame.ReleaseGLResources(), ffgl::kSuccess);
    }
    created = false;
    output.Release();
  }
  void Set(const std::string& name, float value) {
    for (std::uint32_t i = 0; i < flame.GetNumParams(); ++i)
      if (name == flame.GetParamName(i)) {
        ASSERT_EQ(flame.StoreParamValue(i, value), ffgl::kSuccess);
        return;
      }
    FAIL() << "no parameter " << name;
  }
  ::testing::AssertionResult Frame(const host_emulator::InputTexture& input, double time) {
    return InProcessFrame(flame, input, output, time);
  }
};

// Picture of width x height (kWidth x kHeight by default) with opaque white rectangles
// [x0, x1) x [y0, y1) (y from the bottom), the rest transparent.
InputPicture Blocks(const std::vector<Rect>& blocks, int width = kWidth, int height = kHeight) {
  InputPicture p = TransparentPicture(width, height);
  for (const Rect& r : blocks)
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x)
        for (int c = 0; c < 4; ++c) p.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c] = 255;
  return p;
}

class FlameTiles : public qortest::GlTest {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tiled_.Create(true));
    ASSERT_TRUE(whole_.Create(false));
  }
  void TearDown() override {
    tiled_.Release();
    whole_.Release();
    input_.Release();
    qortest::GlTest::TearDown();
  }

  // Hands both instances the picture in a larger texture padded with opaque magenta, as hosts pad
  // it (filtered reads at the picture's edge take half of the padding).
  void SetInput(const InputPicture& picture) {
    std::string error;
    ASSERT_TRUE(input_.CreateFromBytes(kWidth, kHeight, kWidth + 16,
                                       host_emulator::NextPowerOfTwo(kHeight), picture.rgba.data(),
                                       &error))
        << error;
  }
  void Set(const std::string& name, float value) {
    tiled_.Set(name, value);
    whole_.Set(name, value);
  }

  // Runs `frames` frames on both and compares each. `direct`: the main pass drew straight into the
  // output, whose pixels then map onto the tiles one to one.
  void RunAndCompare(int frames, bool direct, int* emptyTiles) {
    *emptyTiles = 0;
    for (int i = 0; i < frames; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      time_ += FlameSession::kFrameStep;
      ASSERT_TRUE(tiled_.Frame(input_, time_));
      ASSERT_TRUE(whole_.Frame(input_, time_));
      const fx::FXBaseSnapshot t = fx::Inspect(tiled_.flame), w = fx::Inspect(whole_.flame);
      ASSERT_TRUE(t.lastFrame.tiled);
      ASSERT_FALSE(w.lastFrame.tiled);
      const std::vector<float> a = tiled_.output.ReadFloats(), b = whole_.output.ReadFloats();
      if (!direct) {
        for (std::size_t k = 0; k < a.size(); ++k)
          ASSERT_NEAR(a[k], b[k], kDrawnMost)
              << "pixel " << k / 4 / kWidth << " up, " << k / 4 % kWidth << " across";
        continue;
      }
      const qor::fx::Size grid = t.lastFrame.tileGrid;
      ASSERT_EQ(grid.width, t.contentTiles.width);
      ASSERT_EQ(grid.height, t.contentTiles.height);
      const std::vector<float> marks = fx::ReadTargetFloats(t.contentTiles);
      int empty = 0;
      for (int ty = 0; ty < grid.height; ++ty)
        for (int tx = 0; tx < grid.width; ++tx)
          empty += marks[(static_cast<std::size_t>(ty) * grid.width + tx) * 4] < 0.5f;
      *emptyTiles = std::max(*emptyTiles, empty);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const int tile = (y / kTile) * grid.width + x / kTile;
          const bool drawn = marks[static_cast<std::size_t>(tile) * 4] > 0.5f;
          for (int c = 0; c < 4; ++c) {
            const std::size_t k = (static_cast<std::size_t>(y) * kWidth + x) * 4 + c;
            if (drawn) {
              ASSERT_NEAR(a[k], b[k], kDrawnMost) << "drawn pixel " << x << ", " << y;
            } else {
              ASSERT_EQ(a[k], 0.0f) << "empty tile, pixel " << x << ", " << y;
              ASSERT_LE(b[k], kEmptyMost)
                  << "pixel " << x << ", " << y << " of a tile called empty shows " << b[k];
            }
          }
        }
    }
  }

  Instance tiled_, whole_;
  host_emulator::InputTexture input_;
  double time_ = FlameSession::kStartTime;
};

// Content on a tile corner and an edge, and right at the picture's edge (next to the padding):
// the fire rises from them and glows around; the tiles follow it and skip the rest.
TEST_F(FlameTiles, ContentOnTileEdgesAndTheGlowAroundIt) {
  SetInput(Blocks({{15, 15, 17, 17}, {47, 40, 49, 52}, {100, 0, 110, 3}, {126, 60, 128, 64}}));
  int empty = 0;
  RunAndCompare(8, true, &empty);
  EXPECT_GT(empty, 4) << "tiles nothing reaches are skipped";
}

// The bar burns, then the input goes away: the heat drifts up and fades, and the tiles it leaves
// behind are skipped once it is too faint to show.
TEST_F(FlameTiles, FadingHeatLeavesTheTilesOnlyWhenItNoLongerShows) {
  SetInput(Blocks({{40, 30, 88, 40}}));
  int empty = 0;
  RunAndCompare(6, true, &empty);
  SetInput(TransparentPicture(kWidth, kHeight));
  RunAndCompare(30, true, &empty);
  EXPECT_GT(empty, 20);
}

// Settings that widen what the main pass reads or shows: the relief (a tube and shadows beside
// the figure, from the mask field), a bright halo, strong contrast, the input half mixed in.
TEST_F(FlameTiles, ReliefGlowContrastAndMix) {
  SetInput(Blocks({{30, 30, 70, 44}, {90, 70, 96, 90}}));
  Set("Studio_3D", 1.0f);
  Set("Glow", 1.0f);
  Set("Contrast", 1.0f);
  Set("Mix", 0.5f);
  Set("Source", 0.3f);
  int empty = 0;
  RunAndCompare(8, true, &empty);
  EXPECT_GT(empty, 0);
  // Out of their ranges the bounds the flame gives do not hold: every pixel is drawn.
  Set("Contrast", -1.0f);
  time_ += FlameSession::kFrameStep;
  ASSERT_TRUE(tiled_.Frame(input_, time_));
  EXPECT_FALSE(fx::Inspect(tiled_.flame).lastFrame.tiled);
}

// The reduced render (Render_Scale 50%, then the blit) and the debris route draw by tiles too.
TEST_F(FlameTiles, OtherRoutes) {
  SetInput(Blocks({{30, 30, 70, 44}}));
  int empty = 0;
  Set("Render_Scale", 3.0f);
  RunAndCompare(5, false, &empty);
  EXPECT_EQ(fx::Inspect(tiled_.flame).lastFrame.route, fx::FrameRoute::kScaled);
  Set("Render_Scale", 1.0f);
  Set("Material", 9.0f);
  Set("Debris", 0.8f);
  RunAndCompare(5, false, &empty);
  EXPECT_EQ(fx::Inspect(tiled_.flame).lastFrame.route, fx::FrameRoute::kDebris);
}

// The tile economy: an instance left to it draws by tiles while they leave pixels out, and whole
// frames while nearly every tile is drawn (an opaque picture), trying the tiles again every
// kDenseRecheckFrames frames; its pictures are those of the instance that always draws whole.
// (Back to sparse content it draws whole frames until the heat the opaque picture left has faded
// from most tiles, seconds later.)
TEST_F(FlameTiles, TheEconomyDrawsWholeFramesWhileNearlyEveryTileShows) {
  Instance left;
  ASSERT_TRUE(left.Create(std::nullopt));
  auto run = [&](int frames, std::vector<bool>* byTiles) {
    byTiles->clear();
    for (int i = 0; i < frames; ++i) {
      time_ += FlameSession::kFrameStep;
      ASSERT_TRUE(left.Frame(input_, time_));
      ASSERT_TRUE(whole_.Frame(input_, time_));
      const fx::FXBaseSnapshot s = fx::Inspect(left.flame);
      byTiles->push_back(s.lastFrame.frame.drawByTiles);
      EXPECT_EQ(s.lastFrame.tiled, s.lastFrame.frame.drawByTiles);
      const std::vector<float> a = left.output.ReadFloats(), b = whole_.output.ReadFloats();
      for (std::size_t k = 0; k < a.size(); ++k)
        ASSERT_NEAR(a[k], b[k], kDrawnMost) << "frame " << i << ", value " << k;
    }
  };
  std::vector<bool> byTiles;
  // A small block near the top, whose fire leaves the picture soon: tiles every frame.
  SetInput(Blocks({{100, 80, 106, 84}}));
  run(8, &byTiles);
  for (std::size_t i = 0; i < byTiles.size(); ++i) EXPECT_TRUE(byTiles[i]) << "frame " << i;
  // Opaque everywhere: the first frame counts (every tile is drawn) and tiles go on until its
  // count is read, kCountLatencyFrames later; then whole frames, with a counting frame every
  // kDenseRecheckFrames frames (and tiles again until its count is read).
  SetInput(Blocks({{0, 0, kWidth, kHeight}}));
  run(2 * static_cast<int>(fx::kDenseRecheckFrames) + 4, &byTiles);
  for (std::size_t i = 0; i < byTiles.size(); ++i)
    EXPECT_EQ(byTiles[i], i % fx::kDenseRecheckFrames < fx::kCountLatencyFrames) << "frame " << i;
  left.Release();
}

// The heat step by tiles, on a picture with several tiles of heat: it steps only where the input
// or the heat can reach within one step, so its heat is the whole step's wherever it drew, and
// elsewhere 0 where the whole step kept no more than the faint heat that never shows. A block
// burns with the flow fast and leaning sideways, at 15 frames per second (the longest step): the
// heat rises farther in a frame than the tiles' cells are tall, so a step that reached too little
// upwards would lose it at a tile's edge (sideways it drifts less than a cell per frame here, even
// with the turbulence up, so the sideways reach is not put to the test).
// Then the block goes out, and its heat drifts out of the picture and fades.
TEST_F(FlameTiles, TheHeatStepByTilesKeepsAllTheHeatThatCanShow) {
  constexpr int kW = 512, kH = 512;  // heat 256 x 256: 4 x 4 tiles
  Instance byTiles, whole;
  ASSERT_TRUE(byTiles.Create(true, kW, kH));
  ASSERT_TRUE(whole.Create(false, kW, kH));
  for (Instance* i : {&byTiles, &whole}) {
    i->Set("Angle", 1.0f);
    i->Set("Turbulance", 0.3f);
    i->Set("Speed", 1.0f);
  }
  qor::fx::EmptyStateRule rule;
  ASSERT_TRUE(byTiles.flame.DescribeEmptyState(1.0f, &rule));
  std::string error;
  host_emulator::InputTexture input;
  auto show = [&](const InputPicture& p) {
    ASSERT_TRUE(input.CreateFromBytes(kW, kH, kW, kH, p.rgba.data(), &error)) << error;
  };
  show(Blocks({{20, 10, 60, 30}}, kW, kH));
  int kept = 0, skipped = 0;
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    if (frame == 12) show(TransparentPicture(kW, kH));
    time_ += 1.0 / 15.0;
    ASSERT_TRUE(byTiles.Frame(input, time_));
    ASSERT_TRUE(whole.Frame(input, time_));
    const fx::FXBaseSnapshot s = fx::Inspect(byTiles.flame);
    ASSERT_EQ(s.lastFrame.Runs(fx::FramePass::kState), 1);
    const std::vector<float> a = fx::ReadTargetFloats(s.state.current);
    const std::vector<float> b = fx::ReadTargetFloats(fx::Inspect(whole.flame).state.current);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 256u * 256u * 4u);
    for (std::size_t k = 0; k < a.size(); k += 4) {
      // The flame writes alpha 1 wherever it steps; a tile left out is transparent black.
      skipped += a[k + 3] == 0.0f;
      const float tiled = a[k], full = b[k];  // the heat
      if (tiled == 0.0f && full <= rule.floorValue) continue;
      ++kept;
      ASSERT_NEAR(tiled, full, 2e-3f * full + 1e-4f)
          << "heat texel " << k / 4 % 256 << ", " << k / 4 / 256;
    }
  }
  EXPECT_GT(kept, 1000) << "the heat was there to compare";
  EXPECT_GT(skipped, 100000) << "the step left tiles out";
  input.Release();
  byTiles.Release();
  whole.Release();
}

// A host may keep an occlusion query of its own running across its calls (a second one would be
// an error, and ending ours would end its). The economy then counts nothing, and the host's query
// is still the one running when each frame returns.
TEST_F(FlameTiles, AHostsOcclusionQueryIsLeftRunning) {
  Instance left;
  ASSERT_TRUE(left.Create(std::nullopt));
  SetInput(Blocks({{0, 0, kWidth, kHeight}}));
  GLuint hostQuery = 0;
  glGenQueries(1, &hostQuery);
  while (glGetError() != GL_NO_ERROR) {
  }
  glBeginQuery(GL_SAMPLES_PASSED, hostQuery);
  for (int i = 0; i < 4; ++i) {
    time_ += FlameSession::kFrameStep;
    ASSERT_TRUE(left.Frame(input_, time_));
    GLint current = 0;
    glGetQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
    EXPECT_EQ(static_cast<GLuint>(current), hostQuery) << "frame " << i;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << i;
    // Nothing was counted, so nothing says the frames are dense: they keep drawing by tiles.
    EXPECT_TRUE(fx::Inspect(left.flame).lastFrame.frame.drawByTiles) << "frame " << i;
  }
  glEndQuery(GL_SAMPLES_PASSED);
  glDeleteQueries(1, &hostQuery);
  left.Release();
}

}  // namespace
}  // namespace qor::flametest
