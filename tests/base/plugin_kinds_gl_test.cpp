// The two-input and no-input shader plugins, and the failure paths of the GL side, on plugin
// objects made in this process (a module registers one effect only). The host's GL state is
// captured around every call and must come back unchanged.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/effect.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace {

using host_emulator::InputTexture;
using host_emulator::OutputTarget;
using host_emulator::TexelFormat;

// Binds the output as a host does around a frame: its framebuffer for drawing, another one for
// reading, the viewport over the whole output.
host_emulator::HostGlState BindLikeAHost(const OutputTarget& output) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output.Framebuffer());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, output.ReadFramebuffer());
  glViewport(0, 0, output.Width(), output.Height());
  // Captured last, so the snapshot holds these three bindings and a call that leaves another
  // framebuffer or viewport behind differs from it.
  return host_emulator::CaptureHostGlState();
}

void Unbind() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

class TestMixer : public ffglqs::Mixer {
 public:
  // mixVal weighs the two inputs: 0 gives textureDest alone, 1 gives textureSrc alone. Each
  // texture is read with its own coordinates, as the two may be padded differently.
  TestMixer() {
    SetFragmentSource(
        "void main() { fragColor = mix(texture(textureDest, i_uv_dest), "
        "texture(textureSrc, i_uv_src), mixVal); }");
  }
};

class TestSource : public ffglqs::Source {
 public:
  TestSource() { SetFragmentSource("void main() { fragColor = vec4(i_uv, 0.0, 1.0); }"); }
};

// An effect whose GL side can be made to fail, counting its hook calls.
class HookedEffect : public ffglqs::Effect {
 public:
  // The body is only handed over here and compiled in CreateGLResources, so an object with a body
  // that cannot compile can still be made.
  explicit HookedEffect(std::string body, bool readyFails = false) : readyFails_(readyFails) {
    SetFragmentSource(std::move(body));
  }
  ffgl::Answer OnGLReady() override {
    ++readyCalls;
    return readyFails_ ? ffgl::kFail : 7u;  // any answer but failure counts as success
  }
  void OnGLRelease() override { ++releaseCalls; }
  bool ProgramReady() { return MainProgram().IsReady(); }
  bool QuadReady() const { return Quad().IsReady(); }
  int readyCalls = 0;
  int releaseCalls = 0;

 private:
  bool readyFails_;
};

// Owns the plugins, textures and output of a case, so that TearDown can release their GL objects
// however the case ended.
class PluginKinds : public qortest::GlTest {
 protected:
  void TearDown() override {
    // Every plugin's GL side goes, also when an assertion left the case before it released it
    // (releasing twice is harmless).
    for (const std::unique_ptr<CFFGLPlugin>& plugin : plugins_) plugin->ReleaseGLResources();
    for (InputTexture* t : {&dest_, &src_}) t->Release();
    output_.Release();
    qortest::GlTest::TearDown();
  }
  // A plugin owned by the fixture.
  template <typename Kind, typename... Arguments>
  Kind& Make(Arguments&&... arguments) {
    auto plugin = std::make_unique<Kind>(std::forward<Arguments>(arguments)...);
    // Taken before the move empties the pointer; the reference stays good as plugins_ grows, since
    // the vector moves the pointers and not the objects.
    Kind& made = *plugin;
    plugins_.push_back(std::move(plugin));
    return made;
  }
  void MakeInputs(int w, int h) {
    std::string error;
    // The vectors start at zero, so only the non-zero channels are written below. Colour equals
    // alpha in both, which makes them premultiplied: pure red at 200/255 and pure blue at 100/255.
    std::vector<std::uint8_t> red(w * h * 4), blue(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
      red[i * 4 + 0] = 200;
      red[i * 4 + 3] = 200;
      blue[i * 4 + 2] = 100;
      blue[i * 4 + 3] = 100;
    }
    // The padding differs per input: at 10 x 6, dest_ sits in a 13 x 11 texture and src_ in a 20 x
    // 6 one, so the used parts end at (10/13, 6/11) and (1/2, 1). Reading either one with the
    // other's coordinates would reach padding.
    ASSERT_TRUE(dest_.CreateFromBytes(w, h, w + 3, h + 5, red.data(), &error)) << error;
    ASSERT_TRUE(src_.CreateFromBytes(w, h, w * 2, h, blue.data(), &error)) << error;
    ASSERT_TRUE(output_.Create(w, h, TexelFormat::kRgba32F, &error)) << error;
  }
  InputTexture dest_, src_;
  OutputTarget output_;
  std::vector<std::unique_ptr<CFFGLPlugin>> plugins_;
};

TEST_F(PluginKinds, MixerDrawsBothInputsThroughTheirOwnUsedParts) {
  MakeInputs(10, 6);
  TestMixer& mixer = Make<TestMixer>();
  ASSERT_EQ(mixer.CreateGLResources(output_.Viewport()), ffgl::kSuccess);
  ASSERT_EQ(mixer.StoreParamValue(0, 0.25f), ffgl::kSuccess);
  ffgl::TextureRecord records[2] = {dest_.Record(), src_.Record()};
  ffgl::TextureRecord* pointers[2] = {&records[0], &records[1]};
  output_.Clear(0, 0, 0, 0);

  const host_emulator::HostGlState before = BindLikeAHost(output_);
  ffgl::FrameRecord frame{2, 0, pointers, 0, 0};
  EXPECT_EQ(mixer.ProcessFrame(frame), ffgl::kSuccess);
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  // The same two pointers with a count of 1: the mixer goes by the count and must refuse, as it
  // needs both inputs. The readback comes later, so it also shows that the refused frame did not
  // spoil the first one.
  ffgl::FrameRecord oneInput{1, 0, pointers, 0, 0};
  EXPECT_EQ(mixer.ProcessFrame(oneInput), ffgl::kFail);
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  Unbind();

  // 0.75 x red + 0.25 x blue everywhere; the padding (magenta) never shows.
  const std::vector<float> out = output_.ReadFloats();
  // Red is 0.588, blue 0.098 and alpha their sum, 0.686, since alpha is mixed with the same
  // weights.
  const float expected[4] = {0.75f * 200 / 255, 0.0f, 0.25f * 100 / 255,
                             0.75f * 200 / 255 + 0.25f * 100 / 255};
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(out[i], expected[i % 4], 1e-5f) << "pixel " << i / 4 << " channel " << i % 4;
  mixer.ReleaseGLResources();
}

