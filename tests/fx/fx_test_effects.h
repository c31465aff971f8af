// Effects built on FXBase for the framework's own tests, and a small in-process host that drives
// one the way an FFGL host does (GL side with a viewport, parameter values, host time, frames
// from an input texture into the framebuffer that is bound).
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fx/debris/debris_materials.h"
#include "fx/fx_base.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace qor::fxtest {

// An effect text that touches every framework texture, so that all of them are live uniforms of
// the main program, and keeps a state and a pre function for the memory features.
inline const char* FullEffectSource() {
  return R"GLSL(
vec4 fxPre(vec2 uv) {
  return vec4(field(uv).g, motionAt(uv).r, 0.5, 1.0);
}

vec4 fxState(vec2 uv) {
  vec4 prev = stateAt(uv);
  return max(prev * 0.9, vec4(maskAt(uv), preAt(uv).r, float(stateIter), 1.0));
}

void main() {
  vec2 uv = i_uv / maxUV;
  vec4 c = srcPM(uv);
  vec4 s = stateAt(uv);
  vec4 p = preAt(uv);
  vec4 e = echoAt(0, uv) * 0.25 + echoAt(3, uv) * 0.25;
  vec2 v = texture(physField, uv).rg;
  float m = field(uv).b;
  float glow = clamp(0.25 * s.r + 0.25 * p.r + 0.1 * length(v) + 0.1 * m, 0.0, 1.0);
  vec4 over = vec4(vec3(glow) * 0.5, 0.5 * glow) + e * 0.01 * float(echoCount);
  fragColor = clamp(c * (1.0 - over.a) + over, 0.0, 1.0);
  fragColor.rgb = min(fragColor.rgb, vec3(fragColor.a));
}
)GLSL";
}

// The smallest effect: passes its input on.
inline const char* PlainEffectSource() {
  return R"GLSL(
void main() {
  fragColor = srcPM(i_uv / maxUV);
}
)GLSL";
}

struct EffectOptions {
  std::string source = PlainEffectSource();
  // Own parameters declared before the set-up (standard 0..1 parameters of value 0.5).
  std::vector<std::string> ownParams;
  bool state = false;
  float stateScale = 1.0f;
  int stateIterations = 1;
  bool pre = false;
  float preScale = 0.5f;
  int prePixelBudget = fx::kDefaultPrePixelBudget;
  int preFixedWidth = 0;
  int preFixedHeight = 0;
  int historyCount = 0;
  float historyScale = 0.5f;
  double captureInterval = 0.1;
  bool make3D = true;
  // DeclareLeanValue calls before the set-up.
  std::vector<std::pair<std::string, float>> leanValues;
  int debrisMaterial = fx::kSparksMaterial;
  int subjectPreset = fx::kPersonAlphaSubject;
};

class TestEffect : public FXBase {
 public:
  explicit TestEffect(const EffectOptions& options = {});

  // Hook calls of the last frames, in order ('F' fields ready, 'B' before main draw,
  // 'A' after main draw), and the program bound at each.
  std::string hookCalls;
  std::vector<GLint> programAtHook;

  void OnFieldsReady() override;
  void OnBeforeMainDraw() override;
  void OnAfterMainDraw() override;
};

// Index of a parameter by name, or -1.
int ParamIndex(const FXBase& fx, const std::string& name);
// Sets a parameter by name the way a host does; fails the test when there is none.
void SetParam(FXBase& fx, const std::string& name, float value);

// What a host owns around an instance: an input texture with a padded allocated size and an
// output target whose draw and read framebuffers differ. Made and freed explicitly, with the
// context current.
class FrameDriver {
 public:
  // The input is content w x h inside allocW x allocH (an opaque warm disc on transparent black,
  // opaque magenta padding); the output outW x outH RGBA8, cleared to grey.
  bool Create(int contentW, int contentH, int allocW, int allocH, int outW, int outH);
  void Release();

  // Sets the GL state a host hands to a plugin for a frame: the output bound for drawing, the
  // other framebuffer for reading, the viewport over the whole output (or the given one) and
  // everything else default.
  void BindOutput() const;
  void BindOutput(const std::array<int, 4>& viewport) const;
  // A frame record for the input (its storage lives in the driver).
  ffgl::FrameRecord Record();
  ffgl::TextureRecord& Input() { return input_; }

  std::vector<float> ReadOutput() const { return output_.ReadFloats(); }
  // Fills the output with the grey a host drew before.
  void Clear() const { output_.Clear(0.25f, 0.25f, 0.25f, 1.0f); }
  int OutputWidth() const { return output_.Width(); }
  int OutputHeight() const { return output_.Height(); }
  ffgl::ViewportRecord OutputViewport() const { return output_.Viewport(); }

 private:
  host_emulator::InputTexture inputTexture_;
  host_emulator::OutputTarget output_;
  ffgl::TextureRecord input_{};
  ffgl::TextureRecord* inputs_[1] = {&input_};
};

// Runs one frame as a host does and checks the host's GL state came back unchanged, with no GL
// error. The failure lists what changed.
::testing::AssertionResult FrameKeepsHostState(FXBase& fx, FrameDriver& driver, double hostTime,
                                               ffgl::Answer expected = ffgl::kSuccess);
// Makes / frees the GL side as the host's creation and teardown calls do, and checks that the
// host's GL state came back unchanged with no GL error.
::testing::AssertionResult CreateKeepsHostState(FXBase& fx, const ffgl::ViewportRecord& viewport,
                                                ffgl::Answer expected = ffgl::kSuccess);
::testing::AssertionResult ReleaseKeepsHostState(FXBase& fx);

// A GL test around test effect instances and the host side that drives them. The fixture owns
// what the test makes through it, and TearDown frees every instance's GL side and the host's
// textures however the test ended: the cases of a suite share one process and one context, and
// an assertion that leaves a case early must not leave its objects to the cases after it.
class FxInstanceTest : public qortest::GlTest {
 protected:
  void TearDown() override;

  // A new instance, owned by the fixture (its GL side is not made yet). Fx() is the first one
  // made (a default instance when the test made none).
  TestEffect& MakeInstance(const EffectOptions& options = {});
  TestEffect& Fx();

  // The host's input and output (FrameDriver::Create's sizes); freed in TearDown.
  ::testing::AssertionResult MakeHost(int contentW, int contentH, int allocW, int allocH, int outW,
                                      int outH);

  // The usual start: an instance with `options`, the host side, and the instance's GL side made
  // at `viewport` (the output's when none is given) with the host's GL state kept.
  ::testing::AssertionResult Start(const EffectOptions& options, int contentW, int contentH,
                                   int allocW, int allocH, int outW, int outH,
                                   std::optional<ffgl::ViewportRecord> viewport = std::nullopt);

  // `count` frames of `fx` into the whole output, each `step` seconds of host time after the
  // one before (`time` holds the last frame's time), each keeping the host's GL state with no GL
  // error. Stops at the first frame that does not, and names it.
  ::testing::AssertionResult DrawFrames(TestEffect& fx, int count, double step = 1.0 / 60.0);
  ::testing::AssertionResult DrawFrames(int count, double step = 1.0 / 60.0) {
    return DrawFrames(Fx(), count, step);
  }

  FrameDriver driver;
  double time = 1.0;

 private:
  std::vector<std::unique_ptr<TestEffect>> instances_;
};

}  // namespace qor::fxtest
