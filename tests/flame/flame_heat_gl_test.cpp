// The flame's heat buffer - the framework's state memory - on an instance made in this process and
// looked at through the framework's inspection view: its size follows the viewport at half scale,
// its heat stays finite and in range, a new viewport size starts it afresh, and the output's alpha
// comes from the heat (plus the halo only when Glow asks for one). Each frame is run the way a host
// runs it and must keep the host's GL state and give valid premultiplied colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "effects/flame/vell_emberlattix.h"
#include "fx/fx_base_inspection.h"
#include "tests/flame/flame_test_support.h"
#include "tests/flame/in_process_frame.h"
#include "tests/fx/gl_call_counter.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tests/support/host_output.h"
#include "tools/host_emulator/gl_object_census.h"
#include "tools/host_emulator/gl_state.h"

namespace qor::flametest {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 72;
constexpr Rect kBar{40, 24, 88, 32};

// Fresh fuel injects at most 1.2 and old heat only fades, so the heat never exceeds 1.2 (plus
// the rounding of the half-float buffer); the buffer's own guard is the wider [0, 65000].
constexpr float kMaxHeat = 1.2f * (1.0f + 1.0f / 1024.0f);

class FlameHeat : public qortest::GlTest {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    const InputPicture picture = BarPicture(kWidth, kHeight, kBar);
    ASSERT_TRUE(input_.CreateFromBytes(kWidth, kHeight, host_emulator::NextPowerOfTwo(kWidth),
                                       host_emulator::NextPowerOfTwo(kHeight), picture.rgba.data(),
                                       &error))
        << error;
    ASSERT_TRUE(MakeOutput(kWidth, kHeight));
    ASSERT_EQ(flame_.CreateGLResources(output_.Viewport()), ffgl::kSuccess);
    created_ = true;
  }
  void TearDown() override {
    if (created_) {
      EXPECT_EQ(flame_.ReleaseGLResources(), ffgl::kSuccess);
    }
    input_.Release();
    output_.Release();
    qortest::GlTest::TearDown();
  }

  bool MakeOutput(int width, int height) {
    output_.Release();
    std::string error;
    const bool made = output_.Create(width, height, host_emulator::TexelFormat::kRgba32F, &error);
    EXPECT_TRUE(made) << error;
    return made;
  }

  void SetParam(const char* name, float value) {
    for (std::uint32_t i = 0; i < flame_.GetNumParams(); ++i)
      if (std::string(flame_.GetParamName(i)) == name) {
        ASSERT_EQ(flame_.StoreParamValue(i, value), ffgl::kSuccess);
        return;
      }
    FAIL() << "no parameter " << name;
  }

  // One frame as a host runs it: its framebuffers bound (draw and read apart), the viewport over
  // the output, everything else at the defaults; the host clock 1/30 s on.
  ::testing::AssertionResult Frame() {
    const double time = time_;
    time_ += FlameSession::kFrameStep;
    return InProcessFrame(flame_, input_, output_, time);
  }

  fx::FXBaseSnapshot Look() const { return fx::Inspect(flame_); }
  // The heat buffer this frame's main pass read.
  std::vector<float> Heat() const { return fx::ReadTargetFloats(Look().state.current); }

  Vell_Emberlattix flame_;
  host_emulator::InputTexture input_;
  host_emulator::OutputTarget output_;
  bool created_ = false;
  double time_ = FlameSession::kStartTime;
};

// Every texel finite; heat in 0..kMaxHeat, cells and fuel in 0..1, alpha 1.
::testing::AssertionResult ValidHeat(const std::vector<float>& heat) {
  for (std::size_t i = 0; i < heat.size(); i += 4) {
    const float* t = &heat[i];
    const bool ok = std::isfinite(t[0]) && t[0] >= 0.0f && t[0] <= kMaxHeat &&
                    std::isfinite(t[1]) && t[1] >= 0.0f && t[1] <= 1.0f && std::isfinite(t[2]) &&
                    t[2] >= 0.0f && t[2] <= 1.0f && t[3] == 1.0f;
    if (!ok)
      return ::testing::AssertionFailure()
             << "texel " << i / 4 << " holds " << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
  }
  return ::testing::AssertionSuccess();
}

