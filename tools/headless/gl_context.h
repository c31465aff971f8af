// A GL 4.1 core context without a window, as a host application would own one. On Linux it is a
// surfaceless EGL context (Mesa; no X display needed); rendering goes to framebuffer objects.
#pragma once

#include <memory>
#include <string>

namespace qorhost {

class GlContext {
 public:
  // Creates a new context and makes it current. It shares nothing with other contexts, or, with
  // `shareWith`, joins that context's share group (programs, textures and buffers are seen by
  // both; framebuffers and vertex arrays stay each context's own), as a host that renders on
  // more than one thread does. Null and a message in *error when the platform cannot give a 4.1
  // core context.
  static std::unique_ptr<GlContext> Create(std::string* error,
                                           const GlContext* shareWith = nullptr);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool MakeCurrent();
  // Leaves no context current on this thread.
  static void ClearCurrent();
  // The platform handle of this context (what the plugin sees as the current context).
  void* Handle() const;
  // GL_VERSION and GL_RENDERER of the context, for logs.
  std::string Description() const;

 private:
  struct Impl;
  explicit GlContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorhost
