// Debris of an FXBase instance: pieces breaking off the moving subject, simulated and drawn on
// the GPU.
//
// There are 96 pieces, one texel each in four 96 x 1 float textures (S0 position and velocity,
// S1 life, gravity and rotation, S2 size, phase, birth flag and life factor, S3 depth and tilt),
// kept as ping-pong copies with one current index that the 384 x 256 piece atlas shares. On a
// debris frame the main pass draws the effect into the shared debris base target at render size;
// the simulation program then runs four times (one stage per state texture, each recomputing the
// same update), the atlas capture cuts a picture of the effect for every piece born this frame,
// and the render pass draws the effect with all live pieces into the host's output. No piece
// data ever crosses to the CPU.
//
// The render pass is three draws, so that a pixel pays for the pieces that can reach it and not
// for all 96: the tiles pass lists, per tile of a fixed 80 x 45 grid over the output, the live
// pieces whose reach touches the tile (and, for the tiles along the floor, those whose shadow may
// fall on it);
// the backdrop draws the effect alone over the whole output; the pieces program then draws one
// quad per tile that has a list and leaves the others out. The grid is fixed in output
// coordinates, so its target does not depend on any size.
//
// The piece state and the atlas do not depend on the render size: a host that draws one instance
// at two sizes in turn keeps its pieces; only the base target follows the size. The eleven targets
// are made as one unit, so a failure part-way leaves none and the next frame tries again. The
// programs - the pieces program once per shape, so that a switch of material never compiles in
// the show - are built with the GL side (FXBase::OnGLReady calls EnsurePrograms), else at first
// need; a failed build turns debris off until the GL side is released.
#pragma once

#include <array>
#include <cstdint>

#include "base/gl/render_target.h"
#include "base/gl/shader_program.h"
#include "fx/debris/debris_materials.h"
#include "fx/debris/debris_programs.h"
#include "fx/frame.h"
#include "fx/pass_context.h"
#include "fx/shared_target_pool.h"

namespace qor::fx {

inline constexpr int kDebrisPieces = 96;
inline constexpr int kDebrisStateTextures = 4;  // S0..S3
inline constexpr int kDebrisAtlasWidth = 384;   // 12 tiles of 32
inline constexpr int kDebrisAtlasHeight = 256;  // 8 tiles of 32
inline constexpr double kDebrisTimeWrap = 4096.0;
inline constexpr int kDebrisTilesX = 80;  // the render's tile grid over the output
inline constexpr int kDebrisTilesY = 45;
// The tile lists: one texel per tile, then the floor-shadow lists of the four tile rows that start
// below y = 0.08, where the shadow is drawn.
inline constexpr int kDebrisTileListRows = kDebrisTilesY + 4;

// The targets: per copy the four state textures and the atlas, and the render's tile lists
// (written and read within one frame, so one copy).
struct DebrisTargets {
  std::array<std::array<ffglex::RenderTarget, kDebrisStateTextures>, 2> state;
  std::array<ffglex::RenderTarget, 2> atlas;
  ffglex::RenderTarget tiles;
  int current = 0;  // the copy holding the latest state and atlas

  bool Exist() const;
  // Makes and clears all eleven (all pieces dead). False, with none kept, when any cannot be made.
  bool Create(const HostFramebuffers& host);
  void Release();
};

// What the render pass draws from.
struct DebrisRenderInputs {
  GLuint fx = 0;                                     // the effect's output at render size
  GLuint atlas = 0;                                  // the current atlas
  std::array<GLuint, kDebrisStateTextures> state{};  // the current S0..S3
  float lastDt = 0.0f;
  float aspect = 1.0f;
  float ptime = 0.0f;
};

// The render pass's two steps: the tile lists into `tiles` (a kDebrisTilesX x kDebrisTileListRows
// float target); the backdrop and the pieces into the bound framebuffer, over `output`, from the
// lists in `tiles`. Every binding they make is undone; vertex array 0 is left bound, as
// ScreenQuad::Draw does.
void BuildDebrisTileLists(const HostFramebuffers& host, const ffglex::ScreenQuad& quad,
                          const ffglex::RenderTarget& tiles, ffglex::ShaderProgram& tilesProgram,
                          const DebrisRenderInputs& in, const DebrisMaterial& m);
void DrawDebrisLayers(const Viewport& output, const ffglex::ScreenQuad& quad,
                      const ffglex::RenderTarget& tiles, ffglex::ShaderProgram& backdrop,
                      ffglex::ShaderProgram& pieces, const DebrisRenderInputs& in,
                      const DebrisMaterial& m);
// The render pass: both steps, into the framebuffer `host` has bound.
void DrawDebrisRender(const HostFramebuffers& host, const Viewport& output,
                      const ffglex::ScreenQuad& quad, const ffglex::RenderTarget& tiles,
                      ffglex::ShaderProgram& tilesProgram, ffglex::ShaderProgram& backdrop,
                      ffglex::ShaderProgram& pieces, const DebrisRenderInputs& in,
                      const DebrisMaterial& m);

class DebrisUnit {
 public:
  // Builds the debris programs unless they are built or a build has failed since the last
  // Release. False when they are not usable. Called when the GL side is made, so that no frame
  // compiles, and again by every debris frame (a no-op once built or failed).
  bool EnsurePrograms();
  // Whether debris can run this frame at the render size: programs built, base target acquired,
  // the eleven targets there (made when missing). True when this frame's main pass is to draw into
  // BaseTarget().
  bool Prepare(Size renderSize, const HostFramebuffers& host);
  const ffglex::RenderTarget* BaseTarget() const { return base_.Target(); }
  // Simulation, atlas capture and render into the host's framebuffer, then the index flips.
  // `autoRow` is the material row of the Material option "Auto".
  void Run(const Frame& f, PassContext& ctx, int autoRow);
  // Frees the programs, the eleven targets and the base target; forgets the size and the failure.
  void Release();

  // ---- Read-only views for inspection.
  const DebrisTargets& Targets() const { return targets_; }
  // `shape` picks the pieces program of kRender.
  const ffglex::ShaderProgram& Program(DebrisProgram which, int shape = 0) const {
    return programs_[DebrisBuildIndex(which, shape)];
  }
  bool ProgramsFailed() const { return failed_; }
  Size LastSize() const { return lastSize_; }
  float PieceTime() const { return ptime_; }
  std::uint32_t FrameCounter() const { return counter_; }
  // The shape whose pieces program drew the last debris frame; -1 before the first.
  int LastShape() const { return lastShape_; }

 private:
  void RunSimulation(const Frame& f, PassContext& ctx, int row, float aspect, float seed);
  void RunAtlas(const Frame& f, PassContext& ctx, float aspect);
  void RunRender(const Frame& f, PassContext& ctx, int row, float aspect);

  ffglex::ShaderProgram& ProgramOf(DebrisProgram which, int shape = 0) {
    return programs_[DebrisBuildIndex(which, shape)];
  }

  std::array<ffglex::ShaderProgram, kDebrisBuildCount> programs_;
  bool failed_ = false;
  DebrisTargets targets_;
  SharedTargetHandle base_;
  Size lastSize_;
  float ptime_ = 0.0f;  // seconds, wraps at 4096
  std::uint32_t counter_ = 0;
  int lastShape_ = -1;
};

}  // namespace qor::fx