// Whether the input picture has any bar coverage within `margin` pixels of the point where a
// texel of a w x h target covering the picture samples it.
bool NearTheBar(int i, int j, int w, int h, float margin) {
  const float x = (i + 0.5f) / w * kWidth, y = (j + 0.5f) / h * kHeight;
  return x > kBar.x0 - margin && x < kBar.x1 + margin && y > kBar.y0 - margin &&
         y < kBar.y1 + margin;
}

// How far from the bar (in input pixels) this frame's fuel may reach. The heat pass reads the
// input bilinearly: one pixel. When the input stabiliser keeps its copy of the input coarser than
// the input (it has no more texels across the picture than the render shows), that copy is read
// bilinearly too and spreads the bar's edge by one more of its texels.
float FuelMargin(const fx::FXBaseSnapshot& s) {
  const fx::Size stab = s.inputStabiliserSize;
  const int allocatedW = host_emulator::NextPowerOfTwo(kWidth),
            allocatedH = host_emulator::NextPowerOfTwo(kHeight);
  if (stab.width <= 0 || (stab.width >= allocatedW && stab.height >= allocatedH)) return 1.0f;
  return 1.0f + std::max(static_cast<float>(allocatedW) / static_cast<float>(stab.width),
                         static_cast<float>(allocatedH) / static_cast<float>(stab.height));
}

// Whether the heat buffer holds nothing but what this frame's pass injected into a cleared buffer.
// With no heat before, every texel's heat is exactly its injection: fuel (b) x (0.55 + 0.45 cells
// (g)) x a noise factor in 0.8..1.2. Heat that survived from an earlier frame or another size
// shows as more than that, or as heat where there is no fuel. The bounds allow for the rounding of
// the half-float buffer.
::testing::AssertionResult OnlyThisFramesFuel(const std::vector<float>& heat) {
  for (std::size_t i = 0; i < heat.size(); i += 4) {
    const float r = heat[i], cells = heat[i + 1], fuel = heat[i + 2];
    const float base = fuel * (0.55f + 0.45f * cells);
    const float lo = 0.8f * base * (1.0f - 4.0f / 1024.0f) - 1e-6f;
    const float hi = 1.2f * base * (1.0f + 4.0f / 1024.0f) + 1e-6f;
    if (!(r >= lo && r <= hi))
      return ::testing::AssertionFailure()
             << "texel " << i / 4 << " holds heat " << r << " for fuel " << fuel << " and cells "
             << cells << " (a fresh buffer allows " << lo << ".." << hi << ")";
  }
  return ::testing::AssertionSuccess();
}

// Texels of a w x h heat buffer with fuel or heat farther than `margin` input pixels from the bar.
int StrayTexels(const std::vector<float>& heat, int w, int h, float margin) {
  int stray = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const float* t = &heat[(static_cast<std::size_t>(j) * w + i) * 4];
      if (!NearTheBar(i, j, w, h, margin) && (t[0] != 0.0f || t[2] != 0.0f)) ++stray;
    }
  return stray;
}

// Texels of a w x h heat buffer with heat that has risen away from the bar.
int RisenTexels(const std::vector<float>& heat, int w, int h) {
  int risen = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (!NearTheBar(i, j, w, h, 2.0f) && heat[(static_cast<std::size_t>(j) * w + i) * 4] > 0.05f)
        ++risen;
  return risen;
}

