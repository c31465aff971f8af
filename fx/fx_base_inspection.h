// Read-only views of an FXBase instance, for in-process tests of the frame pipeline: every
// target's GL names, size and format, the warm-up counts and the other frame state, and the
// record of what the last frame did. Part of the core library only: a plugin module exports
// nothing but its entry points, and nothing in the plugin calls these, so they never reach a
// host. Tests drive the instance like a host (CreateGLResources, parameter values, host time,
// ProcessFrame) and look at it through Inspect.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx/debris/debris_programs.h"
#include "fx/fx_base.h"
#include "fx/pass_program_table.h"
#include "fx/tiles/content_tiles.h"

namespace qor::fx {

struct TargetInfo {
  GLuint texture = 0;
  GLuint framebuffer = 0;
  int width = 0;
  int height = 0;
  GLenum format = 0;  // GL_RGBA8, GL_RGBA16F or GL_RGBA32F; 0 when never created
  bool Exists() const { return framebuffer != 0; }
};

// A ping-pong pair: `current` is the member the next pass reads (after a pass, the one it wrote).
struct PairInfo {
  TargetInfo current;
  TargetInfo other;
  int currentIndex = 0;
  bool Exists() const { return current.Exists() && other.Exists(); }
};

struct WarmUpCounts {
  int inputStabiliser = 0;
  int reveal = 0;
  int maskField = 0;
  int motion = 0;
  int physics = 0;
};

// The debris: piece state S0..S3 and the atlas as pairs (current = the copy holding the latest
// state), the render's tile lists, the programs and the counters.
struct DebrisInfo {
  std::array<PairInfo, 4> state;
  PairInfo atlas;
  TargetInfo tiles;
  // simulation, atlas, tiles, backdrop, then the pieces program of shapes 0..8 (DebrisBuildIndex
  // order); 0 = none
  std::array<GLuint, kDebrisBuildCount> programs{};
  int lastShape = -1;  // the shape whose pieces program drew the last debris frame
  bool programsFailed = false;
  Size lastSize;
  float ptime = 0.0f;
  std::uint32_t counter = 0;
  bool Exists() const;  // all eleven targets
};

// How many sizes each family holds targets for (0..2, fx/size_slots.h).
struct SizeSlotsInUse {
  int fields = 0;
  int stabiliser = 0;
  int history = 0;
  int pre = 0;
  int state = 0;
  int scaled = 0;
  int tiles = 0;
};

struct FXBaseSnapshot {
  // ---- Targets (of the size the last frame was drawn at).
  TargetInfo fieldWork;
  TargetInfo fieldBlur;
  PairInfo maskField;
  PairInfo motion;
  PairInfo physics;  // physics and spring share the current index
  PairInfo spring;
  TargetInfo inertia;
  PairInfo inputStabiliser;
  PairInfo stabiliserCells;  // content cells of the stabilised picture (current: of its current)
  PairInfo reveal;
  std::array<TargetInfo, HistoryFeature::kMaxCount> history;
  TargetInfo pre;
  PairInfo state;
  TargetInfo scaled;      // the shared reduced-render target this instance holds, if any
  int scaledHolders = 0;  // holders of that shared target (all instances)
  TargetInfo debrisBase;
  DebrisInfo debris;
  // The content tiles of the last frame's main pass (one texel per tile, r 1 where it was drawn)
  // and the cells of each source they were made from (input, state, mask field).
  TargetInfo contentTiles;
  std::array<TargetInfo, kContentSourceCount> contentCells;

  // ---- Programs (indexed by PassProgram).
  std::array<bool, kPassProgramCount> passProgramReady{};
  bool stateProgramReady = false;
  bool preProgramReady = false;
  GLuint leanMainProgram = 0;  // 0 when the effect has none or its build failed
  bool revealProgramFailed = false;
  bool blitProgramFailed = false;

  SizeSlotsInUse slotsInUse;
  std::uint64_t framesDrawn = 0;

  // ---- Frame state.
  WarmUpCounts warmUp;
  bool stabiliserRanLastFrame = false;
  bool revealRanLastFrame = false;
  int fieldWidth = 0;   // recorded; 0 when the field grid does not exist
  int fieldHeight = 0;  // recorded; 0 when the field grid does not exist
  Size inputStabiliserSize;
  Size scaledSize;
  double physicsTime = -1.0;  // negative = unset
  float frameStep = 0.0f;
  float barCounter = 0.0f;
  float previousBarPhase = 0.0f;
  // History.
  Size historySize;
  int historyWritePosition = 0;
  std::array<double, HistoryFeature::kMaxCount> captureTimes{};
  double lastCaptureTime = -1.0;
  // State memory and pre-pass.
  Size stateSize;
  double stateTime = -1.0;
  float stateDt = 0.0f;
  Size preSize;
  // The performance log of this instance.
  bool perfLogEnabled = false;
  bool perfQueriesMade = false;

  // ---- The last frame: route, main-pass size, passes that ran and the numbers it used.
  FrameReport lastFrame;
};

FXBaseSnapshot Inspect(const FXBase& fx);

// The texture of a target read back as RGBA floats (width x height x 4, rows bottom to top).
// Needs the instance's context current; leaves the framebuffer bindings as they were. Empty when
// the target does not exist.
std::vector<float> ReadTargetFloats(const TargetInfo& target);

// Test seam: marks an optional program (kReveal or kBlit) as failed to build, as a driver that
// rejects it would; the frame then behaves as after a failed build until OnGLRelease.
void MarkLazyProgramFailed(FXBase& fx, PassProgram which);

// Test seam: every pass that can draw by tiles does so in every frame, or none does, so that a test
// can hold the two pictures side by side (by default the tile economy decides frame by frame).
void AllowContentTiles(FXBase& fx, bool allow);

// Test seam: the side of the main pass's content tiles in pixels (kTilePixels by default), so that
// a small test picture holds enough tiles to show which are skipped.
void SetContentTilePixels(FXBase& fx, int pixels);

}  // namespace qor::fx
