#include "tests/pipeline/debris_runner.h"

#include <string>

#include "fx/pass_program_table.h"

namespace qortest::debris {

bool DebrisRunner::Init(PassRunner& runner) {
  runner_ = &runner;
  const std::string vertex(qor::fx::PassVertexShaderText());
  if (!sim_.Compile(vertex, std::string(qor::fx::DebrisFragmentText(qor::fx::DebrisProgram::kSimulation))))
    return false;
  if (!render_.Compile(vertex, std::string(qor::fx::DebrisFragmentText(qor::fx::DebrisProgram::kRender))))
    return false;
  if (!quad_.Create()) return false;
  for (GLuint& t : stateTextures_) t = runner.Upload(ref::Image(kPieces, 1));
  return true;
}

void DebrisRunner::Release() {
  sim_.Release();
  render_.Release();
  quad_.Release();
}

State DebrisRunner::Simulate(const State& state, const Textures& t, const Uniforms& u) {
  const std::array<ref::Image, 4> s = ToTextures(state);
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

std::vector<float> DebrisRunner::Render(const State& state, GLuint fx, GLuint atlas, int width,
                                        int height, const RenderUniforms& u) {
  const std::array<ref::Image, 4> s = ToTextures(state);
  for (int k = 0; k < 4; ++k) WriteTexture(stateTextures_[k], s[k]);
  return DrawToFloats(render_, width, height,
                      {{"fxTex", fx},
                       {"atlasTex", atlas},
                       {"s0Tex", stateTextures_[0]},
                       {"s1Tex", stateTextures_[1]},
                       {"s2Tex", stateTextures_[2]},
                       {"s3Tex", stateTextures_[3]}},
                      [&](ffglex::ShaderProgram& p) {
                        p.SetFloat("lastDt", u.lastDt);
                        p.SetFloat("aspect", u.aspect);
                        p.SetFloat("ptime", u.ptime);
                        p.SetFloat("mLife", u.m.mLife);
                        p.SetFloat("mStretch", u.m.mStretch);
                        p.SetFloat("mExpand", u.m.mExpand);
                        p.SetFloat("mTwinkle", u.m.mTwinkle);
                        p.SetFloat("mAdditive", u.m.mAdditive);
                        p.SetFloat("mQuant", u.m.mQuant);
                        p.SetFloat("mFlutA", u.m.mFlutA);
                        p.SetFloat("mFlutW", u.m.mFlutW);
                        p.SetInt("mShape", u.m.mShape);
                      },
                      GL_RGBA32F, &quad_);
}

}  // namespace qortest::debris
