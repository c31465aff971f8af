// Effect time on the host clock. This executable runs with FX_DEMO_CLOCK set (through CTest's
// environment): the plugin reads the variable once per process, at its first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/base/probe_effect.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"

namespace {

using host_emulator::TexelFormat;

class DemoClock : public qortest::GlTest {};

TEST_F(DemoClock, TimeFollowsTheHostClockModulo4096) {
  ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr) << "run through CTest, which sets it";
  auto host = qortest::LoadPlugin(QOR_BASE_PROBE_PLUGIN_PATH);
  ASSERT_NE(host, nullptr);
  std::string error;
  host_emulator::InputTexture input;
  const std::vector<std::uint8_t> texels(4 * 4 * 4, 128);
  ASSERT_TRUE(input.CreateFromBytes(4, 4, 4, 4, texels.data(), &error)) << error;
  host_emulator::OutputTarget output;
  ASSERT_TRUE(output.Create(4, 2, TexelFormat::kRgba32F, &error)) << error;
  const ffgl::InstanceHandle instance = host->CreateInstance(4, 2);
  ASSERT_NE(instance, 0u) << host->LastError();
  ASSERT_TRUE(host->SetParameter(instance, qor::test::kProbeMode, 1.0f));

  struct Step {
    double hostTime;
    float time;
    float deltaTime;
  };
  const Step steps[] = {
      {10.0, 10.0f, 0.25f},          // from 0: a jump, clamped
      {10.1, 10.1f, 10.1f - 10.0f},  // an ordinary step
      {12.0, 12.0f, 0.25f},          // 1.9 s clamped
      {12.0, 12.0f, 0.0f},           // the clock stands still
      {4097.5, 1.5f, 0.0f},          // wraps at 4096 s: no negative step
      {4097.6, 1.6f, 0.1f},          // and goes on from there
      {0.5, 0.5f, 0.0f},             // a jump back
  };
  float frame = 0.0f;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.hostTime);
    ASSERT_TRUE(host->SetTime(instance, step.hostTime));
    ASSERT_TRUE(host->ProcessFrame(instance, input, output)) << host->LastError();
    const std::vector<float> out = output.ReadFloats();
    EXPECT_FLOAT_EQ(out[0], step.time);
    EXPECT_NEAR(out[1], step.deltaTime, 2e-4f);
    EXPECT_EQ(out[2], ++frame);
  }
  EXPECT_TRUE(host->DestroyAllInstances()) << host->LastError();
  EXPECT_HOST_STATE_KEPT(*host);
  input.Release();
  output.Release();
}

}  // namespace
