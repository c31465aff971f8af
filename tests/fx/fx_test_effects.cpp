/*
 * Drives FXBase effects in process as a host would and checks that each call leaves the host's GL
 * state as it was. An effect is built from its options with no GL work asked for here, the driver
 * then makes an input texture and an output target, and only after that is the effect's GL side
 * created and frames drawn. Create, frame and release calls are each wrapped in a before and after
 * capture of the GL state. The fixture owns the effects and the driver and frees their GL objects
 * at teardown.
 */
#include "tests/fx/fx_test_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/support/gl_assertions.h"
#include "tests/support/host_output.h"
#include "tools/host_emulator/gl_state.h"

namespace qor::fxtest {

// Every declaration comes before SetupFX, which ends the constructor. A feature left off makes no
// Enable call at all, and a history count of 0 counts as off.
TestEffect::TestEffect(const EffectOptions& o) {
  if (o.state) EnableState(o.stateScale, o.stateIterations);
  if (o.pre) EnablePre(o.preScale, o.prePixelBudget, o.preFixedWidth, o.preFixedHeight);
  if (o.historyCount > 0) EnableHistory(o.historyCount, o.historyScale, o.captureInterval);
  for (const std::string& name : o.ownParams)
    DeclareRangeParam(
        std::make_shared<ffglqs::ParamRange>(name, 0.5f, ffglqs::ParamRange::Range{0.0f, 1.0f}));
  for (const auto& [name, value] : o.leanValues) DeclareLeanValue(name, value);
  SetupFX(o.source, o.make3D, o.debrisMaterial, o.subjectPreset);
}

namespace {
// Asks GL itself rather than the effect, so a hook records what is really bound; 0 means no
// program.
GLint CurrentProgram() {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return program;
}
}  // namespace

// Each hook appends one letter and one program, so the two records stay index for index in step.
// Nothing here clears them, so they grow over frames until a test empties them.
void TestEffect::OnFieldsReady() {
  hookCalls += 'F';
  programAtHook.push_back(CurrentProgram());
}
void TestEffect::OnBeforeMainDraw() {
  hookCalls += 'B';
  programAtHook.push_back(CurrentProgram());
}
void TestEffect::OnAfterMainDraw() {
  hookCalls += 'A';
  programAtHook.push_back(CurrentProgram());
}

// Linear search by exact name; with duplicate names the lowest index wins.
int ParamIndex(const FXBase& fx, const std::string& name) {
  for (std::uint32_t i = 0; i < fx.GetNumParams(); ++i)
    if (name == fx.GetParamName(i)) return static_cast<int>(i);
  return -1;
}

// The fatal assertions return from this helper only. The calling test goes on unless it checks for
// the failure itself.
void SetParam(FXBase& fx, const std::string& name, float value) {
  const int index = ParamIndex(fx, name);
  ASSERT_GE(index, 0) << "no parameter " << name;
  ASSERT_EQ(fx.StoreParamValue(static_cast<std::uint32_t>(index), value), ffgl::kSuccess);
}

bool FrameDriver::Create(int contentW, int contentH, int allocW, int allocH, int outW, int outH) {
  // Widened before multiplying so that the byte count is not computed in int. All texels start as
  // transparent black.
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(contentW) * contentH * 4, 0);
  for (int y = 0; y < contentH; ++y) {
    for (int x = 0; x < contentW; ++x) {
      std::uint8_t* t = &texels[(static_cast<std::size_t>(y) * contentW + x) * 4];
      // Texel centres in content-relative units keep the disc symmetric: at width 4, x = 0 gives
      // -0.375 and x = 3 gives 0.375. As both axes are normalised, the disc is an ellipse on
      // content that isn't square, 576 by 324 texels in radius at 1920 x 1080.
      const float dx = (x + 0.5f) / contentW - 0.5f;
      const float dy = (y + 0.5f) / contentH - 0.5f;
      if (std::sqrt(dx * dx + dy * dy) < 0.3f) t[0] = 230, t[1] = 160, t[2] = 60, t[3] = 255;
    }
  }
  std::string error;
  // The output is tried only if the input succeeded; a failure of either releases both.
  if (!inputTexture_.CreateFromBytes(contentW, contentH, allocW, allocH, texels.data(), &error) ||
      !output_.Create(outW, outH, host_emulator::TexelFormat::kRgba8, &error)) {
    ADD_FAILURE() << error;
    Release();
    return false;
  }
  output_.Clear(0.25f, 0.25f, 0.25f, 1.0f);
  input_ = inputTexture_.Record();
  // Bound last, so the caller is left with the host's frame state whatever the steps above bound.
  BindOutput();
  return true;
}

void FrameDriver::Release() {
  inputTexture_.Release();
  output_.Release();
}

void FrameDriver::BindOutput() const { BindOutput({0, 0, output_.Width(), output_.Height()}); }

void FrameDriver::BindOutput(const std::array<int, 4>& viewport) const {
  qortest::ApplyHostFrameState(output_.Framebuffer(), output_.ReadFramebuffer(), viewport);
}

