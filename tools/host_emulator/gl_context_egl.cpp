// Surfaceless EGL context on Mesa, or on request a context on a GPU of the EGL device platform.
// The host side loads its GL entry points with GLEW like any host would; GLEW 2.2 reports a
// missing GLX display under EGL after loading them, which is fine.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

#include <vector>

#include "tools/host_emulator/egl_device_choice.h"
#include "tools/host_emulator/gl_context.h"

namespace host_emulator {

struct GlContext::Impl {
  // The display is borrowed: it comes from one of the cached displays below and is used by more
  // than one context, so the destructor destroys the context and leaves the display initialised.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

namespace {

// The display is kept in a static after the first success, so later contexts reuse it. A failure
// is not remembered: the next call tries the whole sequence again.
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
  // Stored only once eglInitialize has succeeded, so the early return above cannot hand out a
  // display that is not initialised.
  display = d;
  return display;
}

// The display of the first GPU device, initialised once; EGL_NO_DISPLAY (and why in *error) when
// the EGL has no device platform, no GPU device, or the device cannot be initialised.
EGLDisplay GpuDeviceDisplay(std::string* error) {
  // These three statics keep the outcome of the first call for good. Unlike SurfacelessDisplay, a
  // failure is kept too, and later calls repeat its message without asking EGL again.
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  static bool tried = false;
  if (tried) {
    if (display == EGL_NO_DISPLAY) *error = failure;
    return display;
  }
  tried = true;
  auto queryDevices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLint count = 0;
  // The order of the tests matters: the pointers are checked before queryDevices is called through
  // one. Called with a null array, it only reports how many devices there are.
  if (!queryDevices || !queryDeviceString || !getPlatformDisplay ||
      !queryDevices(0, nullptr, &count) || count <= 0) {
    failure = "EGL lists no devices";
    *error = failure;
    return EGL_NO_DISPLAY;
  }
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  // The second call fills the array and sets count to the number of handles written, which then
  // bounds the loop below.
  queryDevices(count, devices.data(), &count);
  std::vector<std::string> extensions;
  for (EGLint i = 0; i < count; ++i) {
    const char* list = queryDeviceString(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
    // A device without a list still gets an entry, so index i here remains index i in devices. The
    // index ChooseGpuDevice returns is used on devices directly.
    extensions.push_back(list ? list : "");
  }
  const int chosen = ChooseGpuDevice(extensions);
  if (chosen < 0) {
    failure = "EGL lists no GPU device (only Mesa's software renderer)";
    *error = failure;
    return EGL_NO_DISPLAY;
  }
  EGLDisplay d =
      getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<size_t>(chosen)], nullptr);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
    failure = "cannot initialise the EGL display of GPU device " + std::to_string(chosen);
    *error = failure;
    return EGL_NO_DISPLAY;
  }
  display = d;
  return display;
}

// GLEW needs a current context, so CreateOn calls this after MakeCurrent. Success is remembered
// for the process; after a failure the next context tries again.
bool LoadHostEntryPoints() {
  static bool loaded = false;
  if (loaded) return true;
  // Makes GLEW look up entry points without relying on the extension string, which a core context
  // no longer offers in the old form.
  glewExperimental = GL_TRUE;
  const GLenum r = glewInit();
  bool ok = r == GLEW_OK;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  ok = ok || r == GLEW_ERROR_NO_GLX_DISPLAY;
#endif
  // Two entry points are tested as well as GLEW's answer, because the tolerated GLX error alone
  // does not show that functions were loaded.
  loaded = ok && glGenFramebuffers != nullptr && glCreateShader != nullptr;
  return loaded;
}

}  // namespace

GlContext::GlContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlContext::~GlContext() {
  if (impl_->context != EGL_NO_CONTEXT) {
    // EGL puts off destroying a context that is still current, so it is released from this thread
    // first. Another context that is current here is left alone.
    if (eglGetCurrentContext() == impl_->context)
      eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(impl_->display, impl_->context);
  }
}

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  return Create(ContextOptions{}, error);
}

