// Surfaceless EGL context on Mesa. The host side loads its GL entry points with GLEW like any
// host would; GLEW 2.2 reports a missing GLX display under EGL after loading them, which is fine.
#include "tools/headless/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

namespace qorhost {

// The display is shared by all contexts in the process and is not owned here; only the context is
// this object's to destroy.
struct GlContext::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

namespace {

// The display is cached only after eglInitialize succeeds, so a failed attempt is tried again by
// the next Create, while later successes reuse the same handle.
EGLDisplay SurfacelessDisplay(std::string* error) {
  static EGLDisplay display = EGL_NO_DISPLAY;
  if (display != EGL_NO_DISPLAY) return display;
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    *error = "EGL has no eglGetPlatformDisplayEXT";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
    *error = "cannot initialise a surfaceless EGL display (is Mesa's libgl1-mesa-dri installed?)";
    return EGL_NO_DISPLAY;
  }
  display = d;
  return display;
}

// Needs a current context, because glewInit asks GL for its version. The result is kept once
// loading has worked; a failure leaves the flag false and the next call tries again.
bool LoadHostEntryPoints() {
  static bool loaded = false;
  if (loaded) return true;
  glewExperimental = GL_TRUE;
  const GLenum r = glewInit();
  bool ok = r == GLEW_OK;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  ok = ok || r == GLEW_ERROR_NO_GLX_DISPLAY;
#endif
  // The GLX complaint counts as success above, so two entry points the host depends on are checked
  // to show that loading really happened.
  loaded = ok && glGenFramebuffers != nullptr && glCreateShader != nullptr;
  return loaded;
}

}  // namespace

GlContext::GlContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlContext::~GlContext() {
  if (impl_->context != EGL_NO_CONTEXT) {
    // EGL only marks a context for deletion while it is current, so it is released from this
    // thread first.
    if (eglGetCurrentContext() == impl_->context)
      eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(impl_->display, impl_->context);
  }
}

std::unique_ptr<GlContext> GlContext::Create(std::string* error, const GlContext* shareWith) {
  std::string ignored;
  // Gives the failure paths below a string to write to, so none of them has to test for null.
  if (!error) error = &ignored;
  EGLDisplay display = SurfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  // EGL keeps the bound API per thread and starts with OpenGL ES; without this call
  // eglCreateContext would not make a desktop context.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = "EGL cannot bind the desktop OpenGL API";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(
      display, EGL_NO_CONFIG_KHR, shareWith ? shareWith->impl_->context : EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    *error = "cannot create an OpenGL 4.1 core context through EGL";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  impl->context = context;
  // From here the wrapper owns the context, so the early returns below destroy it through the
  // destructor.
  std::unique_ptr<GlContext> result(new GlContext(std::move(impl)));
  if (!result->MakeCurrent()) {
    *error = "cannot make the EGL context current";
    return nullptr;
  }
  if (!LoadHostEntryPoints()) {
    *error = "cannot load the OpenGL entry points";
    return nullptr;
  }
  return result;
}

bool GlContext::MakeCurrent() {
  return eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context) == EGL_TRUE;
}

// Being static, it takes the display from EGL; with nothing current there is no display and
// nothing to do.
void GlContext::ClearCurrent() {
  EGLDisplay d = eglGetCurrentDisplay();
  if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* GlContext::Handle() const { return impl_->context; }

// Reads the context current on this thread, whichever object it is called on; without one the
// strings are null and the text is "? on ?".
std::string GlContext::Description() const {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
}

}  // namespace qorhost
