/*
 * Opens a window with an OpenGL 4.1 core context, puts Dear ImGui on it, and passes keys, sizes
 * and screenshots to the live host. Open works in stages (GLFW, window, GL entry points, ImGui)
 * and notes progress in the object, so a failure at any stage lets the destructor undo just what
 * was reached. In a frame, PollEvents drains the key queue that OnKey fills, BeginPanelFrame and
 * EndPanelFrame enclose the panel's widgets, and SwapBuffers shows the result. The key queue and
 * the last GLFW message are globals, shared by all windows of the process.
 */
#include "tools/live/live_window.h"

#include <GL/glew.h>
// GLFW after GLEW: GLEW's header must come first, and GLFW then includes no GL header of its own.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstring>

#include "tools/live/sanitizer_support.h"

namespace qor::live {
namespace {

std::string gGlfwError;      // the last message of GLFW's error callback
std::vector<LiveKey> gKeys;  // pressed since the last PollEvents

extern "C" void OnGlfwError(int, const char* description) {
  gGlfwError = description ? description : "unknown GLFW error";
}

extern "C" void OnKey(GLFWwindow*, int key, int, int action, int mods) {
  // Only the first press counts: releases and auto-repeat are dropped, and so are combinations
  // with Ctrl, Alt or Super. Shift is let through, so Shift+R still resets.
  if (action != GLFW_PRESS || (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER))) return;
  switch (key) {
    case GLFW_KEY_SPACE:
      gKeys.push_back(LiveKey::kPause);
      break;
    case GLFW_KEY_R:
      gKeys.push_back(LiveKey::kReset);
      break;
    case GLFW_KEY_S:
      gKeys.push_back(LiveKey::kStill);
      break;
    case GLFW_KEY_F:
      gKeys.push_back(LiveKey::kFullScreen);
      break;
    case GLFW_KEY_ESCAPE:
      gKeys.push_back(LiveKey::kLeaveFullScreen);
      break;
    default:
      break;
  }
}

}  // namespace

std::unique_ptr<LiveWindow> LiveWindow::Open(int width, int height, bool fullScreen,
                                             const std::string& title, std::string* error,
                                             bool* noWindowSystem) {
  *noWindowSystem = false;
  // The constructor is private, which std::make_unique cannot reach. From here on every early
  // return destroys w, and the destructor tests each stage before undoing it.
  std::unique_ptr<LiveWindow> w(new LiveWindow);
  // Installed before glfwInit, which GLFW allows, so that a failing start already leaves its
  // message in gGlfwError.
  glfwSetErrorCallback(OnGlfwError);
  gGlfwError.clear();
  if (glfwInit() != GLFW_TRUE) {
    *noWindowSystem = true;
    *error = gGlfwError.empty() ? "GLFW cannot start" : gGlfwError;
    return nullptr;
  }
  w->glfwReady_ = true;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);  // macOS gives 4.1 core only this way
  // The window itself is opaque: premultiplied output is composited over a background by the
  // host, never shown through to the desktop.
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_FALSE);
  // Without a primary monitor this stays null, and the window opens windowed at the requested size
  // even if full screen was asked for.
  GLFWmonitor* monitor = fullScreen ? glfwGetPrimaryMonitor() : nullptr;
  int openWidth = width, openHeight = height;
  if (monitor) {
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    openWidth = mode->width;
    openHeight = mode->height;
  }
  // Kept even when opening in full screen, so that ToggleFullScreen has a size to return to.
  w->windowedWidth_ = width;
  w->windowedHeight_ = height;
  w->window_ = glfwCreateWindow(openWidth, openHeight, title.c_str(), monitor, nullptr);
  if (!w->window_) {
    *error = "no window with an OpenGL 4.1 core context: " + gGlfwError;
    return nullptr;
  }
  glfwMakeContextCurrent(w->window_);
  glfwSwapInterval(1);
  // GLEW looks entry points up in the current context, so the context is made current first. The
  // flag makes it load them without relying on the extension string, which a core context no
  // longer offers.
  glewExperimental = GL_TRUE;
  const GLenum glew = glewInit();
  glGetError();  // GLEW's probing may leave an error behind
  // Two entry points the host depends on are tested as well as GLEW's own result, so a call
  // through a null pointer cannot come later.
  if (glew != GLEW_OK || !glGenFramebuffers || !glCreateShader) {
    *error = "cannot load the OpenGL entry points of the window's context";
    return nullptr;
  }
  gKeys.clear();
  glfwSetKeyCallback(w->window_, OnKey);  // ImGui's backend calls it on after its own

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the panel's layout is the program's, not a file's
  ImGui::StyleColorsDark();
  // The true argument installs the backend's callbacks and chains to those already set. OnKey
  // therefore has to be set earlier: set afterwards, it would replace the backend's key callback
  // and the panel would see no key presses.
  ImGui_ImplGlfw_InitForOpenGL(w->window_, true);
  ImGui_ImplOpenGL3_Init("#version 410 core");
  w->imguiReady_ = true;
  return w;
}

