// One frame of an effect made in this process, run the way a host runs it, for the flame tests
// that look inside an instance.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ffgl_plugin.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/host_output.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace qor::flametest {

// The output's framebuffers bound (draw and read apart), the viewport over it, everything else at
// GL's defaults, the host clock at `time`: the frame must succeed, keep the host's GL state, leave
// no GL error and give valid premultiplied colour in every pixel of the output.
inline ::testing::AssertionResult InProcessFrame(CFFGLPlugin& effect,
                                                 const host_emulator::InputTexture& input,
                                                 const host_emulator::OutputTarget& output,
                                                 double time) {
  qortest::ApplyHostFrameState(output.Framebuffer(), output.ReadFramebuffer(),
                               {0, 0, output.Width(), output.Height()});
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  effect.ReceiveHostTime(time);
  ffgl::TextureRecord texture = input.Record();
  ffgl::TextureRecord* textures[] = {&texture};
  const ffgl::FrameRecord record{1, 0, textures, output.Framebuffer(), 0};
  const ffgl::Answer answer = effect.ProcessFrame(record);
  const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
  const std::vector<std::string> errors = host_emulator::TakeGlErrors();
  if (answer != ffgl::kSuccess) return ::testing::AssertionFailure() << "the frame failed";
  if (!errors.empty()) return ::testing::AssertionFailure() << "GL error " << errors.front();
  ::testing::AssertionResult kept = qortest::SameHostGlState(before, after);
  if (!kept) return kept;
  return qortest::ValidPremultiplied(output.ReadFloats(), output.Width(), output.Height());
}

}  // namespace qor::flametest
