// What the last frame did: which passes ran, where the main pass drew and the record of numbers
// the frame used. Kept by FXBase for diagnostics and tests; nothing in the frame reads it back.
#pragma once

#include <array>
#include <cstdint>

#include "fx/frame.h"

namespace qor::fx {

// Where the main pass drew in a frame.
enum class FrameRoute { kNone, kDirect, kScaled, kDebris };

// The passes of a frame, for the record of what ran.
enum class FramePass : int {
  kInputStabiliser,
  kReveal,
  kMaskField,
  kBlurHorizontal,
  kBlurVertical,
  kFieldStabiliser,
  kMotion,
  kPhysicsGradients,  // gradients and time derivative for the physics window
  kPhysicsField,      // physics field and spring, one draw
  kInertia,
  kHistoryCapture,  // one count per history target drawn
  kPre,
  kState,         // one count per state iteration
  kContentCells,  // one count per source looked at
  kStabilisedCells,
  kContentTiles,
  kViewportClear,  // before the main pass draws the host's framebuffer by tiles
  kMain,
  kBlit,
  kDebrisSimulation,  // one count per stage (four per debris frame)
  kDebrisAtlas,
  kDebris,  // the debris render pass, which writes the output
  kCount
};
inline constexpr int kFramePassCount = static_cast<int>(FramePass::kCount);
const char* FramePassName(FramePass pass);

struct FrameReport {
  bool completed = false;  // RenderFrame answered success
  FrameRoute route = FrameRoute::kNone;
  std::array<std::uint8_t, kFramePassCount> runs{};
  // The frame's record as the passes left it: sizes, parameter values, derived numbers.
  Frame frame;
  Size mainPassSize;
  float beatClock = 0.0f;   // the bar clock the main program got
  float inertiaPre = 0.0f;  // 1 when the main program read the inertia low-pass
  float revealOn = 0.0f;    // 1 when the main program got the reveal trail (fxRevealOn)
  bool leanMain = false;    // the main pass drew with the lean main program
  // The main pass drew only the tiles that show something (fx/tiles/content_tiles.h); the grid,
  // and how many of its tiles were drawn is not known to the CPU (the marks stay on the GPU).
  bool tiled = false;
  Size tileGrid;
  bool historyReset = false;
  bool stateReset = false;

  int Runs(FramePass pass) const { return runs[static_cast<int>(pass)]; }
  void Count(FramePass pass) {
    std::uint8_t& n = runs[static_cast<int>(pass)];
    if (n < 255) ++n;
  }
};

}  // namespace qor::fx
