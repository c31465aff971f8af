/*
 * Carries piece states between CPU arrays and the GPU programs, so tests can run the debris passes
 * on exact inputs and get plain numbers back. A state is written into four shared 96 x 1 textures;
 * the simulation, tile-list and render calls each rewrite all four first, so no call depends on
 * the state of an earlier one. Results come back as floats and are repacked into pieces, pixels or
 * per-piece flags. Init must succeed before the other calls, since they use its programs, quad,
 * tile-list target and textures.
 */
#include "tests/pipeline/debris_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fx/debris/debris_unit.h"
#include "fx/pass_program_table.h"
#include "tests/support/gl_readback.h"

namespace qortest::debris {

// Stops at the first program or target that cannot be made and returns false. The pieces programs
// are not built here, so a shape whose text does not compile shows up only in Render.
bool DebrisRunner::Init(PassRunner& runner) {
  runner_ = &runner;
  const std::string vertex(qor::fx::PassVertexShaderText());
  if (!sim_.Compile(vertex,
                    std::string(qor::fx::DebrisFragmentText(qor::fx::DebrisProgram::kSimulation))))
    return false;
  for (auto [program, which] : {std::pair{&tiles_, qor::fx::DebrisProgram::kTiles},
                                std::pair{&backdrop_, qor::fx::DebrisProgram::kBackdrop}}) {
    if (!program->Compile(std::string(qor::fx::DebrisVertexText(which)),
                          std::string(qor::fx::DebrisFragmentText(which))))
      return false;
  }
  // Each channel holds a 24-bit mask as a number, and a 32-bit float represents whole numbers up
  // to 2^24 exactly, so no flag is lost.
  if (!tileLists_.Create(qor::fx::kDebrisTilesX, qor::fx::kDebrisTileListRows, GL_RGBA32F))
    return false;
  if (!quad_.Create()) return false;
  for (GLuint& t : stateTextures_) t = runner.Upload(ref::Image(kPieces, 1));
  return true;
}

// The state textures are not deleted here: they were uploaded through the runner, which keeps them
// until its own Release.
void DebrisRunner::Release() {
  sim_.Release();
  for (ffglex::ShaderProgram& p : pieces_) p.Release();
  tiles_.Release();
  backdrop_.Release();
  tileLists_.Release();
  quad_.Release();
}

State DebrisRunner::Simulate(const State& state, const Textures& t, const Uniforms& u) {
  const std::array<ref::Image, 4> s = ToTextures(state);
  // Written once, before the loop: all four stages must read the same old state. Their results go
  // to `out`, never back into these textures, so stage 3 does not see what stage 0 produced.
  for (int k = 0; k < 4; ++k) WriteTexture(stateTextures_[k], s[k]);
  std::array<ref::Image, 4> out;
  for (int stage = 0; stage < 4; ++stage) {
    out[stage] = ref::Image(kPieces, 1);
    out[stage].rgba = DrawToFloats(
        sim_, kPieces, 1,
        {{"fxTex", t.fx},
         {"s0Tex", stateTextures_[0]},
         {"s1Tex", stateTextures_[1]},
         {"s2Tex", stateTextures_[2]},
         {"physTex", t.phys},
         {"fieldTex", t.field},
         {"motionTex", t.motion},
         {"s3Tex", stateTextures_[3]}},
        [&](ffglex::ShaderProgram& p) {
          p.SetFloat("dt", u.dt);
          p.SetFloat("amount", u.amount);
          p.SetFloat("inertia", u.inertia);
          p.SetFloat("seed", u.seed);
          // The one uniform that differs between the four draws; the draw for stage k fills image
          // k of the new state, S0 to S3.
          p.SetFloat("stage", static_cast<float>(stage));
          p.SetFloat("aspect", u.aspect);
          p.SetFloat("useMotion", u.useMotion);
          p.SetFloat("mG", u.m.mG);
          p.SetFloat("mTau", u.m.mTau);
          p.SetFloat("mInherit", u.m.mInherit);
          p.SetFloat("mPop", u.m.mPop);
          p.SetFloat("mSpin", u.m.mSpin);
          p.SetFloat("mLife", u.m.mLife);
          p.SetFloat("mSizeMin", u.m.mSizeMin);
          p.SetFloat("mSizeMax", u.m.mSizeMax);
          p.SetFloat("mSpawn", u.m.mSpawn);
          p.SetFloat("mDrip", u.m.mDrip);
          p.SetFloat("mTurb", u.m.mTurb);
          p.SetFloat("mSizeBy", u.m.mSizeBy);
          p.SetFloat("mRest", u.m.mRest);
          p.SetFloat("mFric", u.m.mFric);
          p.SetFloat("mCollide", u.mCollide);
          p.SetFloat("mFloor", u.mFloor);
        },
        GL_RGBA32F, &quad_);
  }
  return FromTextures(out);
}

// Returns an empty vector after recording a test failure when the shape, program or output is
// unusable, so callers should check the size before indexing.
std::vector<float> DebrisRunner::Render(const State& state, GLuint fx, GLuint atlas, int width,
                                        int height, const RenderUniforms& u, bool everyPiece,
                                        ffglex::ShaderProgram* piecesProgram) {
  std::vector<float> pixels;
  const int shape = u.m.mShape;
  // Checked before `pieces_` is indexed, and also when the caller brings its own program.
  if (shape < 0 || shape >= qor::fx::kDebrisShapeCount) {
    ADD_FAILURE() << "no pieces program for shape " << shape;
    return pixels;
  }
  ffglex::ShaderProgram& pieces =
      piecesProgram != nullptr ? *piecesProgram : pieces_[static_cast<std::size_t>(shape)];
  // Compiled on first use and kept for later renders. A caller's program that is already built
  // skips this and keeps its own text.
  if (!pieces.IsReady() &&
      !pieces.Compile(
          std::string(qor::fx::DebrisVertexText(qor::fx::DebrisProgram::kRender)),
          std::string(qor::fx::DebrisFragmentText(qor::fx::DebrisProgram::kRender, shape)))) {
    ADD_FAILURE() << "the pieces program of shape " << shape << " does not build";
    return pixels;
  }
  const std::array<ref::Image, 4> s = ToTextures(state);
  for (int k = 0; k < 4; ++k) WriteTexture(stateTextures_[k], s[k]);
  qor::fx::DebrisRenderInputs in;
  in.fx = fx;
  in.atlas = atlas;
  for (int k = 0; k < 4; ++k) in.state[k] = stateTextures_[k];
  in.lastDt = u.lastDt;
  in.aspect = u.aspect;
  in.ptime = u.ptime;
  // Saved because the passes draw at other sizes; put back after the pixels are read.
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  ffglex::RenderTarget output;
  if (!output.Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     GL_RGBA32F)) {
    ADD_FAILURE() << "cannot make the " << width << " x " << height << " output";
    return pixels;
  }
  {
    // The output stands for the host's framebuffer: bound when the render begins.
    ffglex::FramebufferBindingScope bound(output.GetFramebuffer(), true);
    // Taken while the output is bound. The layers below are given a viewport but no target, so
    // they too rely on this binding.
    const qor::fx::HostFramebuffers host = qor::fx::HostFramebuffers::Query();
    // 2^24 - 1 = 16777215 sets bits 0 to 23, and four such channels name 4 x 24 = 96 pieces.
    if (everyPiece) {
      // 24 pieces per channel.
      const float all = static_cast<float>((1 << 24) - 1);
      WriteTexture(
          tileLists_.GetTextureName(),
          ref::Image(qor::fx::kDebrisTilesX, qor::fx::kDebrisTileListRows, {all, all, all, all}));
    } else {
      qor::fx::BuildDebrisTileLists(host, quad_, tileLists_, tiles_, in, u.m);
    }
    qor::fx::DrawDebrisLayers({0, 0, width, height}, quad_, tileLists_, backdrop_, pieces, in, u.m);
  }
  // Reads by framebuffer name, so the binding scope may already have closed, but the output must
  // not be released yet.
  pixels = ReadPixelsFloat(output.GetFramebuffer(), width, height);
  output.Release();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "after a debris render";
  return pixels;
}

