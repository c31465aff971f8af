/*
 * Draws the effect's pre program into a target sized from the render size, and offers the result
 * to later programs. Run selects and prepares the target, draws one quad and restores the
 * viewport; SendTo then reads the set selected last, so Run has to precede it in a frame.
 */
#include "fx/memory/pre_unit.h"

#include <cstdint>

#include "fx/memory/memory_pass_inputs.h"

namespace qor::fx {

bool PreTargets::Ensure(Size newSize, GLenum format) {
  if (newSize == size && target.GetFramebuffer() != 0) return size.width > 0;
  target.Release();
  if (newSize.width <= 0 || newSize.height <= 0 ||
      !target.Create(static_cast<std::uint32_t>(newSize.width),
                     static_cast<std::uint32_t>(newSize.height), format)) {
    // The empty size is what SendTo tests, and it makes the next Ensure attempt the creation
    // again.
    size = {};
    return false;
  }
  size = newSize;
  return true;
}

void PreTargets::Release() {
  target.Release();
  size = {};
}

void PreUnit::Run(Frame& f, PassContext& ctx, ffglqs::Plugin& effect, const PreSettings& settings) {
  const GLenum format = PreUsesFloat32(settings) ? GL_RGBA32F : GL_RGBA16F;
  const Size size = PreSize(f.renderSize, settings);
  PreTargets& t = slots_.Select(size, f.number, f.hostTime);
  if (!t.Ensure(size, format)) return;

  {
    // Every pixel is overwritten, so the target is not cleared.
    ScopedTargetBinding target(t.target.GetFramebuffer(), f.host);
    t.target.SetViewport();
    ffglex::ProgramBindingScope bind(program_.GetProgramName());
    ScopedTextureUnits units;
    MainTextureBinder textures(program_, units);
    // The shader's resolution is the render size, not the size of the smaller target; preTexel
    // carries the latter, 1/1280 and 1/720 for a 1280 x 720 target.
    SetMemoryPassInputs(effect, program_, textures, f, static_cast<float>(f.renderSize.width),
                        static_cast<float>(f.renderSize.height));
    program_.SetVec2("preTexel", 1.0f / static_cast<float>(t.size.width),
                     1.0f / static_cast<float>(t.size.height));
    ctx.quad.Draw();
    ctx.report.Count(FramePass::kPre);
  }
  // The pass set the viewport to its own target, so the frame's viewport has to be put back.
  f.viewport.Apply();
}

void PreUnit::SendTo(ffglex::ShaderProgram& program, MainTextureBinder& textures) const {
  const PreTargets& t = slots_.Current();
  if (t.size.width <= 0) return;
  textures.Bind(MainTexture::kPre, t.target.GetTextureName());
  program.SetVec2("preTexel", 1.0f / static_cast<float>(t.size.width),
                  1.0f / static_cast<float>(t.size.height));
}

}  // namespace qor::fx
