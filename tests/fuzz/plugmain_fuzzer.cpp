// libFuzzer target over plugMain. The plugin is linked into this program (built with clang,
// AddressSanitizer, UndefinedBehaviorSanitizer and coverage), drawn in a headless GL context, and
// each input is played by the validator's wild host as a sequence of calls - every code, live
// instances, valid pointers with wild contents. Besides what the sanitizers stop, an input fails
// when a call changes the host's GL state, writes past what it was given, answers 64-bit all ones,
// or a frame leaves a picture that is not finite, valid premultiplied colour.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"
#include "tools/host_emulator/plugin_module.h"
#include "tools/host_emulator/wild_host.h"

extern "C" ffgl::Answer plugMain(std::uint32_t code, std::uint64_t value,
                                 ffgl::InstanceHandle instance);
extern "C" void SetLogCallback(ffgl::LogCallback callback);

namespace {

// Calls per input: enough for a few instances to be made, drawn and abused.
constexpr int kCallsPerInput = 48;
constexpr int kWidth = 32, kHeight = 18;

struct World {
  std::unique_ptr<host_emulator::GlContext> context;
  std::unique_ptr<host_emulator::PluginHost> host;
  host_emulator::InputTexture input, second;
  host_emulator::OutputTarget output;
  // An instance that lives as long as the fuzzer: the plugin keeps its compiled programs while
  // one instance uses them, so the instances the inputs make do not compile them each time.
  ffgl::InstanceHandle keeper = 0;
};
World* gWorld = nullptr;

[[noreturn]] void Fail(const host_emulator::WildCall& call, const std::string& what) {
  std::fprintf(stderr, "plugmain_fuzzer: call %d, %s: %s\n", call.number + 1,
               call.description.c_str(), what.c_str());
  std::abort();
}

class Judge : public host_emulator::WildCallObserver {
 public:
  void BeforeCall(const host_emulator::WildCall&) override {}
  void AfterCall(const host_emulator::WildCall& call) override {
    gWorld->host->ClearStateReports();
    if (!call.result.StateKept()) {
      std::string changes;
      for (const auto& c : call.result.stateChanges) changes += c + "; ";
      Fail(call, "the host's GL state changed: " + changes);
    }
    if (!call.overruns.empty()) Fail(call, "the plugin " + call.overruns.front());
    if (call.result.answer == ~0ull) Fail(call, "answered 64-bit all ones");
    if (call.drewFrame) {
      const std::vector<float> pixels = gWorld->output.ReadFloats();
      for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const float* p = &pixels[i];
        const bool finite = p[0] == p[0] && p[1] == p[1] && p[2] == p[2] && p[3] == p[3] &&
                            p[3] < 1e30f && p[3] > -1e30f;
        const float tolerance = 1.0f / 1024.0f;
        if (!finite || p[3] > 1.0f + tolerance || p[0] > p[3] + tolerance ||
            p[1] > p[3] + tolerance || p[2] > p[3] + tolerance || p[0] < -tolerance ||
            p[1] < -tolerance || p[2] < -tolerance || p[3] < -tolerance) {
          char text[160];
          std::snprintf(text, sizeof text, "output pixel %zu = (%g, %g, %g, %g) is not valid",
                        i / 4, static_cast<double>(p[0]), static_cast<double>(p[1]),
                        static_cast<double>(p[2]), static_cast<double>(p[3]));
          Fail(call, text);
        }
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gWorld = new World;
  std::string error;
  gWorld->context = host_emulator::GlContext::Create(&error);
  if (!gWorld->context) {
    std::fprintf(stderr, "plugmain_fuzzer: no GL context: %s\n", error.c_str());
    std::exit(1);
  }
  gWorld->host = host_emulator::PluginHost::Attach(
      host_emulator::PluginModule::FromEntryPoints(&plugMain, &SetLogCallback, "linked-in plugin"),
      &error);
  if (!gWorld->host) {
    std::fprintf(stderr, "plugmain_fuzzer: %s\n", error.c_str());
    std::exit(1);
  }
  // An opaque bar and a soft disc on transparency: the shapes the plugin reacts to.
  std::vector<std::uint8_t> picture(kWidth * kHeight * 4, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool bar = y >= 3 && y < 6 && x >= 4 && x < 28;
      const int dx = x - 20, dy = y - 12;
      const int disc = std::max(0, 255 - (dx * dx + dy * dy) * 16);
      const int a = bar ? 255 : disc;
      std::uint8_t* p = &picture[(y * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(a);
      p[1] = static_cast<std::uint8_t>(a * 3 / 4);
      p[2] = static_cast<std::uint8_t>(a / 2);
      p[3] = static_cast<std::uint8_t>(a);
    }
  if (!gWorld->input.CreateFromBytes(kWidth, kHeight, 64, 32, picture.data(), &error) ||
      !gWorld->second.CreateFromBytes(kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2,
                                      picture.data(), &error) ||
      !gWorld->output.Create(kWidth, kHeight, host_emulator::TexelFormat::kRgba32F, &error)) {
    std::fprintf(stderr, "plugmain_fuzzer: %s\n", error.c_str());
    std::exit(1);
  }
  gWorld->keeper = gWorld->host->CreateInstance(kWidth, kHeight);
  if (gWorld->keeper == 0 ||
      !gWorld->host->ProcessFrame(gWorld->keeper, gWorld->input, gWorld->output)) {
    std::fprintf(stderr, "plugmain_fuzzer: the plugin does not draw: %s\n",
                 gWorld->host->LastError().c_str());
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host_emulator::WildHost wild(*gWorld->host, gWorld->output, {&gWorld->input, &gWorld->second});
  Judge judge;
  wild.Play({data, size}, kCallsPerInput, judge);
  wild.DestroyAll(judge);
  return 0;
}
