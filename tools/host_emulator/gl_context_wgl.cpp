// WGL context for the Windows build of the host emulator: a hidden window supplies the device
// context WGL insists on, and the 4.1 core context is made through wglCreateContextAttribsARB,
// which can only be looked up while some (legacy) context is current. Rendering goes to
// framebuffer objects; the window is never shown or painted.
#include <GL/glew.h>  // before any other GL header
#include <windows.h>

#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/windows_text.h"

namespace host_emulator {

struct GlContext::Impl {
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
};

namespace {

// From WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr wchar_t kWindowClass[] = L"QorHeadlessGlWindow";

bool RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;  // one DC per window for its whole life, as WGL expects
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

bool LoadHostEntryPoints() {
  static bool loaded = false;
  if (loaded) return true;
  glewExperimental = GL_TRUE;
  loaded = glewInit() == GLEW_OK && glGenFramebuffers != nullptr && glCreateShader != nullptr;
  return loaded;
}

// Looks wglCreateContextAttribsARB up through a temporary legacy context on the same DC.
CreateContextAttribs LookUpCreateContextAttribs(HDC dc) {
  HGLRC previous = wglGetCurrentContext();
  HDC previousDc = wglGetCurrentDC();
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy) return nullptr;
  CreateContextAttribs create = nullptr;
  if (wglMakeCurrent(dc, legacy)) {
    PROC proc = wglGetProcAddress("wglCreateContextAttribsARB");
    create = reinterpret_cast<CreateContextAttribs>(reinterpret_cast<void (*)()>(proc));
  }
  wglMakeCurrent(previousDc, previous);
  wglDeleteContext(legacy);
  return create;
}

}  // namespace

GlContext::GlContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlContext::~GlContext() {
  Impl& c = *impl_;
  if (c.context) {
    if (wglGetCurrentContext() == c.context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(c.context);
  }
  if (c.dc) ReleaseDC(c.window, c.dc);
  if (c.window) DestroyWindow(c.window);
}

std::unique_ptr<GlContext> GlContext::Create(const ContextOptions&, std::string* error) {
  // A WGL context is made on the display adapter's driver already: nothing to choose.
  return Create(error);
}

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  return CreateOn(nullptr, nullptr, error);
}

std::unique_ptr<GlContext> GlContext::CreateShared(const GlContext& shareWith, std::string* error) {
  return CreateOn(nullptr, shareWith.impl_->context, error);
}

// Each WGL context gets a hidden window of its own; there is no display to choose.
std::unique_ptr<GlContext> GlContext::CreateOn(void*, void* shareWith, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!RegisterWindowClass()) {
    *error = "cannot register the GL window class: " + LastErrorText();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->window = CreateWindowExW(0, kWindowClass, L"qor headless GL", WS_OVERLAPPEDWINDOW, 0, 0, 16,
                                 16, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!impl->window) {
    *error = "cannot create the hidden GL window: " + LastErrorText();
    return nullptr;
  }
  // From here on the Impl owns what it holds; the GlContext destructor releases it on failure.
  std::unique_ptr<GlContext> result(new GlContext(std::move(impl)));
  Impl& c = *result->impl_;
  c.dc = GetDC(c.window);
  if (!c.dc) {
    *error = "cannot get the hidden window's device context: " + LastErrorText();
    return nullptr;
  }
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(c.dc, &pfd);
  if (format == 0 || !SetPixelFormat(c.dc, format, &pfd)) {
    *error = "no OpenGL pixel format for the hidden window: " + LastErrorText();
    return nullptr;
  }
  CreateContextAttribs createContextAttribs = LookUpCreateContextAttribs(c.dc);
  if (!createContextAttribs) {
    *error = "the OpenGL driver offers no wglCreateContextAttribsARB (needed for a core context)";
    return nullptr;
  }
  const int attributes[] = {
      kWglContextMajorVersion,   4, kWglContextMinorVersion, 1, kWglContextProfileMask,
      kWglContextCoreProfileBit, 0};
  c.context = createContextAttribs(c.dc, static_cast<HGLRC>(shareWith), attributes);
  if (!c.context) {
    *error = "cannot create an OpenGL 4.1 core context through WGL: " + LastErrorText();
    return nullptr;
  }
  if (!result->MakeCurrent()) {
    *error = "cannot make the WGL context current: " + LastErrorText();
    return nullptr;
  }
  if (!LoadHostEntryPoints()) {
    *error = "cannot load the OpenGL entry points";
    return nullptr;
  }
  return result;
}

bool GlContext::MakeCurrent() { return wglMakeCurrent(impl_->dc, impl_->context) == TRUE; }

void GlContext::ClearCurrent() { wglMakeCurrent(nullptr, nullptr); }

void* GlContext::Handle() const { return reinterpret_cast<void*>(impl_->context); }

std::string GlContext::Description() const {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
}

CurrentContextKeeper::CurrentContextKeeper() {
  saved_[0] = wglGetCurrentDC();
  saved_[1] = wglGetCurrentContext();
}

CurrentContextKeeper::~CurrentContextKeeper() {
  wglMakeCurrent(static_cast<HDC>(saved_[0]), static_cast<HGLRC>(saved_[1]));
}

}  // namespace host_emulator