LiveWindow::~LiveWindow() {
  // GL objects are deleted in whichever context is current, and destroying the window takes its
  // context along, so ImGui's GL side must go first.
  if (window_) glfwMakeContextCurrent(window_);
  if (imguiReady_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  if (window_) glfwDestroyWindow(window_);
  KeepLoadedLibrariesForLeakChecks();
  if (glfwReady_) glfwTerminate();
}

bool LiveWindow::ShouldClose() const { return glfwWindowShouldClose(window_) == GLFW_TRUE; }

void LiveWindow::RequestClose() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

std::vector<LiveKey> LiveWindow::PollEvents() {
  glfwPollEvents();
  std::vector<LiveKey> keys;
  // The swap hands over the queue and empties it in one step. When the panel wants text input the
  // whole batch is dropped, Escape included.
  keys.swap(gKeys);
  // Letters typed into a text field of the panel are text, not commands.
  if (ImGui::GetIO().WantTextInput) keys.clear();
  return keys;
}

void LiveWindow::FramebufferSize(int* width, int* height) const {
  glfwGetFramebufferSize(window_, width, height);
}

float LiveWindow::PixelsPerUnit() const {
  int fw = 0, fh = 0, ww = 0, wh = 0;
  glfwGetFramebufferSize(window_, &fw, &fh);
  glfwGetWindowSize(window_, &ww, &wh);
  // A framebuffer 2560 pixels wide behind a window of 1280 units gives 2. A width of zero gives 1
  // instead of a division by zero.
  return ww > 0 ? static_cast<float>(fw) / static_cast<float>(ww) : 1.0f;
}

bool LiveWindow::FullScreen() const { return glfwGetWindowMonitor(window_) != nullptr; }

void LiveWindow::ToggleFullScreen() {
  if (FullScreen()) {
    glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedWidth_, windowedHeight_,
                         0);
    return;
  }
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return;
  // The windowed place and size are saved only on the way into full screen, because the branch
  // above needs them on the way back.
  glfwGetWindowPos(window_, &windowedX_, &windowedY_);
  glfwGetWindowSize(window_, &windowedWidth_, &windowedHeight_);
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

void LiveWindow::BeginPanelFrame() {
  // Both backends go before ImGui::NewFrame, which uses the display size, time and input they
  // supply.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
}

void LiveWindow::EndPanelFrame() {
  // No framebuffer is bound here, so the default one must already be bound, as OutputView::Draw
  // leaves it after drawing.
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void LiveWindow::SwapBuffers() { glfwSwapBuffers(window_); }

image::Rgba8Image LiveWindow::ReadBackBuffer() const {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  image::Rgba8Image image{width, height, {}};
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  std::vector<std::uint8_t> rows(image.pixels.size());
  // The read binding, alignment and pack buffer are saved and put back below. A pack buffer left
  // bound would make glReadPixels treat rows.data() as an offset into that buffer.
  GLint readFramebuffer = 0, packAlignment = 4, packBuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  // GL returns the bottom row first, so the rows are turned over: with a height of 720, row 0 of
  // the image comes from row 719. Four bytes a pixel at alignment 4 leave no padding between rows.
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(&image.pixels[static_cast<size_t>(y) * stride],
                &rows[static_cast<size_t>(height - 1 - y) * stride], stride);
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

std::string LiveWindow::Description() const {
  // glGetString gives null on failure, for instance without a current context; a question mark
  // then takes its place.
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
}

}  // namespace qor::live
