// Memory passes of FXBase: the optional features that give an effect a past and a cheap stage.
//
// History keeps up to four past input frames at reduced size, captured at an interval (one copy
// per interval, every slot refilled after a reset) and handed to the main program newest first.
// The pre pass draws the effect's fxPre once per frame into a smaller target for the smooth,
// expensive part of a look. The state memory runs the effect's fxState one or more times per
// frame on a ping-pong pair, each pass reading what the previous one wrote; it restarts from
// black when its targets are made, after a pause of more than a second of host time and when the
// host clock goes back, and its step is the host-time gap clamped to 1/240..1/15 s. A target that
// cannot be made records a size of 0 x 0: the feature sits out the frame, the main program gets
// none of its uniforms, and the next frame tries again.
#include <algorithm>
#include <cmath>

#include "fx/fx_base.h"

using qor::fx::FramePass;
using qor::fx::PassProgram;
using qor::fx::Size;

namespace {

// Texture units of the pre and state programs (the same as the main program's).
constexpr GLuint kUnitInput = 0;
constexpr GLuint kUnitMask = 1;
constexpr GLuint kUnitMotion = 3;
constexpr GLuint kUnitPre = 4;
constexpr GLuint kUnitPhys = 5;
constexpr GLuint kUnitState = 8;

// A history reset refills every slot: after this long without a capture the old frames are
// too far from the present to be worth keeping.
constexpr double kHistoryResetGap = 1.5;
constexpr double kMinDelay = 0.02;

}  // namespace

void FXBase::RunHistorySegment(Frame& f) {
  const int count = history_.count;
  const Size size = qor::fx::HistorySize(f.viewport.width, f.viewport.height, history_.scale);
  bool justCreated = false;
  if (size != historySize_ || historyTargets_[0].GetFramebuffer() == 0) {
    for (auto& t : historyTargets_) t.Release();
    bool all = true;
    for (int i = 0; i < count && all; ++i)
      all = historyTargets_[i].Create(static_cast<std::uint32_t>(size.width),
                                      static_cast<std::uint32_t>(size.height), GL_RGBA8);
    historySize_ = all ? size : Size{};
    justCreated = true;
  }

  const double elapsed = lastCaptureTime_ < 0.0 ? 1e9 : f.hostTime - lastCaptureTime_;
  // Written so that a time that is not a number falls into the reset.
  const bool reset =
      lastCaptureTime_ < 0.0 || !(elapsed >= 0.0) || elapsed > kHistoryResetGap || justCreated;
  const double interval =
      fxParams_.delay != nullptr
          ? std::max(kMinDelay, static_cast<double>(ValueOr(fxParams_.delay, 0.0f)))
          : history_.captureInterval;
  report_.historyReset = reset;
  if (historySize_.width <= 0 || !(reset || elapsed >= interval)) return;

  ffglex::ShaderProgram& capture = Program(PassProgram::kHistoryCapture);
  auto draw = [&](int slot) {
    qor::fx::RunPass(f.host, Quad(), historyTargets_[slot], capture,
                     {{kUnitInput, "inputTexture", f.input}},
                     [&](ffglex::ShaderProgram& p) { p.SetVec2("maxUV", f.maxU, f.maxV); });
    captureTimes_[slot] = f.hostTime;
    report_.Count(FramePass::kHistoryCapture);
  };
  if (reset) {
    for (int i = 0; i < count; ++i) draw(i);
    historyWrite_ = 0;
  } else {
    historyWrite_ = std::clamp(historyWrite_, 0, count - 1);
    draw(historyWrite_);
    historyWrite_ = (historyWrite_ + 1) % count;
  }
  lastCaptureTime_ = f.hostTime;
  f.viewport.Apply();
}

void FXBase::SetMemoryPassInputs(ffglex::ShaderProgram& program, qor::fx::ScopedTextureUnits& units,
                                 const Frame& f, float resolutionWidth, float resolutionHeight) {
  auto texture = [&](GLuint unit, const char* sampler, GLuint name) {
    units.Bind(unit, name);
    program.SetInt(sampler, static_cast<GLint>(unit));
  };
  SendStandardUniforms(program);
  SendParamUniforms(program);
  program.SetVec2("resolution", resolutionWidth, resolutionHeight);
  texture(kUnitInput, "inputTexture", f.input);
  program.SetVec2("maxUV", f.maxU, f.maxV);
  texture(kUnitMask, "maskField", maskField_.Current().GetTextureName());
  program.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
  program.SetFloat("beatClock", f.beatClockEarly);
  if (motionField_) texture(kUnitMotion, "motionField", motionPair_.Current().GetTextureName());
  texture(kUnitPhys, "physField", physics_[physicsCurrent_].GetTextureName());
}

