// The pieces of "emberlattix render" that need no GL: the demo picture and its font, the host
// picture conversions, the option and parameter-setting readers, ffmpeg's argument vectors, the
// bar phase and the progress line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "host/ffgl_records.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/scratch_dir.h"
#include "tools/emberlattix/cli/parameter_assignment.h"
#include "tools/emberlattix/cli/progress_line.h"
#include "tools/emberlattix/media/bitmap_font.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/frame_clock.h"
#include "tools/emberlattix/media/frame_io.h"
#include "tools/emberlattix/media/still_pictures.h"
#include "tools/emberlattix/render/render_options.h"
#include "tools/image/host_picture.h"

namespace {

using qor::image::Background;
using qor::image::HostPicture;
using ::testing::HasSubstr;

// Pixel (x, y) with y counted from the top, of a picture whose rows run bottom to top.
const std::uint8_t* PixelFromTop(const HostPicture& p, int x, int y) {
  // Stored row 0 is the bottom one, so row y from the top is row height - 1 - y: in a 320 x 180
  // picture, (0, 0) is at byte 179 * 320 * 4 = 229120. The cast makes the product a size_t, so a
  // large picture cannot overflow int. Neither x nor y is checked, and the pointer is good only
  // while the picture's pixel vector lives unchanged.
  return &p.pixels[(static_cast<size_t>(p.height - 1 - y) * p.width + x) * 4];
}

// ---- The demo picture --------------------------------------------------------------------

class DemoPictureTest : public ::testing::Test {
 protected:
  static constexpr int kW = 320, kH = 180;
  qor::cli::DemoPicture demo_{kW, kH};
};

TEST_F(DemoPictureTest, IsValidPremultipliedColourAtAnyTime) {
  // Premultiplied means that no colour channel exceeds its alpha. The size is asserted first
  // because the check is given kW and kH, not the picture's own size.
  for (double t : {0.0, 0.37, 1.0, 2.9, 17.5}) {
    const HostPicture p = demo_.At(t);
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    EXPECT_TRUE(qortest::ValidPremultiplied(p.pixels, kW, kH)) << "t = " << t;
  }
}

TEST_F(DemoPictureTest, BackgroundIsFullyTransparent) {
  const HostPicture p = demo_.At(0.8);
  const auto box = demo_.TextBox();
  double cx, cy;
  demo_.DiscCentre(0.8, &cx, &cy);
  int background = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // The margin of one pixel on every side leaves room for text edges that fall inside a pixel.
      const bool nearText =
          x >= box.left - 1 && x <= box.right + 1 && y >= box.top - 1 && y <= box.bottom + 1;
      // A pixel's centre lies at x + 0.5. The disc can touch a pixel whose centre is up to half a
      // diagonal, about 0.71, outside the radius; 1.5 covers that and a soft rim.
      const bool nearDisc = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= demo_.DiscRadius() + 1.5;
      if (nearText || nearDisc) continue;
      ++background;
      const std::uint8_t* px = PixelFromTop(p, x, y);
      // The OR is zero only if all four bytes are zero. Alpha 0 alone would not do, since leftover
      // colour would break premultiplication.
      ASSERT_EQ(px[0] | px[1] | px[2] | px[3], 0) << "at " << x << ", " << y;
    }
  }
  // Without this floor of 28800 pixels, a text box or disc that swallowed the whole picture would
  // let the loop above pass without checking anything.
  EXPECT_GT(background, kW * kH / 2);  // most of the picture is background
}

TEST_F(DemoPictureTest, TextIsOpaqueBrightAndHasHolesBetweenStrokes) {
  const HostPicture p = demo_.At(0);
  const auto box = demo_.TextBox();
  // For 320 x 180 the text must be wider than 256 pixels, and below it must end above row 108.
  EXPECT_GT(box.right - box.left, 0.8 * kW);  // spans most of the width
  EXPECT_GT(box.left, 0);
  EXPECT_LT(box.right, kW);
  EXPECT_LT(box.bottom, 0.6 * kH);  // above the disc's path
  int opaque = 0, clear = 0, all = 0;
  // The bounds keep to pixels wholly inside the box: a top of 10.4 starts at row 11, and a bottom
  // of 40.7 ends with row 39. Partly covered rows at the border would blur the counts.
  for (int y = static_cast<int>(box.top) + 1; y < static_cast<int>(box.bottom); ++y) {
    for (int x = static_cast<int>(box.left) + 1; x < static_cast<int>(box.right); ++x) {
      const std::uint8_t* px = PixelFromTop(p, x, y);
      ++all;
      // Brightness is judged at full alpha only, where the premultiplied bytes equal the real
      // colour. A white edge pixel at half alpha is stored as 128 and would look dim.
      if (px[3] == 255) {
        ++opaque;
        // The weights add up to 1, so white gives 1.0 and the limit of 0.8 corresponds to a grey
        // of 204.
        const double luma = (0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]) / 255;
        ASSERT_GT(luma, 0.8) << "dim text pixel at " << x << ", " << y;
      }
      clear += px[3] == 0;
    }
  }
  // Strokes and holes must each take more than a fifth of the box, so neither a solid block nor an
  // almost empty box passes. The two need not add up to all, because soft edge pixels count as
  // neither.
  EXPECT_GT(opaque, all / 5);
  EXPECT_GT(clear, all / 5);
}

TEST_F(DemoPictureTest, DiscIsOpaqueWithAnAntialiasedRimAndTravels) {
  double x0, y0, x1, y1;
  demo_.DiscCentre(0, &x0, &y0);
  demo_.DiscCentre(0.5, &x1, &y1);
  // A tenth of the width is 32 pixels here.
  EXPECT_GT(std::hypot(x1 - x0, y1 - y0), 0.1 * kW);  // half a second moves it far
  for (double t : {0.0, 0.5}) {
    const HostPicture p = demo_.At(t);
    double cx, cy;
    demo_.DiscCentre(t, &cx, &cy);
    const std::uint8_t* centre = PixelFromTop(p, static_cast<int>(cx), static_cast<int>(cy));
    EXPECT_EQ(centre[3], 255);
    // The sum above 540 means the channels average more than 180 of 255; at alpha 255 that is the
    // disc's true colour.
    EXPECT_GT(centre[0] + centre[1] + centre[2], 3 * 180);
    // Across the rim alpha goes through intermediate values.
    std::set<int> rim;
    // Walks right along the centre row to 3 pixels past the radius, stopping at the picture's
    // edge, and collects the distinct alphas. A hard edge would leave just 0 and 255 in the set.
    for (int x = static_cast<int>(cx); x < kW && x < cx + demo_.DiscRadius() + 3; ++x)
      rim.insert(PixelFromTop(p, x, static_cast<int>(cy))[3]);
    EXPECT_TRUE(std::any_of(rim.begin(), rim.end(), [](int a) { return a > 0 && a < 255; }));
  }
  EXPECT_NE(demo_.At(0).pixels, demo_.At(0.5).pixels);
  // Both pictures come from the same object, so state carried from one call to the next would show
  // up as a difference.
  EXPECT_EQ(demo_.At(0.5).pixels, demo_.At(0.5).pixels);  // a function of time only
}

