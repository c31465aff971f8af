// A host that works on two threads at once, each with its own context of one share group: one
// thread renders an instance frame after frame while the other creates, draws and destroys
// instances in a loop and drops and re-makes the plugin's prototype. Every call must succeed as
// it would on one thread, keep the host's GL state, and the rendering instance must go on drawing
// its fire. The test runs in the sanitizer builds too, and in a ThreadSanitizer build of its own
// (tools/test.sh), which is where a missing lock shows.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_test_support.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"

namespace {

using host_emulator::GlContext;
using host_emulator::PluginHost;

constexpr int kWidth = 64, kHeight = 32;
// Instances the second thread creates, draws once and destroys.
constexpr int kCycles = 6;
// The rendering thread draws at least this many frames, and goes on until the cycles are done.
constexpr int kMinFrames = 30;

// An opaque bar across the lower quarter of the picture (rows 0..7 from the bottom): the fuel.
std::vector<std::uint8_t> BarPicture() {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
  for (int y = 0; y < kHeight / 4; ++y)
    for (int x = 8; x < kWidth - 8; ++x) {
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      px[0] = px[1] = px[2] = px[3] = 255;
    }
  return rgba;
}

// What one thread owns: its context current, its own host object (the host's GL state check
// keeps per-object records), input and output.
struct ThreadSide {
  bool Prepare(std::string* error) {
    const std::vector<std::uint8_t> picture = BarPicture();
    return input.CreateFromBytes(kWidth, kHeight, kWidth, kHeight, picture.data(), error) &&
           output.Create(kWidth, kHeight, host_emulator::TexelFormat::kRgba8, error);
  }
  void Release() {
    input.Release();
    output.Release();
  }
  host_emulator::InputTexture input;
  host_emulator::OutputTarget output;
};

// Largest alpha in the rows above the bar.
int AlphaAboveTheBar(const host_emulator::OutputTarget& output) {
  const std::vector<std::uint8_t> bytes = output.ReadBytes();
  int best = 0;
  for (int y = kHeight / 4 + 2; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      best = std::max<int>(best, bytes[(static_cast<std::size_t>(y) * kWidth + x) * 4 + 3]);
  return best;
}

TEST(Threads, OneThreadRendersWhileAnotherCreatesAndDestroysInstances) {
  std::string error;
  std::unique_ptr<GlContext> renderContext = GlContext::Create(&error);
  ASSERT_NE(renderContext, nullptr) << error;
  std::unique_ptr<GlContext> lifecycleContext = GlContext::CreateShared(*renderContext, &error);
  ASSERT_NE(lifecycleContext, nullptr) << error;

  // Both hosts load the same module (one copy in the process, one set of process-wide state).
  ASSERT_TRUE(renderContext->MakeCurrent());
  std::unique_ptr<PluginHost> renderHost = PluginHost::Load(QOR_PLUGIN_PATH, &error);
  ASSERT_NE(renderHost, nullptr) << error;
  std::unique_ptr<PluginHost> lifecycleHost = PluginHost::Load(QOR_PLUGIN_PATH, &error);
  ASSERT_NE(lifecycleHost, nullptr) << error;
  const std::optional<std::uint32_t> renderScale = renderHost->FindParameter("Render_Scale");
  ASSERT_TRUE(renderScale.has_value());
  GlContext::ClearCurrent();

  std::atomic<bool> cyclesDone{false};
  std::atomic<int> frames{0}, cycles{0};
  int alphaAbove = 0;

  std::thread render([&] {
    ASSERT_TRUE(renderContext->MakeCurrent());
    ThreadSide side;
    std::string why;
    ASSERT_TRUE(side.Prepare(&why)) << why;
    const ffgl::InstanceHandle instance = renderHost->CreateInstance(kWidth, kHeight);
    EXPECT_NE(instance, 0u) << renderHost->LastError();
    if (instance != 0) {
      // A reduced render: the frames go through the process-wide pool of scratch targets.
      EXPECT_TRUE(renderHost->SetParameter(instance, *renderScale, 3.0f));
      qor::test::Host calls(*renderHost);
      double t = 0.0;
      while (frames.load() < kMinFrames || !cyclesDone.load()) {
        EXPECT_TRUE(renderHost->SetTime(instance, t += 1.0 / 60.0));
        // A table query reads the prototype, which the other thread drops and re-makes.
        EXPECT_EQ(qor::test::Host::TextOf(calls.Call(ffgl::kGetParameterName, *renderScale)),
                  "Render_Scale");
        side.output.Clear(0, 0, 0, 0);
        if (!renderHost->ProcessFrame(instance, side.input, side.output)) {
          ADD_FAILURE() << "frame " << frames.load() << ": " << renderHost->LastError();
          break;
        }
        frames.fetch_add(1);
      }
      alphaAbove = AlphaAboveTheBar(side.output);
      EXPECT_TRUE(renderHost->DestroyInstance(instance)) << renderHost->LastError();
    }
    side.Release();
    GlContext::ClearCurrent();
  });

  std::thread lifecycle([&] {
    ASSERT_TRUE(lifecycleContext->MakeCurrent());
    ThreadSide side;
    std::string why;
    ASSERT_TRUE(side.Prepare(&why)) << why;
    qor::test::Host calls(*lifecycleHost);
    // One instance stays for the whole loop, as a host's other layers do: it holds the compiled
    // programs of this context, so the loop measures creation and teardown, not the compiler.
    const ffgl::InstanceHandle resident = lifecycleHost->CreateInstance(kWidth, kHeight);
    EXPECT_NE(resident, 0u) << lifecycleHost->LastError();
    for (int i = 0; i < kCycles; ++i) {
      const ffgl::InstanceHandle instance = lifecycleHost->CreateInstance(kWidth, kHeight);
      if (instance == 0) {
        ADD_FAILURE() << "cycle " << i << ": " << lifecycleHost->LastError();
        break;
      }
      // Half of the instances render reduced, as the other thread's does.
      EXPECT_TRUE(lifecycleHost->SetParameter(instance, *renderScale, i % 2 ? 3.0f : 1.0f));
      EXPECT_TRUE(lifecycleHost->SetTime(instance, 1.0 + i));
      EXPECT_TRUE(lifecycleHost->ProcessFrame(instance, side.input, side.output))
          << "cycle " << i << ": " << lifecycleHost->LastError();
      // Its own display text, which no other instance's call overwrites.
      const ffgl::Answer display = calls.Call(ffgl::kGetParameterDisplay, *renderScale, instance);
      EXPECT_NE(display, ffgl::kFail);
      EXPECT_TRUE(lifecycleHost->DestroyInstance(instance)) << lifecycleHost->LastError();
      // Drop the prototype; the next query makes a new one.
      EXPECT_EQ(calls.Call(ffgl::kDeinitialise), ffgl::kSuccess);
      EXPECT_EQ(calls.Call(ffgl::kInitialise), ffgl::kSuccess);
      cycles.fetch_add(1);
    }
    if (resident != 0) {
      EXPECT_TRUE(lifecycleHost->DestroyInstance(resident));
    }
    cyclesDone.store(true);
    side.Release();
    GlContext::ClearCurrent();
  });

  lifecycle.join();
  // However the lifecycle thread ended (a failed assertion leaves it early), the render thread
  // stops now.
  cyclesDone.store(true);
  render.join();

  EXPECT_EQ(cycles.load(), kCycles);
  EXPECT_GE(frames.load(), kMinFrames);
  EXPECT_GT(alphaAbove, 32) << "the fire rises above the bar";
  std::printf("threads: %d frames rendered while %d instances were created and destroyed\n",
              frames.load(), cycles.load());

  ASSERT_TRUE(renderContext->MakeCurrent());
  EXPECT_TRUE(renderHost->StateReports().empty()) << renderHost->StateReports().front();
  EXPECT_TRUE(lifecycleHost->StateReports().empty()) << lifecycleHost->StateReports().front();
  renderHost.reset();
  lifecycleHost.reset();
  GlContext::ClearCurrent();
}

}  // namespace
