// The host's own GL objects: padded input textures hold the picture in their lower-left corner and
// the padding colour elsewhere; output targets of each format read back what was drawn; none of it
// disturbs the GL state the host has set.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace {

using host_emulator::TexelFormat;

class HostGlObjects : public qortest::GlTest {};

// The whole allocated texture, read directly from GL.
std::vector<float> TexelsOf(GLuint texture, int width, int height) {
  // Widening the width first makes the whole product a size_t, so it cannot overflow int. Each
  // texel takes four floats, whatever format the texture has, because GL converts to GL_RGBA and
  // GL_FLOAT on the way out.
  std::vector<float> texels(static_cast<size_t>(width) * height * 4);
  // glGetTexImage reads what is bound to GL_TEXTURE_2D, so the texture has to be bound for a
  // moment. The earlier binding is put back, which lets tests call this between two state captures
  // without the helper itself showing up as a change.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texels;
}

// A picture whose every texel differs, so a misplaced row or column shows.
std::vector<float> Ramp(int width, int height) {
  std::vector<float> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Alpha comes first because the other channels are multiplied by it, which keeps the picture
      // premultiplied. The +1 terms keep red and green above zero and below alpha. In a 5x3 ramp
      // the texel (4, 2) gets alpha 0.6, red 0.6 * 5/6 = 0.5, green 0.6 * 3/4 = 0.45 and blue
      // 0.15.
      p[3] = 0.5f + 0.05f * y;
      p[0] = p[3] * (x + 1) / (width + 1.0f);
      p[1] = p[3] * (y + 1) / (height + 1.0f);
      p[2] = p[3] * 0.25f;
    }
  return rgba;
}

// One way of filling an input texture. fromBytes picks the upload call, and with it set the format
// goes unused, since CreateFromBytes takes none. The tolerance is the largest error allowed per
// channel after the trip through the texture.
struct InputCase {
  const char* name;
  TexelFormat format;
  bool fromBytes;
  float tolerance;
};

class InputTextures : public HostGlObjects, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputTextures, PictureSitsInTheLowerLeftCornerAndPaddingElsewhere) {
  // The picture leaves three columns on the right and one row at the top, so of the 32 allocated
  // texels 15 hold the picture and 17 the padding.
  constexpr int kW = 5, kH = 3, kHwW = 8, kHwH = 4;
  const std::vector<float> picture = Ramp(kW, kH);
  std::vector<std::uint8_t> bytes(picture.size());
  // Rounding to the nearest byte keeps the error within half a step, which is what the Bytes case
  // tolerates. Alpha 0.5 becomes 127.5, then 128, and reads back as about 0.50196, already at that
  // limit; truncation could miss by almost a whole step.
  for (size_t i = 0; i < picture.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(std::lround(picture[i] * 255.0f));

  // The second capture follows the upload directly, before any other GL work of the test, so a
  // difference can be put down to the upload alone.
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  host_emulator::InputTexture input;
  std::string error;
  const bool created =
      GetParam().fromBytes
          ? input.CreateFromBytes(kW, kH, kHwW, kHwH, bytes.data(), &error)
          : input.CreateFromFloats(kW, kH, kHwW, kHwH, picture.data(), GetParam().format, &error);
  ASSERT_TRUE(created) << error;
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));

  // All four sizes differ, so a record with width and height, or picture and allocation, swapped
  // cannot pass.
  const ffgl::TextureRecord r = input.Record();
  EXPECT_EQ(r.width, 5u);
  EXPECT_EQ(r.height, 3u);
  EXPECT_EQ(r.hardwareWidth, 8u);
  EXPECT_EQ(r.hardwareHeight, 4u);
  EXPECT_EQ(r.handle, input.Texture());
  ASSERT_EQ(glIsTexture(input.Texture()), GL_TRUE);

  const std::vector<float> texels = TexelsOf(input.Texture(), kHwW, kHwH);
  for (int y = 0; y < kHwH; ++y) {
    for (int x = 0; x < kHwW; ++x) {
      for (int c = 0; c < 4; ++c) {
        // The two arrays have different row lengths: the read-back strides by the allocated width,
        // the picture by its own. Texel (2, 1) starts at (1 * 8 + 2) * 4 = 40 here, but at (1 * 5
        // + 2) * 4 = 28 in the picture.
        const float got = texels[(static_cast<size_t>(y) * kHwW + x) * 4 + c];
        const bool inside = x < kW && y < kH;
        const float want = inside ? picture[(static_cast<size_t>(y) * kW + x) * 4 + c]
                                  : host_emulator::kInputPaddingColour[c];
        EXPECT_NEAR(got, want, GetParam().tolerance)
            << "texel (" << x << ", " << y << ") channel " << c << (inside ? "" : " (padding)");
      }
    }
  }
  input.Release();
  EXPECT_FALSE(input.IsReady());
}

