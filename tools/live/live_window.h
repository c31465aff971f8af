// The live host's window: GLFW with an OpenGL 4.1 core context (the context the plugin draws
// in), Dear ImGui on top for the panel, the keys of the live command, full screen, and a read-back
// of the whole window for screenshots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/image/png_image.h"

struct GLFWwindow;

namespace qor::live {

enum class LiveKey { kPause, kReset, kStill, kFullScreen, kLeaveFullScreen };

class LiveWindow {
 public:
  // Opens a window of width x height screen units (or full screen on the primary monitor) with
  // the context current, GL entry points loaded and ImGui ready. Null and a message in *error;
  // *noWindowSystem is set when there is no display to open a window on at all.
  static std::unique_ptr<LiveWindow> Open(int width, int height, bool fullScreen,
                                          const std::string& title, std::string* error,
                                          bool* noWindowSystem);
  // Shuts ImGui's GL objects down (the context is made current for it), then the window.
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  bool ShouldClose() const;
  void RequestClose();
  // Handles the window system's events; the keys pressed since the last call (not those typed
  // into a text field of the panel).
  std::vector<LiveKey> PollEvents();

  // Framebuffer size in pixels, and pixels per screen unit (for the panel's width on HiDPI).
  void FramebufferSize(int* width, int* height) const;
  float PixelsPerUnit() const;

  void ToggleFullScreen();
  bool FullScreen() const;

  // Starts and ends the panel's frame; EndPanelFrame draws it into the default framebuffer.
  void BeginPanelFrame();
  void EndPanelFrame();
  void SwapBuffers();

  // The whole back buffer as it will be shown, top row first, opaque. Call before SwapBuffers.
  image::Rgba8Image ReadBackBuffer() const;

  // "4.5 (Core Profile) Mesa 22.3.6 on llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string Description() const;

 private:
  LiveWindow() = default;
  GLFWwindow* window_ = nullptr;
  bool imguiReady_ = false;
  bool glfwReady_ = false;
  int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
};

}  // namespace qor::live
