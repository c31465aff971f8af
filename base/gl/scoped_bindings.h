// Scoped GL bindings. Each object binds one GL object for the length of a scope and undoes the
// binding when the scope ends, also when it is left early by a return or an exception. EndScope
// undoes it at once; the end of the scope then does nothing more.
//
// Undoing means binding 0 (or texture unit 0): the plugin's resting state between draws. The
// host's own bindings, whatever they were, are saved and given back once per host call by
// HostGlStateScope (host_gl_state_scope.h), not here. Framebuffers are the exception: the host's
// output framebuffer must survive every pass, so FramebufferBindingScope can save the draw and
// read bindings separately and put both back.
#pragma once

#include <GL/glew.h>

namespace ffglex {

// ---- Buffers ----------------------------------------------------------------------------------

class ScopedBufferBinding {
 public:
  ScopedBufferBinding(GLenum target, GLuint buffer);
  virtual ~ScopedBufferBinding();
  ScopedBufferBinding(const ScopedBufferBinding&) = delete;
  ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

  // Binds 0 to the target now.
  void EndScope();

 private:
  GLenum target_;
  bool active_;
};

class ScopedVBOBinding : public ScopedBufferBinding {
 public:
  explicit ScopedVBOBinding(GLuint buffer) : ScopedBufferBinding(GL_ARRAY_BUFFER, buffer) {}
};

class ScopedIBOBinding : public ScopedBufferBinding {
 public:
  explicit ScopedIBOBinding(GLuint buffer) : ScopedBufferBinding(GL_ELEMENT_ARRAY_BUFFER, buffer) {}
};

class ScopedUBOBinding : public ScopedBufferBinding {
 public:
  explicit ScopedUBOBinding(GLuint buffer) : ScopedBufferBinding(GL_UNIFORM_BUFFER, buffer) {}
};

// ---- Textures (on the active texture unit) -----------------------------------------------------

class ScopedTextureBinding {
 public:
  ScopedTextureBinding(GLenum target, GLuint texture);
  virtual ~ScopedTextureBinding();
  ScopedTextureBinding(const ScopedTextureBinding&) = delete;
  ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

  // Binds texture 0 to the target now (on whichever unit is active at that moment).
  void EndScope();

 private:
  GLenum target_;
  bool active_;
};

class Scoped2DTextureBinding : public ScopedTextureBinding {
 public:
  explicit Scoped2DTextureBinding(GLuint texture) : ScopedTextureBinding(GL_TEXTURE_2D, texture) {}
};

// ---- Framebuffers -----------------------------------------------------------------------------

// Binds a framebuffer for drawing and reading. With restoreBindings set, the draw and read
// bindings current at construction are saved and put back separately at the end (a host may
// have different framebuffers bound for the two); without it both end as 0.
class FramebufferBindingScope {
 public:
  FramebufferBindingScope(GLuint framebuffer, bool restoreBindings);
  ~FramebufferBindingScope();
  FramebufferBindingScope(const FramebufferBindingScope&) = delete;
  FramebufferBindingScope& operator=(const FramebufferBindingScope&) = delete;

  void EndScope();

 private:
  GLuint savedDraw_ = 0;
  GLuint savedRead_ = 0;
  bool active_;
};

class RenderbufferBindingScope {
 public:
  explicit RenderbufferBindingScope(GLuint renderbuffer);
  ~RenderbufferBindingScope();
  RenderbufferBindingScope(const RenderbufferBindingScope&) = delete;
  RenderbufferBindingScope& operator=(const RenderbufferBindingScope&) = delete;

  void EndScope();

 private:
  bool active_;
};

// ---- Texture unit, program, vertex array ----------------------------------------------------

// Makes GL_TEXTURE0 + unit active; the end makes unit 0 active again.
class TextureUnitScope {
 public:
  explicit TextureUnitScope(GLuint unit);
  ~TextureUnitScope();
  TextureUnitScope(const TextureUnitScope&) = delete;
  TextureUnitScope& operator=(const TextureUnitScope&) = delete;

  void EndScope();

 private:
  bool active_;
};

class ProgramBindingScope {
 public:
  explicit ProgramBindingScope(GLuint program);
  ~ProgramBindingScope();
  ProgramBindingScope(const ProgramBindingScope&) = delete;
  ProgramBindingScope& operator=(const ProgramBindingScope&) = delete;

  void EndScope();

 private:
  bool active_;
};

class VertexArrayBindingScope {
 public:
  explicit VertexArrayBindingScope(GLuint vertexArray);
  ~VertexArrayBindingScope();
  VertexArrayBindingScope(const VertexArrayBindingScope&) = delete;
  VertexArrayBindingScope& operator=(const VertexArrayBindingScope&) = delete;

  void EndScope();

 private:
  bool active_;
};

}  // namespace ffglex
