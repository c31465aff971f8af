// GL resources of FXBase: the pass programs and the table of render targets.
//
// Programs are built when the host makes the GL side (OnGLReady), in a fixed order that stops at
// the first failure, except the reveal and blit programs, which many effects never need: they are
// built on first use, and a failed build is remembered so that a broken driver costs one compile,
// not one per frame. Targets are never made in OnGLReady: the frame makes each one when it first
// needs it and again only when its size rule gives a new size, so a steady frame creates nothing.
// OnGLRelease frees every program and target and forgets every recorded size, so that the next
// OnGLReady and first frame start from scratch.
#include <string>

#include "base/gl/log_line.h"
#include "fx/fx_base.h"

using qor::fx::HostFramebuffers;
using qor::fx::PassProgram;
using qor::fx::Size;
using qor::fx::TargetPair;

bool FXBase::BuildPassProgram(PassProgram which) {
  const std::string vertex(qor::fx::PassVertexShaderText());
  const std::string fragment(qor::fx::PassFragmentText(which));
  if (Program(which).Compile(vertex, fragment)) return true;
  ffglex::LogLine(std::string("FXBase: the ") + qor::fx::PassProgramName(which) +
                  " program could not be built");
  return false;
}

bool FXBase::BuildEffectProgram(ffglex::ShaderProgram& program, const std::string& body,
                                const char* what) {
  // The effect's vertex stage (i_uv = vUV * maxUV) and the plugin base's fragment header with one
  // uniform per parameter, exactly as for the main program.
  if (program.Compile(GetVertexSource(), BuildFragmentSource(body))) return true;
  ffglex::LogLine(std::string("FXBase: the ") + what + " program could not be built");
  return false;
}

ffgl::Answer FXBase::OnGLReady() {
  // Parameters are fixed by now; a set-up that never ran still gets its fallbacks right.
  ResolveParamRefs();
  const bool built =
      BuildPassProgram(PassProgram::kMaskField) && BuildPassProgram(PassProgram::kBlur) &&
      (!motionField_ || BuildPassProgram(PassProgram::kMotion)) &&
      (!state_.enabled || BuildEffectProgram(stateProgram_, stateSource_, "state")) &&
      (!pre_.enabled || BuildEffectProgram(preProgram_, preSource_, "pre")) &&
      (history_.count <= 0 || BuildPassProgram(PassProgram::kHistoryCapture)) &&
      BuildPassProgram(PassProgram::kPhysics) && BuildPassProgram(PassProgram::kInputStabiliser) &&
      BuildPassProgram(PassProgram::kFieldStabiliser) &&
      (!genericInertia_ || BuildPassProgram(PassProgram::kInertia));
  // Programs built before a failure stay until OnGLRelease, which the plugin base calls next.
  return built ? ffgl::kSuccess : ffgl::kFail;
}

bool FXBase::EnsureLazyProgram(PassProgram which, bool& failed) {
  if (Program(which).IsReady()) return true;
  if (failed) return false;
  if (BuildPassProgram(which)) return true;
  failed = true;
  return false;
}

void FXBase::OnGLRelease() {
  for (ffglex::ShaderProgram& program : passPrograms_) program.Release();
  stateProgram_.Release();
  preProgram_.Release();
  ReleaseAllTargets();
  qor::fx::ReleaseSharedTarget(scaledTarget_);
  qor::fx::ReleaseSharedTarget(debrisBaseTarget_);
  ReleaseDebris();
  ReleasePerf();

  // Recorded sizes and times: the next GL side starts from scratch. Warm-up counts, pair indices,
  // the physics time, the frame step and the bar clock are left alone; re-creating the targets
  // restarts what needs restarting.
  fieldHeight_ = 0;
  inputStabiliserSize_ = {};
  scaledSize_ = {};
  historySize_ = {};
  historyWrite_ = 0;
  lastCaptureTime_ = -1.0;
  stateSize_ = {};
  stateTime_ = -1.0;
  preSize_ = {};
  stabiliserRanLastFrame_ = false;
  revealRanLastFrame_ = false;
  revealProgramFailed_ = false;
  blitProgramFailed_ = false;
}

bool FXBase::CreatePair(TargetPair& pair, Size size, GLenum format, bool clear,
                        const HostFramebuffers& host) {
  pair.Release();
  const auto w = static_cast<std::uint32_t>(size.width);
  const auto h = static_cast<std::uint32_t>(size.height);
  if (size.width <= 0 || size.height <= 0 || !pair.member[0].Create(w, h, format) ||
      !pair.member[1].Create(w, h, format)) {
    pair.Release();
    return false;
  }
  if (clear) {
    qor::fx::ClearTarget(pair.member[0], host);
    qor::fx::ClearTarget(pair.member[1], host);
  }
  return true;
}

void FXBase::ReleaseFieldTargets() {
  fieldWork_.Release();
  fieldBlur_.Release();
  maskField_.Release();
  motionPair_.Release();
  for (auto& t : physics_) t.Release();
  for (auto& t : spring_) t.Release();
  inertia_.Release();
  fieldHeight_ = 0;
}

bool FXBase::EnsureFieldTargets(int fieldHeight, const HostFramebuffers& host) {
  if (fieldHeight == fieldHeight_ && fieldWork_.GetFramebuffer() != 0 &&
      fieldBlur_.GetFramebuffer() != 0)
    return true;

  ReleaseFieldTargets();
  const auto w = static_cast<std::uint32_t>(qor::fx::kFieldWidth);
  const auto h = static_cast<std::uint32_t>(fieldHeight);
  const Size size{qor::fx::kFieldWidth, fieldHeight};
  // Creation order: work, blur, mask field pair, motion pair, then per member the physics and
  // spring targets, with the inertia target right after the first member.
  bool ok = fieldWork_.Create(w, h, GL_RGBA16F) && fieldBlur_.Create(w, h, GL_RGBA16F) &&
            CreatePair(maskField_, size, GL_RGBA16F, false, host);
  if (ok && motionField_) ok = CreatePair(motionPair_, size, GL_RGBA16F, true, host);
  for (int i = 0; ok && i < 2; ++i) {
    ok = physics_[i].Create(w, h, GL_RGBA16F) && spring_[i].Create(w, h, GL_RGBA16F);
    if (ok) {
      qor::fx::ClearTarget(physics_[i], host);
      qor::fx::ClearTarget(spring_[i], host);
    }
    if (ok && i == 0 && genericInertia_) ok = inertia_.Create(w, h, GL_RGBA16F);
  }
  if (!ok) {
    // The height is recorded only when the whole grid exists, so the next frame tries again
    // instead of running passes into missing targets.
    ReleaseFieldTargets();
    return false;
  }
  fieldHeight_ = fieldHeight;
  warmMaskField_.Restart();
  warmMotion_.Restart();
  warmPhysics_.Restart();
  physicsTime_ = -1.0;
  return true;
}

void FXBase::ReleaseAllTargets() {
  ReleaseFieldTargets();
  inputStabiliser_.Release();
  reveal_.Release();
  for (auto& t : historyTargets_) t.Release();
  preTarget_.Release();
  stateTargets_.Release();
}
