#include "tests/obs/obs_test_host.h"

#include <graphics/graphics.h>
#include <graphics/vec4.h>
#include <gtest/gtest.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <util/base.h>
#include <util/platform.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/obs/x_display.h"
#include "tests/support/scratch_dir.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/live/sanitizer_support.h"

namespace qortest::obs {
namespace {

namespace fs = std::filesystem;

// ---- libobs' log ------------------------------------------------------------------------------

std::mutex gLogMutex;
std::vector<std::string> gLog;

const char* LevelName(int level) {
  if (level <= LOG_ERROR) return "error";
  if (level <= LOG_WARNING) return "warning";
  if (level <= LOG_INFO) return "info";
  return "debug";
}

void KeepLogLine(int level, const char* format, va_list args, void*) {
  char text[8192];
  std::vsnprintf(text, sizeof text, format, args);
  const std::string line = std::string(LevelName(level)) + ": " + text;
  // QOR_OBS_TEST_LOG=1 also shows the log as it happens, for a look at a hanging run.
  static const bool echo = std::getenv("QOR_OBS_TEST_LOG") != nullptr;
  if (echo) std::fprintf(stderr, "%s\n", line.c_str());
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.push_back(line);
}

// ---- the picture source -------------------------------------------------------------------------

// Set by CreatePicture just before obs_source_create, taken by the source's create callback (both
// on the test's thread).
PictureFunction gNextPicture;

struct PictureSource {
  PictureFunction function;
  double seconds = 0.0;
  std::mutex mutex;  // the picture: made by ticks, uploaded by drawing, sized by anyone
  Picture picture;
  bool uploaded = false;
  gs_texture_t* texture = nullptr;  // graphics thread
  int textureWidth = 0, textureHeight = 0;
  std::atomic<std::uint64_t> draws{0};
};

const char* PictureName(void*) { return "Qor test picture"; }

void* CreatePictureSource(obs_data_t*, obs_source_t*) {
  auto* source = new PictureSource();
  source->function = std::move(gNextPicture);
  gNextPicture = nullptr;
  if (source->function) source->picture = source->function(0.0);
  return source;
}

void DestroyPictureSource(void* data) {
  auto* source = static_cast<PictureSource*>(data);
  if (source->texture) {
    obs_enter_graphics();
    gs_texture_destroy(source->texture);
    obs_leave_graphics();
  }
  delete source;
}

std::uint32_t PictureWidth(void* data) {
  auto* source = static_cast<PictureSource*>(data);
  std::lock_guard<std::mutex> lock(source->mutex);
  return static_cast<std::uint32_t>(source->picture.width);
}

std::uint32_t PictureHeight(void* data) {
  auto* source = static_cast<PictureSource*>(data);
  std::lock_guard<std::mutex> lock(source->mutex);
  return static_cast<std::uint32_t>(source->picture.height);
}

void TickPicture(void* data, float seconds) {
  auto* source = static_cast<PictureSource*>(data);
  if (!source->function) return;
  source->seconds += seconds;
  Picture next = source->function(source->seconds);
  std::lock_guard<std::mutex> lock(source->mutex);
  source->picture = std::move(next);
  source->uploaded = false;
}

// Drawn as OBS draws a premultiplied picture: its colour is added to what is behind it, which is
// dimmed by its alpha.
void RenderPicture(void* data, gs_effect_t*) {
  auto* source = static_cast<PictureSource*>(data);
  ++source->draws;
  {
    std::lock_guard<std::mutex> lock(source->mutex);
    const Picture& p = source->picture;
    if (p.width <= 0 || p.height <= 0) return;
    if (source->texture && (source->textureWidth != p.width || source->textureHeight != p.height)) {
      gs_texture_destroy(source->texture);
      source->texture = nullptr;
    }
    if (!source->texture) {
      source->texture =
          gs_texture_create(static_cast<std::uint32_t>(p.width),
                            static_cast<std::uint32_t>(p.height), GS_RGBA, 1, nullptr, GS_DYNAMIC);
      source->textureWidth = p.width;
      source->textureHeight = p.height;
      source->uploaded = false;
    }
    if (!source->texture) return;
    if (!source->uploaded) {
      gs_texture_set_image(source->texture, p.pixels.data(),
                           static_cast<std::uint32_t>(p.width) * 4, false);
      source->uploaded = true;
    }
  }
  gs_blend_state_push();
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), source->texture);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(source->texture, 0, 0, 0);
  gs_blend_state_pop();
}

