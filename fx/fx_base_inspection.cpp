#include "fx/fx_base_inspection.h"

#include "fx/shared_target_pool_inspection.h"

namespace qor::fx {

struct FXBaseInspector {
  static TargetInfo Info(const ffglex::RenderTarget& t) {
    TargetInfo info;
    info.texture = t.GetTextureName();
    info.framebuffer = t.GetFramebuffer();
    info.width = static_cast<int>(t.GetWidth());
    info.height = static_cast<int>(t.GetHeight());
    info.format = t.GetFramebuffer() != 0 ? t.GetInternalFormat() : 0;
    return info;
  }
  static PairInfo Info(const TargetPair& p) {
    return {Info(p.Current()), Info(p.Other()), p.current};
  }
  static PairInfo Info(const std::array<ffglex::RenderTarget, 2>& p, int current) {
    return {Info(p[current]), Info(p[1 - current]), current};
  }

  static FXBaseSnapshot Inspect(const FXBase& fx) {
    FXBaseSnapshot s;
    s.fieldWork = Info(fx.fieldWork_);
    s.fieldBlur = Info(fx.fieldBlur_);
    s.maskField = Info(fx.maskField_);
    s.motion = Info(fx.motionPair_);
    s.physics = Info(fx.physics_, fx.physicsCurrent_);
    s.spring = Info(fx.spring_, fx.physicsCurrent_);
    s.inertia = Info(fx.inertia_);
    s.inputStabiliser = Info(fx.inputStabiliser_);
    s.reveal = Info(fx.reveal_);
    for (std::size_t i = 0; i < s.history.size(); ++i) s.history[i] = Info(fx.historyTargets_[i]);
    s.pre = Info(fx.preTarget_);
    s.state = Info(fx.stateTargets_);
    if (const ffglex::RenderTarget* t = fx.scaledTarget_.Target()) s.scaled = Info(*t);
    s.scaledHolders = SharedTargetHolderCount(fx.scaledTarget_);
    if (const ffglex::RenderTarget* t = fx.debrisBaseTarget_.Target()) s.debrisBase = Info(*t);

    for (std::size_t i = 0; i < kPassProgramCount; ++i)
      s.passProgramReady[i] = fx.passPrograms_[i].IsReady();
    s.stateProgramReady = fx.stateProgram_.IsReady();
    s.preProgramReady = fx.preProgram_.IsReady();
    s.revealProgramFailed = fx.revealProgramFailed_;
    s.blitProgramFailed = fx.blitProgramFailed_;

    s.warmUp = {fx.warmInputStabiliser_.count, fx.warmReveal_.count, fx.warmMaskField_.count,
                fx.warmMotion_.count, fx.warmPhysics_.count};
    s.stabiliserRanLastFrame = fx.stabiliserRanLastFrame_;
    s.revealRanLastFrame = fx.revealRanLastFrame_;
    s.fieldHeight = fx.fieldHeight_;
    s.inputStabiliserSize = fx.inputStabiliserSize_;
    s.scaledSize = fx.scaledSize_;
    s.physicsTime = fx.physicsTime_;
    s.frameStep = fx.frameStep_;
    s.barCounter = fx.barCounter_;
    s.previousBarPhase = fx.previousBarPhase_;
    s.historySize = fx.historySize_;
    s.historyWritePosition = fx.historyWrite_;
    s.captureTimes = fx.captureTimes_;
    s.lastCaptureTime = fx.lastCaptureTime_;
    s.stateSize = fx.stateSize_;
    s.stateTime = fx.stateTime_;
    s.stateDt = fx.stateDt_;
    s.preSize = fx.preSize_;
    s.lastFrame = fx.report_;
    return s;
  }

  static void SetDebrisStandInRoute(FXBase& fx, bool on) { fx.debrisStandInRoute_ = on; }

  static void MarkLazyProgramFailed(FXBase& fx, PassProgram which) {
    if (which == PassProgram::kReveal) {
      fx.Program(which).Release();
      fx.revealProgramFailed_ = true;
    } else if (which == PassProgram::kBlit) {
      fx.Program(which).Release();
      fx.blitProgramFailed_ = true;
    }
  }
};

FXBaseSnapshot Inspect(const FXBase& fx) { return FXBaseInspector::Inspect(fx); }

std::vector<float> ReadTargetFloats(const TargetInfo& target) {
  if (!target.Exists() || target.width <= 0 || target.height <= 0) return {};
  std::vector<float> pixels(static_cast<std::size_t>(target.width) * target.height * 4);
  GLint draw = 0, read = 0, packAlignment = 4, packBuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_FLOAT, pixels.data());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  return pixels;
}

void SetDebrisStandInRoute(FXBase& fx, bool on) { FXBaseInspector::SetDebrisStandInRoute(fx, on); }

void MarkLazyProgramFailed(FXBase& fx, PassProgram which) {
  FXBaseInspector::MarkLazyProgramFailed(fx, which);
}

}  // namespace qor::fx
