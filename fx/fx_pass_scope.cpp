/*
 * Binds and clears the targets of a frame's passes, puts the bindings back, and works out draws by
 * tiles. The host's framebuffers and viewport are captured as plain values, so a scope's end
 * rebinds from its own copy instead of asking GL. Both scope classes undo their work in EndScope,
 * which their destructors also call. For tiles, TilesOver works out the grid and tile size,
 * SetTileUniforms hands them to the bound program, and DrawQuad then draws.
 */
#include "fx/fx_pass_scope.h"

#include <algorithm>

#include "base/gl/host_gl_state_scope.h"

namespace qor::fx {

HostFramebuffers HostFramebuffers::Query() {
  if (const ffglex::HostGlStateScope* scope = ffglex::HostGlStateScope::Current())
    return {scope->Host().drawFramebuffer, scope->Host().readFramebuffer};
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  return {static_cast<GLuint>(draw), static_cast<GLuint>(read)};
}

void HostFramebuffers::Restore() const {
  // Two calls because the host may draw to one framebuffer and read from another; GL_FRAMEBUFFER
  // would set both to the same one.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
}

ScopedTargetBinding::ScopedTargetBinding(GLuint framebuffer, const HostFramebuffers& host)
    : host_(host) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}
ScopedTargetBinding::~ScopedTargetBinding() { EndScope(); }
void ScopedTargetBinding::EndScope() {
  // After an early EndScope the destructor must not rebind over what was bound since.
  if (!active_) return;
  active_ = false;
  host_.Restore();
}

ScopedTextureUnits::~ScopedTextureUnits() { EndScope(); }

void ScopedTextureUnits::Bind(GLuint unit, GLuint texture) {
  if (unit >= 32) return;  // no pass uses more than 16 units
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Units 0 and 14 give 0x4001, and EndScope unbinds just those two.
  used_ |= 1u << unit;
}

void ScopedTextureUnits::EndScope() {
  if (used_ == 0) return;
  for (GLuint unit = 0; unit < 32; ++unit) {
    if ((used_ & (1u << unit)) == 0) continue;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  used_ = 0;
}

Viewport Viewport::Query() {
  if (const ffglex::HostGlStateScope* scope = ffglex::HostGlStateScope::Current()) {
    const auto& v = scope->Host().viewport;
    return {v[0], v[1], v[2], v[3]};
  }
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  return {v[0], v[1], v[2], v[3]};
}

void Viewport::Apply() const { glViewport(x, y, width, height); }

void ClearBoundFramebuffer() {
  static constexpr GLfloat kTransparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glClearBufferfv(GL_COLOR, 0, kTransparent);
}

void ClearViewport(const Viewport& v) {
  const bool scoped = ffglex::HostGlStateScope::Current() != nullptr;
  GLint box[4] = {0, 0, 0, 0};
  // Inside a host scope nothing is queried, so wasOn stays false and the scissor test ends up off.
  const bool wasOn = !scoped && glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  if (!scoped) glGetIntegerv(GL_SCISSOR_BOX, box);
  glScissor(v.x, v.y, v.width, v.height);
  // glClearBufferfv obeys the scissor test but not the viewport, so the box is what limits the
  // clear.
  glEnable(GL_SCISSOR_TEST);
  ClearBoundFramebuffer();
  if (!wasOn) glDisable(GL_SCISSOR_TEST);
  if (!scoped) glScissor(box[0], box[1], box[2], box[3]);
}

void ClearTarget(const ffglex::RenderTarget& target, const HostFramebuffers& host) {
  if (target.GetFramebuffer() == 0) return;
  ScopedTargetBinding framebuffer(target.GetFramebuffer(), host);
  ClearBoundFramebuffer();
}

Size TileGrid(Size target, int tilePixels) {
  const int side = std::max(tilePixels, 1);
  // Whole tiles, rounded up without going past the largest int.
  auto tiles = [side](int pixels) {
    const int p = std::max(pixels, 1);
    // With 64-pixel tiles, 1920 gives 30 and 1080 gives 16 plus a partial one, so 17.
    return p / side + (p % side != 0 ? 1 : 0);
  };
  return {tiles(target.width), tiles(target.height)};
}

TileDraw TilesOver(Size target, int tilePixels, GLuint marks) {
  const int side = std::max(tilePixels, 1);
  TileDraw draw;
  draw.marks = marks;
  draw.grid = TileGrid(target, side);
  draw.tileU = static_cast<float>(side) / static_cast<float>(std::max(target.width, 1));
  // For 1080 rows and 64-pixel tiles this is about 0.0593, so 17 tiles reach about 1.007, just
  // past the edge.
  draw.tileV = static_cast<float>(side) / static_cast<float>(std::max(target.height, 1));
  return draw;
}

void SetTileUniforms(ffglex::ShaderProgram& program, const TileDraw& tiles) {
  if (!tiles.On()) {
    program.SetVec2("fxTileGrid", 0.0f, 0.0f);
    return;
  }
  program.SetVec2("fxTileGrid", static_cast<float>(tiles.grid.width),
                  static_cast<float>(tiles.grid.height));
  program.SetVec2("fxTileUV", tiles.tileU, tiles.tileV);
}

void DrawQuad(const ffglex::ScreenQuad& quad, const TileDraw& tiles) {
  // Count covers unmarked tiles too: a 30 x 17 grid draws 510 instances.
  if (tiles.On())
    quad.DrawInstanced(tiles.Count());
  else
    quad.Draw();
}

}  // namespace qor::fx