obs_source_info PictureSourceInfo() {
  obs_source_info info{};
  info.id = kPictureSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  info.get_name = &PictureName;
  info.create = &CreatePictureSource;
  info.destroy = &DestroyPictureSource;
  info.get_width = &PictureWidth;
  info.get_height = &PictureHeight;
  info.video_tick = &TickPicture;
  info.video_render = &RenderPicture;
  return info;
}

// Hands OBS its frame again at every tick, with the time of the tick, as a camera or a media
// player delivers frames continuously.
struct FrameSource {
  obs_source_t* source = nullptr;
  Picture straight;
};

// Set by CreateFrameSource just before obs_source_create, taken by the create callback.
Picture gNextFrame;

void OutputFrame(FrameSource* f) {
  obs_source_frame frame{};
  frame.data[0] = f->straight.pixels.data();
  frame.linesize[0] = static_cast<std::uint32_t>(f->straight.width) * 4;
  frame.width = static_cast<std::uint32_t>(f->straight.width);
  frame.height = static_cast<std::uint32_t>(f->straight.height);
  frame.timestamp = os_gettime_ns();
  frame.format = VIDEO_FORMAT_RGBA;
  frame.full_range = true;
  obs_source_output_video(f->source, &frame);  // copied by OBS
}

const char* FrameSourceName(void*) { return "Qor test frames"; }

void* CreateFrameSourceData(obs_data_t*, obs_source_t* source) {
  auto* f = new FrameSource{source, std::move(gNextFrame)};
  gNextFrame = Picture();
  OutputFrame(f);
  return f;
}

void DestroyFrameSourceData(void* data) { delete static_cast<FrameSource*>(data); }

void TickFrameSource(void* data, float) { OutputFrame(static_cast<FrameSource*>(data)); }

obs_source_info FrameSourceInfo() {
  obs_source_info info{};
  info.id = kFrameSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
  info.get_name = &FrameSourceName;
  info.create = &CreateFrameSourceData;
  info.destroy = &DestroyFrameSourceData;
  info.video_tick = &TickFrameSource;
  return info;
}

struct FoundModule {
  std::string binary;
  std::string data;
};

void CollectModule(void* param, const obs_module_info2* info) {
  if (std::strcmp(info->name, "qor-emberlattix") != 0) return;
  auto* found = static_cast<FoundModule*>(param);
  found->binary = info->bin_path;
  found->data = info->data_path;
}

// libobs is shut down when the tests are over, inside the test program's run, so that what OBS does
// when it quits (it unloads modules while its destroying thread may still be freeing sources)
// happens where a crash is reported as the tests' failure.
class ShutdownAfterTheTests : public ::testing::Environment {
 public:
  void TearDown() override { ObsSession::Shutdown(); }
};
const ::testing::Environment* const gShutdown =
    ::testing::AddGlobalTestEnvironment(new ShutdownAfterTheTests);

std::unique_ptr<ObsSession>& TheSession() {
  static std::unique_ptr<ObsSession> session;
  return session;
}

std::string& TheStartError() {
  static std::string error;
  return error;
}

}  // namespace

struct ObsSession::Private {
  std::unique_ptr<ScratchDir> scratch;
  std::unique_ptr<qor::cli::ChildProcess> xvfb;
  void* display = nullptr;  // Xlib's Display*
  bool started = false;
  gs_texrender_t* readTarget = nullptr;
  gs_stagesurf_t* readStage = nullptr;
};

ObsSession::ObsSession(const SessionOptions& options)
    : options_(options), p_(std::make_unique<Private>()) {}

ObsSession* ObsSession::Get(const SessionOptions& options) {
  static bool tried = false;
  static std::vector<std::pair<std::string, std::string>> environment;
  if (tried && options.environment != environment) {
    TheStartError() =
        "libobs was started in this process with another environment; run the test alone";
    return nullptr;
  }
  if (!tried) {
    environment = options.environment;
    tried = true;
    std::unique_ptr<ObsSession> session(new ObsSession(options));
    if (session->Start(&TheStartError()))
      TheSession() = std::move(session);
    else
      session.reset();  // shuts down what was started
  }
  return TheSession().get();
}

