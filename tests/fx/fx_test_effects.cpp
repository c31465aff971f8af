#include "tests/fx/fx_test_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qor::fxtest {

TestEffect::TestEffect(const EffectOptions& o) {
  if (o.state) EnableState(o.stateScale, o.stateIterations);
  if (o.pre) EnablePre(o.preScale, o.prePixelBudget, o.preFixedWidth, o.preFixedHeight);
  if (o.historyCount > 0) EnableHistory(o.historyCount, o.historyScale, o.captureInterval);
  for (const std::string& name : o.ownParams)
    DeclareRangeParam(
        std::make_shared<ffglqs::ParamRange>(name, 0.5f, ffglqs::ParamRange::Range{0.0f, 1.0f}));
  SetupFX(o.source, o.make3D, o.debrisMaterial, o.subjectPreset);
}

namespace {
GLint CurrentProgram() {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return program;
}
}  // namespace

void TestEffect::OnFieldsReady() {
  hookCalls += 'F';
  programAtHook.push_back(CurrentProgram());
}
void TestEffect::OnBeforeMainDraw() {
  hookCalls += 'B';
  programAtHook.push_back(CurrentProgram());
}
void TestEffect::OnAfterMainDraw() {
  hookCalls += 'A';
  programAtHook.push_back(CurrentProgram());
}

int ParamIndex(const FXBase& fx, const std::string& name) {
  for (std::uint32_t i = 0; i < fx.GetNumParams(); ++i)
    if (name == fx.GetParamName(i)) return static_cast<int>(i);
  return -1;
}

void SetParam(FXBase& fx, const std::string& name, float value) {
  const int index = ParamIndex(fx, name);
  ASSERT_GE(index, 0) << "no parameter " << name;
  ASSERT_EQ(fx.StoreParamValue(static_cast<std::uint32_t>(index), value), ffgl::kSuccess);
}

bool FrameDriver::Create(int contentW, int contentH, int allocW, int allocH, int outW, int outH) {
  outW_ = outW;
  outH_ = outH;
  // Input: an opaque warm disc in the middle of the picture, transparent elsewhere; the padding
  // outside the picture is opaque magenta so that reading past maxUV shows.
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(allocW) * allocH * 4, 0);
  for (int y = 0; y < allocH; ++y) {
    for (int x = 0; x < allocW; ++x) {
      std::uint8_t* t = &texels[(static_cast<std::size_t>(y) * allocW + x) * 4];
      if (x >= contentW || y >= contentH) {
        t[0] = 255, t[1] = 0, t[2] = 255, t[3] = 255;
        continue;
      }
      const float dx = (x + 0.5f) / contentW - 0.5f;
      const float dy = (y + 0.5f) / contentH - 0.5f;
      if (std::sqrt(dx * dx + dy * dy) < 0.3f) t[0] = 230, t[1] = 160, t[2] = 60, t[3] = 255;
    }
  }
  glGenTextures(1, &inputTexture_);
  glBindTexture(GL_TEXTURE_2D, inputTexture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, allocW, allocH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               texels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  input_ = {static_cast<std::uint32_t>(contentW), static_cast<std::uint32_t>(contentH),
            static_cast<std::uint32_t>(allocW), static_cast<std::uint32_t>(allocH), inputTexture_};

  glGenFramebuffers(2, framebuffers_);
  glGenTextures(2, outputTextures_);
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, outputTextures_[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, outW, outH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTextures_[i],
                           0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    const GLfloat grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, grey);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  BindOutput();
  return glGetError() == GL_NO_ERROR;
}

void FrameDriver::Release() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (framebuffers_[0] != 0) glDeleteFramebuffers(2, framebuffers_);
  if (outputTextures_[0] != 0) glDeleteTextures(2, outputTextures_);
  if (inputTexture_ != 0) glDeleteTextures(1, &inputTexture_);
  framebuffers_[0] = framebuffers_[1] = 0;
  outputTextures_[0] = outputTextures_[1] = 0;
  inputTexture_ = 0;
}

void FrameDriver::BindOutput() const {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers_[1]);
  glViewport(0, 0, outW_, outH_);
}

ffgl::FrameRecord FrameDriver::Record() {
  ffgl::FrameRecord record{};
  record.inputTextureCount = 1;
  record.inputTextures = inputs_;
  record.hostFbo = framebuffers_[0];
  return record;
}

std::vector<float> FrameDriver::ReadOutput() const {
  std::vector<float> pixels(static_cast<std::size_t>(outW_) * outH_ * 4);
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers_[0]);
  glReadPixels(0, 0, outW_, outH_, GL_RGBA, GL_FLOAT, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  return pixels;
}

ffgl::ViewportRecord FrameDriver::OutputViewport() const {
  return {0, 0, static_cast<std::uint32_t>(outW_), static_cast<std::uint32_t>(outH_)};
}

}  // namespace qor::fxtest
