// A GL 4.1 core context without a window, as a host application would own one. On Linux it is a
// surfaceless EGL context (Mesa; no X display needed); rendering goes to framebuffer objects.
#pragma once

#include <memory>
#include <string>

namespace qorhost {

class GlContext {
 public:
  // Creates a new context (sharing nothing with other contexts) and makes it current.
  // Null and a message in *error when the platform cannot give a 4.1 core context.
  static std::unique_ptr<GlContext> Create(std::string* error);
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