TEST_F(DemoPictureTest, TextStaysWhileTheDiscMoves) {
  const HostPicture a = demo_.At(0), b = demo_.At(1.1);
  const auto box = demo_.TextBox();
  // Compares the text's rows over the full width, not just inside the box. A disc that entered
  // those rows at either time would therefore fail the test, as would text that moves.
  for (int y = static_cast<int>(box.top); y <= static_cast<int>(box.bottom); ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(0, std::memcmp(PixelFromTop(a, x, y), PixelFromTop(b, x, y), 4));
}

TEST(DemoPictureLayout, FitsEverySize) {
  // Covers tiny, landscape, portrait, single-pixel and very wide pictures, where text sized from
  // one side alone could run out of the other. The first entry spells out std::pair because the
  // element type is deduced from it; the braced entries then convert to it.
  for (auto [w, h] : {std::pair{64, 36}, {1280, 720}, {720, 1280}, {1, 1}, {2000, 100}}) {
    qor::cli::DemoPicture demo(w, h);
    const auto box = demo.TextBox();
    // The limits are inclusive: the box may touch the picture's edges but not cross them.
    EXPECT_GE(box.left, 0) << w << "x" << h;
    EXPECT_LE(box.right, w) << w << "x" << h;
    EXPECT_GE(box.top, 0) << w << "x" << h;
    EXPECT_LE(box.bottom, h) << w << "x" << h;
    EXPECT_TRUE(qortest::ValidPremultiplied(demo.At(0.3).pixels, w, h));
  }
  // Other text, and no text at all.
  qor::cli::DemoPicture custom(200, 100, "HELLO 42!");
  // Guards against the text argument being accepted and then ignored in favour of the default
  // text.
  EXPECT_NE(custom.At(0).pixels, qor::cli::DemoPicture(200, 100).At(0).pixels);
  qor::cli::DemoPicture none(200, 100, "");
  const HostPicture p = none.At(0);
  int lit = 0;
  // Starts at byte 3 and steps by 4, so it reads the alphas and counts every pixel that is not
  // fully clear.
  for (size_t i = 3; i < p.pixels.size(); i += 4) lit += p.pixels[i] > 0;
  EXPECT_GT(lit, 0);  // the disc is still there
  // At most 1999 of the 20000 pixels may be lit, which text drawn despite the empty string would
  // be likely to exceed.
  EXPECT_LT(lit, 200 * 100 / 10);
}

// ---- The built-in stills ------------------------------------------------------------------

TEST(StillPictures, TheBarIsWhiteAndOpaqueOverTheMiddleThirdAndTenPercentHigh) {
  // 300 x 200: the bar spans x 100..200 and y 90..110 exactly; 301 x 199 puts its edges inside
  // pixels, which get the covered fraction.
  for (auto [w, h] : {std::pair{300, 200}, {301, 199}}) {
    // Names the size in any failure message, since the same assertions run for both sizes.
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const HostPicture p = qor::cli::SparseBarPicture(w, h);
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, h);
    EXPECT_TRUE(qortest::ValidPremultiplied(p.pixels, w, h));
    // Adds up alphas as fractions of a pixel, so two half-covered edge pixels count as one whole
    // pixel.
    double coverage = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* px = PixelFromTop(p, x, y);
        ASSERT_TRUE(px[0] == px[3] && px[1] == px[3] && px[2] == px[3]);  // white
        // True if the pixel overlaps the bar at all. At width 301 the bar runs from 100.33 to
        // 200.67: column 100 ends at 101 and overlaps, column 99 ends at 100 and does not.
        const bool inside = x + 1 > w / 3.0 && x < 2.0 * w / 3 && y + 1 > 0.45 * h && y < 0.55 * h;
        if (!inside) {
          ASSERT_EQ(px[3], 0) << x << ", " << y;
        }
        // True if the pixel lies wholly within the bar. At width 301 column 100 starts before
        // 100.33, so it is inside but not core; such edge pixels may hold any alpha here and are
        // checked through the total instead.
        const bool core =
            x >= w / 3.0 && x + 1 <= 2.0 * w / 3 && y >= 0.45 * h && y + 1 <= 0.55 * h;
        if (core) {
          ASSERT_EQ(px[3], 255) << x << ", " << y;
        }
        // For 300 x 200 the total must come to 100 * 20 = 2000 within 20, one percent. This
        // catches edge pixels given full or no alpha where a fraction is due, if the error adds up
        // to more than that.
        coverage += px[3] / 255.0;
      }
    }
    // A third of the width times a tenth of the height, to within the rounding of the edges.
    EXPECT_NEAR(coverage, w / 3.0 * 0.1 * h, 0.01 * w * h / 30);
  }
  // (150, 100) is the middle of the bar, whatever way the rows run.
  EXPECT_EQ(PixelFromTop(qor::cli::SparseBarPicture(300, 200), 150, 100)[3], 255);
}

TEST(StillPictures, TheOpaqueSceneIsOpaqueEverywhereWithDarkAndBrightParts) {
  const int w = 320, h = 180;
  const HostPicture p = qor::cli::OpaqueScenePicture(w, h);
  ASSERT_EQ(p.width, w);
  ASSERT_EQ(p.height, h);
  // Each extreme starts at the opposite end of the range, so the first pixel replaces both.
  double darkest = 1, brightest = 0;
  std::set<int> lumas;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* px = PixelFromTop(p, x, y);
      ASSERT_EQ(px[3], 255) << x << ", " << y;
      const double luma = (0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]) / 255;
      darkest = std::min(darkest, luma);
      brightest = std::max(brightest, luma);
      // Reduces luma to whole steps from 0 to 255, so the set's size counts visibly different
      // levels and not tiny differences in floating point.
      lumas.insert(static_cast<int>(luma * 255));
    }
  }
  EXPECT_LT(darkest, 0.15);
  EXPECT_GT(brightest, 0.8);
  EXPECT_GT(lumas.size(), 100u);  // graded, not a few flat colours
  // The same at every call: a function of the size only.
  EXPECT_EQ(qor::cli::OpaqueScenePicture(w, h).pixels, p.pixels);
  // One pixel is four bytes; the smallest size must still give a picture, with no division by a
  // zero extent on the way.
  EXPECT_EQ(qor::cli::OpaqueScenePicture(1, 1).pixels.size(), 4u);
}