const std::string& ObsSession::StartError() { return TheStartError(); }

void ObsSession::Shutdown() { TheSession().reset(); }

bool ObsSession::Start(std::string* error) {
  for (const auto& [name, value] : options_.environment) setenv(name.c_str(), value.c_str(), 1);
  p_->scratch = std::make_unique<ScratchDir>("qor_obs_test_");
  const fs::path scratch = p_->scratch->Path();

  // A display of our own: -displayfd makes Xvfb pick a free number and write it when it is ready.
  std::string childError;
  p_->xvfb = qor::cli::ChildProcess::Start(
      {QOR_XVFB_PATH,
       {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
       qor::cli::ChildProcess::Direction::kReadItsOutput,
       (scratch / "xvfb.log").string()},
      &childError);
  if (!p_->xvfb) {
    *error = "Xvfb does not start: " + childError;
    return false;
  }
  std::string number;
  char c = 0;
  while (p_->xvfb->ReadSome(&c, 1) == 1 && c != '\n') number += c;
  if (number.empty()) {
    std::ifstream log(scratch / "xvfb.log");
    std::ostringstream text;
    text << log.rdbuf();
    *error = "Xvfb gave no display: " + text.str();
    return false;
  }
  const std::string displayName = ":" + number;
  // libobs opens connections of its own to the display named in the environment (OBS Studio
  // always runs with it set), besides the one it is given.
  setenv("DISPLAY", displayName.c_str(), 1);
  p_->display = OpenXDisplay(displayName);
  if (!p_->display) {
    *error = "cannot open the X display " + displayName;
    return false;
  }

  base_set_log_handler(&KeepLogLine, nullptr);
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(p_->display);
  if (!obs_startup("en-US", nullptr, nullptr)) {
    *error = "obs_startup failed";
    return false;
  }
  p_->started = true;
  // libobs' own effects (the default drawing effect among them), where Debian installs them.
  obs_add_data_path(QOR_OBS_DATA_DIR "/");

  obs_video_info video{};
  video.graphics_module = "libobs-opengl";
  video.fps_num = static_cast<std::uint32_t>(options_.fps);
  video.fps_den = 1;
  video.base_width = video.output_width = static_cast<std::uint32_t>(options_.width);
  video.base_height = video.output_height = static_cast<std::uint32_t>(options_.height);
  video.output_format = VIDEO_FORMAT_RGBA;
  video.gpu_conversion = true;
  video.colorspace = VIDEO_CS_SRGB;
  video.range = VIDEO_RANGE_FULL;
  video.scale_type = OBS_SCALE_BILINEAR;
  if (const int result = obs_reset_video(&video); result != OBS_VIDEO_SUCCESS) {
    *error = "obs_reset_video with libobs-opengl failed (" + std::to_string(result) + ")";
    return false;
  }

  // Installed as the README says, in a plugin folder of OBS's layout, and found as OBS Studio finds
  // a user's plugins.
  const fs::path plugins = scratch / "plugins";
  const fs::path binaries = plugins / "qor-emberlattix" / "bin" / "64bit";
  fs::create_directories(binaries);
  fs::copy_file(QOR_OBS_MODULE_PATH, binaries / "qor-emberlattix.so");
  obs_add_module_path((plugins / "%module%" / "bin" / "64bit").c_str(),
                      (plugins / "%module%" / "data").c_str());
  FoundModule found;
  obs_find_modules2(&CollectModule, &found);
  moduleBinaryPath_ = found.binary;
  if (found.binary.empty()) {
    *error = "libobs' module search did not find qor-emberlattix under " + plugins.string();
    return false;
  }
  obs_module_t* module = nullptr;
  moduleOpenResult_ = obs_open_module(&module, found.binary.c_str(), found.data.c_str());
  moduleInitialised_ = moduleOpenResult_ == MODULE_SUCCESS && obs_init_module(module);
  // libobs unloads its OpenGL renderer and the modules when it shuts down; blocks its renderer
  // still points to then would be reported as leaks from unnamed frames, and our module's own
  // frames could not be named either. The sanitizer build keeps them mapped, as the other tools do.
  qor::live::KeepLoadedLibrariesForLeakChecks();

  static const obs_source_info pictureInfo = PictureSourceInfo();
  obs_register_source(&pictureInfo);
  static const obs_source_info frameInfo = FrameSourceInfo();
  obs_register_source(&frameInfo);
  return true;
}

ObsSession::~ObsSession() {
  if (p_->started) {
    for (std::uint32_t channel = 0; channel < MAX_CHANNELS; ++channel)
      obs_set_output_source(channel, nullptr);
    obs_enter_graphics();
    if (p_->readTarget) gs_texrender_destroy(p_->readTarget);
    if (p_->readStage) gs_stagesurface_destroy(p_->readStage);
    obs_leave_graphics();
    obs_shutdown();
  }
  CloseXDisplay(p_->display);
  p_->xvfb.reset();  // stops Xvfb
}

std::vector<std::string> ObsSession::Log() const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}

