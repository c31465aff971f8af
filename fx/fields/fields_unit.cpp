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
  // A grid made in a slot that held another size before starts as one made in a fresh slot:
  // nothing of the old size's clock or warm-up is carried over.
  fieldWidth = size.width;
  fieldHeight = size.height;
  RestartClock();
  // Made cleared: a pass that runs from the first frame on needs no restart.
  motionLive = motionField;
  physicsLive = true;
  return true;
}

void FieldTargets::RestartClock() {
  warmMask.Restart();
  warmMotion.Restart();
  warmPhysics.Restart();
  physicsTime = -1.0;
  frameStep = kDefaultFrameStep;
  physicsCurrent = 0;
}

void FieldTargets::Restart(const HostFramebuffers& host) {
  // What creation clears. The mask pair is not: the field stabiliser does not read its previous
  // member while warming up.
  RestartMotion(host);
  RestartPhysics(host);
  RestartClock();
}

void FieldTargets::RestartMotion(const HostFramebuffers& host) {
  for (auto& t : motion.member)
    if (t.GetFramebuffer() != 0) ClearTarget(t, host);
  warmMotion.Restart();
}

void FieldTargets::RestartPhysics(const HostFramebuffers& host) {
  for (int i = 0; i < 2; ++i) {
    ClearTarget(physics[i], host);
    ClearTarget(spring[i], host);
  }
  warmPhysics.Restart();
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
  // The stabilisers and trails of this frame use the step of this grid's last frame, the physics
  // this one.
  FieldTargets& t = targets();
  f.previousStep = t.frameStep;
  t.frameStep = qor::fx::FrameStep(t.physicsTime, f.hostTime);
  t.physicsTime = f.hostTime;
  f.step = t.frameStep;
}

void FieldsUnit::Run(Frame& f, PassContext& ctx) {
  FieldTargets& t = targets();
  RunMaskField(f, ctx);
  RunBlurs(f, ctx);
  RunFieldStabiliser(f, ctx);
  // The motion trail runs whatever Motion_Mode says, whenever something reads it.
  const bool motion = f.readers.motion && t.motion.Exists();
  if (motion) {
    if (!t.motionLive) t.RestartMotion(f.host);
    RunMotion(f, ctx);
  }
  t.motionLive = motion;
  if (f.readers.physics) {
    if (!t.physicsLive) t.RestartPhysics(f.host);
    RunPhysics(f, ctx);
    if (f.bigOutput && f.params.inertia > 0.0f && t.inertia.GetFramebuffer() != 0)
      RunInertia(f, ctx);
  }
  t.physicsLive = f.readers.physics;

  FieldTextures& out = f.fields;
  out.mask = targets().mask.Current().GetTextureName();
  out.motion = t.motion.Exists() ? targets().motion.Current().GetTextureName() : 0;
  out.physics = targets().physics[targets().physicsCurrent].GetTextureName();
  out.inertia = targets().inertia.GetFramebuffer() != 0 ? targets().inertia.GetTextureName() : 0;
}

namespace {

// The input as the mask field reads it (four taps a quarter of a field texel around a texel's
// centre, over the picture), with the cells the stabiliser made of it, and `reach` more around.
ContentSources InputSeenByTheMask(const Frame& f, float reachX, float reachY) {
  ContentSources sources;
  ContentSource& input = sources[0];
  input = ContentSource::OfInput(f);
  const float x = 0.25f * f.fieldTexel.x + reachX;
  const float y = 0.25f * f.fieldTexel.y + reachY;
  input.reach = {x, y, x, y};
  return sources;
}

}  // namespace

TileDraw FieldsUnit::MaskTiles(const Frame& f, PassContext& ctx) {
  // The mask field is 0 where the input is transparent black under its taps, unless the whole
  // frame is the subject. Only with the stabiliser's cells of the input: working them out here
  // would cost more than the pass.
  if (!f.drawByTiles || f.params.maskMode > 1.5f || f.inputCells == 0) return {};
  const Size grid{targets().fieldWidth, targets().fieldHeight};
  return TilesOver(grid, kFieldTilePixels,
                   maskTiles_.Run(f, ctx, grid, InputSeenByTheMask(f, 0.0f, 0.0f)));
}

void FieldsUnit::RunMaskField(const Frame& f, PassContext& ctx) {
  ctx.Run(
      FramePass::kMaskField, f.host, targets().work, PassProgram::kMaskField,
      {{0, "inputTexture", f.input}},
      [&](ffglex::ShaderProgram& p) {
        p.SetVec2("maxUV", f.maxU, f.maxV);
        p.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
        p.SetFloat("maskMode", f.params.maskMode);
        p.SetFloat("lumaKey", f.params.lumaKey);
      },
      MaskTiles(f, ctx));
}