TEST(StillPictures, InputNamesChooseTheBuiltInPictures) {
  struct Case {
    const char* input;
    qor::cli::InputKind kind;
    const char* description;
  };
  // An empty input and "demo" mean the same thing, down to the description. The demo is a kind of
  // its own, while the other two built-in names are stills.
  const Case cases[] = {{"", qor::cli::InputKind::kDemo, "the demo picture"},
                        {"demo", qor::cli::InputKind::kDemo, "the demo picture"},
                        {"bar", qor::cli::InputKind::kStill, "the built-in picture bar"},
                        {"opaque", qor::cli::InputKind::kStill, "the built-in picture opaque"}};
  for (const Case& c : cases) {
    // Starts as a kind that none of the cases expects, so a call that succeeds without setting it
    // is caught.
    qor::cli::InputKind kind = qor::cli::InputKind::kVideo;
    std::string error;
    ASSERT_TRUE(qor::cli::IdentifyInput(c.input, &kind, &error)) << c.input << ": " << error;
    EXPECT_EQ(kind, c.kind) << c.input;
    EXPECT_EQ(qor::cli::DescribeInput(c.input, kind), c.description);
  }
  // Any other name is a file, which must exist.
  qor::cli::InputKind kind;
  std::string error;
  // The built-in names match as whole words only. With ./ in front the same word is a path, which
  // lets a user name a real file called bar; the test relies on there being none in the working
  // directory.
  EXPECT_FALSE(qor::cli::IdentifyInput("./bar", &kind, &error));
  EXPECT_THAT(error, HasSubstr("no input file or folder at ./bar"));
}

TEST(BitmapFont, GlyphsAreWellFormedAndCoverTheDemoText) {
  // kDemoText is walked to its terminating null. A character added to it without a glyph fails
  // here.
  for (const char* c = qor::cli::kDemoText; *c; ++c) EXPECT_TRUE(qor::cli::HasGlyph(*c)) << *c;
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -+.,:!?'/")) {
    ASSERT_TRUE(qor::cli::HasGlyph(c)) << c;
    int lit = 0;
    for (const auto& row : qor::cli::Glyph(c)) {
      // Every row must have the full column count, so code that indexes cells by column stays in
      // range.
      ASSERT_EQ(row.size(), static_cast<size_t>(qor::cli::kGlyphColumns)) << c;
      for (char cell : row) {
        ASSERT_TRUE(cell == '#' || cell == '.') << c;
        lit += cell == '#';
      }
    }
    // Works both ways: the space must be blank, and every other listed character must have at
    // least one lit cell.
    EXPECT_EQ(lit == 0, c == ' ') << c;
  }
  // Small letters borrow the capital's glyph.
  EXPECT_EQ(qor::cli::Glyph('q'), qor::cli::Glyph('Q'));
  EXPECT_FALSE(qor::cli::HasGlyph('~'));
  EXPECT_EQ(qor::cli::Glyph('~'), qor::cli::Glyph('?'));
  EXPECT_NE(qor::cli::Glyph('O'), qor::cli::Glyph('0'));
}

// ---- Host pictures -----------------------------------------------------------------------

qor::image::Rgba8Image TwoByTwo() {
  // Top row: opaque orange, half-transparent white; bottom row: transparent, quarter blue.
  return {2, 2, {255, 128, 0, 255, 255, 255, 255, 128, 0, 0, 0, 0, 0, 0, 255, 64}};
}

TEST(HostPictures, PremultiplyFlipsRowsAndRoundTrips) {
  // Half white becomes 255 * 128 / 255 = 128 in each channel and quarter blue becomes 64, while
  // opaque orange keeps its values.
  const HostPicture p = qor::image::PremultiplyForHost(TwoByTwo());
  // Bottom row first: transparent, quarter blue; then orange, half white.
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 64, 64, 255, 128, 0, 255, 128,
                                                 128, 128, 128}));
  // The round trip is exact for these colours: 128 * 255 / 128 gives 255 again. Other values can
  // lose precision in 8 bits, and colour under alpha 0 is lost, so the sample's transparent pixel
  // is all zero.
  EXPECT_EQ(qor::image::StraightFromHost(p).pixels, TwoByTwo().pixels);
}

TEST(HostPictures, FlattenOverEachBackground) {
  const HostPicture p = qor::image::PremultiplyForHost(TwoByTwo());
  // With no background the result is straight alpha with the top row first, the same form as the
  // input to PremultiplyForHost.
  EXPECT_EQ(qor::image::Flatten(p, Background::kNone).pixels, TwoByTwo().pixels);
  // Over black nothing is added, so the premultiplied colours stay as they are and only alpha
  // becomes 255: quarter blue ends as 0, 0, 64.
  EXPECT_EQ(qor::image::Flatten(p, Background::kBlack).pixels,
            (std::vector<std::uint8_t>{255, 128, 0, 255, 128, 128, 128, 255, 0, 0, 0, 255, 0, 0, 64,
                                       255}));
  const std::uint8_t L = qor::image::kCheckerLight;
  // The background shows through by 255 - alpha, here 255 - 64 = 191. Adding 127 before dividing
  // by 255 rounds to the nearest value, and the expected bytes depend on that exact rounding.
  const std::uint8_t quarter = static_cast<std::uint8_t>((L * 191 + 127) / 255);
  // Alpha 128 leaves 127 parts of background, added to the 128 already stored. In the quarter blue
  // pixel just the blue channel gets its own 64 on top; red and green are pure background.
  const std::uint8_t half = static_cast<std::uint8_t>(128 + (L * 127 + 127) / 255);
  EXPECT_EQ(
      qor::image::Flatten(p, Background::kChecker).pixels,
      (std::vector<std::uint8_t>{255, 128, 0, 255, half, half, half, 255, L, L, L, 255, quarter,
                                 quarter, static_cast<std::uint8_t>(quarter + 64), 255}));
  // The checkerboard alternates every kCheckerSquare pixels, light in the top-left corner.
  HostPicture clear{40, 1, std::vector<std::uint8_t>(160, 0)};
  // The row is 40 pixels wide, two and a half squares, and fully clear, so the result is the bare
  // pattern.
  const auto checker = qor::image::Flatten(clear, Background::kChecker);
  EXPECT_EQ(checker.pixels[0], qor::image::kCheckerLight);
  // Pixel 15 is the last of the first square, 16 the first of the second and 32 the first of the
  // third. Together they pin the square to 16 pixels and catch a boundary that is off by one.
  EXPECT_EQ(checker.pixels[4 * 15], qor::image::kCheckerLight);
  EXPECT_EQ(checker.pixels[4 * 16], qor::image::kCheckerDark);
  EXPECT_EQ(checker.pixels[4 * 32], qor::image::kCheckerLight);
}