std::unique_ptr<GlContext> GlContext::CreateShared(const GlContext& shareWith, std::string* error) {
  std::string ignored;
  // CreateOn writes to *error without a null test, so a caller that passes null gets a local
  // string instead.
  if (!error) error = &ignored;
  // On the display of the context it shares with: a share group does not span displays.
  return CreateOn(shareWith.impl_->display, shareWith.impl_->context, error);
}

std::unique_ptr<GlContext> GlContext::Create(const ContextOptions& options, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (options.preferGpuDevice) {
    // The reason for a failed GPU attempt stays in this local string. *error is written only by
    // the surfaceless fallback, so it stays untouched when the fallback succeeds.
    std::string why;
    EGLDisplay gpu = GpuDeviceDisplay(&why);
    if (gpu != EGL_NO_DISPLAY) {
      if (auto context = CreateOn(gpu, EGL_NO_CONTEXT, &why)) return context;
    }
  }
  EGLDisplay display = SurfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  return CreateOn(display, EGL_NO_CONTEXT, error);
}

std::unique_ptr<GlContext> GlContext::CreateOn(void* eglDisplay, void* shareWith,
                                               std::string* error) {
  EGLDisplay display = static_cast<EGLDisplay>(eglDisplay);
  // The bound API is per thread and starts as OpenGL ES. Without this call eglCreateContext would
  // read the attributes as a request for an ES context.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = "EGL cannot bind the desktop OpenGL API";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               1,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // No config is named because no surface will ever be attached. A shareWith of EGL_NO_CONTEXT
  // starts a new share group.
  EGLContext context =
      eglCreateContext(display, EGL_NO_CONFIG_KHR, static_cast<EGLContext>(shareWith), attributes);
  if (context == EGL_NO_CONTEXT) {
    *error = "cannot create an OpenGL 4.1 core context through EGL";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  impl->context = context;
  // From here the result owns the context, so each failure return below destroys it through the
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

void GlContext::ClearCurrent() {
  // EGL reports no display when this thread has no current context, and then there is nothing to
  // release.
  EGLDisplay d = eglGetCurrentDisplay();
  if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* GlContext::Handle() const { return impl_->context; }

CurrentContextKeeper::CurrentContextKeeper() {
  // A thread has one current context per client API; ours are desktop OpenGL, so that is the one
  // to note. The thread's bound API is part of what it had and is put back as well.
  savedApi_ = eglQueryAPI();
  if (savedApi_ != EGL_OPENGL_API) eglBindAPI(EGL_OPENGL_API);
  // The destructor passes these slots to eglMakeCurrent by index, so their order must stay
  // display, draw, read, context.
  saved_[0] = eglGetCurrentDisplay();
  saved_[1] = eglGetCurrentSurface(EGL_DRAW);
  saved_[2] = eglGetCurrentSurface(EGL_READ);
  saved_[3] = eglGetCurrentContext();
  if (savedApi_ != EGL_OPENGL_API) eglBindAPI(savedApi_);
}

CurrentContextKeeper::~CurrentContextKeeper() {
  // eglMakeCurrent and eglGetCurrentDisplay act on the context of the bound API, so desktop OpenGL
  // is bound before anything is put back and the saved API comes last.
  eglBindAPI(EGL_OPENGL_API);
  if (saved_[3] != EGL_NO_CONTEXT) {
    eglMakeCurrent(saved_[0], saved_[1], saved_[2], saved_[3]);
  } else {
    // Nothing was current at the start, so whatever the wrapped work left current is released.
    EGLDisplay d = eglGetCurrentDisplay();
    if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (savedApi_ != EGL_OPENGL_API) eglBindAPI(savedApi_);
}

std::string GlContext::Description() const {
  // Describes whichever context is current on the thread, not necessarily this one. With none
  // current glGetString gives null, which prints as "?".
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
}

}  // namespace host_emulator