TEST_F(FlameHeat, HalfTheViewportAndInRangeEveryFrame) {
  int heatAbove = 0;
  for (int frame = 0; frame < 15; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_TRUE(Frame());
    const fx::FXBaseSnapshot s = Look();
    ASSERT_TRUE(s.state.Exists());
    EXPECT_EQ(s.stateSize.width, kWidth / 2);
    EXPECT_EQ(s.stateSize.height, kHeight / 2);
    EXPECT_EQ(s.state.current.width, kWidth / 2);
    EXPECT_EQ(s.state.current.height, kHeight / 2);
    EXPECT_EQ(s.state.current.format, static_cast<GLenum>(GL_RGBA16F));
    EXPECT_EQ(s.lastFrame.Runs(fx::FramePass::kState), 1) << "one state pass per frame";
    const std::vector<float> heat = Heat();
    ASSERT_EQ(heat.size(), static_cast<std::size_t>(kWidth / 2 * kHeight / 2 * 4));
    ASSERT_TRUE(ValidHeat(heat));

    // The bar keeps its texels at least at the injection level (0.55 x 0.8 of full fuel); the
    // heat above it has only risen there; below it there is none, as heat only rises.
    const int w = kWidth / 2, h = kHeight / 2;
    int starved = 0, below = 0;
    heatAbove = 0;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const float r = heat[(static_cast<std::size_t>(j) * w + i) * 4];
        const float y = (j + 0.5f) / h * kHeight;
        if (NearTheBar(i, j, w, h, -1.0f) && r < 0.43f) ++starved;
        if (y < kBar.y0 - 1.0f && r != 0.0f) ++below;
        if (y > kBar.y1 + 2.0f && r > 0.05f) ++heatAbove;
      }
    }
    EXPECT_EQ(starved, 0) << "bar texels under the injection level";
    EXPECT_EQ(below, 0) << "texels below the bar with heat";
  }
  EXPECT_GT(heatAbove, 50) << "the heat rose above the bar";
}

TEST_F(FlameHeat, NewViewportSizeStartsTheHeatAfresh) {
  struct Case {
    int width, height;
    int heatWidth, heatHeight;  // half, rounded half away from zero
  } cases[] = {{80, 60, 40, 30}, {101, 57, 51, 29}, {kWidth, kHeight, kWidth / 2, kHeight / 2}};
  for (int frame = 0; frame < 12; ++frame) ASSERT_TRUE(Frame());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Before the change the buffer is full of risen heat.
    {
      const fx::FXBaseSnapshot s = Look();
      ASSERT_GT(RisenTexels(Heat(), s.stateSize.width, s.stateSize.height), 20);
    }

    // Code 23, then frames at the new size.
    ASSERT_EQ(flame_.ReceiveViewport({0, 0, static_cast<std::uint32_t>(c.width),
                                      static_cast<std::uint32_t>(c.height)}),
              ffgl::kSuccess);
    ASSERT_TRUE(MakeOutput(c.width, c.height));
    ASSERT_TRUE(Frame());
    const fx::FXBaseSnapshot s = Look();
    EXPECT_TRUE(s.lastFrame.stateReset);
    EXPECT_FLOAT_EQ(s.stateDt, 1.0f / 60.0f);
    EXPECT_EQ(s.stateSize.width, c.heatWidth);
    EXPECT_EQ(s.stateSize.height, c.heatHeight);
    EXPECT_EQ(s.state.current.width, c.heatWidth);
    EXPECT_EQ(s.state.current.height, c.heatHeight);
    EXPECT_EQ(s.state.other.width, c.heatWidth);
    EXPECT_EQ(s.state.other.height, c.heatHeight);

    // Cleared before this frame's pass: the only heat is what the bar injected just now, and the
    // bar's fuel stays at the bar.
    const std::vector<float> heat = Heat();
    ASSERT_EQ(heat.size(), static_cast<std::size_t>(c.heatWidth) * c.heatHeight * 4);
    EXPECT_TRUE(ValidHeat(heat));
    EXPECT_TRUE(OnlyThisFramesFuel(heat)) << "heat from before the resize survived";
    EXPECT_EQ(StrayTexels(heat, c.heatWidth, c.heatHeight, FuelMargin(s)), 0)
        << "fuel away from the bar";

    // And it burns again from there.
    for (int frame = 0; frame < 11; ++frame) ASSERT_TRUE(Frame());
    EXPECT_FALSE(Look().lastFrame.stateReset);
    EXPECT_TRUE(ValidHeat(Heat()));
  }
}

// Framebuffer names that exist in the context (the plugin's targets and the test's output).
int LiveFramebuffers() {
  return static_cast<int>(
      host_emulator::ListLiveGlObjects()[host_emulator::GlObjectKind::kFramebuffer].size());
}