void FXBase::RunPreSegment(Frame& f) {
  const Size size = qor::fx::PreSize(f.renderSize, pre_.settings);
  if (size != preSize_ || preTarget_.GetFramebuffer() == 0) {
    preTarget_.Release();
    const GLenum format = qor::fx::PreUsesFloat32(pre_.settings) ? GL_RGBA32F : GL_RGBA16F;
    if (size.width <= 0 || size.height <= 0 ||
        !preTarget_.Create(static_cast<std::uint32_t>(size.width),
                           static_cast<std::uint32_t>(size.height), format)) {
      preSize_ = {};
      return;
    }
    preSize_ = size;
  } else if (preSize_.width <= 0) {
    return;
  }

  {
    // Every pixel is overwritten, so the target is not cleared.
    qor::fx::ScopedTargetBinding target(preTarget_.GetFramebuffer(), f.host);
    preTarget_.SetViewport();
    ffglex::ProgramBindingScope bind(preProgram_.GetProgramName());
    qor::fx::ScopedTextureUnits units;
    SetMemoryPassInputs(preProgram_, units, f, static_cast<float>(f.renderSize.width),
                        static_cast<float>(f.renderSize.height));
    preProgram_.SetVec2("preTexel", 1.0f / static_cast<float>(preSize_.width),
                        1.0f / static_cast<float>(preSize_.height));
    Quad().Draw();
    report_.Count(FramePass::kPre);
  }
  f.viewport.Apply();
}

void FXBase::RunStateSegment(Frame& f) {
  const Size size = qor::fx::StateSize(f.viewport.width, f.viewport.height, state_.scale);
  bool justCreated = false;
  if (size != stateSize_ || stateTargets_.member[0].GetFramebuffer() == 0) {
    if (CreatePair(stateTargets_, size, GL_RGBA16F, false, f.host)) {
      stateSize_ = size;
      justCreated = true;
    } else {
      stateSize_ = {};
    }
  }
  const qor::fx::StateStep step = qor::fx::NextStateStep(f.hostTime, stateTime_, justCreated);
  stateDt_ = step.step;
  stateTime_ = f.hostTime;  // also after a failed creation
  if (stateSize_.width <= 0) return;
  report_.stateReset = step.reset;
  if (step.reset) {
    qor::fx::ClearTarget(stateTargets_.member[0], f.host);
    qor::fx::ClearTarget(stateTargets_.member[1], f.host);
  }

  const bool withPre = pre_.enabled && preSize_.width > 0;
  const float texelX = 1.0f / static_cast<float>(stateSize_.width);
  const float texelY = 1.0f / static_cast<float>(stateSize_.height);
  for (int i = 0; i < state_.iterations; ++i) {
    {
      qor::fx::ScopedTargetBinding target(stateTargets_.Other().GetFramebuffer(), f.host);
      stateTargets_.Other().SetViewport();
      ffglex::ProgramBindingScope bind(stateProgram_.GetProgramName());
      qor::fx::ScopedTextureUnits units;
      stateProgram_.SetInt("stateIter", i);
      SetMemoryPassInputs(stateProgram_, units, f, static_cast<float>(f.viewport.width),
                          static_cast<float>(f.viewport.height));
      if (withPre) {
        units.Bind(kUnitPre, preTarget_.GetTextureName());
        stateProgram_.SetInt("preTex", static_cast<GLint>(kUnitPre));
        stateProgram_.SetVec2("preTexel", 1.0f / static_cast<float>(preSize_.width),
                              1.0f / static_cast<float>(preSize_.height));
      }
      units.Bind(kUnitState, stateTargets_.Current().GetTextureName());
      stateProgram_.SetInt("stateTex", static_cast<GLint>(kUnitState));
      stateProgram_.SetVec2("stateTexel", texelX, texelY);
      stateProgram_.SetFloat("stateDt", stateDt_);
      Quad().Draw();
    }
    stateTargets_.Flip();
    report_.Count(FramePass::kState);
  }
  f.viewport.Apply();
}
