// The scope around a host call: for every state a real host leaves set, the plugin's draws run in
// exactly the state they need (and nothing else of the host's is touched), and when the scope
// ends the host gets back every item as it had it, even after the plugin bound its own
// framebuffer, viewport, program, vertex array, buffer and textures on all of its units.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/gl/host_gl_state_scope.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tests/support/host_output.h"
#include "tools/host_emulator/dirty_host_states.h"
#include "tools/host_emulator/gl_state.h"

namespace {

using ffglex::HostGlStateScope;
using host_emulator::GlSwitch;

// The host's state as the plugin's draws must see it: the host's own, with the items the scope
// owns set the plugin's way.
host_emulator::HostGlState AsThePluginNeedsIt(host_emulator::HostGlState s) {
  for (GlSwitch off :
       {GlSwitch::kScissorTest, GlSwitch::kCullFace, GlSwitch::kDepthTest, GlSwitch::kStencilTest,
        GlSwitch::kFramebufferSrgb, GlSwitch::kRasterizerDiscard, GlSwitch::kColorLogicOp,
        GlSwitch::kPolygonSmooth, GlSwitch::kSampleAlphaToCoverage, GlSwitch::kSampleAlphaToOne,
        GlSwitch::kSampleCoverage, GlSwitch::kSampleMask})
    s.SetSwitch(off, false);
  for (int i = 0; i < host_emulator::kCheckedClipDistances; ++i)
    s.switches[static_cast<int>(GlSwitch::kClipDistance0) + i] = false;
  for (int i = 0; i < ffglex::kPluginDrawBuffers; ++i) {
    s.drawBuffers[i].blend = false;
    s.drawBuffers[i].colorMask = {true, true, true, true};
  }
  s.polygonMode = GL_FILL;
  s.pixelPackBuffer = 0;
  s.pixelUnpackBuffer = 0;
  s.activeTextureUnit = 0;
  for (int unit = 0; unit < s.checkedUnits; ++unit)
    if (ffglex::IsPluginTextureUnit(static_cast<unsigned>(unit))) s.sampler[unit] = 0;
  return s;
}

class HostGlStateScopeTest : public qortest::GlTest,
                             public ::testing::WithParamInterface<host_emulator::DirtyHostState> {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(objects_.Create(&error)) << error;
    output_.Bind();
    clean_ = host_emulator::CaptureHostGlState();
    glGenFramebuffers(1, &pluginFramebuffer_);
    glGenVertexArrays(1, &pluginVertexArray_);
    glGenTextures(1, &pluginTexture_);
  }
  void TearDown() override {
    host_emulator::ApplyHostGlState(clean_);
    glDeleteFramebuffers(1, &pluginFramebuffer_);
    glDeleteVertexArrays(1, &pluginVertexArray_);
    glDeleteTextures(1, &pluginTexture_);
    output_.Release();
    objects_.Release();
    qortest::GlTest::TearDown();
  }

  // What the passes do between the scope's start and end: their own framebuffer, viewport,
  // program, vertex array and array buffer, textures on every unit they may use, another unit
  // active.
  void DrawLikeThePlugin() const {
    glBindFramebuffer(GL_FRAMEBUFFER, pluginFramebuffer_);
    glViewport(0, 0, 480, 16);
    glUseProgram(objects_.program);
    glBindVertexArray(pluginVertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, objects_.buffer);
    for (GLuint unit = 0; unit < 32; ++unit) {
      if (!ffglex::IsPluginTextureUnit(unit)) continue;
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, pluginTexture_);
    }
  }

  host_emulator::LeftoverObjects objects_;
  qortest::HostOutput output_;
  host_emulator::HostGlState clean_;
  GLuint pluginFramebuffer_ = 0, pluginVertexArray_ = 0, pluginTexture_ = 0;
};

TEST_P(HostGlStateScopeTest, DrawsInThePluginsStateAndGivesTheHostEverythingBack) {
  host_emulator::HostGlState dirty = clean_;
  GetParam().dress(dirty, objects_);
  host_emulator::ApplyHostGlState(dirty);
  ASSERT_THAT(host_emulator::TakeGlErrors(), ::testing::IsEmpty())
      << "the host's own state is valid GL";
  const host_emulator::HostGlState host = host_emulator::CaptureHostGlState();

  {
    HostGlStateScope scope;
    EXPECT_EQ(HostGlStateScope::Current(), &scope);
    EXPECT_TRUE(
        qortest::SameHostGlState(AsThePluginNeedsIt(host), host_emulator::CaptureHostGlState()))
        << "inside the scope, as the plugin's draws need it and nothing else changed";
    const HostGlStateScope::Found& found = scope.Host();
    EXPECT_EQ(found.drawFramebuffer, host.drawFramebuffer);
    EXPECT_EQ(found.readFramebuffer, host.readFramebuffer);
    EXPECT_EQ(found.viewport, host.viewport);
    EXPECT_EQ(found.On(ffglex::HostSwitch::kScissorTest), host.Switch(GlSwitch::kScissorTest));
    DrawLikeThePlugin();
  }

  EXPECT_EQ(HostGlStateScope::Current(), nullptr);
  EXPECT_TRUE(qortest::SameHostGlState(host, host_emulator::CaptureHostGlState()));
  EXPECT_THAT(host_emulator::TakeGlErrors(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(DirtyHosts, HostGlStateScopeTest,
                         ::testing::ValuesIn(host_emulator::DirtyHostStates()),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(HostGlStateScope, ScopesOpenedInsideOneAnotherEachGiveBackTheirOwn) {
  QOR_REQUIRE_GL();
  EXPECT_EQ(HostGlStateScope::Current(), nullptr);
  glEnable(GL_SCISSOR_TEST);
  {
    HostGlStateScope outer;
    EXPECT_TRUE(outer.Host().On(ffglex::HostSwitch::kScissorTest));
    glEnable(GL_BLEND);  // the inner scope's host is the outer scope's plugin
    {
      HostGlStateScope inner;
      EXPECT_EQ(HostGlStateScope::Current(), &inner);
      EXPECT_FALSE(inner.Host().On(ffglex::HostSwitch::kScissorTest));
      EXPECT_EQ(inner.Host().blend, 1u | 2u);
      EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    }
    EXPECT_EQ(HostGlStateScope::Current(), &outer);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    glDisable(GL_BLEND);
  }
  EXPECT_EQ(HostGlStateScope::Current(), nullptr);
  EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace
