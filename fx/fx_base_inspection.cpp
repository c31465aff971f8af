/*
 * Copies the private state of an effect's frame pipeline into plain structs, and changes a few of
 * its switches. FXBaseInspector holds the friend access; the free functions at the end forward to
 * it, and callers use those. A snapshot carries GL names and numbers without owning anything, so a
 * later frame or release can make it stale. ReadTargetFloats needs no such access: it works from a
 * TargetInfo taken out of a snapshot.
 */
#include "fx/fx_base_inspection.h"

#include "fx/frame_pipeline.h"
#include "fx/shared_target_pool_inspection.h"

namespace qor::fx {

// A partly made set counts as absent: 4 state pairs (8 targets), the atlas pair (2) and the tile
// target (1) must all be there.
bool DebrisInfo::Exists() const {
  for (const PairInfo& pair : state)
    if (!pair.Exists()) return false;
  return atlas.Exists() && tiles.Exists();
}

// FXBase befriends exactly this name in this namespace, so renaming or moving the struct cuts off
// its access to pipeline_ and report_.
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
  // `current` must be 0 or 1, as 1 - current picks the other member: with 1, p[1] is reported
  // first and p[0] second.
  static PairInfo Info(const std::array<ffglex::RenderTarget, 2>& p, int current) {
    return {Info(p[current]), Info(p[1 - current]), current};
  }

  static FXBaseSnapshot Inspect(const FXBase& fx) {
    const FramePipeline& p = *fx.pipeline_;
    const FieldTargets& fields = p.fields.Targets();
    const StabiliserTargets& stab = p.stabiliser.Targets();
    const HistoryTargets& history = p.history.Targets();
    const StateTargets& state = p.state.Targets();
    FXBaseSnapshot s;
    s.fieldWork = Info(fields.work);
    s.fieldBlur = Info(fields.blur);
    s.maskField = Info(fields.mask);
    s.motion = Info(fields.motion);
    s.physics = Info(fields.physics, fields.physicsCurrent);
    s.spring = Info(fields.spring, fields.physicsCurrent);
    s.inertia = Info(fields.inertia);
    s.inputStabiliser = Info(stab.input);
    s.stabiliserCells = Info(stab.cells);
    s.reveal = Info(stab.reveal);
    // Covers every slot of the array, not just the number of past frames the effect enabled.
    for (std::size_t i = 0; i < s.history.size(); ++i) s.history[i] = Info(history.targets[i]);
    s.pre = Info(p.pre.Targets().target);
    s.state = Info(state.pair);
    // Without a held target the snapshot keeps its default TargetInfo, whose Exists() is false.
    if (const ffglex::RenderTarget* t = p.scaled.Current().handle.Target()) s.scaled = Info(*t);
    s.scaledHolders = SharedTargetHolderCount(p.scaled.Current().handle);
    if (const ffglex::RenderTarget* t = p.debris.BaseTarget()) s.debrisBase = Info(*t);
    const ContentTilesUnit::Targets& tiles = p.tiles.Current();
    s.contentTiles = Info(tiles.tiles);
    for (int i = 0; i < kContentSourceCount; ++i)
      s.contentCells[static_cast<std::size_t>(i)] = Info(tiles.cells[static_cast<std::size_t>(i)]);
    s.perfLogEnabled = p.perf.Enabled();
    s.perfQueriesMade = p.perf.QueriesMade();
    const DebrisTargets& debris = p.debris.Targets();
    // The pipeline indexes by copy first and then by texture; the snapshot turns this round into
    // one pair per texture. A single index flips all four and the atlas together.
    for (std::size_t k = 0; k < s.debris.state.size(); ++k)
      s.debris.state[k] = {Info(debris.state[debris.current][k]),
                           Info(debris.state[1 - debris.current][k]), debris.current};
    s.debris.atlas = Info(debris.atlas, debris.current);
    s.debris.tiles = Info(debris.tiles);
    for (DebrisProgram which : kAllDebrisPrograms) {
      // Only the pieces program is built per shape; the others have one build, asked for as shape
      // 0. Pieces follow the four single programs, so shape 2 lands in slot 6.
      const int shapes = which == DebrisProgram::kRender ? kDebrisShapeCount : 1;
      for (int shape = 0; shape < shapes; ++shape)
        s.debris.programs[static_cast<std::size_t>(DebrisBuildIndex(which, shape))] =
            p.debris.Program(which, shape).GetProgramName();
    }
    s.debris.lastShape = p.debris.LastShape();
    s.debris.programsFailed = p.debris.ProgramsFailed();
    s.debris.lastSize = p.debris.LastSize();
    s.debris.ptime = p.debris.PieceTime();
    s.debris.counter = p.debris.FrameCounter();

    // Slots follow the order of kAllPassPrograms, so looking one up by PassProgram relies on that
    // list keeping the enum's order.
    for (int i = 0; i < kPassProgramCount; ++i)
      s.passProgramReady[static_cast<std::size_t>(i)] =
          p.programs.Get(kAllPassPrograms[i]).IsReady();
    s.stateProgramReady = p.state.Program().IsReady();
    s.preProgramReady = p.pre.Program().IsReady();
    s.leanMainProgram = p.leanMain.GetProgramName();
    // A lazily built program that is not ready may just not have been needed yet, so failure is
    // recorded apart from readiness.
    s.revealProgramFailed = p.programs.Failed(PassProgram::kReveal);
    s.blitProgramFailed = p.programs.Failed(PassProgram::kBlit);

    // Filled by position, like warmUp below: all members are ints, so a swapped pair would still
    // compile and report the wrong family.
    s.slotsInUse = {p.fields.Slots().InUse(),  p.stabiliser.Slots().InUse(),
                    p.history.Slots().InUse(), p.pre.Slots().InUse(),
                    p.state.Slots().InUse(),   p.scaled.InUse(),
                    p.tiles.SlotsInUse()};
    // RenderFrame raises this number once the input is accepted, so a frame that then fails for
    // want of a field grid is counted too.
    s.framesDrawn = p.frameNumber;
    s.warmUp = {stab.warmInput.count, stab.warmReveal.count, fields.warmMask.count,
                fields.warmMotion.count, fields.warmPhysics.count};
    s.stabiliserRanLastFrame = p.stabiliser.RanLastFrame();
    s.revealRanLastFrame = p.stabiliser.RevealRanLastFrame();
    s.fieldWidth = fields.fieldWidth;
    s.fieldHeight = fields.fieldHeight;
    s.inputStabiliserSize = stab.size;
    s.scaledSize = p.scaled.Current().size;
    s.physicsTime = fields.physicsTime;
    s.frameStep = p.fields.Step();
    // The beat clock is barCounter plus the bar phase. A phase drop of more than 0.5 counts as a
    // new bar: from 0.98 to 0.02 the counter goes from 3 to 4 and the clock from 3.98 to 4.02.
    s.barCounter = p.barCounter;
    s.previousBarPhase = p.previousBarPhase;
    s.historySize = history.size;
    s.historyWritePosition = history.write;
    s.captureTimes = history.captureTimes;
    s.lastCaptureTime = history.lastCaptureTime;
    s.stateSize = state.size;
    s.stateTime = state.time;
    s.stateDt = state.dt;
    s.preSize = p.pre.Targets().size;
    // RenderFrame clears the report on entry, so after a failed frame this shows what was filled
    // in before the failure, not the frame before it.
    s.lastFrame = fx.report_;
    return s;
  }