// Builds the lists without drawing a picture, so the effect and atlas inputs keep their defaults.
std::vector<std::array<bool, kPieces>> DebrisRunner::TileLists(const State& state,
                                                               const RenderUniforms& u) {
  const std::array<ref::Image, 4> s = ToTextures(state);
  for (int k = 0; k < 4; ++k) WriteTexture(stateTextures_[k], s[k]);
  qor::fx::DebrisRenderInputs in;
  for (int k = 0; k < 4; ++k) in.state[k] = stateTextures_[k];
  in.lastDt = u.lastDt;
  in.aspect = u.aspect;
  in.ptime = u.ptime;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  qor::fx::BuildDebrisTileLists(qor::fx::HostFramebuffers::Query(), quad_, tileLists_, tiles_, in,
                                u.m);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  const std::vector<float> words = ReadPixelsFloat(
      tileLists_.GetFramebuffer(), qor::fx::kDebrisTilesX, qor::fx::kDebrisTileListRows);
  // Four floats make one texel, and one texel is one list.
  std::vector<std::array<bool, kPieces>> lists(words.size() / 4);
  for (std::size_t t = 0; t < lists.size(); ++t)
    for (int i = 0; i < kPieces; ++i) {
      // Piece 30 is bit 6 of the second channel (30 / 24 = 1, 30 % 24 = 6); piece 95 is bit 23 of
      // the fourth.
      const auto word = static_cast<std::uint32_t>(words[t * 4 + i / 24]);
      lists[t][i] = (word >> (i % 24)) & 1u;
    }
  return lists;
}

}  // namespace qortest::debris
