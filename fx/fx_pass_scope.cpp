/*
 * Brackets each pass's GL bindings with objects whose destructors put back the resting state. The
 * host values are queried first and handed to the target scopes, which restore from that copy
 * without asking GL again. Ending a scope early and then destroying it undoes the bindings just
 * once.
 */
#include "fx/fx_pass_scope.h"

#include "base/gl/host_gl_state_scope.h"

namespace qor::fx {

HostFramebuffers HostFramebuffers::Query() {
  if (const ffglex::HostGlStateScope* scope = ffglex::HostGlStateScope::Current())
    return {scope->Host().drawFramebuffer, scope->Host().readFramebuffer};
  // This path reads the present bindings, so it must run before a pass binds its own target.
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  return {static_cast<GLuint>(draw), static_cast<GLuint>(read)};
}

void HostFramebuffers::Restore() const {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
}

ScopedTargetBinding::ScopedTargetBinding(GLuint framebuffer, const HostFramebuffers& host)
    : host_(host) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}
ScopedTargetBinding::~ScopedTargetBinding() { EndScope(); }
void ScopedTargetBinding::EndScope() {
  // After an early end, the destructor must not disturb framebuffers bound since.
  if (!active_) return;
  active_ = false;
  host_.Restore();
}

ScopedTextureUnits::~ScopedTextureUnits() { EndScope(); }

void ScopedTextureUnits::Bind(GLuint unit, GLuint texture) {
  // Shifting the 32-bit mask by 32 or more would be undefined.
  if (unit >= 32) return;  // no pass uses more than 16 units
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Units 0 and 3 give mask 9, so EndScope resets just those two.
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
  // Scissor and colour mask still limit this clear; the viewport does not.
  glClearBufferfv(GL_COLOR, 0, kTransparent);
}

void ClearTarget(const ffglex::RenderTarget& target, const HostFramebuffers& host) {
  // Binding name 0 would clear the default framebuffer instead.
  if (target.GetFramebuffer() == 0) return;
  ScopedTargetBinding framebuffer(target.GetFramebuffer(), host);
  ClearBoundFramebuffer();
}

}  // namespace qor::fx