TileDraw FieldsUnit::BlurTiles(const Frame& f, PassContext& ctx, float blurStep) {
  // With the whole frame as the subject every texel of the mask is 1.
  if (!f.drawByTiles || f.params.maskMode > 1.5f) return {};
  const Size grid{targets().fieldWidth, targets().fieldHeight};
  // Both blurs give 0 wherever the mask field is 0 within their reach (21 texels of blurStep each
  // way: the horizontal one along x, the vertical one along y over the horizontal one's result,
  // so the two together reach that far both ways). Every channel of the mask counts: r and a pass
  // through. With the stabiliser's cells of the input, the reach is taken from the input, which
  // the mask field reads a quarter texel around; else from the mask field's own cells.
  const float reachX = 21.0f * blurStep / static_cast<float>(grid.width);
  const float reachY = 21.0f * blurStep / static_cast<float>(grid.height);
  ContentSources sources;
  if (f.inputCells != 0) {
    sources = InputSeenByTheMask(f, reachX, reachY);
  } else {
    ContentSource& mask = sources[0];
    mask = ContentSource::OfTexture(targets().work.GetTextureName(), grid, kFieldCellTexels);
    mask.reach = {reachX, reachY, reachX, reachY};
  }
  return TilesOver(grid, kFieldTilePixels, blurTiles_.Run(f, ctx, grid, sources));
}

void FieldsUnit::RunBlurs(const Frame& f, PassContext& ctx) {
  const float step = FieldBlurStep({targets().fieldWidth, targets().fieldHeight});
  const Texel texel{f.fieldTexel.x * step, f.fieldTexel.y * step};
  const TileDraw tiles = BlurTiles(f, ctx, step);
  ctx.Run(
      FramePass::kBlurHorizontal, f.host, targets().blur, PassProgram::kBlur,
      {{0, "src", targets().work.GetTextureName()}},
      [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", texel.x, 0.0f);
        p.SetFloat("passIndex", 0.0f);
      },
      tiles);
  ctx.Run(
      FramePass::kBlurVertical, f.host, targets().work, PassProgram::kBlur,
      {{0, "src", targets().blur.GetTextureName()}},
      [&](ffglex::ShaderProgram& p) {
        p.SetVec2("dir", 0.0f, texel.y);
        p.SetFloat("passIndex", 1.0f);
      },
      tiles);
}

void FieldsUnit::RunFieldStabiliser(const Frame& f, PassContext& ctx) {
  TargetPair& mask = targets().mask;
  const float amin = f.fieldAmin;
  const float warm = targets().warmMask.Uniform();
  ctx.Run(FramePass::kFieldStabiliser, f.host, mask.Other(), PassProgram::kFieldStabiliser,
          {{0, "curTex", targets().work.GetTextureName()},
           {1, "prevTex", mask.Current().GetTextureName()}},
          [&](ffglex::ShaderProgram& p) {
            p.SetFloat("amin", amin);
            p.SetFloat("warm", warm);
          });
  mask.Flip();
  targets().warmMask.Ran();
}

void FieldsUnit::RunMotion(const Frame& f, PassContext& ctx) {
  TargetPair& motion = targets().motion;
  const float sens = f.params.motionSens;
  const float decay = f.motionDecay;
  const float warm = targets().warmMotion.Uniform();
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
  targets().warmMotion.Ran();
}

void FieldsUnit::RunPhysics(const Frame& f, PassContext& ctx) {
  // Both passes read the current members; the solve writes the spring and the field of the
  // other member in one draw.
  const int cur = targets().physicsCurrent;
  const GLuint field = targets().mask.Current().GetTextureName();
  const GLuint phys = targets().physics[cur].GetTextureName();
  const GLuint spring = targets().spring[cur].GetTextureName();
  const float warm = targets().warmPhysics.Uniform();
  ctx.Run(FramePass::kPhysicsGradients, f.host, targets().gradients, PassProgram::kPhysicsGradients,
          {{0, "fieldTex", field}, {1, "physVTex", spring}}, [&](ffglex::ShaderProgram& p) {
            p.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
            p.SetFloat("dt", f.step);
          });
  const ffglex::TwoTargetFramebuffer& out = targets().solve[1 - cur];
  ctx.RunInto(FramePass::kPhysicsField, f.host, out.GetFramebuffer(),
              static_cast<GLsizei>(out.GetWidth()), static_cast<GLsizei>(out.GetHeight()),
              PassProgram::kPhysics,
              {{0, "fieldTex", field},
               {1, "physTex", phys},
               {2, "physVTex", spring},
               {3, "gradTex", targets().gradients.GetTextureName()}},
              [&](ffglex::ShaderProgram& p) {
                p.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
                p.SetFloat("dt", f.step);
                p.SetFloat("warm", warm);
                p.SetFloat("inertia", f.params.inertia);
              });
  targets().physicsCurrent = 1 - cur;
  targets().warmPhysics.Ran();
}

void FieldsUnit::RunInertia(const Frame& f, PassContext& ctx) {
  const float aspYX =
      static_cast<float>(f.viewport.height) / static_cast<float>(std::max(1, f.viewport.width));
  ctx.Run(FramePass::kInertia, f.host, targets().inertia, PassProgram::kInertia,
          {{0, "physTex", targets().physics[targets().physicsCurrent].GetTextureName()}},
          [&](ffglex::ShaderProgram& p) { p.SetFloat("aspYX", aspYX); });
}

}  // namespace qor::fx
