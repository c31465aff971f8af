#include "fx/stabiliser/stabiliser_unit.h"

namespace qor::fx {

namespace {

// The stabilised picture, as a source of content cells: the pass reads it texel for texel.
ContentSource PictureSource(GLuint texture, Size size) {
  return ContentSource::OfTexture(texture, size, kInputCellTexels);
}

}  // namespace

bool StabiliserTargets::Ensure(Size newSize, const HostFramebuffers& host) {
  if (newSize == size && input.member[0].GetFramebuffer() != 0) return true;
  reveal.Release();
  cells.Release();
  cellsValid = false;
  // Cleared: the stabiliser reads its previous picture for nearly transparent pixels even while
  // warming up, and the reveal reads it as "previous frame". Its cells start empty with it.
  if (!input.Create(newSize, GL_RGBA8, true, host) ||
      !cells.Create(PictureSource(0, newSize).Cells(), GL_RGBA8, true, host)) {
    input.Release();
    cells.Release();
    size = {};
    return false;
  }
  cellsValid = true;
  size = newSize;
  warmInput.Restart();
  warmReveal.Restart();
  return true;
}

// Takes its size from the input pair, so Ensure must have succeeded first.
bool StabiliserTargets::EnsureReveal(const HostFramebuffers& host) {
  if (reveal.Exists()) return true;
  if (!reveal.Create(size, GL_RGBA8, true, host)) return false;
  warmReveal.Restart();
  return true;
}

void StabiliserTargets::Restart(const HostFramebuffers& host) {
  for (TargetPair* pair : {&input, &reveal, &cells})
    for (auto& t : pair->member)
      if (t.GetFramebuffer() != 0) ClearTarget(t, host);
  cellsValid = cells.Exists();
  warmInput.Restart();
  warmReveal.Restart();
}

void StabiliserTargets::Release() {
  input.Release();
  reveal.Release();
  cells.Release();
  cellsValid = false;
  size = {};
}

void StabiliserUnit::Run(Frame& f, PassContext& ctx) {
  const bool revealOn = f.params.revealOn;
  if (!((f.params.person && f.params.edgeSmooth > 0.001) || revealOn)) {
    ranLastFrame_ = false;
    revealRanLastFrame_ = false;
    return;
  }
  // Switched on again: what every size's pairs hold is from before the pause.
  if (!ranLastFrame_)
    slots_.ForEach([](StabiliserTargets& t) {
      t.warmInput.Restart();
      t.warmReveal.Restart();
    });
  if (revealOn && !revealRanLastFrame_)
    slots_.ForEach([](StabiliserTargets& t) { t.warmReveal.Restart(); });
  ranLastFrame_ = true;
  revealRanLastFrame_ = revealOn;

  const Size size = InputStabiliserSize(f.contentWidth, f.contentHeight, f.allocatedWidth,
                                        f.allocatedHeight, f.renderSize);
  StabiliserTargets& t = slots_.Select(size, f.number, f.hostTime);
  if (!t.Ensure(size, f.host)) return;  // tried again next frame
  if (slots_.Resumed()) t.Restart(f.host);
  const bool revealRuns =
      revealOn && ctx.programs.EnsureLazy(PassProgram::kReveal) && t.EnsureReveal(f.host);

  TargetPair& input = t.input;
  const float amin = f.stabiliserAmin;
  const float warm = t.warmInput.Uniform();
  const TileDraw tiles = InputTiles(f, ctx, t);
  ctx.Run(
      FramePass::kInputStabiliser, f.host, input.Other(), PassProgram::kInputStabiliser,
      {{0, "inputTexture", f.input}, {1, "prevTex", input.Current().GetTextureName()}},
      [&](ffglex::ShaderProgram& p) {
        p.SetFloat("amin", amin);
        p.SetFloat("warm", warm);
      },
      tiles);
  input.Flip();
  t.warmInput.Ran();
  MakeCells(f, ctx, t, tiles);
  // From here on every pass reads the stabilised input; it covers the whole allocated texture,
  // so maxUV stays as it is.
  f.input = input.Current().GetTextureName();
  f.inputSize = t.size;
  f.inputCells = t.cellsValid ? t.cells.Current().GetTextureName() : 0;

  if (revealRuns) RunReveal(f, ctx, t);
}

TileDraw StabiliserUnit::InputTiles(const Frame& f, PassContext& ctx, StabiliserTargets& t) {
  if (!f.drawByTiles || !t.cellsValid) return {};
  // The pass gives transparent black where the input and its previous picture are both
  // transparent black, and reads the two at the pixel's own place: the input at uv over its whole
  // allocated texture, the previous picture texel for texel.
  ContentSources sources;
  sources[0] = ContentSource::OfTexture(f.input, f.inputSize, kInputCellTexels);
  sources[1] = PictureSource(t.input.Current().GetTextureName(), t.size);
  sources[1].cells = t.cells.Current().GetTextureName();
  return TilesOver(t.size, tiles_.TilePixels(), tiles_.Run(f, ctx, t.size, sources));
}

void StabiliserUnit::MakeCells(const Frame& f, PassContext& ctx, StabiliserTargets& t,
                               const TileDraw& tiles) {
  const bool lastValid = t.cellsValid;
  t.cellsValid = false;
  if (!f.drawByTiles || !ctx.programs.EnsureLazy(PassProgram::kContentCells)) return;
  const ContentSource picture = PictureSource(t.input.Current().GetTextureName(), t.size);
  const Size readable = picture.Readable();
  // The input's cells, of this frame's tiles, lie on the picture's cells when the two have one
  // size.
  const GLuint inputCells = tiles.On() && f.inputSize == t.size ? tiles_.CellsOf(0) : 0;
  if (lastValid && inputCells != 0 && ctx.programs.EnsureLazy(PassProgram::kStabilisedCells)) {
    ctx.Run(FramePass::kStabilisedCells, f.host, t.cells.Other(), PassProgram::kStabilisedCells,
            {{0, "sourceTex", picture.texture},
             {1, "inputCells", inputCells},
             {2, "lastCells", t.cells.Current().GetTextureName()}},
            [&](ffglex::ShaderProgram& p) {
              p.SetVec2("readable", static_cast<float>(readable.width),
                        static_cast<float>(readable.height));
              p.SetInt("cellSize", picture.cellTexels);
            });
  } else {
    RunContentCells(f, ctx, t.cells.Other(), picture,
                    CellsUnder(tiles, picture, tiles_.TilePixels()));
  }
  t.cells.Flip();
  t.cellsValid = true;
}

void StabiliserUnit::RunReveal(const Frame& f, PassContext& ctx, StabiliserTargets& t) {
  TargetPair& input = t.input;
  TargetPair& reveal = t.reveal;
  const float thr = f.revealThreshold;
  const float decay = f.motionDecay;
  // Both memories must count: the trail itself and the previous stabilised picture it is compared
  // with.
  const float warm = t.warmReveal.Warm() && t.warmInput.Warm() ? 1.0f : 0.0f;
  const float texelX = 1.0f / static_cast<float>(t.size.width);
  const float texelY = 1.0f / static_cast<float>(t.size.height);
  ctx.Run(FramePass::kReveal, f.host, reveal.Other(), PassProgram::kReveal,
          {{0, "curTex", input.Current().GetTextureName()},
           {1, "prevTex", input.Other().GetTextureName()},
           {2, "histTex", reveal.Current().GetTextureName()}},
          [&](ffglex::ShaderProgram& p) {
            p.SetVec2("texel", texelX, texelY);
            p.SetFloat("thr", thr);
            p.SetFloat("decay", decay);
            p.SetFloat("warm", warm);
          });
  reveal.Flip();
  t.warmReveal.Ran();
}

void StabiliserUnit::Release() {
  slots_.Release();
  tiles_.Release();
  ranLastFrame_ = false;
  revealRanLastFrame_ = false;
}

}  // namespace qor::fx
