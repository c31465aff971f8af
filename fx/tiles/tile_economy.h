// Whether drawing by tiles pays this frame.
//
// Tiles cost a look at every picture they are made from (its cells), a clear of each target drawn
// by tiles and a little per drawn tile (on llvmpipe a tile's diagonal shades a row of its blocks
// twice). Where the content is sparse that is nothing against the pixels left out; on a frame where
// nearly every tile shows something (opaque footage, a full-frame scope) it is all loss: a fifth of
// an opaque 1920x1080 frame on llvmpipe. So the main pass counts the pixels it draws by tiles with
// an occlusion query, and the count is read kCountLatencyFrames frames later, when any GPU that
// keeps up with the host has it (the read waits otherwise). Reading it at a fixed frame, not
// whenever it happens to arrive, keeps the frames that draw by tiles the same from one run to the
// next, so a render made twice is the same twice. While the last count was above kDenseShare of
// the target, frames draw whole, and every kDenseRecheckFrames frames one frame draws by tiles
// again to count anew. The pictures are the same either way, up to the last bits of a
// coordinate in the passes that read their input filtered; only the cost differs.
#pragma once

#include <GL/glew.h>

#include <cstdint>

namespace qor::fx {

// Above this share of the target's pixels drawn by tiles, whole frames are cheaper.
inline constexpr double kDenseShare = 0.7;
// How often a run of whole frames tries the tiles again (half a second at 60 frames per second).
inline constexpr std::uint64_t kDenseRecheckFrames = 30;
// A count is read this many frames after the frame it counted.
inline constexpr std::uint64_t kCountLatencyFrames = 2;

// The decision from the counts, without GL.
class TileEconomyRule {
 public:
  // Whether the frame numbered `frame` draws by tiles.
  bool UseTiles(std::uint64_t frame) const { return !dense_ || frame >= recheck_; }
  // A count came back: `share` of the target drawn by tiles in the frame numbered `frame`.
  void Counted(double share, std::uint64_t frame) {
    dense_ = !(share <= kDenseShare);  // a count that is not a number counts as dense
    recheck_ = frame + kDenseRecheckFrames;
  }
  bool Dense() const { return dense_; }

 private:
  bool dense_ = false;
  std::uint64_t recheck_ = 0;
};

class TileEconomy {
 public:
  // Makes the query object; without one every frame may draw by tiles (Release frees it).
  void Create();
  void Release();

  // At the top of a frame: takes the count of the frame kCountLatencyFrames before, then answers
  // whether the frame draws by tiles.
  bool UseTiles(std::uint64_t frame);

  // Around the main pass's draw by tiles into a target of `pixels` pixels, in the frame numbered
  // `frame`: counts the pixels drawn unless a count is still on its way or the host has an
  // occlusion query of its own running (a second one is an error, and ending ours would end its).
  void BeginCount(std::uint64_t frame, double pixels);
  void EndCount();

  const TileEconomyRule& Rule() const { return rule_; }

 private:
  TileEconomyRule rule_;
  GLuint query_ = 0;
  bool counting_ = false;  // between BeginCount and EndCount
  bool pending_ = false;   // a count is on its way
  std::uint64_t countedFrame_ = 0;
  double countedPixels_ = 0.0;
};

}  // namespace qor::fx
