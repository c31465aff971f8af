/*
 * Reduces each source texture to a small grid of occupied cells, then reduces those grids to one
 * mark per tile of a target. A ContentSource supplies the geometry: its readable texels fix its
 * cell count, and the cell counts with the tile grid form the key that picks a set of render
 * targets. Run draws the missing cell grids first, because the tile pass samples them, and answers
 * 0 when it cannot classify. RunContentCells and CellsUnder also serve callers that keep cells of
 * their own.
 */
#include "fx/tiles/content_tiles.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qor::fx {
namespace {

// For a, b > 0; a host's texture record may claim a size near the largest int.
int CeilDiv(int a, int b) { return a / b + (a % b != 0 ? 1 : 0); }

// The tiles program's uniforms of each source, named once rather than built every frame.
struct SourceUniforms {
  const char* on;
  const char* texels;
  const char* last;
  const char* cellSize;
  const char* reach;
};
constexpr SourceUniforms kSourceUniforms[] = {
    {"sources[0].on", "sources[0].texels", "sources[0].last", "sources[0].cellSize",
     "sources[0].reach"},
    {"sources[1].on", "sources[1].texels", "sources[1].last", "sources[1].cellSize",
     "sources[1].reach"},
    {"sources[2].on", "sources[2].texels", "sources[2].last", "sources[2].cellSize",
     "sources[2].reach"},
};
static_assert(std::size(kSourceUniforms) == kContentSourceCount);

// Texels of one side a read can touch: up to floor(texels - 0.5) + 1, within the texture.
int ReadableSide(float texels, int size) {
  // Also keeps the clamp below legal: its upper bound must not be under its lower bound of 1.
  if (size <= 0) return 0;
  // The last index touched plus one makes a count: 1280 picture texels in a 2048 texture give
  // floor(1279.5) + 2 = 1281. When the picture fills the texture, the clamp takes the extra texel
  // away. Clamping in double comes before the cast, so a huge size cannot overflow int.
  const double reach = std::floor(static_cast<double>(texels) - 0.5) + 2.0;
  return static_cast<int>(std::clamp(reach, 1.0, static_cast<double>(size)));
}

}  // namespace

ContentSource ContentSource::OfTexture(GLuint texture, Size size, int cellTexels) {
  ContentSource s;
  s.on = true;
  s.texture = texture;
  s.size = size;
  s.texelsX = static_cast<float>(size.width);
  s.texelsY = static_cast<float>(size.height);
  s.cellTexels = cellTexels;
  return s;
}

ContentSource ContentSource::OfInput(const Frame& f) {
  ContentSource s = OfTexture(f.input, f.inputSize, kInputCellTexels);
  s.cells = f.inputCells;
  // Only the picture's share of the allocated texture counts: maxU 0.625 of 2048 texels gives
  // 1280.
  s.texelsX = f.maxU * static_cast<float>(f.inputSize.width);
  s.texelsY = f.maxV * static_cast<float>(f.inputSize.height);
  return s;
}

ContentSource& ContentSource::Counting(int channel, float floor) {
  channels = {0.0f, 0.0f, 0.0f, 0.0f};
  // A channel outside 0..3 leaves all four weights at 0.
  if (channel >= 0 && channel < 4) channels[static_cast<std::size_t>(channel)] = 1.0f;
  floorValue = floor;
  return *this;
}

Size ContentSource::Readable() const {
  return {ReadableSide(texelsX, size.width), ReadableSide(texelsY, size.height)};
}

Size ContentSource::Cells() const {
  const Size r = Readable();
  if (r.width <= 0 || r.height <= 0) return {};
  // Rounded up so that a partial last cell is kept: 1281 texels in cells of 8 make 161. cellTexels
  // must not be 0 here.
  return {CeilDiv(r.width, cellTexels), CeilDiv(r.height, cellTexels)};
}

bool ContentTilesUnit::Targets::Ensure(const Key& k) {
  if (Holds(k)) return true;
  Release();
  auto make = [](ffglex::RenderTarget& t, Size s) {
    // An empty size counts as success and creates nothing, so a source without a grid does not
    // fail the whole set.
    return s.width <= 0 || s.height <= 0 ||
           t.Create(static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height),
                    GL_RGBA8);
  };
  bool ok = make(tiles, k.grid);
  for (int i = 0; i < kContentSourceCount && ok; ++i) ok = make(cells[i], k.cells[i]);
  if (!ok) {
    Release();
    return false;
  }
  // Recorded only once every target exists; after a failure Holds stays false and the next call
  // tries again.
  key = k;
  made = true;
  return true;
}

