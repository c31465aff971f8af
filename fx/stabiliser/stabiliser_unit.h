// The "stab" segment: the input cleaned at its own size before anything reads it.
//
// The input stabiliser smooths the keyed alpha over time, so that a flickering key does not make
// the effect flicker; when the motion reveal is on, the reveal pass keeps a fading trail of where
// the stabilised picture changed. Both are ping-pong pairs over the input's allocated texture, with
// no more texels across the picture than the render shows (InputStabiliserSize), made on first
// use and kept per size in two slots (fx/size_slots.h), so that an instance drawn at two sizes in
// turn, or alternating a reduced and a full render, re-makes nothing; a size the host comes back
// to after a gap starts its smoothing and trail afresh. The segment runs when Scope
// is "Person" with some Edge_Smooth, or when the reveal is on; from then on every later pass of the
// frame reads the stabilised input.
#pragma once

#include <GL/glew.h>

#include "fx/frame.h"
#include "fx/pass_context.h"
#include "fx/pass_targets.h"
#include "fx/size_slots.h"
#include "fx/tiles/content_tiles.h"

namespace qor::fx {

// The targets of one input size, with their warm-up.
struct StabiliserTargets {
  TargetPair input;
  TargetPair reveal;
  Size size;  // recorded size of the input pair; empty when it does not exist
  WarmUp warmInput;
  WarmUp warmReveal;
  // The cells (8 x 8 texels, kInputCellTexels) of the input pair's current member, in the current
  // member of this pair: where the last stabilised picture holds anything. The next frame's pass
  // draws only the tiles where it or the host's input does; the main pass reads them as its
  // input's cells. Valid while they describe the current member: made with it (both transparent
  // black), then by every pass.
  TargetPair cells;
  bool cellsValid = false;

  // The input pair at `size`; a new size drops the reveal pair too and restarts both warm-ups.
  bool Ensure(Size size, const HostFramebuffers& host);
  // The reveal pair at the input pair's size.
  bool EnsureReveal(const HostFramebuffers& host);
  // Frees both pairs and forgets the size; the warm-up counts stay (a re-creation restarts them).
  void Release();
  // Starts both pairs' memory afresh as creation does, keeping them: cleared, warm-ups restarted.
  void Restart(const HostFramebuffers& host);

  bool Holds(Size key) const { return key == size && input.member[0].GetFramebuffer() != 0; }
  bool Empty() const {
    return input.member[0].GetFramebuffer() == 0 && input.member[1].GetFramebuffer() == 0 &&
           reveal.member[0].GetFramebuffer() == 0 && reveal.member[1].GetFramebuffer() == 0;
  }
};

class StabiliserUnit {
 public:
  // Runs the input stabiliser (and the reveal) when the frame asks for them; replaces f.input
  // with the stabilised picture when the stabiliser ran.
  void Run(Frame& f, PassContext& ctx);
  void Release();
  // Frees the slots of sizes not drawn at for a while.
  void ReleaseIdle(std::uint64_t frame) {
    slots_.ReleaseIdle(frame);
    tiles_.ReleaseIdle(frame);
  }

  // The reveal trail the main program reads, or 0 while the reveal pair of the current size does
  // not exist.
  GLuint RevealTexture() const {
    const StabiliserTargets& t = slots_.Current();
    return t.reveal.Exists() ? t.reveal.Current().GetTextureName() : 0;
  }

  // The targets of the size drawn last.
  const StabiliserTargets& Targets() const { return slots_.Current(); }
  const SizeSlots<StabiliserTargets>& Slots() const { return slots_; }
  bool RanLastFrame() const { return ranLastFrame_; }
  bool RevealRanLastFrame() const { return revealRanLastFrame_; }

 private:
  void RunReveal(const Frame& f, PassContext& ctx, StabiliserTargets& t);
  // The tiles the pass can write anything into: where the host's input or the last stabilised
  // picture holds something. Off (every tile) until the last picture's cells are known.
  TileDraw InputTiles(const Frame& f, PassContext& ctx, StabiliserTargets& t);
  // The cells of the picture the pass just made, looked at only within its tiles.
  void MakeCells(const Frame& f, PassContext& ctx, StabiliserTargets& t, const TileDraw& tiles);

  SizeSlots<StabiliserTargets> slots_;
  ContentTilesUnit tiles_;
  bool ranLastFrame_ = false;
  bool revealRanLastFrame_ = false;
};

}  // namespace qor::fx