  // Either value takes the decision away from the tile economy, and nothing here hands it back.
  // Even when allowed, an effect that describes no empty output still has its main pass drawn
  // whole.
  static void AllowContentTiles(FXBase& fx, bool allow) {
    fx.pipeline_->tilePolicy =
        allow ? FramePipeline::TilePolicy::kAlways : FramePipeline::TilePolicy::kNever;
  }
  static void SetContentTilePixels(FXBase& fx, int pixels) {
    fx.pipeline_->tiles.SetTilePixels(pixels);
  }

  // Programs other than these two are ignored. With kBlit failed, a reduced render takes the
  // direct route instead.
  static void MarkLazyProgramFailed(FXBase& fx, PassProgram which) {
    if (which == PassProgram::kReveal || which == PassProgram::kBlit)
      fx.pipeline_->programs.MarkFailed(which);
  }
};

FXBaseSnapshot Inspect(const FXBase& fx) { return FXBaseInspector::Inspect(fx); }

std::vector<float> ReadTargetFloats(const TargetInfo& target) {
  if (!target.Exists() || target.width <= 0 || target.height <= 0) return {};
  // The cast comes first so that the whole product is computed as size_t; 1920 x 1080 needs
  // 8,294,400 floats.
  std::vector<float> pixels(static_cast<std::size_t>(target.width) * target.height * 4);
  GLint draw = 0, read = 0, packAlignment = 4, packBuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  // With a pixel pack buffer bound, glReadPixels would take the pointer as an offset into that
  // buffer instead of writing to `pixels`.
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

void MarkLazyProgramFailed(FXBase& fx, PassProgram which) {
  FXBaseInspector::MarkLazyProgramFailed(fx, which);
}

void AllowContentTiles(FXBase& fx, bool allow) { FXBaseInspector::AllowContentTiles(fx, allow); }

void SetContentTilePixels(FXBase& fx, int pixels) {
  FXBaseInspector::SetContentTilePixels(fx, pixels);
}

}  // namespace qor::fx
