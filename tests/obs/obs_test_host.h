// A small OBS for the tests: libobs itself, started as OBS Studio starts it on Linux, on a virtual
// X display of the test's own (Xvfb): the EGL/X11 platform, libobs' data for its own effects, video
// through libobs-opengl (Mesa's llvmpipe here), and our module installed where the README tells a
// user to put it, found by libobs' module search, opened and initialised. Every line libobs logs
// (ours among them) is kept for the tests to read.
//
// Pictures come from a source type of the test's own, "qor_test_picture": a premultiplied picture
// that a function of the time gives (OBS's video ticks advance the time), drawn as OBS draws
// premultiplied pictures. Results are read back as OBS would hand a frame to an encoder or a
// screenshot: the source rendered into a texture renderer, copied to a staging surface, mapped.
//
// libobs has one context per process: the session is started once, on first use, and shut down
// when the test program ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct obs_source;
typedef struct obs_source obs_source_t;

namespace qortest::obs {

// Premultiplied RGBA, 8 bits per channel, first row at the top (OBS's order).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* At(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * 4];
  }
};

// The picture a test source shows at a time in seconds (OBS's ticks since the source was made).
// The size may change from one call to the next.
using PictureFunction = std::function<Picture(double seconds)>;

inline constexpr const char* kPictureSourceId = "qor_test_picture";
inline constexpr const char* kFrameSourceId = "qor_test_frames";

struct SessionOptions {
  int width = 320;  // the canvas ("base") and output size
  int height = 180;
  int fps = 30;
  // Set in the process's environment before libobs starts (to make Mesa offer an older OpenGL).
  std::vector<std::pair<std::string, std::string>> environment;
};

class ObsSession {
 public:
  // The process's session, started on the first call with these options; later calls get the same
  // one, or null when they ask for another environment (such a test runs in a process of its own,
  // as CTest runs every test). Null when it could not start; StartError() says why.
  static ObsSession* Get(const SessionOptions& options = {});
  static const std::string& StartError();
  // Shuts libobs down and stops the display. Every source a test made must be released first.
  static void Shutdown();

  const SessionOptions& Options() const { return options_; }

  // Our module: where libobs' module search found it, and whether it opened and initialised.
  const std::string& ModuleBinaryPath() const { return moduleBinaryPath_; }
  int ModuleOpenResult() const { return moduleOpenResult_; }
  bool ModuleInitialised() const { return moduleInitialised_; }

  // libobs' log so far, one entry per line ("warning: ..."); LogFrom(n) the lines after the first
  // n.
  std::vector<std::string> Log() const;
  size_t LogSize() const;
  std::vector<std::string> LogFrom(size_t first) const;

  // A new picture source (a reference the caller releases with obs_source_release).
  obs_source_t* CreatePicture(const std::string& name, PictureFunction picture);
  // A new source of the kind cameras and media players are ("asynchronous" video: frames handed
  // over from memory), delivering one frame of straight (not premultiplied) RGBA, first row at the
  // top, again at every OBS frame. The caller releases it.
  obs_source_t* CreateFrameSource(const std::string& name, const Picture& straight);
  // How many times OBS has drawn the picture source so far.
  static std::uint64_t PictureDraws(obs_source_t* picture);

  // Waits until OBS has drawn this many more video frames (frames it skipped because drawing took
  // too long do not count). False when that took longer than the limit.
  bool WaitForFrames(std::uint32_t frames, double limitSeconds = 120.0) const;

  // The source as OBS renders it into a transparent target of its own size, of the canvas's format
  // (premultiplied, sRGB-encoded 8 bits).
  // Empty when the source has no size or the GL refuses the target.
  Picture Read(obs_source_t* source);

  ObsSession(const ObsSession&) = delete;
  ObsSession& operator=(const ObsSession&) = delete;
  ~ObsSession();

 private:
  struct Private;
  explicit ObsSession(const SessionOptions& options);
  bool Start(std::string* error);

  SessionOptions options_;
  std::unique_ptr<Private> p_;
  std::string moduleBinaryPath_;
  int moduleOpenResult_ = -1;
  bool moduleInitialised_ = false;
};

}  // namespace qortest::obs