// The record points into this driver's own array, so the driver must outlive it, and changes made
// through Input() show in the next frame.
ffgl::FrameRecord FrameDriver::Record() {
  ffgl::FrameRecord record{};
  record.inputTextureCount = 1;
  record.inputTextures = inputs_;
  record.hostFbo = output_.Framebuffer();
  return record;
}

::testing::AssertionResult FrameKeepsHostState(FXBase& fx, FrameDriver& driver, double hostTime,
                                               ffgl::Answer expected) {
  // Captured before the host time is sent, so that call is held to the same rule as the frame.
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  fx.ReceiveHostTime(hostTime);
  ffgl::FrameRecord record = driver.Record();
  const ffgl::Answer answer = fx.ProcessFrame(record);
  const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
  // Taken before any early return, so this frame's errors can't be blamed on the next call. Errors
  // pending from before the frame are reported here too.
  const std::vector<std::string> errors = host_emulator::TakeGlErrors();
  ::testing::AssertionResult state = qortest::SameHostGlState(before, after);
  // A wrong answer is reported ahead of changed state, and changed state ahead of GL errors.
  if (answer != expected)
    return ::testing::AssertionFailure()
           << "the frame answered " << answer << ", expected " << expected;
  if (!state) return state;
  if (!errors.empty()) return ::testing::AssertionFailure() << "GL error " << errors.front();
  return ::testing::AssertionSuccess();
}
namespace {
// The same check for a call that takes no frame; the callable runs exactly once, between the
// captures.
template <typename Call>
::testing::AssertionResult CallKeepsHostState(Call&& call, ffgl::Answer expected) {
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  const ffgl::Answer answer = call();
  const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
  const std::vector<std::string> errors = host_emulator::TakeGlErrors();
  if (answer != expected)
    return ::testing::AssertionFailure() << "answered " << answer << ", expected " << expected;
  ::testing::AssertionResult state = qortest::SameHostGlState(before, after);
  if (!state) return state;
  if (!errors.empty()) return ::testing::AssertionFailure() << "GL error " << errors.front();
  return ::testing::AssertionSuccess();
}
}  // namespace

::testing::AssertionResult CreateKeepsHostState(FXBase& fx, const ffgl::ViewportRecord& viewport,
                                                ffgl::Answer expected) {
  return CallKeepsHostState([&] { return fx.CreateGLResources(viewport); }, expected);
}

::testing::AssertionResult ReleaseKeepsHostState(FXBase& fx) {
  return CallKeepsHostState([&] { return fx.ReleaseGLResources(); }, ffgl::kSuccess);
}

void FxInstanceTest::TearDown() {
  // Releasing a GL side twice is harmless (every delete is guarded), so the tests that release
  // their instances themselves, to check what release does, need not tell the fixture.
  if (context_ != nullptr) {
    for (const std::unique_ptr<TestEffect>& instance : instances_) instance->ReleaseGLResources();
    driver.Release();
  }
  // The base teardown comes last, so the releases above run before it touches the context.
  qortest::GlTest::TearDown();
}

TestEffect& FxInstanceTest::MakeInstance(const EffectOptions& options) {
  instances_.push_back(std::make_unique<TestEffect>(options));
  // Instances are held by pointer, so this reference stays valid when later ones make the vector
  // grow.
  return *instances_.back();
}

TestEffect& FxInstanceTest::Fx() {
  if (instances_.empty()) MakeInstance();
  return *instances_.front();
}

::testing::AssertionResult FxInstanceTest::MakeHost(int contentW, int contentH, int allocW,
                                                    int allocH, int outW, int outH) {
  if (!driver.Create(contentW, contentH, allocW, allocH, outW, outH))
    return ::testing::AssertionFailure() << "the host's input and output could not be made";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FxInstanceTest::Start(const EffectOptions& options, int contentW,
                                                 int contentH, int allocW, int allocH, int outW,
                                                 int outH,
                                                 std::optional<ffgl::ViewportRecord> viewport) {
  TestEffect& fx = MakeInstance(options);
  ::testing::AssertionResult host = MakeHost(contentW, contentH, allocW, allocH, outW, outH);
  // The host must exist before the GL side is made, since the default viewport is read from its
  // output.
  if (!host) return host;
  ::testing::AssertionResult created =
      CreateKeepsHostState(fx, viewport.value_or(driver.OutputViewport()));
  if (!created)
    return ::testing::AssertionFailure() << "creating the GL side: " << created.message();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FxInstanceTest::DrawFrames(TestEffect& fx, int count, double step) {
  for (int i = 0; i < count; ++i) {
    // Bound again for each frame, so every frame starts from the same host state.
    driver.BindOutput();
    ::testing::AssertionResult frame = FrameKeepsHostState(fx, driver, time += step);
    if (!frame)
      return ::testing::AssertionFailure() << "frame " << i + 1 << " of " << count << " (host time "
                                           << time << "): " << frame.message();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qor::fxtest
