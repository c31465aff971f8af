// PNG files round-trip exactly, unusual PNG layouts read as RGBA, failures say why, and the
// straight/premultiplied conversions at the file border match the CPU formulas.
#include "tools/image/png_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Each test works in its own folder under the system's temporary directory. The folder name
// depends on the test name alone, so two runs of the same test at the same time would share and
// delete each other's files.
class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("qor_png_" + std::string(test->name()));
    // Clears what a run that ended before TearDown may have left; a path that does not exist is no
    // error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(PngFiles, RgbaRoundTripIsExact) {
  qor::image::Rgba8Image image;
  image.width = 17;  // odd sizes catch row stride mistakes
  image.height = 5;
  image.pixels.resize(17 * 5 * 4);
  // The i / 4 term is the pixel's index. Without it the bytes would repeat after 256, but with it
  // byte 256 is 64 where byte 0 is 0, so a row read from the wrong place shows.
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 4) % 256);
  // Pixel 0 holds the colour 0, 37, 74 under alpha 0. Code that multiplied by alpha on the way
  // would return it as black.
  image.pixels[3] = 0;  // transparent pixels keep their colour in a straight-alpha file
  image.pixels[7] = 255;
  std::string error;
  ASSERT_TRUE(qor::image::WritePng(File("round.png"), image, &error)) << error;
  qor::image::Rgba8Image back;
  ASSERT_TRUE(qor::image::ReadPng(File("round.png"), &back, &error)) << error;
  EXPECT_EQ(back.width, 17);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST_F(PngFiles, SixteenBitGreyReadsAsOpaqueRgba) {
  // Written through libpng directly: a 16-bit grey file without alpha, as image editors make.
  constexpr int kW = 4;
  png_image png;
  // libpng's simplified interface needs the struct zeroed and its version set before the first
  // call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = kW;
  png.height = 1;
  png.format = PNG_FORMAT_LINEAR_Y;
  const png_uint_16 grey[kW] = {0, 1000, 30000, 65535};
  // The first 0 keeps the samples at 16 bits, and the second means rows are packed without
  // padding.
  ASSERT_TRUE(png_image_write_to_file(&png, File("grey16.png").c_str(), 0, grey, 0, nullptr))
      << png.message;
  qor::image::Rgba8Image image;
  std::string error;
  ASSERT_TRUE(qor::image::ReadPng(File("grey16.png"), &image, &error)) << error;
  ASSERT_EQ(image.width, kW);
  ASSERT_EQ(image.pixels.size(), 16u);
  EXPECT_EQ(image.pixels[0], 0);
  // Byte 12 is the red of the fourth pixel. Black and full white have one right 8-bit value, while
  // those of 1000 and 30000 depend on the transfer curve, so the loop checks only that they rise.
  EXPECT_EQ(image.pixels[12], 255);
  for (int x = 0; x < kW; ++x) {
    const std::uint8_t* p = &image.pixels[x * 4];
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[3], 255);
    if (x > 0) {
      EXPECT_GT(p[0], image.pixels[(x - 1) * 4]) << "grey levels must keep their order";
    }
  }
}

TEST_F(PngFiles, FailuresNameTheFile) {
  qor::image::Rgba8Image image;
  std::string error;
  EXPECT_FALSE(qor::image::ReadPng(File("missing.png"), &image, &error));
  EXPECT_THAT(error, HasSubstr("missing.png"));
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ReadPng opens it.
  std::ofstream(File("text.png")) << "not a picture at all";
  EXPECT_FALSE(qor::image::ReadPng(File("text.png"), &image, &error));
  EXPECT_THAT(error, HasSubstr("text.png"));
  EXPECT_FALSE(qor::image::WritePng(File("empty.png"), qor::image::Rgba8Image{}, &error));
  // A 2 x 2 picture needs 16 bytes and this one has 3, so writing it would read past the end of
  // the vector.
  qor::image::Rgba8Image wrong{2, 2, std::vector<std::uint8_t>(3)};
  EXPECT_FALSE(qor::image::WritePng(File("wrong.png"), wrong, &error));
  qor::image::Rgba8Image fine{1, 1, {1, 2, 3, 4}};
  // The picture is valid here, so the refusal comes from the folders that do not exist.
  EXPECT_FALSE(qor::image::WritePng(File("no/such/folder/x.png"), fine, &error));
  EXPECT_THAT(error, HasSubstr("x.png"));
}

