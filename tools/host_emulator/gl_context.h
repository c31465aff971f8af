// A GL 4.1 core context without a window, as a host application would own one. On Linux it is a
// surfaceless EGL context (Mesa; no X display needed); rendering goes to framebuffer objects.
#pragma once

#include <memory>
#include <string>

namespace host_emulator {

struct ContextOptions {
  // Draw on a GPU where the platform can name one without a window: on EGL the first device of
  // the EGL device platform that is not Mesa's software renderer (a GPU machine without a
  // display server, NVIDIA's driver among them). When there is none, or it gives no 4.1 core
  // context, the context is made as without this option. WGL contexts are on the GPU anyway.
  bool preferGpuDevice = false;
};

class GlContext {
 public:
  // Creates a new context (sharing nothing with other contexts) and makes it current.
  // Null and a message in *error when the platform cannot give a 4.1 core context.
  static std::unique_ptr<GlContext> Create(std::string* error);
  static std::unique_ptr<GlContext> Create(const ContextOptions& options, std::string* error);
  // Creates a context in one share group with another (textures, buffers and programs are
  // shared; framebuffers and vertex arrays are not), as a host does for a second rendering
  // thread, and makes it current on this thread.
  static std::unique_ptr<GlContext> CreateShared(const GlContext& shareWith, std::string* error);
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
  // The common part of Create and CreateShared: a 4.1 core context on an initialised display
  // (EGL; WGL makes a hidden window instead and ignores it), sharing objects with shareWith (a
  // platform context) unless that is null.
  static std::unique_ptr<GlContext> CreateOn(void* eglDisplay, void* shareWith, std::string* error);
  std::unique_ptr<Impl> impl_;
};

// Notes which context is current on the calling thread when made (or that none is) and puts
// exactly that back when it ends. A library that draws with its own context on threads of an
// application (the frei0r module) wraps its work in one, so the application's own context, if it
// has one current, is current again afterwards and no context of ours stays current.
class CurrentContextKeeper {
 public:
  CurrentContextKeeper();
  ~CurrentContextKeeper();
  CurrentContextKeeper(const CurrentContextKeeper&) = delete;
  CurrentContextKeeper& operator=(const CurrentContextKeeper&) = delete;

 private:
  void* saved_[4] = {};  // per platform: EGL display, draw, read, context; WGL DC, context
  unsigned savedApi_ = 0;
};

}  // namespace host_emulator