TEST(HostPictures, FitKeepsTheAspectRatioWithTransparentBars) {
  // 100 x 50 opaque red into 30 x 30: 30 x 15, centred, bars above and below.
  HostPicture red{100, 50, {}};
  for (int i = 0; i < 100 * 50; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0, 255});
  // The scales would be 30 / 100 = 0.3 and 30 / 50 = 0.6; the smaller one fits both sides and
  // gives 30 x 15.
  const HostPicture fit = qor::image::FitPicture(red, 30, 30);
  ASSERT_EQ(fit.width, 30);
  ASSERT_EQ(fit.height, 30);
  EXPECT_TRUE(qortest::ValidPremultiplied(fit.pixels, 30, 30));
  for (int y = 0; y < 30; ++y) {
    // The 15 spare rows split into 8 above (0 to 7) and 7 below (23 to 29). As y counts from the
    // top, a split the other way round in the stored rows would fail.
    const bool inside = y >= 8 && y <= 22;  // 15 rows; the odd row of bar goes to the top
    for (int x = 0; x < 30; ++x) {
      const std::uint8_t* p = PixelFromTop(fit, x, y);
      if (inside)
        ASSERT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255})) << x << "," << y;
      else
        ASSERT_EQ(p[3], 0) << x << "," << y;
    }
  }
  // Same size: untouched. Enlarging a 1-pixel picture fills everything.
  EXPECT_EQ(qor::image::FitPicture(red, 100, 50).pixels, red.pixels);
  HostPicture dot{1, 1, {10, 20, 30, 40}};
  // Every enlarged pixel must equal the source, also at the border: blending with clear pixels
  // beyond the edge would fade the outer ones. The source is valid premultiplied colour, as 10, 20
  // and 30 stay below alpha 40.
  const HostPicture big = qor::image::FitPicture(dot, 5, 5);
  for (size_t i = 0; i < big.pixels.size(); i += 4)
    EXPECT_EQ(std::vector<int>(&big.pixels[i], &big.pixels[i] + 4),
              (std::vector<int>{10, 20, 30, 40}));
}

TEST(HostPictures, ShrinkingAveragesInsteadOfSkipping) {
  // A fine stripe pattern (opaque white / transparent columns) shrunk 8 times averages to grey
  // half alpha everywhere; point sampling would give all white or all clear.
  HostPicture stripes{64, 8, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) {
      // Even columns are clear and odd ones opaque white, with colour equal to alpha as
      // premultiplication needs.
      const std::uint8_t v = x % 2 ? 255 : 0;
      stripes.pixels.insert(stripes.pixels.end(), {v, v, v, v});
    }
  // 64 x 8 and 8 x 1 have the same shape, so no bars appear. Each result pixel covers 8 columns, 4
  // white and 4 clear, which average to 127.5; the tolerance of 8 leaves the choice of filter some
  // freedom.
  const HostPicture small = qor::image::FitPicture(stripes, 8, 1);
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(small.pixels[x * 4 + 3], 128, 8) << x;
}

// ---- Options -----------------------------------------------------------------------------

bool Read(std::vector<std::string> args, qor::cli::RenderSettings* s, std::string* error) {
  return qor::cli::ReadRenderSettings(args, s, error);
}

TEST(RenderSettings, DefaultsAndAcceptedValues) {
  qor::cli::RenderSettings s;
  std::string error;
  ASSERT_TRUE(Read({}, &s, &error)) << error;
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 720);
  EXPECT_EQ(s.fps, 30);
  // No length is stored when none is given, which keeps "not set" apart from any frame count.
  EXPECT_EQ(s.frames, std::nullopt);
  EXPECT_EQ(s.output, "out");
  EXPECT_EQ(s.outputKind, qor::cli::OutputKind::kPngFolder);
  // No background was chosen, so EffectiveBackground derives it from the kind of output.
  EXPECT_EQ(s.EffectiveBackground(), Background::kNone);  // PNGs keep the alpha
  EXPECT_EQ(s.input, "");
  EXPECT_EQ(s.demoText, qor::cli::kDemoText);

  // Mixes the two spellings, "--size 64x36" and "--fps=24", and writes the extension in capitals
  // to show that case does not matter.
  ASSERT_TRUE(Read({"--size", "64x36", "--fps=24", "--seconds", "2", "--output", "a/clip.MP4",
                    "--set", "A=1", "--set", "Small Detail=0.5", "--bpm", "128.5"},
                   &s, &error))
      << error;
  EXPECT_EQ(s.width, 64);
  EXPECT_EQ(s.height, 36);
  // Seconds are turned into frames at the given rate: 2 * 24 = 48.
  EXPECT_EQ(s.frames, 48);
  EXPECT_EQ(s.outputKind, qor::cli::OutputKind::kVideo);
  EXPECT_EQ(s.EffectiveBackground(), Background::kBlack);  // videos default to black
  // Unlike the single-value options, --set accumulates, in the order given. The text is kept as
  // written; names and values are resolved later against the plugin's parameters.
  EXPECT_EQ(s.assignments, (std::vector<std::string>{"A=1", "Small Detail=0.5"}));
  EXPECT_EQ(s.bpm, 128.5);

  ASSERT_TRUE(Read(
      {"--output", "x/last.png", "--frames", "7", "--background", "checker", "--input-end", "hold"},
      &s, &error));
  EXPECT_EQ(s.outputKind, qor::cli::OutputKind::kPngFile);
  EXPECT_EQ(s.frames, 7);
  EXPECT_EQ(s.EffectiveBackground(), Background::kChecker);
  EXPECT_EQ(s.inputEnd, qor::cli::InputEnd::kHold);
  // "render.d" alone would be refused for its extension, so the kind must be worked out from the
  // final value after all arguments are read, not as each one comes in.
  ASSERT_TRUE(
      Read({"--output", "render.d", "--output", "clip.webm", "--background", "none"}, &s, &error));
  EXPECT_EQ(s.outputKind, qor::cli::OutputKind::kVideo);  // the last --output counts
  EXPECT_EQ(s.EffectiveBackground(), Background::kNone);  // webm keeps alpha
  // Every single-value option works that way, in either spelling.
  ASSERT_TRUE(Read({"--fps=24", "--fps", "25", "--size", "8x8", "--size=16x9"}, &s, &error))
      << error;
  EXPECT_EQ(s.fps, 25);
  EXPECT_EQ(s.width, 16);
  EXPECT_EQ(s.height, 9);

  // Folders of PNG frames: a name without an extension, a name ending in a slash, or a folder
  // that exists, whatever its name.
  const qortest::ScratchDir scratch("qor_render_settings_");
  // The name looks like a file with an unsupported extension. It passes only because the folder
  // exists, so it has to be created before the options are read.
  const std::filesystem::path existing = scratch / "take.v2";
  std::filesystem::create_directories(existing);
  for (const std::string& output :
       {std::string("frames"), std::string("clip.avi/"), existing.string()}) {
    ASSERT_TRUE(Read({"--output", output}, &s, &error)) << output << ": " << error;
    EXPECT_EQ(s.outputKind, qor::cli::OutputKind::kPngFolder) << output;
  }
}

