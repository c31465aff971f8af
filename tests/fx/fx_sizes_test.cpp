// The framework's size and time rules, as tables of viewports and clocks.
#include "fx/fx_sizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fx/tiles/content_tiles.h"
#include "fx/tiles/tile_economy.h"

namespace qor::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FxSizes, NintRoundsHalvesAwayFromZero) {
  struct Case {
    double x;
    int expected;
  };
  const Case cases[] = {
      {0.0, 0},
      {0.4999999, 0},
      {0.5, 1},
      {1.5, 2},
      {2.5, 3},
      {-0.5, -1},
      {-2.5, -3},
      {-2.4999, -2},
      {853.333, 853},
      {1279.5, 1280},
      {1e12, std::numeric_limits<int>::max()},
      {-1e12, std::numeric_limits<int>::min()},
      {kNaN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Nint(c.x), c.expected) << c.x;
}

TEST(FxSizes, FieldSizeFollowsTheStoredViewport) {
  struct Case {
    std::uint32_t width, height;
    Size expected;
  };
  const Case cases[] = {
      // Outputs no longer than the grid are analysed at their own size.
      {160, 90, {160, 90}},
      {320, 180, {320, 180}},
      {480, 270, {480, 270}},
      {470, 300, {470, 300}},
      {1, 1, {1, 1}},
      {15, 3, {15, 3}},
      // A zero side is a size not given: it counts as 1 for the aspect, and the grid is the full
      // one, never below 16 on a side.
      {0, 0, {480, 480}},
      {1920, 0, {480, 16}},
      {0, 1080, {16, 480}},
      {0, 10, {48, 480}},
      {4294967295u, 0, {480, 16}},
      // Larger ones: 480 on the longer side, the aspect kept.
      {1280, 720, {480, 270}},
      {1920, 1080, {480, 270}},
      {3840, 2160, {480, 270}},
      {7680, 4320, {480, 270}},
      {1080, 1920, {270, 480}},  // portrait: the landscape's texels, turned
      {1000, 1000, {480, 480}},
      {481, 100, {480, 100}},     // 99.79
      {3840, 1610, {480, 201}},   // 201.25
      {2000, 1003, {480, 241}},   // 240.72
      {1000, 1001, {480, 480}},   // 479.52
      {1000, 1002, {479, 480}},   // 479.04
      {48, 1000, {23, 480}},      // 23.04
      {30000, 1000, {480, 16}},   // 16.0 exactly
      {100000, 1080, {480, 16}},  // 5.18, raised to the minimum
      {960, 3, {480, 3}},         // the minimum never exceeds the output
      {4294967295u, 1, {480, 1}},
      {1, 4294967295u, {1, 480}},
      {4294967295u, 4294967295u, {480, 480}},
  };
  for (const Case& c : cases) {
    const Size field = FieldSize(c.width, c.height);
    EXPECT_EQ(field, c.expected) << c.width << " x " << c.height << " gave " << field.width << " x "
                                 << field.height;
  }
}

// Portrait costs what the landscape of the same pixel count costs, within 1.5 times, and a
// smaller output never pays more than a larger one of the same aspect.
TEST(FxSizes, FieldCostFollowsThePixelsNotTheOrientation) {
  const Size outputs[] = {{1920, 1080}, {1280, 720}, {3840, 2160}, {2400, 1700}, {640, 360},
                          {400, 300},   {1000, 999}, {4096, 1024}, {7680, 4320}};
  for (const Size o : outputs) {
    const auto w = static_cast<std::uint32_t>(o.width), h = static_cast<std::uint32_t>(o.height);
    const Size landscape = FieldSize(w, h), portrait = FieldSize(h, w);
    EXPECT_LE(static_cast<double>(portrait.Pixels()), 1.5 * static_cast<double>(landscape.Pixels()))
        << o.width << " x " << o.height;
    EXPECT_LE(landscape.width, o.width);
    EXPECT_LE(landscape.height, o.height);
    const Size half = FieldSize(w / 2, h / 2);
    EXPECT_LE(half.Pixels(), landscape.Pixels()) << o.width << " x " << o.height;
  }
}

// The blurs reach as far across the picture on a small output's grid as on a 480-long one.
TEST(FxSizes, FieldBlurStepKeepsTheBlursInPictureUnits) {
  struct Case {
    Size field;
    float step;
  };
  const Case cases[] = {{{480, 270}, 1.0f},       {{270, 480}, 1.0f},
                        {{480, 16}, 1.0f},        {{320, 180}, 320.0f / 480.0f},
                        {{160, 90}, 1.0f / 3.0f}, {{90, 160}, 1.0f / 3.0f},
                        {{1, 1}, 1.0f / 480.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(FieldBlurStep(c.field), c.step) << c.field.width << " x " << c.field.height;
    // One step in uv along the longer side is 1/480 of the picture whatever the grid.
    const int longer = std::max(c.field.width, c.field.height);
    EXPECT_NEAR(FieldBlurStep(c.field) / static_cast<float>(longer), 1.0f / 480.0f, 1e-7f);
  }
}

TEST(FxSizes, FieldTexelIsOneTexelOfTheGrid) {
  for (const Size field : {Size{480, 16}, Size{480, 270}, Size{270, 480}, Size{160, 90}}) {
    const Texel texel = FieldTexel(field);
    EXPECT_FLOAT_EQ(texel.x, 1.0f / static_cast<float>(field.width));
    EXPECT_FLOAT_EQ(texel.y, 1.0f / static_cast<float>(field.height));
  }
}

struct ScaleCase {
  int width, height;
  float autoScale;  // expected under "Auto"
  Size autoRender;  // expected render size under "Auto"
};

TEST(FxSizes, AutoRenderScaleKeepsTheMainPassNearUhd) {
  const ScaleCase cases[] = {
      {1920, 1080, 1.0f, {1920, 1080}},
      {3840, 2160, 1.0f, {3840, 2160}},
      {5120, 2880, 0.75f, {3840, 2160}},
      {7680, 4320, 0.5f, {3840, 2160}},
      {0, 0, 1.0f, {16, 16}},
      {1, 1, 1.0f, {16, 16}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    for (const std::optional<float> option :
         {std::optional<float>(), std::optional<float>(0.0f), std::optional<float>(0.4f)}) {
      const float scale = RenderScale(option, c.width, c.height);
      EXPECT_EQ(scale, c.autoScale);
      EXPECT_EQ(RenderSize(c.width, c.height, scale), c.autoRender);
    }
  }
  // 4096 x 2400 (9,830,400 px) gives sqrt(0.84375) = 0.9186, below the threshold.
  EXPECT_FLOAT_EQ(RenderScale(std::nullopt, 4096, 2400), std::sqrt(0.84375f));
  EXPECT_EQ(RenderSize(4096, 2400, RenderScale(std::nullopt, 4096, 2400)), (Size{3762, 2205}));
  // Just above the threshold stays at full size; just below it scales.
  const double justAbove = 8294400.0 / (0.921 * 0.921);  // pixels giving s = 0.921
  const int side = static_cast<int>(std::sqrt(justAbove));
  EXPECT_EQ(RenderScale(std::nullopt, side, side), 1.0f);
  EXPECT_LT(RenderScale(std::nullopt, 3400, 3400), 0.92f);
}

TEST(FxSizes, FixedRenderScaleOptions) {
  struct Case {
    float option;
    float expected;  // 0 means "Auto"
  };
  const Case cases[] = {
      {1.0f, 1.0f},  {2.0f, 0.75f},
      {3.0f, 0.5f},  {0.6f, 1.0f},
      {2.4f, 0.75f}, {2.5f, 0.5f},
      {0.0f, 0.0f},  {4.0f, 0.0f},
      {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{7680, 4320}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", option " << c.option);
      const float expected = c.expected > 0 ? c.expected : RenderScale(std::nullopt, w, h);
      EXPECT_EQ(RenderScale(c.option, w, h), expected);
    }
  }
  EXPECT_EQ(RenderSize(1920, 1080, RenderScale(3.0f, 1920, 1080)), (Size{960, 540}));
  EXPECT_EQ(RenderSize(1920, 1080, RenderScale(2.0f, 1920, 1080)), (Size{1440, 810}));
  EXPECT_EQ(RenderSize(1919, 1079, 0.5f), (Size{960, 540}));  // 959.5, 539.5 away from zero
  EXPECT_EQ(RenderSize(20, 10, 0.5f), (Size{16, 16}));
}

TEST(FxSizes, ReducedRenderBelowTheLimitOnly) {
  EXPECT_FALSE(RendersReduced(1.0f));
  EXPECT_FALSE(RendersReduced(0.999f));
  EXPECT_TRUE(RendersReduced(0.9989f));
  EXPECT_TRUE(RendersReduced(0.75f));
  EXPECT_TRUE(RendersReduced(RenderScale(std::nullopt, 5120, 2880)));
  EXPECT_FALSE(RendersReduced(RenderScale(std::nullopt, 3840, 2160)));
}

TEST(FxSizes, BigOutputsNeedMoreThanFourMillionPixelsAndInertia) {
  struct Case {
    Size render;
    bool inertia;
    bool expected;
  };
  const Case cases[] = {
      {{2560, 1440}, true, false},  // 3,686,400
      {{3840, 2160}, true, true},  {{3840, 2160}, false, false},
      {{2000, 2000}, true, false},  // exactly 4,000,000 is not big
      {{2000, 2001}, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBigOutput(c.render, c.inertia), c.expected)
        << c.render.width << " x " << c.render.height << " inertia " << c.inertia;
}

TEST(FxSizes, FrameStep) {
  struct Case {
    const char* what;
    double physicsTime, hostTime;
    float expected;
  };
  const Case cases[] = {
      {"first frame (unset)", -1.0, 12.0, 1.0f / 60.0f},
      {"clock stands still", 5.0, 5.0, 1.0f / 60.0f},
      {"clock went back", 5.0, 4.0, 1.0f / 60.0f},
      {"normal 120 Hz", 10.0, 10.0 + 1.0 / 120.0, 1.0f / 120.0f},
      {"normal 30 Hz", 10.0, 10.0 + 1.0 / 30.0, 1.0f / 30.0f},
      {"too short", 10.0, 10.001, 1.0f / 240.0f},
      {"stall", 10.0, 10.5, 1.0f / 15.0f},
      {"long pause", 10.0, 1000.0, 1.0f / 15.0f},
      {"host time NaN", 10.0, kNaN, 1.0f / 60.0f},
      {"physics time NaN", kNaN, 10.0, 1.0f / 60.0f},
      {"host time infinite", 10.0, std::numeric_limits<double>::infinity(), 1.0f / 60.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(FrameStep(c.physicsTime, c.hostTime), c.expected) << c.what;

  // A host that never sends a time: every frame steps 1/60 (the physics time follows the host).
  double physicsTime = -1.0;
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(FrameStep(physicsTime, 0.0), 1.0f / 60.0f) << "frame " << frame;
    physicsTime = 0.0;
  }
}

TEST(FxSizes, SmoothingFactorActsPerSecond) {
  struct Case {
    double edgeSmooth;
    float step;
    double expected;
  };
  const Case cases[] = {
      {0.8, 1.0f / 60.0f, 0.72},
      {1.0, 1.0f / 60.0f, 0.9},
      {1.0, 1.0f / 30.0f, 0.81},        // two 60 Hz frames in one
      {0.5, 1.0f / 15.0f, 0.04100625},  // 0.45^4
      {0.8, 1.0f / 120.0f, std::sqrt(0.72)},
      {0.0, 1.0f / 60.0f, 0.0},
      {-0.3, 1.0f / 60.0f, 0.0},  // out of range: no NaN from a negative base
      {kNaN, 1.0f / 60.0f, 0.0},
      {1.7, 1.0f / 60.0f, 0.9},  // never above the full-smoothing weight
  };
  for (const Case& c : cases) {
    const double value = SmoothingFactor(c.edgeSmooth, c.step);
    // The step is a float: 60 x step differs from the exact ratio by a float rounding.
    EXPECT_NEAR(value, c.expected, 1e-6) << "E " << c.edgeSmooth << " step " << c.step;
  }
  // Per second the smoothing is the same at any frame rate.
  const double at60 = std::pow(SmoothingFactor(0.8, 1.0f / 60.0f), 60);
  const double at120 = std::pow(SmoothingFactor(0.8, 1.0f / 120.0f), 120);
  EXPECT_NEAR(at60, at120, 1e-9);
}

TEST(FxSizes, InputStabiliserSizeIsCappedByWhatTheRenderShows) {
  struct Case {
    std::uint32_t contentWidth, contentHeight, allocatedWidth, allocatedHeight;
    Size render;
    Size expected;
  };
  const Case cases[] = {
      {1920, 1080, 1920, 1080, {1920, 1080}, {1920, 1080}},
      // A 4K clip on a 1080p output: smoothed at the output's size.
      {3840, 2160, 3840, 2160, {1920, 1080}, {1920, 1080}},
      // An 8K clip rendered reduced.
      {7680, 4320, 7680, 4320, {3840, 2160}, {3840, 2160}},
      // Padded input, full scale: the allocated size where the picture is not larger than the
      // output.
      {1920, 1080, 2048, 2048, {1920, 1080}, {2048, 2048}},
      // Padded input, reduced render: the picture (15/16 and 135/256 of the pair) gets a full
      // render pixel per texel, so the pair is wider than the render: 960 x 2048 / 1920 = 1024,
      // 540 x 2048 / 1080 = 1024.
      {1920, 1080, 2048, 2048, {960, 540}, {1024, 1024}},
      // Rounded up: 700 x 1000 / 999 = 700.7.
      {999, 999, 1000, 1000, {700, 700}, {701, 701}},
      // A small input is never enlarged.
      {800, 600, 800, 600, {1920, 1080}, {800, 600}},
      // A picture larger than its texture counts as filling it; empty sizes become 1.
      {4000, 100, 2000, 100, {1000, 100}, {1000, 100}},
      {0, 0, 0, 0, {960, 540}, {1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InputStabiliserSize(c.contentWidth, c.contentHeight, c.allocatedWidth,
                                  c.allocatedHeight, c.render),
              c.expected)
        << c.contentWidth << " x " << c.contentHeight << " in " << c.allocatedWidth << " x "
        << c.allocatedHeight;
}

TEST(FxSizes, StateAndHistorySizesAreCappedAtFullHd) {
  struct Case {
    int width, height;
    float scale;
    Size expected;
  };
  const Case cases[] = {
      {1920, 1080, 0.5f, {960, 540}},
      {3840, 2160, 0.5f, {1920, 1080}},  // exactly at the cap, unchanged
      {7680, 4320, 0.5f, {1920, 1080}},  // 3840 x 2160 halved
      {1920, 1080, 1.0f, {1920, 1080}},
      {3840, 2160, 1.0f, {1920, 1080}},
      {2560, 1440, 1.0f, {1920, 1080}},
      {2000, 1100, 1.0f, {1941, 1067}},  // f = 0.970851...: truncated, just under the cap
      {10, 10, 0.5f, {8, 8}},
      {0, 0, 0.5f, {8, 8}},
      {1919, 1079, 0.5f, {960, 540}},  // 959.5 and 539.5 away from zero
      {100000, 100, 1.0f, {45536, 45}},
      {100000, 10, 0.5f, {50000, 8}},  // height at the minimum, within the cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale);
    EXPECT_EQ(StateSize(c.width, c.height, c.scale), c.expected);
    EXPECT_EQ(HistorySize(c.width, c.height, c.scale), c.expected);
  }
}

TEST(FxSizes, MemorySizesNeverExceedTheCapOverManyViewports) {
  for (int width = 64; width <= 16384; width += 509) {
    for (int height = 64; height <= 16384; height += 487) {
      for (float scale : {0.25f, 0.5f, 1.0f}) {
        const Size size = CappedMemorySize(width, height, scale);
        ASSERT_GE(size.width, 8);
        ASSERT_GE(size.height, 8);
        // Sides at their minimum may push the area over; otherwise it stays within the cap.
        if (size.width > 8 && size.height > 8) {
          ASSERT_LE(size.Pixels(), kMemoryPixelCap) << width << " x " << height << " " << scale;
        }
        // Shrinking keeps the aspect to within a texel or so.
        const double asked = static_cast<double>(width) / height;
        const double got = static_cast<double>(size.width) / size.height;
        if (size.width > 64 && size.height > 64) {
          ASSERT_NEAR(got / asked, 1.0, 0.02) << width << " x " << height << " " << scale;
        }
      }
    }
  }
}

TEST(FxSizes, PreSizeDefaultSettings) {
  struct Case {
    Size render;
    Size expected;
  };
  const Case cases[] = {
      {{1920, 1080}, {1280, 720}},  // raised to 720 high: 921,600 px, within the budget
      {{1280, 720}, {1280, 720}},   // up to 720 high: full size
      {{2560, 1440}, {1280, 720}},  // half scale is already 720 high
      {{3840, 2160}, {1357, 763}},  // 1920 x 1080 over the budget, reduced by 1 / sqrt(2)
      {{640, 360}, {640, 360}},    {{16, 16}, {16, 16}},
      {{1080, 1920}, {540, 960}},  // tall output: half scale is above 720 already
  };
  const PreSettings defaults;
  EXPECT_EQ(defaults.scale, 0.5f);
  EXPECT_EQ(defaults.pixelBudget, 1036800);
  EXPECT_FALSE(PreUsesFloat32(defaults));
  for (const Case& c : cases)
    EXPECT_EQ(PreSize(c.render, defaults), c.expected)
        << c.render.width << " x " << c.render.height;
}

TEST(FxSizes, PreSizeBudgetAndFixedSize) {
  PreSettings small;
  small.pixelBudget = 100;  // counts as 4096
  const Size reduced = PreSize({1280, 720}, small);
  EXPECT_LE(reduced.Pixels(), 4096);
  EXPECT_EQ(reduced, (Size{85, 48}));  // 1280 x 720 / sqrt(225)

  PreSettings fixed;
  fixed.fixedSize = {256, 256};
  EXPECT_TRUE(PreUsesFloat32(fixed));
  for (const Size render : {Size{1920, 1080}, Size{7680, 4320}, Size{16, 16}})
    EXPECT_EQ(PreSize(render, fixed), (Size{256, 256}));

  // Over many renders the default budget holds.
  const PreSettings defaults;
  for (int width = 16; width <= 8000; width += 331) {
    for (int height = 16; height <= 8000; height += 317) {
      const Size size = PreSize({width, height}, defaults);
      ASSERT_LE(size.Pixels(), kDefaultPrePixelBudget) << width << " x " << height;
      ASSERT_GE(size.width, 8);
      ASSERT_GE(size.height, 8);
    }
  }
}

TEST(FxSizes, StateStep) {
  struct Case {
    const char* what;
    double hostTime, stateTime;
    bool justCreated;
    StateStep expected;
  };
  const Case cases[] = {
      {"just created", 5.0, 4.99, true, {1.0f / 60.0f, true}},
      {"no state time yet", 5.0, -1.0, false, {1.0f / 60.0f, true}},
      {"time went back", 4.0, 5.0, false, {1.0f / 60.0f, true}},
      {"paused over a second", 7.0, 5.0, false, {1.0f / 60.0f, true}},
      {"clock stands still", 5.0, 5.0, false, {1.0f / 240.0f, false}},
      {"60 Hz", 5.0 + 1.0 / 60.0, 5.0, false, {1.0f / 60.0f, false}},
      {"slow frame", 5.5, 5.0, false, {1.0f / 15.0f, false}},
      {"exactly one second", 6.0, 5.0, false, {1.0f / 15.0f, false}},
      {"host time NaN", kNaN, 5.0, false, {1.0f / 60.0f, true}},
  };
  for (const Case& c : cases) {
    const StateStep s = NextStateStep(c.hostTime, c.stateTime, c.justCreated);
    EXPECT_FLOAT_EQ(s.step, c.expected.step) << c.what;
    EXPECT_EQ(s.reset, c.expected.reset) << c.what;
  }
}

// Tile grids and cells round up, also for the sizes a host's texture record may claim (up to the
// largest int), where adding before dividing would overflow.
TEST(FxSizes, TileGridsAndCellsRoundUpWithoutOverflow) {
  constexpr int kLargest = std::numeric_limits<int>::max();
  EXPECT_EQ(TileGrid({1920, 1080}, 64), (Size{30, 17}));
  EXPECT_EQ(TileGrid({1, 0}, 64), (Size{1, 1}));
  EXPECT_EQ(TileGrid({kLargest, 65}, 64), (Size{kLargest / 64 + 1, 2}));
  EXPECT_EQ(ContentSource::OfTexture(0, {1920, 1080}, 8).Cells(), (Size{240, 135}));
  EXPECT_EQ(ContentSource::OfTexture(0, {kLargest, 9}, 8).Cells(), (Size{kLargest / 8 + 1, 2}));
}

// The tile economy's rule: tiles until a count says nearly every tile was drawn, then whole
// frames, with one frame by tiles kDenseRecheckFrames frames after each count.
TEST(FxSizes, TileEconomyDrawsWholeFramesAfterADenseCount) {
  TileEconomyRule rule;
  EXPECT_TRUE(rule.UseTiles(1)) << "tiles until something was counted";
  rule.Counted(0.3, 1);
  EXPECT_TRUE(rule.UseTiles(2));
  rule.Counted(kDenseShare, 2);
  EXPECT_TRUE(rule.UseTiles(3)) << "at the share itself tiles still pay";
  rule.Counted(0.95, 10);
  EXPECT_TRUE(rule.Dense());
  for (std::uint64_t frame = 11; frame < 10 + kDenseRecheckFrames; ++frame)
    EXPECT_FALSE(rule.UseTiles(frame)) << frame;
  EXPECT_TRUE(rule.UseTiles(10 + kDenseRecheckFrames)) << "the next try";
  rule.Counted(0.2, 40);
  EXPECT_TRUE(rule.UseTiles(41)) << "sparse again";
  rule.Counted(std::numeric_limits<double>::quiet_NaN(), 41);
  EXPECT_FALSE(rule.UseTiles(42)) << "a count that is not a number counts as dense";
}

}  // namespace
}  // namespace qor::fx
