/*
 * Binds GL objects for the length of a scope: each constructor makes its binding at once, and each
 * destructor goes through EndScope, which undoes it. The active_ flag makes the undo happen once,
 * whether a caller ends the scope early or lets it run out.
 */
#include "base/gl/scoped_bindings.h"

namespace ffglex {

ScopedBufferBinding::ScopedBufferBinding(GLenum target, GLuint buffer)
    : target_(target), active_(true) {
  glBindBuffer(target_, buffer);
}
ScopedBufferBinding::~ScopedBufferBinding() { EndScope(); }
void ScopedBufferBinding::EndScope() {
  if (!active_) return;
  // Cleared so that the destructor, after an early EndScope, does not unbind what was bound to the
  // target since.
  active_ = false;
  glBindBuffer(target_, 0);
}

ScopedTextureBinding::ScopedTextureBinding(GLenum target, GLuint texture)
    : target_(target), active_(true) {
  glBindTexture(target_, texture);
}
ScopedTextureBinding::~ScopedTextureBinding() { EndScope(); }
void ScopedTextureBinding::EndScope() {
  if (!active_) return;
  active_ = false;
  // Inside a TextureUnitScope this has to run before the unit changes back; otherwise the texture
  // stays bound on the other unit.
  glBindTexture(target_, 0);
}

FramebufferBindingScope::FramebufferBindingScope(GLuint framebuffer, bool restoreBindings)
    : active_(true) {
  // Read before the bind below replaces both values; when skipped, the saved names keep their
  // initial 0.
  if (restoreBindings) {
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);  // same value as GL_FRAMEBUFFER_BINDING
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    savedDraw_ = static_cast<GLuint>(draw);
    savedRead_ = static_cast<GLuint>(read);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}
FramebufferBindingScope::~FramebufferBindingScope() { EndScope(); }
void FramebufferBindingScope::EndScope() {
  if (!active_) return;
  active_ = false;
  // Two calls, because binding GL_FRAMEBUFFER would set drawing and reading to the same name.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, savedDraw_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, savedRead_);
}

RenderbufferBindingScope::RenderbufferBindingScope(GLuint renderbuffer) : active_(true) {
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
}
RenderbufferBindingScope::~RenderbufferBindingScope() { EndScope(); }
void RenderbufferBindingScope::EndScope() {
  if (!active_) return;
  active_ = false;
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

TextureUnitScope::TextureUnitScope(GLuint unit) : active_(true) {
  glActiveTexture(GL_TEXTURE0 + unit);
}
TextureUnitScope::~TextureUnitScope() { EndScope(); }
void TextureUnitScope::EndScope() {
  if (!active_) return;
  active_ = false;
  // An enclosing scope's unit is not brought back: ending unit 2 inside unit 1 leaves unit 0
  // active.
  glActiveTexture(GL_TEXTURE0);
}

ProgramBindingScope::ProgramBindingScope(GLuint program) : active_(true) { glUseProgram(program); }
ProgramBindingScope::~ProgramBindingScope() { EndScope(); }
void ProgramBindingScope::EndScope() {
  if (!active_) return;
  active_ = false;
  glUseProgram(0);
}

VertexArrayBindingScope::VertexArrayBindingScope(GLuint vertexArray) : active_(true) {
  glBindVertexArray(vertexArray);
}
VertexArrayBindingScope::~VertexArrayBindingScope() { EndScope(); }
void VertexArrayBindingScope::EndScope() {
  if (!active_) return;
  active_ = false;
  glBindVertexArray(0);
}

}  // namespace ffglex