size_t ObsSession::LogSize() const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog.size();
}

std::vector<std::string> ObsSession::LogFrom(size_t first) const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (first >= gLog.size()) return {};
  return std::vector<std::string>(gLog.begin() + static_cast<std::ptrdiff_t>(first), gLog.end());
}

obs_source_t* ObsSession::CreatePicture(const std::string& name, PictureFunction picture) {
  gNextPicture = std::move(picture);
  obs_source_t* source = obs_source_create(kPictureSourceId, name.c_str(), nullptr, nullptr);
  gNextPicture = nullptr;
  return source;
}

obs_source_t* ObsSession::CreateFrameSource(const std::string& name, const Picture& straight) {
  gNextFrame = straight;
  obs_source_t* source = obs_source_create(kFrameSourceId, name.c_str(), nullptr, nullptr);
  gNextFrame = Picture();
  return source;
}

std::uint64_t ObsSession::PictureDraws(obs_source_t* picture) {
  auto* source = static_cast<PictureSource*>(obs_obj_get_data(picture));
  return source ? source->draws.load() : 0;
}

bool ObsSession::WaitForFrames(std::uint32_t frames, double limitSeconds) const {
  // OBS counts the frames it could not draw in time (lagged) among its frames; those did not run
  // any source, so only the others count here. A slow build (the sanitizers) waits longer.
  const auto drawn = [] { return obs_get_total_frames() - obs_get_lagged_frames(); };
  const std::uint32_t start = drawn();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (drawn() - start < frames) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Picture ObsSession::Read(obs_source_t* source) {
  Picture picture;
  const std::uint32_t width = obs_source_get_width(source);
  const std::uint32_t height = obs_source_get_height(source);
  if (width == 0 || height == 0) return picture;
  obs_enter_graphics();
  // The format of OBS's own canvas: sources that draw in linear light (OBS's video frames among
  // them) write it through sRGB encoding, as they write the canvas.
  if (!p_->readTarget) p_->readTarget = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
  gs_texrender_reset(p_->readTarget);
  if (p_->readTarget && gs_texrender_begin(p_->readTarget, width, height)) {
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
    obs_source_video_render(source);
    gs_texrender_end(p_->readTarget);
    if (p_->readStage && (gs_stagesurface_get_width(p_->readStage) != width ||
                          gs_stagesurface_get_height(p_->readStage) != height)) {
      gs_stagesurface_destroy(p_->readStage);
      p_->readStage = nullptr;
    }
    if (!p_->readStage) p_->readStage = gs_stagesurface_create(width, height, GS_RGBA);
    std::uint8_t* data = nullptr;
    std::uint32_t lineSize = 0;
    if (p_->readStage) {
      gs_stage_texture(p_->readStage, gs_texrender_get_texture(p_->readTarget));
      if (gs_stagesurface_map(p_->readStage, &data, &lineSize)) {
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.pixels.resize(static_cast<size_t>(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
          std::memcpy(&picture.pixels[static_cast<size_t>(y) * width * 4],
                      data + static_cast<size_t>(y) * lineSize, static_cast<size_t>(width) * 4);
        gs_stagesurface_unmap(p_->readStage);
      }
    }
  }
  obs_leave_graphics();
  return picture;
}

}  // namespace qortest::obs
