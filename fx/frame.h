// The record of one frame: everything the passes of a frame read, derived once at its top.
//
// RenderFrame fills it before the first pass - the input and its padding, the host's viewport and
// framebuffers, the sizes the rules give, the parameter values (read once, brought into range)
// and the numbers derived from them and the frame steps - and every pass family reads it instead
// of looking anything up on the side. Passes add to it only what they hand on: the stabiliser
// replaces the input with its stabilised picture, the fields segment records its textures for
// the passes after it. The frame's report keeps the record whole.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <optional>

#include "fx/fx_pass_scope.h"
#include "fx/fx_sizes.h"

namespace ffglqs {
class Param;
class Plugin;
}  // namespace ffglqs

namespace qor::fx {

// The parameters the pipeline reads every frame, looked up by name once. Null = absent.
struct FxParamRefs {
  ffglqs::Param* maskSource = nullptr;
  ffglqs::Param* scope = nullptr;
  ffglqs::Param* lumaKey = nullptr;
  ffglqs::Param* renderScale = nullptr;
  ffglqs::Param* edgeSmooth = nullptr;
  ffglqs::Param* motionMode = nullptr;
  ffglqs::Param* motion = nullptr;
  ffglqs::Param* motionSens = nullptr;
  ffglqs::Param* motionDecay = nullptr;
  ffglqs::Param* inertia = nullptr;
  ffglqs::Param* delay = nullptr;
  ffglqs::Param* debris = nullptr;
  ffglqs::Param* material = nullptr;
  ffglqs::Param* collide = nullptr;
  ffglqs::Param* ground = nullptr;
  ffglqs::Param* studio3D = nullptr;

  static FxParamRefs Resolve(const ffglqs::Plugin& plugin);
};

// The parameter values of one frame. A parameter the effect does not have, or whose value is not
// a finite number, reads as its fallback; values that could break a pass's arithmetic
// (thresholds crossing, a spring driven far beyond its range) are brought into their ranges.
struct FrameParams {
  float maskMode = 0.0f;  // 0 alpha, 1 luma key, 2 whole frame (Scope "Full Frame")
  bool person = true;     // Scope "Person", or no Scope parameter
  float lumaKey = 0.12f;
  double edgeSmooth = 0.8;
  bool revealOn = false;      // the motion reveal exists and Motion_Mode and Motion ask for it
  float motionSens = 0.6f;    // Motion_Sens in 0..1
  float motionDecay = 0.92f;  // Motion_Decay as set; the per-frame fade is Frame::motionDecay
  float inertia = 1.0f;       // Inertia in 0..2
  std::optional<float> renderScaleOption;  // Render_Scale's position, when the effect has one
  std::optional<float> delay;              // Delay in seconds, when the effect has one
  float debris = 0.0f;
  int material = 0;       // Material's position
  float studio3D = 0.0f;  // Studio_3D as the main program reads it; 0 when absent or not a number
  float collide = 1.0f;   // collision strength of the debris with the body, floor and walls
  float ground = 1.0f;    // above 0.5 the debris has a floor
};

// Reads the parameters through the cached references. `motionReveal` tells whether the effect
// got the motion reveal at set-up.
FrameParams ReadFrameParams(const FxParamRefs& refs, bool motionReveal);

// Which of the fields segment's optional passes something reads this frame. The mask field and its
// blurs are read by every frame (the state, the main, the tiles); the physics field only by the
// relief (the key light follows the body), the generic inertia, the debris and effects that read it
// themselves, the motion trail only by the debris and such effects. A pass nobody reads is not run:
// its memory would only matter to a reader, and one that starts reading later gets the field
// started afresh, as a new grid starts it (warm-up, cleared velocity, spring and trail).
struct FieldReaders {
  bool physics = true;
  bool motion = true;
};

// What the effect's set-up fixed about the readers of the fields.
struct FieldReadSetup {
  bool effectReadsPhysics = false;  // its own text reads the physics field (ScanFieldReads)
  bool effectReadsMotion = false;   // ... the motion field
  bool make3D = false;              // the main program has the relief
  bool genericInertia = false;      // the main program rides the body's spring
  bool motionField = false;         // the effect has a motion field at all
};

// The readers of this frame's parameters. The relief reads the body's velocity while Studio_3D is
// above 0.001 and the generic inertia the spring while Inertia is above 0, as the main program
// tests them; the debris reads both while it is switched on (a Material and some Debris), whether
// or not its targets can be made this frame.
FieldReaders DecideFieldReaders(const FrameParams& params, const FieldReadSetup& setup);

// The textures the fields segment leaves for the passes after it (pre, state, main, debris).
struct FieldTextures {
  GLuint mask = 0;     // the stabilised mask field
  GLuint motion = 0;   // the motion trail; 0 when the effect has no motion field
  GLuint physics = 0;  // rg body velocity, ba spring displacement
  GLuint inertia = 0;  // the inertia low-pass target; 0 when it does not exist
};

struct Frame {
  // ---- The host's side.
  HostFramebuffers host;
  Viewport viewport;
  GLuint input = 0;  // the host input, or the stabilised input once the stabiliser ran
  Size inputSize;    // the size of the texture `input` names
  // The content cells of `input` over its whole texture (fx/tiles/content_tiles.h), when the
  // stabiliser made them this frame; else 0.
  GLuint inputCells = 0;
  std::uint32_t contentWidth = 0, contentHeight = 0;  // the picture inside the input texture
  std::uint32_t allocatedWidth = 0, allocatedHeight = 0;
  float maxU = 1.0f, maxV = 1.0f;
  double hostTime = 0.0;
  float beatClockEarly = 0.0f;  // bar counter + phase, counter not advanced (pre, state)

  // ---- Sizes.
  std::uint64_t number = 0;  // frames of this instance's pipeline, from 1: the slots' clock
  int fieldWidth = 16;
  int fieldHeight = 16;
  Texel fieldTexel;
  float renderScale = 1.0f;
  Size renderSize;
  bool bigOutput = false;

  // ---- Parameters and what follows from them.
  FrameParams params;
  float previousStep = kDefaultFrameStep;  // last frame's step: stabilisers, trails, reveal
  float step = kDefaultFrameStep;          // this frame's step: the physics
  double smoothing = 0.0;                  // c of the stabilisers
  float stabiliserAmin = 0.0f;
  float fieldAmin = 1.0f;
  float revealThreshold = 0.0f;
  float motionDecay = 0.0f;  // the trails' fade per frame
  FieldReaders readers;      // which optional fields passes run
  bool drawByTiles = true;   // passes may skip what holds nothing (a test seam turns it off)

  // ---- Handed on by the fields segment.
  FieldTextures fields;
};

// The numbers the stabilisers, the reveal and the motion trail use, from the parameters and
// last frame's step (frame.previousStep must be set).
void DeriveStepNumbers(Frame& frame);

}  // namespace qor::fx
