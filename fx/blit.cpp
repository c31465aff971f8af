/*
 * Sets the viewport, binds the blit program and puts the texture on unit 0 for one quad, then
 * counts the pass.
 */
#include "fx/blit.h"

namespace qor::fx {

void BlitToViewport(PassContext& ctx, const Viewport& viewport, GLuint texture, FramePass pass) {
  ffglex::ShaderProgram& blit = ctx.programs.Get(PassProgram::kBlit);
  viewport.Apply();
  ffglex::ProgramBindingScope bind(blit.GetProgramName());
  ScopedTextureUnits units;
  units.Bind(0, texture);
  blit.SetInt("src", 0);
  ctx.quad.Draw();
  ctx.report.Count(pass);
}

}  // namespace qor::fx