// A host draws the instance at three sizes in turn, with a viewport record before each switch.
// It keeps two sizes (least recently used goes first), so a size coming back to its live slot
// keeps its heat and targets (and its warm-up, unless it comes back after a gap), while a size that
// takes an evicted slot starts exactly as a brand-new one: state reset, nothing but this frame's
// fuel in the heat, every warm-up from the start. Each visit is counted with the GL call counter.
TEST_F(FlameHeat, ThreeSizesInTurnKeepTwoAndStartTheThirdAfresh) {
  // Every frame by tiles: the tile economy would switch these small, mostly burning frames to
  // whole ones, whose tile targets come into being at the next frame that tries the tiles again.
  fx::AllowContentTiles(flame_, true);
  struct SizeCase {
    int width, height;
  } const sizes[] = {{kWidth, kHeight}, {80, 60}, {101, 57}};  // A, B, C
  struct Visit {
    int size;
    int frames;
    bool fresh;  // no live slot holds the size: it is made (in a free or an evicted slot)
    bool gap;    // it comes back after a gap (the other size drew for 0.1 s): warm-ups restart
  } const visits[] = {
      {0, 10, true, false}, {1, 6, true, false},  // A and B fill the two slots
      {0, 2, false, true},                        // A comes back to its slot after B's 6 frames
      {2, 6, true, false},                        // C evicts B, the one used least recently
      {1, 6, true, false},                        // B evicts A
      {2, 2, false, true},                        // C comes back after B's 6 frames
      {0, 1, true, false},                        // A evicts B
      {2, 1, false, false},                       // C comes back after A's single frame
  };
  int liveWithTwoSizes = -1;
  for (std::size_t v = 0; v < std::size(visits); ++v) {
    const Visit& visit = visits[v];
    const SizeCase& size = sizes[visit.size];
    SCOPED_TRACE("visit " + std::to_string(v) + ": " + std::to_string(size.width) + " x " +
                 std::to_string(size.height));
    ASSERT_EQ(flame_.ReceiveViewport({0, 0, static_cast<std::uint32_t>(size.width),
                                      static_cast<std::uint32_t>(size.height)}),
              ffgl::kSuccess);
    ASSERT_TRUE(MakeOutput(size.width, size.height));

    fxtest::GlCallCounts first, rest;
    {
      fxtest::ScopedGlCallCounter counter;
      ASSERT_TRUE(Frame());
      first = counter.Counts();
    }
    const fx::FXBaseSnapshot s = Look();
    const int w = s.stateSize.width, h = s.stateSize.height;
    EXPECT_EQ(w, (size.width + 1) / 2);
    EXPECT_EQ(h, (size.height + 1) / 2);
    const std::vector<float> heat = Heat();
    ASSERT_EQ(heat.size(), static_cast<std::size_t>(w) * h * 4);
    EXPECT_TRUE(ValidHeat(heat));
    // Nothing reads the physics field at the flame's defaults (no relief, no debris): it never runs
    // and its warm-up never starts.
    EXPECT_EQ(s.lastFrame.Runs(fx::FramePass::kPhysicsField), 0);
    EXPECT_EQ(s.warmUp.physics, 2);
    if (visit.fresh) {
      EXPECT_TRUE(s.lastFrame.stateReset);
      EXPECT_TRUE(OnlyThisFramesFuel(heat)) << "heat of another size in a new size's buffer";
      EXPECT_EQ(StrayTexels(heat, w, h, FuelMargin(s)), 0);
      EXPECT_EQ(s.warmUp.maskField, 1);
      EXPECT_EQ(s.warmUp.inputStabiliser, 1);
      EXPECT_FLOAT_EQ(s.stateDt, 1.0f / 60.0f);
      EXPECT_GT(first.genFramebuffers, 0) << "a new size makes its targets";
    } else {
      EXPECT_FALSE(s.lastFrame.stateReset);
      EXPECT_GT(RisenTexels(heat, w, h), 20) << "the size's heat was kept";
      EXPECT_FALSE(OnlyThisFramesFuel(heat));
      // Kept across a gap: heat and targets. Started afresh: the time-dependent state.
      const int warmUp = visit.gap ? 1 : 0;
      EXPECT_EQ(s.warmUp.maskField, warmUp);
      EXPECT_EQ(s.warmUp.inputStabiliser, warmUp);
      EXPECT_EQ(first.genFramebuffers, 0) << first.Describe();
    }
    EXPECT_EQ(first.genRenderbuffers + first.genBuffers + first.genVertexArrays, 0)
        << first.Describe();
    EXPECT_EQ(first.compileShader, 0) << first.Describe();

    {
      fxtest::ScopedGlCallCounter counter;
      for (int frame = 1; frame < visit.frames; ++frame) ASSERT_TRUE(Frame());
      rest = counter.Counts();
    }
    EXPECT_EQ(rest.Total(), 0) << "later frames at the size make nothing: " << rest.Describe();
    const fx::FXBaseSnapshot after = Look();
    EXPECT_FALSE(visit.frames > 1 && after.lastFrame.stateReset);
    if (visit.frames >= 6) {
      EXPECT_GT(RisenTexels(Heat(), w, h), 20) << "the flame rose above the bar";
    }
    if (v > 0) {
      EXPECT_EQ(after.slotsInUse.state, 2);
      EXPECT_EQ(after.slotsInUse.fields, 2);
      EXPECT_EQ(after.slotsInUse.stabiliser, 2);
    }
    std::printf("visit %zu (%dx%d, %s): %d framebuffers on its first frame, %d after\n", v,
                size.width, size.height, visit.fresh ? "new" : "back", first.genFramebuffers,
                rest.genFramebuffers);
    // The evicted size's objects go: with any two sizes held, the same number of framebuffers.
    if (v == 1) liveWithTwoSizes = LiveFramebuffers();
    if (v + 1 == std::size(visits)) {
      EXPECT_EQ(LiveFramebuffers(), liveWithTwoSizes);
    }
  }
}

