/*
 * Runs a frame's debris: pieces are simulated in float textures, an atlas is captured for them,
 * and both are drawn over the output. Prepare must succeed before Run, as it builds the programs
 * and targets and acquires the base target that Run reads as the picture. State and atlas exist in
 * two copies: the simulation and atlas passes read one and write the other, then Run swaps them so
 * that the render reads the new one. A failed program build keeps the unit off until Release.
 */
#include "fx/debris/debris_unit.h"

#include <cmath>
#include <string>

#include "base/gl/log_line.h"
#include "fx/pass_program_table.h"

namespace qor::fx {
namespace {

// The render picks the pieces program by the material's shape.
constexpr bool EveryShapeHasAPiecesProgram() {
  // Worked out at compile time: a material row with mShape 9 would get build index -1 and stop the
  // build, so ProgramOf is not asked for a shape without a program.
  for (const DebrisMaterial& m : kDebrisMaterials)
    if (DebrisBuildIndex(DebrisProgram::kRender, m.mShape) < 0) return false;
  return true;
}
static_assert(EveryShapeHasAPiecesProgram());

// Leaves out mCollide, which RunSimulation sends itself after scaling it by the frame's collide
// parameter.
void SetMaterialMotion(ffglex::ShaderProgram& p, const DebrisMaterial& m) {
  p.SetFloat("mG", m.mG);
  p.SetFloat("mTau", m.mTau);
  p.SetFloat("mInherit", m.mInherit);
  p.SetFloat("mPop", m.mPop);
  p.SetFloat("mSpin", m.mSpin);
  p.SetFloat("mLife", m.mLife);
  p.SetFloat("mSizeMin", m.mSizeMin);
  p.SetFloat("mSizeMax", m.mSizeMax);
  p.SetFloat("mSpawn", m.mSpawn);
  p.SetFloat("mDrip", m.mDrip);
  p.SetFloat("mTurb", m.mTurb);
  p.SetFloat("mSizeBy", m.mSizeBy);
  p.SetFloat("mRest", m.mRest);
  p.SetFloat("mFric", m.mFric);
}

// mLife goes to the simulation as well, so both passes age a piece against the same value. mShape
// is not sent, because the pieces program has its shape fixed in its text.
void SetMaterialLook(ffglex::ShaderProgram& p, const DebrisMaterial& m) {
  p.SetFloat("mLife", m.mLife);
  p.SetFloat("mStretch", m.mStretch);
  p.SetFloat("mExpand", m.mExpand);
  p.SetFloat("mTwinkle", m.mTwinkle);
  p.SetFloat("mAdditive", m.mAdditive);
  p.SetFloat("mQuant", m.mQuant);
  p.SetFloat("mFlutA", m.mFlutA);
  p.SetFloat("mFlutW", m.mFlutW);
}

}  // namespace

// ---- The targets ----------------------------------------------------------------------------

bool DebrisTargets::Exist() const {
  // One missing target makes the whole set count as absent; Prepare then has Create rebuild all of
  // it.
  for (const auto& copy : state)
    for (const ffglex::RenderTarget& t : copy)
      if (t.GetFramebuffer() == 0) return false;
  return atlas[0].GetFramebuffer() != 0 && atlas[1].GetFramebuffer() != 0 &&
         tiles.GetFramebuffer() != 0;
}

bool DebrisTargets::Create(const HostFramebuffers& host) {
  // Starts from nothing, and each failure below releases what was made so far, so that Create
  // leaves either the full set or none.
  Release();
  for (int copy = 0; copy < 2; ++copy) {
    for (ffglex::RenderTarget& t : state[copy]) {
      // One texel per piece in a single row. A piece's full state is the same texel across the
      // four textures of a copy.
      if (!t.Create(kDebrisPieces, 1, GL_RGBA32F)) {
        Release();
        return false;
      }
    }
    if (!atlas[copy].Create(kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA8)) {
      Release();
      return false;
    }
  }
  // Every frame writes all of it before it is read, so it needs no clear.
  if (!tiles.Create(kDebrisTilesX, kDebrisTileListRows, GL_RGBA32F)) {
    Release();
    return false;
  }
  // All pieces start dead (life 0) and every tile empty. Clearing a whole framebuffer needs no
  // viewport.
  for (int copy = 0; copy < 2; ++copy) {
    for (const ffglex::RenderTarget& t : state[copy]) ClearTarget(t, host);
    ClearTarget(atlas[copy], host);
  }
  // Both copies were just cleared alike, so either could come first; the value must stay 0 or 1
  // because 1 - current picks the other copy.
  current = 0;
  return true;
}

void DebrisTargets::Release() {
  for (auto& copy : state)
    for (ffglex::RenderTarget& t : copy) t.Release();
  atlas[0].Release();
  atlas[1].Release();
  tiles.Release();
}

// ---- The render pass ------------------------------------------------------------------------

void BuildDebrisTileLists(const HostFramebuffers& host, const ffglex::ScreenQuad& quad,
                          const ffglex::RenderTarget& tiles, ffglex::ShaderProgram& tilesProgram,
                          const DebrisRenderInputs& in, const DebrisMaterial& m) {
  // lastDt, aspect and the look values must match those DrawDebrisLayers sends. Both programs
  // share the view helpers, and with other values a piece could be listed for tiles it does not
  // cover.
  RunPass(host, quad, tiles, tilesProgram,
          {{0, "s0Tex", in.state[0]},
           {1, "s1Tex", in.state[1]},
           {2, "s2Tex", in.state[2]},
           {3, "s3Tex", in.state[3]}},
          [&](ffglex::ShaderProgram& p) {
            p.SetFloat("lastDt", in.lastDt);
            p.SetFloat("aspect", in.aspect);
            p.SetFloat("mStretch", m.mStretch);
            p.SetFloat("mExpand", m.mExpand);
            p.SetFloat("mFlutA", m.mFlutA);
            p.SetFloat("mFlutW", m.mFlutW);
            p.SetFloat("mQuant", m.mQuant);
            // One tiles program serves all the shapes, so it needs the shape as a uniform, unlike
            // the pieces programs.
            p.SetInt("mShape", m.mShape);
          });
}

void DrawDebrisLayers(const Viewport& output, const ffglex::ScreenQuad& quad,
                      const ffglex::RenderTarget& tiles, ffglex::ShaderProgram& backdrop,
                      ffglex::ShaderProgram& pieces, const DebrisRenderInputs& in,
                      const DebrisMaterial& m) {
  output.Apply();
  {
    // The inner block ends the backdrop's program and texture scopes before those of the pieces
    // begin.
    ffglex::ProgramBindingScope bind(backdrop.GetProgramName());
    ScopedTextureUnits units;
    units.Bind(0, in.fx);
    backdrop.SetInt("fxTex", 0);
    quad.Draw();
  }
  ffglex::ProgramBindingScope bind(pieces.GetProgramName());
  ScopedTextureUnits units;
  const PassTexture textures[] = {{0, "fxTex", in.fx},
                                  {1, "atlasTex", in.atlas},
                                  {2, "s0Tex", in.state[0]},
                                  {3, "s1Tex", in.state[1]},
                                  {4, "s2Tex", in.state[2]},
                                  {5, "s3Tex", in.state[3]},
                                  {6, "tileTex", tiles.GetTextureName()}};
  // The unit in the table is used for the texture and for its sampler, so the two cannot drift
  // apart. The sampler names must match the pieces shader.
  for (const PassTexture& t : textures) {
    units.Bind(t.unit, t.texture);
    pieces.SetInt(t.sampler, static_cast<GLint>(t.unit));
  }
  pieces.SetFloat("lastDt", in.lastDt);
  pieces.SetFloat("aspect", in.aspect);
  pieces.SetFloat("ptime", in.ptime);
  SetMaterialLook(pieces, m);
  quad.DrawInstanced(kDebrisTilesX * kDebrisTilesY);
}

void DrawDebrisRender(const HostFramebuffers& host, const Viewport& output,
                      const ffglex::ScreenQuad& quad, const ffglex::RenderTarget& tiles,
                      ffglex::ShaderProgram& tilesProgram, ffglex::ShaderProgram& backdrop,
                      ffglex::ShaderProgram& pieces, const DebrisRenderInputs& in,
                      const DebrisMaterial& m) {
  // The tiles pass binds its own target and gives the host's bindings back; the layers then set
  // the output's viewport again.
  BuildDebrisTileLists(host, quad, tiles, tilesProgram, in, m);
  // Must follow the tile lists, which the pieces program reads through tileTex. Within it the
  // backdrop is drawn first and the pieces after it.
  DrawDebrisLayers(output, quad, tiles, backdrop, pieces, in, m);
}

// ---- The unit -------------------------------------------------------------------------------

bool DebrisUnit::EnsurePrograms() {
  // A failure is remembered, since otherwise every frame would compile the broken program again.
  // Release clears the flag.
  if (failed_) return false;
  bool ready = true;
  // The usual path once everything is built: no shader text is copied and nothing is compiled.
  for (const ffglex::ShaderProgram& p : programs_) ready = ready && p.IsReady();
  if (ready) return true;
  // The simulation first, then the pieces (the render), then the rest.
  const auto build = [this](DebrisProgram which, int shape) {
    ffglex::ShaderProgram& program = ProgramOf(which, shape);
    if (program.IsReady()) return true;
    if (program.Compile(std::string(DebrisVertexText(which)),
                        std::string(DebrisFragmentText(which, shape))))
      return true;
    // Run needs the programs of all the passes, so one failure gives up those already built too.
    for (ffglex::ShaderProgram& p : programs_) p.Release();
    failed_ = true;
    ffglex::LogLine(std::string("FXBase: the ") + DebrisProgramName(which) +
                    " program could not be built; debris stays off until the GL side is made "
                    "again");
    return false;
  };
  // Thirteen builds in all: the simulation, nine shapes and three more. The first failure ends the
  // sequence, so a broken simulation costs one compile and not thirteen.
  if (!build(DebrisProgram::kSimulation, 0)) return false;
  for (int shape = 0; shape < kDebrisShapeCount; ++shape)
    if (!build(DebrisProgram::kRender, shape)) return false;
  for (DebrisProgram which :
       {DebrisProgram::kAtlas, DebrisProgram::kTiles, DebrisProgram::kBackdrop})
    if (!build(which, 0)) return false;
  return true;
}

// False means no debris for this frame. A later call tries again, except after a failed program
// build, which holds until Release.
bool DebrisUnit::Prepare(Size renderSize, const HostFramebuffers& host) {
  if (renderSize.width <= 0 || renderSize.height <= 0) return false;
  if (!EnsurePrograms()) return false;
  if (!AcquireSharedTarget(base_, renderSize.width, renderSize.height)) return false;
  // A size change alone keeps the pieces: only the base target follows the render size. All ten
  // targets are checked, so that a creation that failed part-way is made whole on a later frame.
  if (!targets_.Exist() && !targets_.Create(host)) return false;
  // Stored only once everything is ready; Run takes its aspect from this size, which is also that
  // of the base target.
  lastSize_ = renderSize;
  return true;
}

void DebrisUnit::Run(const Frame& f, PassContext& ctx, int autoRow) {
  const ffglex::RenderTarget* base = base_.Target();
  // Without a successful Prepare, or after Release, nothing is drawn and neither the clock nor the
  // frame counter moves.
  if (base == nullptr || !targets_.Exist() || failed_) return;

  // A 1920 by 1080 render gives 1.7778 and a 1080 by 1920 one 0.5625. The fallback avoids a
  // division by zero.
  const float aspect = lastSize_.height > 0 ? static_cast<float>(lastSize_.width) /
                                                  static_cast<float>(lastSize_.height)
                                            : 1.7778f;
  // Wrapping keeps the clock small enough for a float to take in short steps. At 524288
  // neighbouring floats are 0.0625 apart, and adding 1/60 would change nothing.
  ptime_ = std::fmod(ptime_ + f.step, static_cast<float>(kDebrisTimeWrap));
  ++counter_;  // wraps
  // Counter 1 gives 1.61803 and counter 9973 is back at 1.0, so the seed stays between 1 and about
  // 6164 and keeps its fraction. It is computed once per frame because all the simulation stages
  // must share it.
  const float seed = static_cast<float>(counter_ % 9973u) * 0.61803f + 1.0f;
  const int row = DebrisMaterialRow(f.params.material, autoRow);

  RunSimulation(f, ctx, row, aspect, seed);
  RunAtlas(f, ctx, aspect);
  // From here on current names the copy just written. Swapped any earlier, the atlas pass would
  // take the old state for the new one; left out, the render would show the previous frame's
  // pieces.
  targets_.current = 1 - targets_.current;
  RunRender(f, ctx, row, aspect);
}

void DebrisUnit::RunSimulation(const Frame& f, PassContext& ctx, int row, float aspect,
                               float seed) {
  const DebrisMaterial& m = kDebrisMaterials[row];
  const auto& cur = targets_.state[targets_.current];
  // Writing to the other copy keeps a pass from sampling the texture it draws into, which OpenGL
  // leaves undefined.
  const auto& next = targets_.state[1 - targets_.current];
  const bool useMotion = f.fields.motion != 0;
  // With no motion texture the mask is bound in its place, so that the sampler still has a
  // texture; useMotion tells the shader which case it has.
  const GLuint motion = useMotion ? f.fields.motion : f.fields.mask;
  ffglex::ShaderProgram& sim = ProgramOf(DebrisProgram::kSimulation);
  // Each stage writes one state texture but reads all four of the old copy. No stage sees what an
  // earlier one wrote, so together they make one consistent step from the same state.
  for (int stage = 0; stage < kDebrisStateTextures; ++stage) {
    RunPass(f.host, ctx.quad, next[stage], sim,
            {{0, "fxTex", base_.Target()->GetTextureName()},
             {1, "s0Tex", cur[0].GetTextureName()},
             {2, "s1Tex", cur[1].GetTextureName()},
             {3, "s2Tex", cur[2].GetTextureName()},
             {4, "physTex", f.fields.physics},
             {5, "fieldTex", f.fields.mask},
             {6, "motionTex", motion},
             {7, "s3Tex", cur[3].GetTextureName()}},
            [&](ffglex::ShaderProgram& p) {
              p.SetFloat("dt", f.step);
              p.SetFloat("amount", f.params.debris);
              p.SetFloat("inertia", f.params.inertia);
              p.SetFloat("seed", seed);
              p.SetFloat("stage", static_cast<float>(stage));
              p.SetFloat("aspect", aspect);
              p.SetFloat("useMotion", useMotion ? 1.0f : 0.0f);
              SetMaterialMotion(p, m);
              // The material's own value limits the setting: with collide at 0.5, Sparks gets 0.5
              // while Light, whose mCollide is 0, stays at 0.
              p.SetFloat("mCollide", f.params.collide * m.mCollide);
              p.SetFloat("mFloor", f.params.ground);
            });
    ctx.report.Count(FramePass::kDebrisSimulation);
  }
}

void DebrisUnit::RunAtlas(const Frame& f, PassContext& ctx, float aspect) {
  const int cur = targets_.current;
  // The copies are not swapped yet, so the state the simulation has just written is still the
  // other one. The new atlas is made from that state and the previous atlas.
  const auto& written = targets_.state[1 - cur];
  RunPass(f.host, ctx.quad, targets_.atlas[1 - cur], ProgramOf(DebrisProgram::kAtlas),
          {{0, "fxTex", base_.Target()->GetTextureName()},
           {1, "prevAtlas", targets_.atlas[cur].GetTextureName()},
           {2, "s0Tex", written[0].GetTextureName()},
           {3, "s2Tex", written[2].GetTextureName()}},
          [&](ffglex::ShaderProgram& p) { p.SetFloat("aspect", aspect); });
  ctx.report.Count(FramePass::kDebrisAtlas);
}

void DebrisUnit::RunRender(const Frame& f, PassContext& ctx, int row, float aspect) {
  // Runs after the swap, so current gives the state and the atlas of this frame, which belong
  // together.
  const auto& state = targets_.state[targets_.current];
  DebrisRenderInputs in;
  in.fx = base_.Target()->GetTextureName();
  in.atlas = targets_.atlas[targets_.current].GetTextureName();
  for (int k = 0; k < kDebrisStateTextures; ++k) in.state[k] = state[k].GetTextureName();
  in.lastDt = f.step;
  in.aspect = aspect;
  in.ptime = ptime_;
  // Into the host's framebuffer, which is bound again since the main pass ended.
  const DebrisMaterial& m = kDebrisMaterials[row];
  lastShape_ = m.mShape;
  DrawDebrisRender(f.host, f.viewport, ctx.quad, targets_.tiles, ProgramOf(DebrisProgram::kTiles),
                   ProgramOf(DebrisProgram::kBackdrop), ProgramOf(DebrisProgram::kRender, m.mShape),
                   in, m);
  ctx.report.Count(FramePass::kDebris);
}

// Clearing failed_ lets the next Prepare try the programs again. The clock and the counter keep
// their values, while the pieces are lost with their textures and start dead after the next
// Create.
void DebrisUnit::Release() {
  for (ffglex::ShaderProgram& p : programs_) p.Release();
  failed_ = false;
  targets_.Release();
  ReleaseSharedTarget(base_);
  lastSize_ = {};
}

}  // namespace qor::fx
