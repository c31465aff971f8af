#include "fx/fields/fields_unit.h"

#include <algorithm>
#include <cstdint>

namespace qor::fx {

bool FieldTargets::Ensure(Size size, bool motionField, bool genericInertia,
                          const HostFramebuffers& host) {
  if (size.width == fieldWidth && size.height == fieldHeight && work.GetFramebuffer() != 0 &&
      blur.GetFramebuffer() != 0)
    return true;

  Release();
  const auto w = static_cast<std::uint32_t>(size.width);
  const auto h = static_cast<std::uint32_t>(size.height);
  // Creation order: work, blur, mask field pair, motion pair, then per member the physics and
  // spring targets and their solve framebuffer, with the inertia target right after the first
  // member; the gradients target last.
  bool ok = work.Create(w, h, GL_RGBA16F) && blur.Create(w, h, GL_RGBA16F) &&
            mask.Create(size, GL_RGBA16F, false, host);
  if (ok && motionField) ok = motion.Create(size, GL_RGBA16F, true, host);
  for (int i = 0; ok && i < 2; ++i) {
    ok = physics[i].Create(w, h, GL_RGBA16F) && spring[i].Create(w, h, GL_RGBA16F) &&
         solve[i].Create(spring[i], physics[i]);
    if (ok) {
      ClearTarget(physics[i], host);
      ClearTarget(spring[i], host);
    }
    if (ok && i == 0 && genericInertia) ok = inertia.Create(w, h, GL_RGBA16F);
  }
  if (ok) ok = gradients.Create(w + 2, h + 2, GL_RGBA32F);
  if (!ok) {
    // The size is recorded only when the whole grid exists, so the next frame tries again
    // instead of running passes into missing targets.
    Release();
    return false;
  }
  fieldWidth = size.width;
  fieldHeight = size.height;
  warmMask.Restart();
  warmMotion.Restart();
  warmPhysics.Restart();
  physicsTime = -1.0;
  return true;
}

void FieldTargets::Release() {
  work.Release();
  blur.Release();
  mask.Release();
  motion.Release();
  for (auto& t : physics) t.Release();
  for (auto& t : solve) t.Release();
  for (auto& t : spring) t.Release();
  inertia.Release();
  gradients.Release();
  fieldWidth = 0;
  fieldHeight = 0;
}

void FieldsUnit::AdvanceClock(Frame& f) {
  // The stabilisers and trails of this frame use last frame's step, the physics this one.
  f.previousStep = frameStep_;
  frameStep_ = qor::fx::FrameStep(targets_.physicsTime, f.hostTime);
  targets_.physicsTime = f.hostTime;
  f.step = frameStep_;
}

void FieldsUnit::Run(Frame& f, PassContext& ctx, bool motionField) {
  RunMaskField(f, ctx);
  RunBlurs(f, ctx);
  RunFieldStabiliser(f, ctx);
  // The motion trail runs whatever Motion_Mode says, so motionField is always current.
  if (motionField) RunMotion(f, ctx);
  RunPhysics(f, ctx);
  if (f.bigOutput && f.params.inertia > 0.0f && targets_.inertia.GetFramebuffer() != 0)
    RunInertia(f, ctx);

  FieldTextures& out = f.fields;
  out.mask = targets_.mask.Current().GetTextureName();
  out.motion = motionField ? targets_.motion.Current().GetTextureName() : 0;
  out.physics = targets_.physics[targets_.physicsCurrent].GetTextureName();
  out.inertia = targets_.inertia.GetFramebuffer() != 0 ? targets_.inertia.GetTextureName() : 0;
}

void FieldsUnit::RunMaskField(const Frame& f, PassContext& ctx) {
  ctx.Run(FramePass::kMaskField, f.host, targets_.work, PassProgram::kMaskField,
          {{0, "inputTexture", f.input}}, [&](ffglex::ShaderProgram& p) {
            p.SetVec2("maxUV", f.maxU, f.maxV);
            p.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
            p.SetFloat("maskMode", f.params.maskMode);
            p.SetFloat("lumaKey", f.params.lumaKey);
          });
}

void FieldsUnit::RunBlurs(const Frame& f, PassContext& ctx) {
  const float step = FieldBlurStep({targets_.fieldWidth, targets_.fieldHeight});
  const Texel texel{f.fieldTexel.x * step, f.fieldTexel.y * step};
  ctx.Run(FramePass::kBlurHorizontal, f.host, targets_.blur, PassProgram::kBlur,
          {{0, "src", targets_.work.GetTextureName()}}, [&](ffglex::ShaderProgram& p) {
            p.SetVec2("dir", texel.x, 0.0f);
            p.SetFloat("passIndex", 0.0f);
          });
  ctx.Run(FramePass::kBlurVertical, f.host, targets_.work, PassProgram::kBlur,
          {{0, "src", targets_.blur.GetTextureName()}}, [&](ffglex::ShaderProgram& p) {
            p.SetVec2("dir", 0.0f, texel.y);
            p.SetFloat("passIndex", 1.0f);
          });
}

void FieldsUnit::RunFieldStabiliser(const Frame& f, PassContext& ctx) {
  TargetPair& mask = targets_.mask;
  const float amin = f.fieldAmin;
  const float warm = targets_.warmMask.Uniform();
  ctx.Run(FramePass::kFieldStabiliser, f.host, mask.Other(), PassProgram::kFieldStabiliser,
          {{0, "curTex", targets_.work.GetTextureName()},
           {1, "prevTex", mask.Current().GetTextureName()}},
          [&](ffglex::ShaderProgram& p) {
            p.SetFloat("amin", amin);
            p.SetFloat("warm", warm);
          });
  mask.Flip();
  targets_.warmMask.Ran();
}

void FieldsUnit::RunMotion(const Frame& f, PassContext& ctx) {
  TargetPair& motion = targets_.motion;
  const float sens = f.params.motionSens;
  const float decay = f.motionDecay;
  const float warm = targets_.warmMotion.Uniform();
  ctx.Run(FramePass::kMotion, f.host, motion.Other(), PassProgram::kMotion,
          {{0, "inputTexture", f.input}, {1, "prevTex", motion.Current().GetTextureName()}},
          [&](ffglex::ShaderProgram& p) {
            p.SetVec2("maxUV", f.maxU, f.maxV);
            p.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
            p.SetFloat("sens", sens);
            p.SetFloat("decay", decay);
            p.SetFloat("warm", warm);
          });
  motion.Flip();
  targets_.warmMotion.Ran();
}

void FieldsUnit::RunPhysics(const Frame& f, PassContext& ctx) {
  // Both passes read the current members; the solve writes the spring and the field of the
  // other member in one draw.
  const int cur = targets_.physicsCurrent;
  const GLuint field = targets_.mask.Current().GetTextureName();
  const GLuint phys = targets_.physics[cur].GetTextureName();
  const GLuint spring = targets_.spring[cur].GetTextureName();
  const float warm = targets_.warmPhysics.Uniform();
  ctx.Run(FramePass::kPhysicsGradients, f.host, targets_.gradients, PassProgram::kPhysicsGradients,
          {{0, "fieldTex", field}, {1, "physVTex", spring}}, [&](ffglex::ShaderProgram& p) {
            p.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
            p.SetFloat("dt", f.step);
          });
  const ffglex::TwoTargetFramebuffer& out = targets_.solve[1 - cur];
  ctx.RunInto(FramePass::kPhysicsField, f.host, out.GetFramebuffer(),
              static_cast<GLsizei>(out.GetWidth()), static_cast<GLsizei>(out.GetHeight()),
              PassProgram::kPhysics,
              {{0, "fieldTex", field},
               {1, "physTex", phys},
               {2, "physVTex", spring},
               {3, "gradTex", targets_.gradients.GetTextureName()}},
              [&](ffglex::ShaderProgram& p) {
                p.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
                p.SetFloat("dt", f.step);
                p.SetFloat("warm", warm);
                p.SetFloat("inertia", f.params.inertia);
              });
  targets_.physicsCurrent = 1 - cur;
  targets_.warmPhysics.Ran();
}

void FieldsUnit::RunInertia(const Frame& f, PassContext& ctx) {
  const float aspYX =
      static_cast<float>(f.viewport.height) / static_cast<float>(std::max(1, f.viewport.width));
  ctx.Run(FramePass::kInertia, f.host, targets_.inertia, PassProgram::kInertia,
          {{0, "physTex", targets_.physics[targets_.physicsCurrent].GetTextureName()}},
          [&](ffglex::ShaderProgram& p) { p.SetFloat("aspYX", aspYX); });
}

}  // namespace qor::fx