// The heat under a pixel as the main pass reads it: bilinear, clamped to the edge.
float HeatAt(const std::vector<float>& heat, int w, int h, float u, float v) {
  const float x = std::clamp(u * w - 0.5f, 0.0f, w - 1.0f);
  const float y = std::clamp(v * h - 0.5f, 0.0f, h - 1.0f);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = x - x0, fy = y - y0;
  auto r = [&](int i, int j) { return heat[(static_cast<std::size_t>(j) * w + i) * 4]; };
  return (r(x0, y0) * (1 - fx) + r(x1, y0) * fx) * (1 - fy) +
         (r(x0, y1) * (1 - fx) + r(x1, y1) * fx) * fy;
}

TEST_F(FlameHeat, WithoutGlowAlphaComesFromTheHeatAlone) {
  // The input is left off the top, so every bit of alpha is the fire's.
  SetParam("Source", 0.0f);
  struct Case {
    float glow;
    bool halo;
  } cases[] = {{0.0f, false}, {1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Glow " + std::to_string(c.glow));
    SetParam("Glow", c.glow);
    for (int frame = 0; frame < 8; ++frame) ASSERT_TRUE(Frame());
    const fx::FXBaseSnapshot s = Look();
    const std::vector<float> heat = Heat();
    const std::vector<float> out = output_.ReadFloats();
    const int w = s.stateSize.width, h = s.stateSize.height;
    int alphaWithoutHeat = 0, heatWithoutAlpha = 0, halo = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const float a = out[(static_cast<std::size_t>(y) * kWidth + x) * 4 + 3];
        const float hv = HeatAt(heat, w, h, (x + 0.5f) / kWidth, (y + 0.5f) / kHeight);
        // The flame's modulation keeps between 0.17 and 1.46 of the heat, and alpha starts at
        // 0.03 of it: no alpha below about 0.02 of heat, always some above 0.25.
        if (a > 0.0f && hv < 0.012f) ++alphaWithoutHeat;
        if (a == 0.0f && hv > 0.25f) ++heatWithoutAlpha;
        if (a > 0.01f && hv < 0.005f) ++halo;
      }
    }
    EXPECT_EQ(heatWithoutAlpha, 0);
    if (c.halo) {
      EXPECT_GT(halo, 50) << "a halo around the heat";
    } else {
      EXPECT_EQ(alphaWithoutHeat, 0);
    }
  }
}

}  // namespace
}  // namespace qor::flametest
