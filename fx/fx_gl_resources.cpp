// GL side of FXBase: made when the host makes it, freed when the host frees it.
//
// Programs are built in OnGLReady, in a fixed order that stops at the first failure. The reveal and
// blit programs, which only some frames need, are built there too - a compile in the middle of a
// show is a visible hitch, and the shared program cache makes them cheap for every later instance
// - but a failure of either only drops its pass (PassPrograms::EnsureLazy then answers false
// without trying again) instead of failing the instance. The debris programs are built here as
// well; a debris program that fails turns debris off (one line, no retry until OnGLRelease) but
// not the effect. Targets are never made here: each pass family makes its targets when it first
// needs them, per size (fx/size_slots.h), so a steady frame creates nothing. OnGLRelease frees
// every program and target and forgets every recorded size, so that the next OnGLReady and
// first frame start from scratch.
#include <string>

#include "base/gl/log_line.h"
#include "fx/frame_pipeline.h"
#include "fx/fx_base.h"

using qor::fx::PassProgram;

bool FXBase::BuildEffectProgram(ffglex::ShaderProgram& program, const std::string& body,
                                const char* what) {
  // The effect's vertex stage (i_uv = vUV * maxUV) and the plugin base's fragment header with one
  // uniform per parameter, exactly as for the main program.
  if (program.Compile(GetVertexSource(), BuildFragmentSource(body))) return true;
  ffglex::LogLine(std::string("FXBase: the ") + what + " program could not be built");
  return false;
}

ffgl::Answer FXBase::OnGLReady() {
  qor::fx::FramePipeline& p = *pipeline_;
  // Parameters are fixed by now; a set-up that never ran still gets its fallbacks right.
  p.params = qor::fx::FxParamRefs::Resolve(*this);
  p.leanValues.clear();
  for (const auto& pin : GetLeanPins())
    p.leanValues.push_back({FindParam(pin.name).get(), pin.value});
  qor::fx::PassPrograms& programs = p.programs;
  const bool built =
      programs.Build(PassProgram::kMaskField) && programs.Build(PassProgram::kBlur) &&
      (!motionField_ || programs.Build(PassProgram::kMotion)) &&
      (!state_.enabled || BuildEffectProgram(p.state.Program(), stateSource_, "state")) &&
      (!pre_.enabled || BuildEffectProgram(p.pre.Program(), preSource_, "pre")) &&
      (history_.count <= 0 || programs.Build(PassProgram::kHistoryCapture)) &&
      programs.Build(PassProgram::kPhysicsGradients) && programs.Build(PassProgram::kPhysics) &&
      programs.Build(PassProgram::kInputStabiliser) &&
      programs.Build(PassProgram::kFieldStabiliser) &&
      (!genericInertia_ || programs.Build(PassProgram::kInertia));
  // Programs built before a failure stay until OnGLRelease, which the plugin base calls next.
  if (!built) return ffgl::kFail;
  // The lean main program only saves time: without it every frame draws with the main program.
  if (!GetLeanSource().empty()) BuildEffectProgram(p.leanMain, GetLeanSource(), "lean main");
  if (motionReveal_) programs.EnsureLazy(PassProgram::kReveal);
  programs.EnsureLazy(PassProgram::kBlit);
  // The content tiles only save time as well: without their programs every pixel is drawn.
  programs.EnsureLazy(PassProgram::kContentCells);
  programs.EnsureLazy(PassProgram::kContentTiles);
  programs.EnsureLazy(PassProgram::kStabilisedCells);
  p.tileEconomy.Create();
  p.debris.EnsurePrograms();
  return ffgl::kSuccess;
}

void FXBase::OnGLRelease() {
  qor::fx::FramePipeline& p = *pipeline_;
  p.programs.Release();
  p.leanMain.Release();
  p.tiles.Release();
  p.tileEconomy.Release();
  p.state.Program().Release();
  p.pre.Program().Release();
  p.fields.Release();
  p.stabiliser.Release();
  p.history.Release();
  p.pre.Release();
  p.state.Release();
  p.scaled.Release();
  p.debris.Release();
  p.perf.Release();
  // Warm-up counts, pair indices, the physics time, the frame step and the bar clock are left
  // alone; re-creating the targets restarts what needs restarting.
}