// Messages are matched by fragment, so the surrounding wording may change but the reason and the
// quoted value may not. Both orders of --frames and --seconds are listed because the conflict must
// not depend on which comes first.
TEST(RenderSettings, MalformedValuesAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // "0x36" is read as 0 by 36, not as a hexadecimal number. "-4x3" and "-120" are taken as values
  // although they begin with a dash, so the complaint is about the range. "nan" has to be refused
  // while parsing, since comparisons with it are false and a range check could let it through.
  const Case cases[] = {
      {{"--size", "64"}, "not a size like 1280x720"},
      {{"--size", "64x"}, "not a size"},
      {{"--size", "0x36"}, "--size 0x36: each side must be 1 to 16384"},
      {{"--size", "99999x10"}, "each side must be"},
      {{"--size", "-4x3"}, "each side must be 1 to"},
      {{"--fps", "0"}, "--fps 0 is outside (0, 1000]"},
      {{"--fps", "fast"}, "--fps \"fast\" is not a number"},
      {{"--fps", "nan"}, "not a number"},
      {{"--fps", "30fps"}, "not a number"},
      {{"--bpm", "-120"}, "--bpm -120 is outside"},
      {{"--frames", "2.5"}, "not a whole number"},
      {{"--frames", "0"}, "--frames 0 is outside [1, "},
      {{"--seconds", "0"}, "--seconds 0 is outside"},
      {{"--frames", "3", "--seconds", "1"}, "either --frames or --seconds"},
      {{"--background", "white"}, "not one of black, checker, none"},
      {{"--input-end", "bounce"}, "not one of loop, hold"},
      {{"--output", "clip.mp4", "--background", "none"},
       "cannot keep the alpha; write .mov, .webm"},
      {{"--output", ""}, "--output needs"},
      {{"--output", "clip.avi"}, "--output clip.avi: \".avi\" is not a format the command writes"},
      {{"--output", "dir/Take.MPG"}, "\".mpg\" is not a format"},
      {{"--output", "frames.d"},
       "a folder for PNG frames (a name without an extension, or ending in /)"},
      {{"--input", ""}, "--input needs"},
      {{"--sizes", "1x1"}, "unknown option --sizes"},
      {{"--frames"}, "--frames needs a value"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--overwrite=true"}, "--overwrite takes no value"},
      {{"--stills", ""}, "--stills needs a folder name"},
      {{"clip.mp4"}, "unexpected argument \"clip.mp4\""},
      {{"-o", "x"}, "unknown option -o"},
      {{"--seconds", "1", "--frames", "3"}, "either --frames or --seconds, not both"},
  };
  for (const Case& c : cases) {
    // Settings and message are fresh for each case, so no value or error text carries over from
    // the one before.
    qor::cli::RenderSettings s;
    std::string error;
    EXPECT_FALSE(Read(c.args, &s, &error)) << ::testing::PrintToString(c.args);
    EXPECT_THAT(error, HasSubstr(c.message)) << ::testing::PrintToString(c.args);
  }
}

// ---- Parameter settings ------------------------------------------------------------------

std::vector<host_emulator::ParameterInfo> FlameLikeParameters() {
  std::vector<host_emulator::ParameterInfo> list;
  auto add = [&](std::string name, std::uint32_t type, float lo, float hi,
                 std::vector<std::string> labels = {}) {
    host_emulator::ParameterInfo p;
    // Taken before the push, so each parameter's index equals its position in the list.
    p.index = static_cast<std::uint32_t>(list.size());
    p.displayName = name;
    // Display names differ from names only in having spaces for underscores, so "Small_Detail" and
    // "Small Detail" are two spellings to look up.
    for (char& c : p.displayName)
      if (c == '_') c = ' ';
    // The name may be moved from only now, after displayName has copied it.
    p.name = std::move(name);
    p.type = type;
    p.minimum = lo;
    p.maximum = hi;
    // Choices get the values 0, 1, 2 and so on, which makes "50%" the value 3. The count is read
    // before the labels are moved away on the next line.
    for (size_t i = 0; i < labels.size(); ++i) p.optionValues.push_back(static_cast<float>(i));
    p.optionLabels = std::move(labels);
    list.push_back(p);
  };
  add("Small_Detail", ffgl::kParamStandard, 0, 1);
  // This range and the next one differ from 0 .. 1, so a resolver that assumed the usual range
  // would fail the tests.
  add("Angle", ffgl::kParamStandard, -1, 1);
  add("Inertia", ffgl::kParamStandard, 0, 2);
  // The maximum stays 1 although the choices run to 3. An option is therefore to be checked
  // against its list of values, not against minimum and maximum.
  add("Render_Scale", ffgl::kParamOption, 0, 1, {"Auto", "Full", "75%", "50%"});
  add("Caption", ffgl::kParamText, 0, 1);
  add("Strobe", ffgl::kParamBoolean, 0, 1);
  add("Count", ffgl::kParamInteger, 0, 10);
  add("Spectrum", ffgl::kParamBuffer, 0, 1);
  return list;
}

TEST(ParameterAssignment, ByNameDisplayNameAndLabel) {
  const auto params = FlameLikeParameters();
  struct Case {
    const char* setting;
    std::uint32_t index;
    float value;
  };
  // An option takes a label in any case ("full" gives 1) or the value itself ("0" gives Auto).
  // Values at the ends of a range, such as Angle=-1 and Inertia=2, are accepted.
  const Case cases[] = {
      {"Small_Detail=0.5", 0, 0.5f},
      {"Small Detail=0.25", 0, 0.25f},
      {"small detail=1", 0, 1},
      {"Angle=-1", 1, -1},
      {"Angle=1e-1", 1, 0.1f},
      {"Inertia=2", 2, 2},
      {"Render_Scale=50%", 3, 3},
      {"Render Scale=75%", 3, 2},
      {"Render_Scale=full", 3, 1},
      {"Render_Scale=0", 3, 0},
      {"Strobe=on", 5, 1},
      {"Strobe=0", 5, 0},
      {"Count=7", 6, 7},
  };
  for (const Case& c : cases) {
    qor::cli::ParameterAssignment a;
    std::string error;
    ASSERT_TRUE(qor::cli::ResolveAssignment(c.setting, params, &a, &error)) << c.setting << error;
    EXPECT_EQ(a.index, c.index) << c.setting;
    EXPECT_FALSE(a.isText);
    EXPECT_EQ(a.value, c.value) << c.setting;
  }
  qor::cli::ParameterAssignment text;
  std::string error;
  // Text is kept as it stands, with its spaces and the second equals sign.
  ASSERT_TRUE(qor::cli::ResolveAssignment("Caption=a = b", params, &text, &error));
  EXPECT_TRUE(text.isText);
  EXPECT_EQ(text.text, "a = b");  // the name ends at the first '='
  // The fields are index, name, isText, value and text. The label in brackets is looked up from
  // the value 3 in the parameter's choices.
  EXPECT_EQ(qor::cli::DescribeAssignment({3, "Render_Scale", false, 3, ""}, params),
            "Render_Scale=3 (50%)");
}

TEST(ParameterAssignment, MistakesAreRefusedWithTheReason) {
  const auto params = FlameLikeParameters();
  struct Case {
    const char* setting;
    const char* message;
  };
  // -0.001 and -1.01 lie just past a limit and must be refused, not clamped. "inf" counts as no
  // number rather than as out of range. "1.5" for an option lies between two choices and is not
  // rounded, and a buffer parameter takes no value from the command line at all.
  const Case cases[] = {
      {"Smal_Detail=0.5", "no parameter \"Smal_Detail\"; its parameters are Small_Detail, Angle"},
      {"Small_Detail=1.5", "1.5 is outside the range of Small_Detail, 0 .. 1"},
      {"Small_Detail=-0.001", "outside the range of Small_Detail, 0 .. 1"},
      {"Angle=-1.01", "outside the range of Angle, -1 .. 1"},
      {"Inertia=2.5", "outside the range of Inertia, 0 .. 2"},
      {"Small_Detail=half", "\"half\" is not a number"},
      {"Small_Detail=", "\"\" is not a number"},
      {"Small_Detail=nan", "not a number"},
      {"Small_Detail=inf", "not a number"},
      {"Small_Detail=0.5x", "not a number"},
      {"Small_Detail", "is not NAME=VALUE"},
      {"=0.5", "is not NAME=VALUE"},
      {"Render_Scale=60%",
       "no choice \"60%\"; its choices are Auto (0), Full (1), 75% (2), 50% (3)"},
      {"Render_Scale=4", "no choice \"4\""},
      {"Render_Scale=1.5", "no choice"},
      {"Strobe=maybe", "give 1 or 0"},
      {"Count=2.5", "takes whole numbers"},
      {"Spectrum=1", "cannot be set"},
  };
  for (const Case& c : cases) {
    qor::cli::ParameterAssignment a;
    std::string error;
    EXPECT_FALSE(qor::cli::ResolveAssignment(c.setting, params, &a, &error)) << c.setting;
    EXPECT_THAT(error, HasSubstr(c.message)) << c.setting;
  }
}

// A parameter set twice on one command line, by whichever of its names: refused, naming it.
TEST(ParameterAssignment, AParameterSetTwiceIsRefused) {
  const auto params = FlameLikeParameters();
  struct Case {
    std::vector<std::string> settings;
    const char* message;  // empty: accepted
  };
  // Duplicates are found by the parameter that a name resolves to, not by its text, so
  // "Small_Detail" and "Small Detail" clash even with another setting between them. In the last
  // case both settings name Angle, but 9 lies outside -1 .. 1 and that error comes first.
  const Case cases[] = {
      {{"Angle=0.5", "Small_Detail=0.2", "Render_Scale=Full"}, ""},
      {{"Angle=0.5", "Angle=0.7"},
       "--set Angle=0.5 and --set Angle=0.7 both set Angle; give each parameter once"},
      {{"Small_Detail=0.1", "Angle=0", "Small Detail=0.2"}, "both set Small_Detail"},
      {{"render_scale=Full", "Render_Scale=50%"}, "both set Render_Scale"},
      {{"Angle=0.5", "Angle=9"}, "outside the range of Angle"},  // a bad value is named first
  };
  for (const Case& c : cases) {
    std::vector<qor::cli::ParameterAssignment> assignments;
    std::string error;
    const bool ok = qor::cli::ResolveAssignments(c.settings, params, &assignments, &error);
    const std::string what = ::testing::PrintToString(c.settings);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(ok) << what << ": " << error;
      // On success there is one assignment for each setting, with none dropped or merged.
      EXPECT_EQ(assignments.size(), c.settings.size()) << what;
    } else {
      EXPECT_FALSE(ok) << what;
      EXPECT_THAT(error, HasSubstr(c.message)) << what;
    }
  }
}