void ContentTilesUnit::Targets::Release() {
  for (auto& c : cells) c.Release();
  tiles.Release();
  key = {};
  made = false;
}

void RunContentCells(const Frame& f, PassContext& ctx, const ffglex::RenderTarget& cells,
                     const ContentSource& s, const TileDraw& within) {
  const Size readable = s.Readable();
  ctx.Run(
      FramePass::kContentCells, f.host, cells, PassProgram::kContentCells,
      {{0, "sourceTex", s.texture}},
      [&](ffglex::ShaderProgram& p) {
        p.SetVec2("readable", static_cast<float>(readable.width),
                  static_cast<float>(readable.height));
        p.SetInt("cellSize", s.cellTexels);
        p.SetVec4("channels", s.channels[0], s.channels[1], s.channels[2], s.channels[3]);
        p.SetFloat("floorValue", s.floorValue);
      },
      within);
}

TileDraw CellsUnder(const TileDraw& tiles, const ContentSource& picture, int tilePixels) {
  if (!tiles.On()) return {};
  // The same marks are reused at cell scale: tiles of 64 pixels over cells of 8 texels become
  // tiles of 8 cells.
  return TilesOver(picture.Cells(), tilePixels / std::max(1, picture.cellTexels), tiles.marks);
}

GLuint ContentTilesUnit::Run(const Frame& f, PassContext& ctx, Size target,
                             const ContentSources& sources) {
  if (!ctx.programs.EnsureLazy(PassProgram::kContentCells) ||
      !ctx.programs.EnsureLazy(PassProgram::kContentTiles))
    return 0;
  // Checked before Cells() divides by cellTexels.
  for (const ContentSource& s : sources)
    if (s.on && (s.cellTexels < 1 || s.cellTexels > kMaxCellTexels)) return 0;
  Key key;
  key.grid = TileGrid(target, tilePixels_);
  // A source that comes with its cells needs no target of the unit's.
  for (int i = 0; i < kContentSourceCount; ++i)
    key.cells[i] = sources[i].cells != 0 ? Size{} : sources[i].Cells();
  Targets& t = slots_.Select(key, f.number, f.hostTime);
  if (!t.Ensure(key)) return 0;

  std::array<GLuint, kContentSourceCount> cells{};
  for (int i = 0; i < kContentSourceCount; ++i) {
    const ContentSource& s = sources[i];
    if (!s.on) continue;
    if (s.cells != 0) {
      // Borrowed texture: the caller owns it, and no cells pass runs for this source.
      cells[i] = s.cells;
    } else if (t.cells[i].GetFramebuffer() != 0) {
      RunContentCells(f, ctx, t.cells[i], s);
      cells[i] = t.cells[i].GetTextureName();
    }
  }

  ctx.Run(FramePass::kContentTiles, f.host, t.tiles, PassProgram::kContentTiles,
          {{0, "cells0", cells[0]}, {1, "cells1", cells[1]}, {2, "cells2", cells[2]}},
          [&](ffglex::ShaderProgram& p) {
            p.SetVec2("tileUV", static_cast<float>(tilePixels_) / static_cast<float>(target.width),
                      static_cast<float>(tilePixels_) / static_cast<float>(target.height));
            for (int i = 0; i < kContentSourceCount; ++i) {
              const ContentSource& s = sources[i];
              const SourceUniforms& u = kSourceUniforms[i];
              // A source that is on but has no readable texels got no cells texture, so it is
              // passed as off.
              const bool on = s.on && cells[static_cast<std::size_t>(i)] != 0;
              const Size readable = s.Readable();
              p.SetInt(u.on, on ? 1 : 0);
              p.SetVec2(u.texels, s.texelsX, s.texelsY);
              // Index of the last readable texel, one less than the count.
              p.SetVec2(u.last, static_cast<float>(readable.width - 1),
                        static_cast<float>(readable.height - 1));
              // Sources that are off skipped the range check above, so the size is kept at 1 or
              // more.
              p.SetInt(u.cellSize, std::max(1, s.cellTexels));
              p.SetVec4(u.reach, s.reach[0], s.reach[1], s.reach[2], s.reach[3]);
            }
          });
  // The texture stays owned by the selected slot; callers must not delete it.
  return t.tiles.GetTextureName();
}

}  // namespace qor::fx