TEST_F(PluginKinds, SourceCoversTheOutputWithUnscaledCoordinates) {
  MakeInputs(8, 4);
  TestSource& source = Make<TestSource>();
  ASSERT_EQ(source.CreateGLResources(output_.Viewport()), ffgl::kSuccess);
  const host_emulator::HostGlState before = BindLikeAHost(output_);
  ffgl::FrameRecord frame{0, 0, nullptr, 0, 0};
  EXPECT_EQ(source.ProcessFrame(frame), ffgl::kSuccess);
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  Unbind();
  const std::vector<float> out = output_.ReadFloats();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // Rows of 8 pixels, four floats each. The values are the pixel centres, from 0.0625 to
      // 0.9375 in x and from 0.125 to 0.875 in y, with no used-part factor.
      const float* p = &out[(y * 8 + x) * 4];
      ASSERT_NEAR(p[0], (x + 0.5f) / 8.0f, 1e-6f);
      ASSERT_NEAR(p[1], (y + 0.5f) / 4.0f, 1e-6f);
    }
  source.ReleaseGLResources();
}

TEST_F(PluginKinds, CompileFailureLeavesNothingBehind) {
  HookedEffect& broken = Make<HookedEffect>("void main() { fragColor = vec4(undeclaredThing); }");
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  // The compile log goes to stdout; capturing it keeps it out of the test output and lets its
  // prefix be checked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(broken.CreateGLResources({0, 0, 8, 8}), ffgl::kFail);
  const std::string printed = testing::internal::GetCapturedStdout();
  // rfind with position 0 gives 0 only when the text starts with the prefix.
  EXPECT_EQ(printed.rfind("Fragment Shader error: ", 0), 0u) << printed;
  EXPECT_FALSE(broken.ProgramReady());
  EXPECT_FALSE(broken.QuadReady());
  // The ready hook never ran but the release hook did, so an override of OnGLRelease must cope
  // with an OnGLReady that was not called.
  EXPECT_EQ(broken.readyCalls, 0);
  EXPECT_EQ(broken.releaseCalls, 1) << "released like any failed creation";
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  ffgl::FrameRecord frame{0, 0, nullptr, 0, 0};
  EXPECT_EQ(broken.ProcessFrame(frame), ffgl::kFail) << "no GL side: no frame";
  EXPECT_EQ(broken.GetFrameCounter(), 0);
}

TEST_F(PluginKinds, FailingReadyHookReleasesEverything) {
  HookedEffect& effect =
      Make<HookedEffect>("void main() { fragColor = texture(inputTexture, i_uv); }", true);
  // The program compiles here, and the failure comes from the hook's answer, after which creation
  // undoes what it had built.
  EXPECT_EQ(effect.CreateGLResources({0, 0, 8, 8}), ffgl::kFail);
  EXPECT_EQ(effect.readyCalls, 1);
  EXPECT_EQ(effect.releaseCalls, 1);
  EXPECT_FALSE(effect.ProgramReady());
  EXPECT_FALSE(effect.QuadReady());
  EXPECT_EQ(effect.GetViewport().width, 0u) << "the viewport is stored only on success";
}

TEST_F(PluginKinds, ReleaseKeepsTimeAndFrameCounterForTheNextGlSide) {
  MakeInputs(4, 4);
  HookedEffect& effect =
      Make<HookedEffect>("void main() { fragColor = texture(inputTexture, i_uv); }");
  ASSERT_EQ(effect.CreateGLResources(output_.Viewport()), ffgl::kSuccess);
  EXPECT_EQ(effect.readyCalls, 1);
  ffgl::TextureRecord record = dest_.Record();
  ffgl::TextureRecord* pointers[1] = {&record};
  ffgl::FrameRecord frame{1, 0, pointers, 0, 0};
  const host_emulator::HostGlState before = BindLikeAHost(output_);
  ASSERT_EQ(effect.ProcessFrame(frame), ffgl::kSuccess);
  ASSERT_EQ(effect.ProcessFrame(frame), ffgl::kSuccess);
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
  Unbind();
  const float time = effect.GetTime();
  EXPECT_EQ(effect.ReleaseGLResources(), ffgl::kSuccess);
  EXPECT_FALSE(effect.ProgramReady());
  EXPECT_FALSE(effect.QuadReady());
  ASSERT_EQ(effect.CreateGLResources(output_.Viewport()), ffgl::kSuccess);
  BindLikeAHost(output_);
  ASSERT_EQ(effect.ProcessFrame(frame), ffgl::kSuccess);
  Unbind();
  // Two frames before the release and one after: the counter goes on instead of starting again at
  // 1.
  EXPECT_EQ(effect.GetFrameCounter(), 3);
  EXPECT_GE(effect.GetTime(), time);
  effect.ReleaseGLResources();
}

}  // namespace