TEST(ParameterAssignment, ExactNamesWinAndAmbiguityIsNotGuessed) {
  auto params = FlameLikeParameters();
  // A copy of the first parameter whose names differ only in case, so a lookup that ignores case
  // finds two candidates.
  host_emulator::ParameterInfo twin = params[0];
  twin.index = static_cast<std::uint32_t>(params.size());
  twin.name = "SMALL_DETAIL";
  twin.displayName = "SMALL DETAIL";
  params.push_back(twin);
  // An exact match, on the name here and on the display name in the next line, is preferred to
  // matches that ignore case.
  EXPECT_EQ(qor::cli::FindParameterByName(params, "Small_Detail")->index, 0u);
  EXPECT_EQ(qor::cli::FindParameterByName(params, "SMALL DETAIL")->index, twin.index);
  // Matches both parameters when case is ignored and neither exactly, so the result is null
  // instead of whichever comes first. Callers must check for null before using the pointer.
  EXPECT_EQ(qor::cli::FindParameterByName(params, "small_detail"), nullptr);
}

// ---- ffmpeg ------------------------------------------------------------------------------

TEST(Ffmpeg, FileNamesAreNeverReadAsOptionsOrProtocols) {
  // Names that ffmpeg could take for an option, a protocol, a list of inputs, a pipe or a numbered
  // pattern if they were passed bare.
  const std::vector<std::string> names = {"-y.mp4",  "-i",   "http:evil.mp4", "concat:a.mp4|b.mp4",
                                          "a b.mov", "|cat", "pipe:1",        "%d.mp4"};
  const auto mp4 = *qor::cli::VideoFormatFor("x.mp4");
  // Reference argument lists for a harmless name; the loop compares every awkward name against
  // them with all other settings equal.
  const auto plainDecode = qor::cli::VideoDecodeArguments("plain.mp4", 64, 36, 30, true);
  const auto plainEncode = qor::cli::VideoEncodeArguments("plain.mp4", mp4, 64, 36, 30, false);
  for (const std::string& name : names) {
    const auto decode = qor::cli::VideoDecodeArguments(name, 64, 36, 30, true);
    const auto encode = qor::cli::VideoEncodeArguments(name, mp4, 64, 36, 30, false);
    const std::string url = qor::cli::FfmpegFileArgument(name);
    // rfind with position 0 can match at the start only, so this asks whether the text begins with
    // "file:".
    EXPECT_EQ(url.rfind("file:", 0), 0u) << name;
    // Skips the five characters of "file:". The absolute path keeps a leading dash or a
    // protocol-like prefix from standing at the front of the name.
    EXPECT_TRUE(std::filesystem::path(url.substr(5)).is_absolute()) << url;
    // Against the same call with a harmless name, exactly one argument differs: the file URL.
    for (const auto& [args, plain] : {std::pair{&decode, &plainDecode}, {&encode, &plainEncode}}) {
      // Equal sizes are required first, because the loop indexes both lists with the same i.
      ASSERT_EQ(args->size(), plain->size()) << name;
      int differing = 0;
      for (size_t i = 0; i < args->size(); ++i) {
        if ((*args)[i] == (*plain)[i]) continue;
        ++differing;
        // Where the lists differ, the argument must be the whole URL, so the name cannot have
        // leaked into a filter or another option.
        EXPECT_EQ((*args)[i], url) << name;
      }
      EXPECT_EQ(differing, 1) << name;
    }
    // The input is opened by "-i" with the file protocol only.
    const auto i = std::find(decode.begin(), decode.end(), "-i");
    ASSERT_NE(i, decode.end());
    EXPECT_EQ(*(i + 1), url);
    const auto whitelist = std::find(decode.begin(), decode.end(), "-protocol_whitelist");
    // ffmpeg applies an input option to the next -i, so the whitelist has to come before it. If it
    // is absent, find returns end(), which is not less than i, and the test fails as well.
    ASSERT_LT(whitelist, i);
    EXPECT_EQ(*(whitelist + 1), "file");
    EXPECT_EQ(encode.back(), url);  // the output is the last argument
  }
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  // Puts a space before every argument but the first. The boundaries between arguments are lost,
  // so the result suits searching for fragments and not running a command.
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

TEST(Ffmpeg, DecodingGivesRawRgbaAtTheOutputSizeAndRate) {
  // The last argument asks for looping. A count of -1 repeats the input without end, and like the
  // whitelist it must stand before -i to act on the input.
  const std::string loop = Joined(qor::cli::VideoDecodeArguments("v.mkv", 64, 36, 29.97, true));
  // Keeps ffmpeg from reading the terminal's input, which it would otherwise take as interactive
  // commands.
  EXPECT_THAT(loop, HasSubstr("-nostdin"));
  EXPECT_THAT(loop, HasSubstr("-stream_loop -1 -protocol_whitelist file -i file:"));
  // The picture is scaled to fit inside the output, then padded in the middle with fully
  // transparent black. A square clip in 64 x 36 becomes 36 x 36 with (64 - 36) / 2 = 14 clear
  // columns on each side.
  EXPECT_THAT(loop, HasSubstr("fps=29.97,scale=64:36:force_original_aspect_ratio=decrease"));
  EXPECT_THAT(loop, HasSubstr("pad=64:36:(ow-iw)/2:(oh-ih)/2:color=black@0"));
  // Raw frames carry no header, so the reader must know the size: here 64 * 36 * 4 = 9216 bytes a
  // frame.
  EXPECT_THAT(loop, HasSubstr("-f rawvideo -pix_fmt rgba pipe:1"));
  EXPECT_THAT(Joined(qor::cli::VideoDecodeArguments("v.mkv", 64, 36, 30, false)),
              ::testing::Not(HasSubstr("-stream_loop")));
}

TEST(Ffmpeg, EachContainerGetsAFittingEncoder) {
  struct Case {
    const char* name;
    bool alpha;
    int width, height;
    const char* expected;
  };
  // The container and the alpha flag together choose the codec and pixel format, so .mov appears
  // with both. For 4:2:0 an odd side is rounded up by padding, 65 to 66 and 37 to 38, while an
  // even one is left alone; no source pixel is cut off.
  const Case cases[] = {
      {"a.mp4", false, 64, 36, "-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -movflags"},
      {"a.MOV", false, 64, 36, "libx264"},
      {"a.mov", true, 64, 36, "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -f mov"},
      {"a.webm", false, 64, 36, "-c:v libvpx-vp9 -pix_fmt yuv420p"},
      {"a.webm", true, 64, 36, "-pix_fmt yuva420p"},
      {"a.mkv", false, 64, 36, "libx264 -preset medium -crf 18 -pix_fmt yuv420p -f matroska"},
      {"a.gif", false, 64, 36, "palettegen"},
      {"a.mp4", false, 65, 37, "-vf pad=66:38 -c:v libx264"},  // 4:2:0 needs even sides
      {"a.mp4", false, 65, 36, "-vf pad=66:36"},
  };
  for (const Case& c : cases) {
    const auto format = qor::cli::VideoFormatFor(c.name);
    ASSERT_TRUE(format) << c.name;
    const std::string args =
        Joined(qor::cli::VideoEncodeArguments(c.name, *format, c.width, c.height, 25, c.alpha));
    // Raw input has no header either, so pixel format, size and rate have to be stated before "-i
    // pipe:0". They give the true size, 65x37 for instance, because padding comes afterwards.
    EXPECT_THAT(args, HasSubstr("-f rawvideo -pix_fmt rgba -s " + std::to_string(c.width) + "x" +
                                std::to_string(c.height) + " -framerate 25 -i pipe:0"))
        << c.name;
    EXPECT_THAT(args, HasSubstr(c.expected)) << c.name;
  }
  EXPECT_FALSE(qor::cli::VideoFormatFor("a.png"));
  EXPECT_FALSE(qor::cli::VideoFormatFor("folder"));
  // A bare "mp4" is a name without an extension, not a format.
  EXPECT_FALSE(qor::cli::VideoFormatFor("mp4"));
  EXPECT_EQ(qor::cli::AlphaVideoExtensionList(), ".mov, .webm");
}

// ---- Clock and progress ------------------------------------------------------------------

TEST(FrameClock, BarPhaseRunsThroughEachBarOfFourBeats) {
  struct Case {
    double seconds, bpm, phase;
  };
  // A bar of four beats lasts 240 / bpm seconds. At 120 that is 2 s, so 1.5 s gives 0.75 and 2 s
  // wraps to 0, not 1. At 90 it is 2.667 s, so 10 s is 3.75 bars and the phase is 0.75.
  const Case cases[] = {{0, 120, 0},      {0.5, 120, 0.25}, {1.5, 120, 0.75}, {2, 120, 0},
                        {2.5, 120, 0.25}, {1, 60, 0.25},    {3.9, 60, 0.975}, {10, 90, 0.75}};
  for (const Case& c : cases)
    EXPECT_NEAR(qor::cli::BarPhase(c.seconds, c.bpm), c.phase, 1e-9) << c.seconds << " " << c.bpm;
}

TEST(ProgressLine, TextCountsRateAndTimeLeft) {
  // The arguments are frames done, total and seconds spent. 12 frames in 3 s is 4.0 fps, and the
  // 78 left take 19.5 s, shown as 20.
  EXPECT_EQ(qor::cli::ProgressLine::Text(12, 90, 3),
            "render: frame 12/90 (13%)  4.0 fps  20 s left");
  // With no frames left the remaining time is dropped, not shown as 0 s.
  EXPECT_EQ(qor::cli::ProgressLine::Text(90, 90, 30), "render: frame 90/90 (100%)  3.0 fps");
  // 998 frames at 0.2 fps take 4990 s, or 1 h 23 min; seconds are left out once hours are shown.
  // The share of 0.2% appears as 0%.
  EXPECT_EQ(qor::cli::ProgressLine::Text(2, 1000, 10),
            "render: frame 2/1000 (0%)  0.2 fps  "
            "1 h 23 min left");
  EXPECT_EQ(qor::cli::ProgressLine::Text(30, 300, 3),
            "render: frame 30/300 (10%)  10 fps  27 s left");
  // 550 frames at 5.0 fps take 110 s, which is 1 min 50 s.
  EXPECT_EQ(qor::cli::ProgressLine::Text(50, 600, 10),
            "render: frame 50/600 (8%)  5.0 fps  "
            "1 min 50 s left");
  EXPECT_EQ(qor::cli::ProgressLine::Text(12, 0, 3), "render: frame 12  4.0 fps");  // unknown total
  // Zero frames in zero seconds gives neither rate nor remaining time, which avoids dividing by
  // zero.
  EXPECT_EQ(qor::cli::ProgressLine::Text(0, 10, 0), "render: frame 0/10 (0%)");
}

TEST(ProgressLine, OnATerminalRedrawsInPlaceAFewTimesASecond) {
  std::ostringstream out;
  qor::cli::ProgressLine progress(out, qor::cli::ProgressLine::Mode::kRedrawn, 10);
  progress.Update(1, 0.3);  // too early: a short render shows nothing
  EXPECT_EQ(out.str(), "");
  // The first drawing: 2 frames in 0.6 s is 3.3 fps, and 8 more take 2.4 s, shown as 2. The line
  // starts with a carriage return and has no newline, so the next one can cover it.
  progress.Update(2, 0.6);
  EXPECT_EQ(out.str(), "\rrender: frame 2/10 (20%)  3.3 fps  2 s left");
  progress.Update(3, 0.7);  // within the redraw interval
  // The interval counts from the last drawing at 0.6, not from the last call: 0.7 is 0.1 s later
  // and skipped, 0.85 is 0.25 s later and drawn.
  progress.Update(4, 0.85);
  EXPECT_EQ(out.str(),
            "\rrender: frame 2/10 (20%)  3.3 fps  2 s left"
            "\rrender: frame 4/10 (40%)  4.7 fps  1 s left");
  // The line on screen is 43 characters long and the final one 34, so 9 spaces are added to wipe
  // out the old ending.
  progress.Finish(10, 1.0);
  // The final state overwrites the longer line completely, then the line ends.
  EXPECT_THAT(out.str(), ::testing::EndsWith("\rrender: frame 10/10 (100%)  10 fps         \n"));
}

TEST(ProgressLine, ElsewhereWritesSparseLines) {
  std::ostringstream out;
  qor::cli::ProgressLine progress(out, qor::cli::ProgressLine::Mode::kSparse, 100);
  for (int i = 1; i <= 9; ++i) progress.Update(i, i);  // under ten seconds: nothing
  EXPECT_EQ(out.str(), "");
  // 10 frames in 10.5 s leave 90 * 1.05 = 94.5 s, shown as 1 min 35 s. The next update comes a
  // second later and is dropped; the one at 21 s is 10.5 s after this line and is written.
  progress.Update(10, 10.5);
  progress.Update(11, 11.5);
  progress.Update(20, 21);
  // Comes just 5 s after the last line but is still written, so a log ends with the final state.
  // It shows 25 of 100 as it is, without pretending the render was complete.
  progress.Finish(25, 26);
  EXPECT_EQ(out.str(),
            "render: frame 10/100 (10%)  1.0 fps  1 min 35 s left\n"
            "render: frame 20/100 (20%)  1.0 fps  1 min 24 s left\n"
            "render: frame 25/100 (25%)  1.0 fps  1 min 18 s left\n");
}

TEST(ProgressLine, AQuickRenderPrintsNothing) {
  for (bool terminal : {true, false}) {
    std::ostringstream out;
    qor::cli::ProgressLine progress(out, qor::cli::ProgressLine::ModeFor(false, terminal), 3);
    progress.Update(1, 0.1);
    progress.Update(3, 0.3);
    // Finish must stay silent too: no progress was shown earlier, so there is no line to complete.
    progress.Finish(3, 0.3);
    EXPECT_EQ(out.str(), "") << terminal;
  }
}

// --quiet silences the progress on a terminal and, as much, in a log file or pipe, however long
// the render takes.
TEST(ProgressLine, QuietPrintsNothingWhereverTheLineWouldGo) {
  using Mode = qor::cli::ProgressLine::Mode;
  struct Case {
    bool quiet, terminal;
    Mode mode;
    bool prints;
  };
  for (const Case& c :
       {Case{false, true, Mode::kRedrawn, true}, Case{false, false, Mode::kSparse, true},
        Case{true, true, Mode::kSilent, false}, Case{true, false, Mode::kSilent, false}}) {
    // Quiet takes precedence over the destination: with it the mode is kSilent on a terminal and
    // elsewhere alike.
    EXPECT_EQ(qor::cli::ProgressLine::ModeFor(c.quiet, c.terminal), c.mode);
    std::ostringstream out;
    qor::cli::ProgressLine progress(out, qor::cli::ProgressLine::ModeFor(c.quiet, c.terminal), 500);
    // 400 steps of 0.25 s run far past the delays of both printing modes, so empty output can only
    // be due to the silent mode.
    for (int i = 1; i <= 400; ++i) progress.Update(i, i * 0.25);  // a hundred seconds
    progress.Finish(400, 100);
    EXPECT_EQ(!out.str().empty(), c.prints)
        << "quiet " << c.quiet << ", terminal " << c.terminal << ": " << out.str();
  }
}

TEST(ProgressLine, RatesOfVerySlowWorkAreNeverZero) {
  struct Case {
    int frames;
    double seconds;
    const char* text;
  };
  // From 10 fps up the decimal is dropped. 1 frame in 10 s is still 0.1 fps, but 1 in 12 s is
  // 0.083, so the rate turns over to 12 s/frame. 2 frames in 60.8 s are 30.4 s each, shown as 30.
  // Zero frames or zero seconds give a dash.
  const Case cases[] = {
      {90, 3, "30 fps"},
      {3, 0.3, "10 fps"},
      {12, 3, "4.0 fps"},
      {3, 10, "0.3 fps"},
      {1, 10, "0.1 fps"},
      {1, 12, "12 s/frame"},
      {2, 60.8, "30 s/frame"},
      {1, 250, "250 s/frame"},
      {1, 4321.2, "4321 s/frame"},
      {0, 5, "-"},
      {5, 0, "-"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qor::cli::FormatRate(c.frames, c.seconds), c.text) << c.frames << " in " << c.seconds;
  // One frame took 40 s, so the 4 left need 160 s, shown as 2 min 40 s. The time is worked out
  // from the real rate, which one decimal of fps would have lost.
  EXPECT_EQ(qor::cli::ProgressLine::Text(1, 5, 40),
            "render: frame 1/5 (20%)  40 s/frame  2 min 40 s left");
}

TEST(FrameFiles, NamesSortInFrameOrder) {
  // Padding to five digits makes a plain sort by name follow the frame order for frames 0 to
  // 99999. A longer number is written in full, not cut to five digits.
  EXPECT_EQ(qor::cli::FrameFileName(0), "frame_00000.png");
  EXPECT_EQ(qor::cli::FrameFileName(89), "frame_00089.png");
  EXPECT_EQ(qor::cli::FrameFileName(123456), "frame_123456.png");
}

}  // namespace
