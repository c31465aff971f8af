// Frames per second of the OBS filter inside libobs, for tools/obs/frame_rate.sh (a measuring
// program, not a test). The test host's OBS runs at the size given (1280x720 by default) and asks
// for 60 frames per second, more than the effect draws on llvmpipe, so OBS's graphics thread draws
// as fast as the filter lets it; the source shows the render command's demo picture (keyed text
// and a travelling disc), its frames made beforehand so that making them costs nothing while
// measuring. The filter runs the effect once per OBS frame and takes its input (draws the source)
// only then, so the source's draws count the effect's frames.
//
//   obs_frame_rate [WxH] [SECONDS]        default 1280x720 and 20 s after a 5 s warm-up
#include <obs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/obs/obs_test_host.h"
#include "tools/emberlattix/media/demo_picture.h"

namespace {

using namespace qortest::obs;

// The demo picture at a time, first row at the top as OBS keeps it.
Picture DemoFrame(const qor::cli::DemoPicture& demo, double seconds) {
  const qor::image::HostPicture host = demo.At(seconds);
  Picture p;
  p.width = host.width;
  p.height = host.height;
  p.pixels.resize(host.pixels.size());
  const size_t row = static_cast<size_t>(host.width) * 4;
  for (int y = 0; y < host.height; ++y)
    std::copy_n(&host.pixels[static_cast<size_t>(host.height - 1 - y) * row], row,
                &p.pixels[static_cast<size_t>(y) * row]);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1280, height = 720;
  double seconds = 20.0;
  if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: obs_frame_rate [WxH] [SECONDS]\n");
    return 2;
  }
  if (argc > 2) seconds = std::atof(argv[2]);
  if (width < 16 || height < 16 || !(seconds > 0.0)) {
    std::fprintf(stderr, "obs_frame_rate: a size of at least 16x16 and a positive time, please\n");
    return 2;
  }

  SessionOptions options;
  options.width = width;
  options.height = height;
  options.fps = 60;
  ObsSession* session = ObsSession::Get(options);
  if (!session || !session->ModuleInitialised()) {
    std::fprintf(stderr, "obs_frame_rate: %s\n",
                 session ? "the module did not load" : ObsSession::StartError().c_str());
    return 1;
  }

  // One second of the demo at 30 frames per second, shown in a loop.
  const qor::cli::DemoPicture demo(width, height);
  std::vector<Picture> frames;
  for (int i = 0; i < 30; ++i) frames.push_back(DemoFrame(demo, i / 30.0));
  obs_source_t* source = session->CreatePicture("demo", [&frames](double t) {
    return frames[static_cast<size_t>(t * 30.0) % frames.size()];
  });
  obs_source_t* filter = obs_source_create_private("qor_emberlattix_filter", "fire", nullptr);
  obs_source_filter_add(source, filter);
  obs_set_output_source(0, source);

  using Clock = std::chrono::steady_clock;
  std::this_thread::sleep_for(std::chrono::seconds(5));  // programs compiled, fire risen
  const std::uint64_t draws0 = ObsSession::PictureDraws(source);
  const std::uint32_t total0 = obs_get_total_frames(), lagged0 = obs_get_lagged_frames();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint64_t draws = ObsSession::PictureDraws(source) - draws0;
  const std::uint32_t total = obs_get_total_frames() - total0;
  const std::uint32_t lagged = obs_get_lagged_frames() - lagged0;

  obs_set_output_source(0, nullptr);
  obs_source_filter_remove(source, filter);
  obs_source_release(filter);
  obs_source_release(source);
  int problems = 0;
  for (const auto& line : session->Log())
    if (line.rfind("error:", 0) == 0 || line.find("[qor-emberlattix]") != std::string::npos) {
      std::fprintf(stderr, "  log: %s\n", line.c_str());
      if (line.rfind("error:", 0) == 0) ++problems;
    }
  ObsSession::Shutdown();

  std::printf(
      "libobs %dx%d: %llu frames of the effect in %.1f s = %.2f frames/s, %.1f ms/frame "
      "(OBS rendered %u frames, %u of them lagged)\n",
      width, height, static_cast<unsigned long long>(draws), elapsed, draws / elapsed,
      draws ? elapsed * 1000.0 / static_cast<double>(draws) : 0.0, total, lagged);
  return problems == 0 && draws > 0 ? 0 : 1;
}
