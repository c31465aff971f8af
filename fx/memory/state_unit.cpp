/*
 * Advances a feedback texture from frame to frame and hands it to the main program. Run picks the
 * target set of the current size, works out the step from its clock, clears it on a reset, then
 * draws into the pair's other member and flips, so that Current() is the newest state. When the
 * effect gives a usable rule and a single iteration, the step is limited to tiles, and cells made
 * from its result feed the next step's tile choice. SendTo serves both the step itself and later
 * readers, so it depends on the flip having happened.
 */
#include "fx/memory/state_unit.h"

#include <cmath>

#include "fx/memory/memory_pass_inputs.h"

namespace qor::fx {

namespace {

// The state as a source of content cells: the step and the main pass read it filtered at their
// own uv, and only the rule's channel counts.
ContentSource StateSource(GLuint texture, Size size, const EmptyStateRule& empty) {
  ContentSource s = ContentSource::OfTexture(texture, size, kStateCellTexels);
  s.Counting(empty.channel, empty.floorValue);
  return s;
}

}  // namespace

// False means either kept or failed; the caller tells them apart by the size, which is empty after
// a failure. StateSize gives at least 8 a side, so an empty size never matches and creation is
// tried again on the next call.
bool StateTargets::Ensure(Size newSize, const HostFramebuffers& host) {
  if (newSize == size && pair.member[0].GetFramebuffer() != 0) return false;
  // Old cells describe the pair about to be replaced, so they go first, even if the new pair then
  // fails.
  cells.Release();
  cellsValid = false;
  if (pair.Create(newSize, GL_RGBA16F, false, host)) {
    size = newSize;
    // Cleared with the state at its first step (a new pair is reset); a failure only costs the
    // tiles.
    cells.Create(ContentSource::OfTexture(0, newSize, kStateCellTexels).Cells(), GL_RGBA8, false,
                 host);
    return true;
  }
  size = {};
  return false;
}

void StateTargets::Release() {
  pair.Release();
  cells.Release();
  cellsValid = false;
  size = {};
  // A negative time makes NextStateStep reset, so no gap is measured across a release.
  time = -1.0;
}

void StateUnit::Run(Frame& f, PassContext& ctx, ffglqs::Plugin& effect, const StateFeature& feature,
                    const PreUnit* pre, const EmptyStateRule* empty) {
  const Size size = StateSize(f.viewport.width, f.viewport.height, feature.scale);
  StateTargets& s = slots_.Select(size, f.number, f.hostTime);
  const bool justCreated = s.Ensure(size, f.host);
  // Must read s.time before it is overwritten below. A gap of 0.5 s gives a step of 1/15 without a
  // reset; a gap of 1.5 s resets with 1/60.
  const StateStep step = NextStateStep(f.hostTime, s.time, justCreated);
  s.dt = step.step;
  s.time = f.hostTime;  // also after a failed creation
  if (s.size.width <= 0) return;
  ctx.report.stateReset = step.reset;
  if (step.reset) {
    ClearTarget(s.pair.member[0], f.host);
    ClearTarget(s.pair.member[1], f.host);
    // Transparent black holds nothing, whatever the rule.
    for (auto& t : s.cells.member) ClearTarget(t, f.host);
    s.cellsValid = s.cells.Exists();
    s.cellsChannel = StateTargets::kAnyChannel;
  }

  // One step by tiles; several steps reach farther each, and are drawn whole.
  const bool byTiles = empty != nullptr && f.drawByTiles && feature.iterations == 1 &&
                       empty->channel >= 0 && empty->channel <= 3;
  const TileDraw tiles = byTiles ? StepTiles(f, ctx, s, *empty) : TileDraw{};
  for (int i = 0; i < feature.iterations; ++i) {
    {
      ScopedTargetBinding target(s.pair.Other().GetFramebuffer(), f.host);
      s.pair.Other().SetViewport();
      // The other member still holds an older state, which would show through wherever no tile is
      // drawn.
      if (tiles.On()) ClearBoundFramebuffer();
      ffglex::ProgramBindingScope bind(program_.GetProgramName());
      ScopedTextureUnits units;
      MainTextureBinder textures(program_, units);
      program_.SetInt("stateIter", i);
      SetMemoryPassInputs(effect, program_, textures, f, static_cast<float>(f.viewport.width),
                          static_cast<float>(f.viewport.height));
      if (pre != nullptr) pre->SendTo(program_, textures);
      SendTo(program_, textures);
      if (tiles.On()) textures.Bind(MainTexture::kTiles, tiles.marks);
      SetTileUniforms(program_, tiles);
      DrawQuad(ctx.quad, tiles);
    }
    // Flipped only after the target scope has closed; the next iteration then samples what this
    // one drew.
    s.pair.Flip();
    ctx.report.Count(FramePass::kState);
  }
  // Tests byTiles, not tiles.On(), so a step that got no tiles still leaves cells for the next
  // one.
  if (byTiles)
    MakeCells(f, ctx, s, *empty, tiles);
  else
    s.cellsValid = false;
  f.viewport.Apply();
}

TileDraw StateUnit::StepTiles(const Frame& f, PassContext& ctx, const StateTargets& s,
                              const EmptyStateRule& empty) {
  // Rejects negative reaches as well as NaN and infinities; one bad value gives up the tiles for
  // this step.
  const auto finite = [](float v) { return std::isfinite(v) && v >= 0.0f; };
  bool sane = finite(empty.inputReachTexels) && std::isfinite(empty.floorValue);
  for (int k = 0; k < 4; ++k)
    sane = sane && finite(empty.stateReach[k]) && finite(empty.stateReachPerSecond[k]);
  if (!sane) return {};
  ContentSources sources;
  // The input, read at the state texel's uv as the main pass reads it.
  ContentSource& input = sources[0];
  input = ContentSource::OfInput(f);
  // Texels of the state target become uv per axis: a reach of 3 on 960 x 540 is 0.003125 across
  // and about 0.0056 down.
  const float inX = empty.inputReachTexels / static_cast<float>(s.size.width);
  const float inY = empty.inputReachTexels / static_cast<float>(s.size.height);
  input.reach = {inX, inY, inX, inY};
  // The state before this step, with the reach of this step.
  ContentSource& state = sources[1];
  state = StateSource(s.pair.Current().GetTextureName(), s.size, empty);
  // Cells made for another channel or floor could miss content that counts under this rule, so
  // they are not passed on.
  if (s.CellsFor(empty.channel, empty.floorValue)) state.cells = s.cells.Current().GetTextureName();
  // The fixed part plus the part that grows with time: 0.01 + 0.6 per second at a step of 1/60
  // gives 0.02. Run sets s.dt before this is read.
  for (int k = 0; k < 4; ++k)
    state.reach[static_cast<std::size_t>(k)] =
        empty.stateReach[static_cast<std::size_t>(k)] +
        empty.stateReachPerSecond[static_cast<std::size_t>(k)] * s.dt;
  return TilesOver(s.size, tiles_.TilePixels(), tiles_.Run(f, ctx, s.size, sources));
}

void StateUnit::MakeCells(const Frame& f, PassContext& ctx, StateTargets& s,
                          const EmptyStateRule& empty, const TileDraw& tiles) {
  // Cleared first, because the pair has already flipped and the old cells describe the previous
  // state; an early return must not leave them marked valid.
  s.cellsValid = false;
  if (!s.cells.Exists() || !ctx.programs.EnsureLazy(PassProgram::kContentCells)) return;
  const ContentSource state = StateSource(s.pair.Current().GetTextureName(), s.size, empty);
  RunContentCells(f, ctx, s.cells.Other(), state, CellsUnder(tiles, state, tiles_.TilePixels()));
  s.cells.Flip();
  s.cellsValid = true;
  s.cellsChannel = empty.channel;
  s.cellsFloor = empty.floorValue;
}

void StateUnit::SendTo(ffglex::ShaderProgram& program, MainTextureBinder& textures) const {
  const StateTargets& s = slots_.Current();
  // Also keeps the texel divisions below from dividing by zero.
  if (s.size.width <= 0) return;
  textures.Bind(MainTexture::kState, s.pair.Current().GetTextureName());
  program.SetVec2("stateTexel", 1.0f / static_cast<float>(s.size.width),
                  1.0f / static_cast<float>(s.size.height));
  program.SetFloat("stateDt", s.dt);
}

}  // namespace qor::fx