TEST(PremultipliedConversion, FlipsRowsAndMultipliesByAlpha) {
  // Two rows: top row in the file is the last row in GL order.
  qor::image::Rgba8Image image{2,
                               2,
                               {255, 0, 0, 255, 0, 255, 0, 128,  //
                                0, 0, 255, 64, 51, 102, 153, 0}};
  const std::vector<float> pm = qor::image::ToPremultipliedBottomUp(image);
  ASSERT_EQ(pm.size(), 16u);
  // The file's second row comes first. Its blue pixel with alpha 64 becomes 1 * 64/255 in blue and
  // 64/255 in alpha, and the pixel with alpha 0 loses its colour entirely.
  const float expected[16] = {0, 0,           64 / 255.0f, 64 / 255.0f, 0, 0,
                              0, 0,  // file row 1
                              1, 0,           0,           1,           0, 128 / 255.0f,
                              0, 128 / 255.0f};  // file row 0
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(pm[i], expected[i], 1e-6f) << i;
}

// Floats keep enough precision to divide the alpha out again, even at alpha 1 where a channel is
// at most 1/255. Alpha 0 is left out because multiplying by it erases the colour.
TEST(PremultipliedConversion, StraightColourSurvivesTheRoundTripForEveryAlpha) {
  for (int alpha : {255, 200, 128, 17, 2, 1}) {
    qor::image::Rgba8Image image{256, 1, std::vector<std::uint8_t>(256 * 4)};
    for (int c = 0; c < 256; ++c) {
      image.pixels[c * 4 + 0] = static_cast<std::uint8_t>(c);
      image.pixels[c * 4 + 1] = static_cast<std::uint8_t>(255 - c);
      image.pixels[c * 4 + 2] = static_cast<std::uint8_t>(c / 2);
      image.pixels[c * 4 + 3] = static_cast<std::uint8_t>(alpha);
    }
    const std::vector<float> pm = qor::image::ToPremultipliedBottomUp(image);
    const qor::image::Rgba8Image back = qor::image::FromPremultipliedBottomUp(pm.data(), 256, 1);
    EXPECT_EQ(back.pixels, image.pixels) << "alpha " << alpha;
  }
}

TEST(PremultipliedConversion, InvalidValuesBecomeSafeBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in[4];
    std::uint8_t out[4];
  };
  // Colour is divided by the clamped alpha, then clamped and rounded. In the second row 0.25 / 0.5
  // = 0.5 gives 127.5, rounded to 128; in the fifth 0.9 / 0.5 = 1.8 is cut to 255 and 0.1 / 0.5 =
  // 0.2 gives 51.
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 0.0f}, {0, 0, 0, 0}},        // no alpha: black, not a division by 0
      {{nan, 0.25f, 0.0f, 0.5f}, {0, 128, 0, 128}},    // NaN channel counts as 0
      {{0.2f, 0.2f, 0.2f, nan}, {0, 0, 0, 0}},         // NaN alpha counts as 0
      {{2.0f, -1.0f, inf, 1.0f}, {255, 0, 255, 255}},  // out of range is clamped
      {{0.9f, 0.1f, 0.1f, 0.5f}, {255, 51, 51, 128}},  // colour above alpha saturates
      {{0.5f, 0.25f, 0.0f, 3.0f}, {128, 64, 0, 255}},  // alpha above 1 is clamped first
  };
  for (const Case& c : cases) {
    const auto image = qor::image::FromPremultipliedBottomUp(c.in, 1, 1);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(image.pixels[i], c.out[i]) << "input " << c.in[0] << " " << c.in[1] << " "
                                           << c.in[2] << " " << c.in[3] << " channel " << i;
  }
}

}  // namespace
