// Content tiles: which tiles (kTilePixels square) of the main pass's target can show anything.
//
// An effect's main pass runs its whole program on every pixel, also where it has nothing to draw:
// where no input, no heat and no relief is near, the result is exactly transparent black, at the
// full price. The tiles say where that is. Each frame, before the main pass, a small pass per
// source (the input, the effect's state, the mask field when the relief is on) marks the cells of
// 8 x 8 (the field: 4 x 4) texels that hold anything; then one pass over the tiles looks at the
// cells each tile's pixels can read, the tile widened by what the main program reads around a
// pixel (its filters, the glow, the shadows, the inertia's displacement) plus the filtering's
// texel, and marks the tile. The main pass then draws one instance of its quad per tile and the
// vertex stage drops the empty ones (fx_effect_vertex.glsl); the host's framebuffer gets
// transparent black there from a program that does nothing else.
//
// The work is a read of each source's texels once plus a few reads per tile, far less than one
// more pass at the output size, and it is done only by an effect that declared its empty output
// (FXBase::DeclareEmptyOutput).
#pragma once

#include <GL/glew.h>

#include <array>

#include "base/gl/render_target.h"
#include "fx/frame.h"
#include "fx/pass_context.h"
#include "fx/size_slots.h"

namespace qor::fx {

// Tiles of 64 x 64 pixels. Each drawn tile is a quad of two triangles, and where the diagonal
// crosses a block of pixels both triangles shade that block, each for its half; on llvmpipe,
// which shades blocks of 4 x 4 and bins the output in 64 x 64 squares, a 16-pixel tile shades a
// quarter of its blocks twice, and a full opaque frame drawn by 16-pixel tiles took a third longer
// than one quad. 64-pixel tiles lie on llvmpipe's squares and shade 1 block in 16 twice; on a GPU
// the tile size hardly matters.
inline constexpr int kTilePixels = 64;
inline constexpr int kInputCellTexels = 8;
inline constexpr int kStateCellTexels = 8;
inline constexpr int kFieldCellTexels = 4;
// The cells pass looks at up to 8 x 8 texels of a cell (fx_content_cells.glsl).
inline constexpr int kMaxCellTexels = 8;
static_assert(kInputCellTexels <= kMaxCellTexels && kStateCellTexels <= kMaxCellTexels &&
              kFieldCellTexels <= kMaxCellTexels);
static_assert(kTilePixels % kInputCellTexels == 0 && kTilePixels % kStateCellTexels == 0,
              "a cell of a picture lies in one tile of it");

enum ContentSourceIndex { kInputSource, kStateSource, kFieldSource, kContentSourceCount };

// A texture a pass reads, and how it reads it.
struct ContentSource {
  bool on = false;  // read this frame; an absent source is never looked at
  GLuint texture = 0;
  // Its cells (Cells() of cellTexels), when the frame has them already (RunContentCells); 0: the
  // unit works them out.
  GLuint cells = 0;
  Size size;                             // the texture's size
  float texelsX = 0.0f, texelsY = 0.0f;  // texel coordinate per uv: a read at uv lands at uv x this
  int cellTexels = 8;
  std::array<float, 4> channels{1.0f, 1.0f, 1.0f, 1.0f};  // which channels count
  float floorValue = 0.0f;                                // at or below: nothing
  // The box read around a pixel, in uv: below in x and y, above in x and y.
  std::array<float, 4> reach{};

  // A texture of `size` that the pass reads at its own uv over the whole texture (`size` texels per
  // uv), cells of cellTexels, every channel counting above 0.
  static ContentSource OfTexture(GLuint texture, Size size, int cellTexels);
  // Only channel `channel` counts, above floorValue.
  ContentSource& Counting(int channel, float floor);
  // The frame's input (the stabilised picture once the stabiliser ran, with its cells) as the
  // effect's programs read it: at uv over the picture, which fills maxUV of the texture.
  static ContentSource OfInput(const Frame& f);

  // The texels a read of the picture can touch in each direction: up to the one right behind
  // the picture's last, which a filtered read at its edge takes half of.
  Size Readable() const;
  // Cells of cellTexels x cellTexels over the readable texels.
  Size Cells() const;
};

using ContentSources = std::array<ContentSource, kContentSourceCount>;

// Draws the cells of a source into `cells`, a target of s.Cells() texels: r 1 where a cell holds
// anything, else 0. With `within` on, only the cells under its marked tiles are looked at and the
// others are 0: for a source known to hold nothing outside those tiles.
void RunContentCells(const Frame& f, PassContext& ctx, const ffglex::RenderTarget& cells,
                     const ContentSource& s, const TileDraw& within = {});
// The cells to look at of a picture that a pass drew by `tiles` of tilePixels (a whole number of
// cells; off: every cell): outside the drawn tiles the picture is transparent black, and a cell
// lies in one tile.
TileDraw CellsUnder(const TileDraw& tiles, const ContentSource& picture, int tilePixels);

class ContentTilesUnit {
 public:
  explicit ContentTilesUnit(int tilePixels = kTilePixels) : tilePixels_(tilePixels) {}
  // Marks the tiles of a target of `target` pixels. Answers the texture of the marks (one texel
  // per tile of TileGrid(target, TilePixels()), r 1 or 0), or 0 when the targets cannot be made or
  // a program is missing: the pass then draws every pixel.
  GLuint Run(const Frame& f, PassContext& ctx, Size target, const ContentSources& sources);
  void Release() { slots_.Release(); }
  // The side of a tile in pixels of the target: kTilePixels, or what a test set.
  int TilePixels() const { return tilePixels_; }
  void SetTilePixels(int pixels) { tilePixels_ = pixels > 0 ? pixels : kTilePixels; }
  void ReleaseIdle(std::uint64_t frame) { slots_.ReleaseIdle(frame); }
  int SlotsInUse() const { return slots_.InUse(); }

  struct Key {
    Size grid;
    std::array<Size, kContentSourceCount> cells;
    bool operator==(const Key&) const = default;
  };
  struct Targets {
    Key key;
    std::array<ffglex::RenderTarget, kContentSourceCount> cells;
    ffglex::RenderTarget tiles;
    bool made = false;

    bool Ensure(const Key& key);
    bool Holds(const Key& k) const { return made && key == k; }
    bool Empty() const { return !made && tiles.GetFramebuffer() == 0; }
    void Release();
  };
  // The targets of the size the last frame classified.
  const Targets& Current() const { return slots_.Current(); }
  // The cells the last Run worked out for source i, or 0 (none, or the source came with its own).
  GLuint CellsOf(int source) const {
    const Targets& t = slots_.Current();
    return t.made && source >= 0 && source < kContentSourceCount
               ? t.cells[static_cast<std::size_t>(source)].GetTextureName()
               : 0;
  }

 private:
  SizeSlots<Targets> slots_;
  int tilePixels_ = kTilePixels;
};

}  // namespace qor::fx