// The tolerances follow from the storage. Eight bits may be off by half a step of 1/255, with a
// little slack for float arithmetic. Half floats below 1 round by at most about 0.00024, well
// inside 0.001. 32-bit floats must come back bit for bit.
INSTANTIATE_TEST_SUITE_P(
    Formats, InputTextures,
    ::testing::Values(InputCase{"Bytes", TexelFormat::kRgba8, true, 0.5f / 255.0f + 1e-6f},
                      InputCase{"FloatsToRgba8", TexelFormat::kRgba8, false, 0.5f / 255.0f + 1e-6f},
                      InputCase{"FloatsToRgba16F", TexelFormat::kRgba16F, false, 1e-3f},
                      InputCase{"FloatsToRgba32F", TexelFormat::kRgba32F, false, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostGlObjects, PaddingColourCanBeChosen) {
  const float texel[4] = {0.2f, 0.1f, 0.0f, 0.4f};
  host_emulator::InputTexture input;
  std::string error;
  ASSERT_TRUE(input.CreateFromFloats(1, 1, 2, 2, texel, TexelFormat::kRgba32F, &error,
                                     {0.0f, 0.0f, 0.0f, 0.0f}))
      << error;
  const std::vector<float> texels = TexelsOf(input.Texture(), 2, 2);
  EXPECT_FLOAT_EQ(texels[1], 0.1f);
  // The 2x2 texture reads back as 16 floats. The first four are the single picture texel, so
  // everything from index 4 on is padding and must equal the transparent black passed in.
  for (size_t i = 4; i < texels.size(); ++i) EXPECT_EQ(texels[i], 0.0f) << "value " << i;
  input.Release();
}

// A host uploads a new picture every frame. While the allocated size and format stay, the texture
// is written in place (same name, no new allocation); the picture, and the padding when the
// picture size or padding colour changed, hold the new texels afterwards.
TEST_F(HostGlObjects, ANewPictureOfTheSameAllocationUpdatesTheTextureInPlace) {
  // One upload and what it should do to the texture left by the step before. Of the padding colour
  // just the red channel varies; the others are fixed in the loop.
  struct Step {
    int w, h, hw, hh;
    TexelFormat format;
    float paddingRed;
    bool sameName;  // as the step before
  };
  // The order matters, as each step is judged against its predecessor. Going from 6x4 to 4x2,
  // columns 4 and 5 and rows 2 and 3 still hold the old picture and must turn back into padding.
  // The step after that keeps the picture size and changes only the padding colour, and the last
  // one changes only the format.
  const Step steps[] = {
      {5, 3, 8, 4, TexelFormat::kRgba32F, 1.0f, false},   // first upload
      {5, 3, 8, 4, TexelFormat::kRgba32F, 1.0f, true},    // a new frame
      {6, 4, 8, 4, TexelFormat::kRgba32F, 1.0f, true},    // bigger picture, same allocation
      {4, 2, 8, 4, TexelFormat::kRgba32F, 1.0f, true},    // smaller: padding comes back
      {4, 2, 8, 4, TexelFormat::kRgba32F, 0.25f, true},   // another padding colour
      {8, 4, 8, 4, TexelFormat::kRgba32F, 0.25f, true},   // no padding at all
      {8, 8, 8, 8, TexelFormat::kRgba32F, 0.25f, false},  // another allocation
      {8, 8, 8, 8, TexelFormat::kRgba16F, 0.25f, false},  // another format
  };
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  host_emulator::InputTexture input;
  GLuint previous = 0;
  float shade = 0.1f;
  for (const Step& s : steps) {
    std::vector<float> picture = Ramp(s.w, s.h);
    // The factor runs from 0.1 to 0.8 over the eight steps, so texels left over from an earlier
    // frame of the same size do not match the new one.
    for (float& v : picture) v *= shade;  // every frame's picture differs
    shade += 0.1f;
    const std::array<float, 4> padding{s.paddingRed, 0.0f, 0.5f, 1.0f};
    std::string error;
    ASSERT_TRUE(
        input.CreateFromFloats(s.w, s.h, s.hw, s.hh, picture.data(), s.format, &error, padding))
        << error;
    const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " in " +
                             std::to_string(s.hw) + "x" + std::to_string(s.hh);
    // GL may hand a deleted texture's name out again at once, so the name alone does not show
    // that the texture was kept: a label does, since a new texture starts without one.
    char label[32] = {};
    // An unlabelled texture gives length 0 and an empty string, which is how a newly made one is
    // recognised below.
    GLsizei length = 0;
    glGetObjectLabel(GL_TEXTURE, input.Texture(), sizeof label, &length, label);
    if (s.sameName) {
      EXPECT_EQ(input.Texture(), previous) << what;
      EXPECT_STREQ(label, "kept") << what << ": the texture was made anew";
    } else {
      // A missing label proves the texture is new. It is labelled now so that the following steps
      // can tell whether it survived; the -1 tells GL that the text ends at its terminator.
      EXPECT_EQ(length, 0) << what;
      glObjectLabel(GL_TEXTURE, input.Texture(), -1, "kept");
    }
    previous = input.Texture();
    EXPECT_EQ(input.Record().width, static_cast<std::uint32_t>(s.w)) << what;
    EXPECT_EQ(input.Record().height, static_cast<std::uint32_t>(s.h)) << what;
    const float tolerance = s.format == TexelFormat::kRgba16F ? 1e-3f : 0.0f;
    const std::vector<float> texels = TexelsOf(input.Texture(), s.hw, s.hh);
    // Mismatches are counted instead of reported one by one, since a wrong upload could otherwise
    // print up to 8 * 8 * 4 = 256 failures for a single step.
    int wrong = 0;
    for (int y = 0; y < s.hh; ++y)
      for (int x = 0; x < s.hw; ++x)
        for (int c = 0; c < 4; ++c) {
          const bool inside = x < s.w && y < s.h;
          const float want =
              inside ? picture[(static_cast<size_t>(y) * s.w + x) * 4 + c] : padding[c];
          wrong += std::abs(texels[(static_cast<size_t>(y) * s.hw + x) * 4 + c] - want) > tolerance;
        }
    EXPECT_EQ(wrong, 0) << what;
  }
  // This comparison spans all eight uploads, in place and anew. TexelsOf restores its binding, so
  // the reads in between do not disturb it.
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  input.Release();
}

TEST_F(HostGlObjects, InputSizesThatDoNotFitAreRefused) {
  // 64 texels are more than any picture below needs, so a refusal comes from the sizes and not
  // from a short buffer.
  const std::vector<std::uint8_t> bytes(64 * 4, 255);
  struct Case {
    int w, h, hw, hh;
  };
  // Each case breaks one rule: picture wider than the allocation, picture higher than it, zero
  // width, negative height, and an allocation 1048576 texels high.
  for (const Case& c : {Case{5, 3, 4, 4}, Case{5, 3, 8, 2}, Case{0, 3, 8, 4}, Case{5, -1, 8, 4},
                        Case{1, 1, 1, 1 << 20}}) {
    host_emulator::InputTexture input;
    std::string error;
    EXPECT_FALSE(input.CreateFromBytes(c.w, c.h, c.hw, c.hh, bytes.data(), &error))
        << c.w << "x" << c.h << " in " << c.hw << "x" << c.hh;
    EXPECT_FALSE(input.IsReady());
    EXPECT_FALSE(error.empty());
  }
  host_emulator::InputTexture input;
  std::string error;
  // The sizes are valid here, which leaves the null pointer as the sole reason to refuse.
  EXPECT_FALSE(input.CreateFromBytes(2, 2, 2, 2, nullptr, &error));
  EXPECT_EQ(error, "no input pixels");
}

// The result is the smallest power of two not below n. Zero and negative numbers give 1, exact
// powers stay as they are, and 1081 goes past 1024 to 2048.
TEST_F(HostGlObjects, NextPowerOfTwo) {
  const std::pair<int, int> cases[] = {{-3, 1}, {0, 1},     {1, 1},     {2, 2},
                                       {3, 4},  {100, 128}, {128, 128}, {1081, 2048}};
  for (auto [n, p] : cases) EXPECT_EQ(host_emulator::NextPowerOfTwo(n), p) << n;
}

struct OutputCase {
  const char* name;
  TexelFormat format;
  float colour[4];    // what is cleared
  float expected[4];  // what reads back as floats
  float tolerance;
};

class OutputTargets : public HostGlObjects, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputTargets, ClearedColourReadsBackWithoutTouchingState) {
  const OutputCase& c = GetParam();
  host_emulator::OutputTarget output;
  std::string error;
  ASSERT_TRUE(output.Create(7, 3, c.format, &error)) << error;
  EXPECT_EQ(output.Width(), 7);
  EXPECT_EQ(output.Height(), 3);
  EXPECT_NE(output.Framebuffer(), 0u);
  EXPECT_NE(output.ReadFramebuffer(), 0u);
  // With one framebuffer in both roles, a mix-up of the draw and read bindings would not show in a
  // state comparison.
  EXPECT_NE(output.Framebuffer(), output.ReadFramebuffer());
  const ffgl::ViewportRecord v = output.Viewport();
  EXPECT_EQ(v.x, 0u);
  EXPECT_EQ(v.y, 0u);
  EXPECT_EQ(v.width, 7u);
  EXPECT_EQ(v.height, 3u);

  // A non-default state the host might have: another framebuffer pair, scissor on, a mask.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output.ReadFramebuffer());
  glEnable(GL_SCISSOR_TEST);
  // glClear obeys both the scissor and the colour mask. With green masked off, a Clear that kept
  // the host's mask would leave green unwritten and fail the read-back.
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  // No case clears red to 0.3, so finding 0.3 afterwards means that the host's clear colour was
  // put back.
  glClearColor(0.3f, 0.3f, 0.3f, 0.3f);
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();

  output.Clear(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
  // Both read-backs run before the second capture, so their own binding work is held to the same
  // rule as Clear.
  const std::vector<float> floats = output.ReadFloats();
  const std::vector<std::uint8_t> bytes = output.ReadBytes();
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0.3f) << "the clear colour was not restored";

  // 7 * 3 * 4 = 84 values. The sizes are asserted because the loop indexes both vectors by the
  // same counter.
  ASSERT_EQ(floats.size(), 7u * 3u * 4u);
  ASSERT_EQ(bytes.size(), floats.size());
  for (size_t i = 0; i < floats.size(); ++i) {
    EXPECT_NEAR(floats[i], c.expected[i % 4], c.tolerance) << "value " << i;
    // Bytes cannot hold values outside 0 to 1, so 2.5 is expected as 255. The allowed error is
    // half a byte step for rounding plus the target's own tolerance: 0.125 * 255 = 31.875 may read
    // as 32.
    const float clamped = std::fmin(std::fmax(c.expected[i % 4], 0.0f), 1.0f);
    EXPECT_NEAR(bytes[i], clamped * 255.0f, 0.5f + c.tolerance * 255.0f) << "byte " << i;
  }

  // The state set by hand above is undone before the release, so it does not leak into whatever
  // uses the context next.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  output.Release();
  EXPECT_FALSE(output.IsReady());
}

// The half-float colours are sums of a few powers of two and fit the format exactly, which is why
// their tolerance can be zero. The 0.0001 of the last case would round to 0 in eight bits.
INSTANTIATE_TEST_SUITE_P(
    Formats, OutputTargets,
    ::testing::Values(OutputCase{"Rgba8",
                                 TexelFormat::kRgba8,
                                 {0.2f, 0.4f, 0.6f, 0.8f},
                                 {0.2f, 0.4f, 0.6f, 0.8f},
                                 0.5f / 255.0f + 1e-6f},
                      // Float targets keep what 8 bits cannot: values above 1 and fine steps.
                      OutputCase{"Rgba16F",
                                 TexelFormat::kRgba16F,
                                 {0.125f, 2.5f, 0.0f, 1.0f},
                                 {0.125f, 2.5f, 0.0f, 1.0f},
                                 0.0f},
                      OutputCase{"Rgba32F",
                                 TexelFormat::kRgba32F,
                                 {1e-4f, 3.25f, 0.333333f, 0.5f},
                                 {1e-4f, 3.25f, 0.333333f, 0.5f},
                                 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// A video's frames as bytes, each in a texture of exactly its size: the same size replaces the
// texels of the same texture (same name, no padding), another size makes a new one; the host's
// state stays as it was.
TEST_F(HostGlObjects, FramesOfAVideoReplaceTheTexelsInPlace) {
  host_emulator::InputTexture input;
  std::string error;
  // Each frame is one constant, and the two constants differ, so any texel that was not replaced
  // stands out.
  const std::vector<std::uint8_t> first(4 * 3 * 4, 10), second(4 * 3 * 4, 200);
  ASSERT_TRUE(input.CreateFromBytes(4, 3, 4, 3, first.data(), &error)) << error;
  const GLuint name = input.Texture();
  // Captured after the first upload, so the comparison covers the in-place replacement alone.
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  ASSERT_TRUE(input.CreateFromBytes(4, 3, 4, 3, second.data(), &error)) << error;
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  EXPECT_EQ(input.Texture(), name);
  // A stored byte reads back as itself over 255, so no rounding step has to be allowed for, unlike
  // where floats are packed into bytes.
  for (float v : TexelsOf(name, 4, 3)) EXPECT_NEAR(v, 200.0f / 255.0f, 1e-6f);
  const ffgl::TextureRecord record = input.Record();
  EXPECT_EQ(record.width, 4u);
  EXPECT_EQ(record.hardwareWidth, 4u);

  const std::vector<std::uint8_t> wider(6 * 3 * 4, 50);
  ASSERT_TRUE(input.CreateFromBytes(6, 3, 6, 3, wider.data(), &error)) << error;
  EXPECT_EQ(input.Record().width, 6u);
  // The texture is asked for again instead of reusing the saved name, because another size may
  // come with another name.
  for (float v : TexelsOf(input.Texture(), 6, 3)) EXPECT_NEAR(v, 50.0f / 255.0f, 1e-6f);
  input.Release();
}

// The read-back into the caller's buffer gives what the allocating one gives.
TEST_F(HostGlObjects, ReadBackIntoTheCallersBuffer) {
  host_emulator::OutputTarget output;
  std::string error;
  ASSERT_TRUE(output.Create(5, 2, TexelFormat::kRgba8, &error)) << error;
  output.Clear(0.2f, 0.4f, 0.6f, 0.8f);
  // The call gets a bare pointer, so the caller must provide width * height * 4 bytes, here 40.
  // The fill value 7 is not among the bytes this colour gives (51, 102, 153, 204), so a read that
  // writes nothing fails.
  std::vector<std::uint8_t> mine(5 * 2 * 4, 7);
  output.ReadBytes(mine.data());
  EXPECT_EQ(mine, output.ReadBytes());
  output.Release();
}

TEST_F(HostGlObjects, ReleasedObjectsLeaveNoGlNames) {
  host_emulator::OutputTarget output;
  host_emulator::InputTexture input;
  std::string error;
  ASSERT_TRUE(output.Create(4, 4, TexelFormat::kRgba32F, &error)) << error;
  const float texel[4] = {1, 1, 1, 1};
  ASSERT_TRUE(input.CreateFromFloats(1, 1, 1, 1, texel, TexelFormat::kRgba8, &error)) << error;
  // The names are copied before the release, as they are needed afterwards to ask GL whether the
  // objects are gone.
  const GLuint names[] = {output.Framebuffer(), output.ReadFramebuffer()};
  const GLuint textures[] = {output.Texture(), input.Texture()};
  output.Release();
  input.Release();
  for (GLuint n : names) EXPECT_EQ(glIsFramebuffer(n), GL_FALSE) << n;
  for (GLuint n : textures) EXPECT_EQ(glIsTexture(n), GL_FALSE) << n;
  output.Release();  // releasing twice is harmless
  // A released target answers a read with an empty vector.
  EXPECT_TRUE(output.ReadFloats().empty());
}

TEST_F(HostGlObjects, OutputsOfImpossibleSizesAreRefused) {
  host_emulator::OutputTarget output;
  std::string error;
  EXPECT_FALSE(output.Create(0, 4, TexelFormat::kRgba8, &error));
  EXPECT_FALSE(output.Create(4, 1 << 20, TexelFormat::kRgba8, &error));
  // A refused Create leaves the target unready, and the reason is in the error string.
  EXPECT_FALSE(output.IsReady());
  EXPECT_FALSE(error.empty());
}

}  // namespace
