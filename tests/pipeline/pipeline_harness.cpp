#include "tests/pipeline/pipeline_harness.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/param.h"
#include "fx/debris/debris_materials.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/host_output.h"
#include "tools/host_emulator/gl_state.h"

namespace qortest {

// ---- The test effect ------------------------------------------------------------------------

std::string PipelineEffect::Source(const PipelineEffectOptions& o) {
  // fxState and fxPre are written whatever the options say; the constructor decides separately
  // whether their passes are enabled.
  std::string s;
  // The added line is a GLSL comment, so it alters the text of the source but not what the shader
  // computes.
  if (o.optOutOfGenericInertia)
    s += "// Probes write exactly what they compute: no generic inertia displacement.\n";
  // stateResult is pasted between "return" and the semicolon, so it has to be a single vec4
  // expression without a semicolon of its own.
  s += "vec4 fxState(vec2 uv) {\n  vec4 prev = stateAt(uv);\n  return ";
  s += o.stateResult.empty() ? "vec4(prev.r + 1.0, stateDt, float(stateIter), prev.b)"
                             : o.stateResult;
  s += ";\n}\n";
  // The pre pass writes its coordinate and two values the clamp must keep or limit.
  s += "vec4 fxPre(vec2 uv) { return vec4(uv, -3.0, 70000.0); }\n";
  // Probe arrives as a float, so 0.5 is added before the cut to int: 2.0 becomes 2.5, then 2.
  // Probe 1 splits each side into two bytes so that an 8-bit output can carry it: a width of 1920
  // gives 128 and 7, because 7 * 256 + 128 = 1920.
  s += R"GLSL(
void main() {
  vec2 uv = i_uv / maxUV;
  int probe = int(Probe + 0.5);
  if (probe == 1) {
    vec2 r = floor(resolution + 0.5);
    fragColor = vec4(mod(r.x, 256.0), floor(r.x / 256.0), mod(r.y, 256.0), floor(r.y / 256.0)) / 255.0;
  } else if (probe == 2) {
    fragColor = texture(stateTex, uv);
  } else if (probe == 3) {
    fragColor = vec4(echoAt(0, uv).r, echoAt(1, uv).r, echoAt(2, uv).r, echoAt(3, uv).r);
  } else if (probe == 4) {
    fragColor = echoAge;
  } else if (probe == 5) {
    fragColor = vec4(float(echoCount), beatClock, resolution);
  } else if (probe == 6) {
    fragColor = texture(preTex, uv);
)GLSL";
  // The text so far stops inside the branch of probe 6. Whatever follows must therefore start with
  // a closing brace and an else, which holds for this optional piece and for the final one.
  if (o.readFields)
    s += R"GLSL(  } else if (probe == 7) {
    fragColor = motionAt(uv);
  } else if (probe == 8) {
    fragColor = texture(physField, uv);
)GLSL";
  // The last branch also takes numbers without a branch of their own, so 7 and 8 show the input
  // when readFields is off.
  s += R"GLSL(  } else {
    fragColor = srcPM(uv);
  }
}
)GLSL";
  return s;
}

PipelineEffect::PipelineEffect(const PipelineEffectOptions& o) {
  if (o.state) EnableState(o.stateScale, o.stateIterations);
  if (o.pre) EnablePre(o.preScale, o.prePixelBudget, o.preFixedWidth, o.preFixedHeight);
  if (o.historyCount > 0) EnableHistory(o.historyCount, o.historyScale, o.captureInterval);
  DeclareRangeParam(
      std::make_shared<ffglqs::ParamRange>("Probe", 0.0f, ffglqs::ParamRange::Range{0.0f, 10.0f}));
  if (o.delayParam)
    DeclareRangeParam(
        std::make_shared<ffglqs::ParamRange>("Delay", 0.1f, ffglqs::ParamRange::Range{0.0f, 1.0f}));
  if (o.ownMotion)
    DeclareRangeParam(std::make_shared<ffglqs::ParamRange>("Motion_Sens", 0.5f,
                                                           ffglqs::ParamRange::Range{0.0f, 1.0f}));
  SetupFX(Source(o), /*make3D=*/false, qor::fx::kSparksMaterial, o.subjectPreset);
}

// ---- Pictures -------------------------------------------------------------------------------

ref::Image Uniform(int w, int h, ref::Vec4 c) { return ref::Image(w, h, c); }

// Distances are taken from pixel centres. With radius 10 and edge 2, alpha is 1 up to distance 8,
// 0.5 at 10 and 0 from 12 on. The alpha of the colour argument is not used.
ref::Image SoftDisc(int w, int h, float cx, float cy, float radius, ref::Vec4 colour, float edge) {
  return ref::Image::Generate(w, h, [&](int x, int y) -> ref::Vec4 {
    const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
    const float a = 1.0f - ref::Smoothstep(radius - edge, radius + edge, d);
    return {colour.r * a, colour.g * a, colour.b * a, a};
  });
}

// ---- The host stand-in ----------------------------------------------------------------------

bool PipelineHost::Create(std::unique_ptr<FXBase> fx, int outW, int outH,
                          host_emulator::TexelFormat outputFormat) {
  fx_ = std::move(fx);
  // Kept because Resize makes its new output in the same format.
  outputFormat_ = outputFormat;
  std::string error;
  if (!output_.Create(outW, outH, outputFormat, &error)) {
    ADD_FAILURE() << "output: " << error;
    return false;
  }
  output_.Clear(0.25f, 0.25f, 0.25f, 1.0f);
  const ffgl::ViewportRecord viewport = output_.Viewport();
  // Errors from making and clearing the output are dropped here, and the state is captured after
  // that work, so the checks below concern the instance alone.
  host_emulator::TakeGlErrors();
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  const ffgl::Answer created = fx_->CreateGLResources(viewport);
  EXPECT_TRUE(host_emulator::TakeGlErrors().empty()) << "making the GL side left a GL error";
  EXPECT_TRUE(SameHostGlState(before, host_emulator::CaptureHostGlState())) << "making the GL side";
  if (created != ffgl::kSuccess) {
    ADD_FAILURE() << "the instance's GL side could not be made";
    return false;
  }
  return true;
}

void PipelineHost::Release() {
  // Without an instance the checked part is skipped, so a test may release the host itself and let
  // its TearDown do so again.
  if (fx_) {
    host_emulator::TakeGlErrors();
    const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
    fx_->ReleaseGLResources();
    EXPECT_TRUE(host_emulator::TakeGlErrors().empty()) << "releasing the GL side left a GL error";
    EXPECT_TRUE(SameHostGlState(before, host_emulator::CaptureHostGlState()))
        << "releasing the GL side";
  }
  fx_.reset();
  input_.Release();
  output_.Release();
}

void PipelineHost::SetInput(const ref::Image& content, int allocW, int allocH) {
  std::vector<std::uint8_t> bytes(content.rgba.size());
  // Clamping comes before the conversion because a byte cannot hold values outside 0 to 255; 0.2
  // is stored as 51.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] =
        static_cast<std::uint8_t>(std::lround(std::clamp(content.rgba[i], 0.0f, 1.0f) * 255.0f));
  input_.Release();
  std::string error;
  if (!input_.CreateFromBytes(content.width, content.height, allocW, allocH, bytes.data(),
                              &error)) {
    ADD_FAILURE() << "input: " << error;
    return;
  }
  contentWidth_ = content.width;
  contentHeight_ = content.height;
  // The CPU copy is built from the rounded bytes, not the caller's floats, so models start from
  // what the texture holds: 0.5 becomes byte 128, which reads back as about 0.502.
  const ref::Image stored = ref::Image::FromBytes(content.width, content.height, bytes);
  inputTexels_ = ref::Image::Generate(allocW, allocH, [&](int x, int y) -> ref::Vec4 {
    if (x < content.width && y < content.height) return stored.At(x, y);
    return {host_emulator::kInputPaddingColour[0], host_emulator::kInputPaddingColour[1],
            host_emulator::kInputPaddingColour[2], host_emulator::kInputPaddingColour[3]};
  });
  inputTexels_.unorm8 = true;
  // records_ already points at record_, so overwriting it in place is enough for the next Frame to
  // use the new texture.
  record_ = input_.Record();
}

// The share of the allocated texture that holds content: 20 x 10 in 32 x 16 gives (0.625, 0.625).
// It needs an earlier SetInput, which sets both sizes.
ref::Vec2 PipelineHost::MaxUV() const {
  return {static_cast<float>(contentWidth_) / static_cast<float>(inputTexels_.width),
          static_cast<float>(contentHeight_) / static_cast<float>(inputTexels_.height)};
}

void PipelineHost::SetParam(const std::string& name, float value) {
  for (std::uint32_t i = 0; i < fx_->GetNumParams(); ++i) {
    if (name == fx_->GetParamName(i)) {
      EXPECT_EQ(fx_->StoreParamValue(i, value), ffgl::kSuccess) << name;
      return;
    }
  }
  // An unknown name fails the test without stopping it, so a misspelt parameter does not pass
  // unnoticed.
  ADD_FAILURE() << "the effect has no parameter " << name;
}

void PipelineHost::Resize(int outW, int outH) {
  output_.Release();
  std::string error;
  if (!output_.Create(outW, outH, outputFormat_, &error)) {
    ADD_FAILURE() << "output: " << error;
    return;
  }
  output_.Clear(0.25f, 0.25f, 0.25f, 1.0f);
  EXPECT_EQ(fx_->ReceiveViewport(output_.Viewport()), ffgl::kSuccess);
}

::testing::AssertionResult PipelineHost::Frame(double hostTime) {
  return Frame(hostTime, {0, 0, output_.Width(), output_.Height()});
}

::testing::AssertionResult PipelineHost::Frame(double hostTime,
                                               const std::array<int, 4>& viewport) {
  // The state a host hands to a plugin for a frame: its output bound for drawing, another
  // framebuffer for reading, the viewport, everything else default.
  ApplyHostFrameState(output_.Framebuffer(), output_.ReadFramebuffer(), viewport);
  host_emulator::TakeGlErrors();

  // Captured after the host state has been applied, so the frame is compared with what it was
  // handed and not with leftovers of an earlier one.
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  // The time has to arrive before ProcessFrame, as the frame's step and its resets depend on it.
  fx_->ReceiveHostTime(hostTime);
  ffgl::FrameRecord frame{};
  frame.inputTextureCount = 1;
  frame.inputTextures = records_;
  frame.hostFbo = output_.Framebuffer();
  const ffgl::Answer answer = fx_->ProcessFrame(frame);
  // Errors are collected before the second capture, so that an error from the capture's own
  // queries cannot be blamed on the frame.
  const std::vector<std::string> errors = host_emulator::TakeGlErrors();
  const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
  if (answer != ffgl::kSuccess)
    return ::testing::AssertionFailure()
           << "the frame at host time " << hostTime << " answered " << answer;
  if (!errors.empty())
    return ::testing::AssertionFailure()
           << "the frame at host time " << hostTime << " left GL error " << errors.front();
  ::testing::AssertionResult same = SameHostGlState(before, after);
  if (!same) return same << " (frame at host time " << hostTime << ")";
  return ::testing::AssertionSuccess();
}

ref::Image PipelineHost::Read(const qor::fx::TargetInfo& target) const {
  ref::Image image;
  // A target that does not exist gives a default image, not a failure, so callers can ask for
  // optional passes.
  if (!target.Exists()) return image;
  image.width = target.width;
  image.height = target.height;
  image.rgba = qor::fx::ReadTargetFloats(target);
  image.unorm8 = target.format == GL_RGBA8;
  return image;
}

AnalysisTargets PipelineHost::ReadAnalysis(bool fieldOnly) const {
  // One snapshot serves all the reads below, so the images describe the same moment.
  const qor::fx::FXBaseSnapshot s = Snapshot();
  AnalysisTargets t;
  t.mask = Read(s.maskField.current);
  t.physics = Read(s.physics.current);
  t.spring = Read(s.spring.current);
  // The early return saves five readbacks and leaves those images empty.
  if (fieldOnly) return t;
  t.stabiliser = Read(s.inputStabiliser.current);
  t.reveal = Read(s.reveal.current);
  t.fieldBlur = Read(s.fieldBlur);
  t.fieldWork = Read(s.fieldWork);
  t.motion = Read(s.motion.current);
  return t;
}

::testing::AssertionResult CreateTiledAndWhole(PipelineHost& tiled, PipelineHost& whole, int outW,
                                               int outH) {
  if (!tiled.Create(PipelineEffectOptions{}, outW, outH) ||
      !whole.Create(PipelineEffectOptions{}, outW, outH))
    return ::testing::AssertionFailure() << "a host could not be made";
  // Set only once both hosts exist, since Effect() dereferences the instance that Create stores.
  qor::fx::AllowContentTiles(tiled.Effect(), true);
  qor::fx::AllowContentTiles(whole.Effect(), false);
  return ::testing::AssertionSuccess();
}

ref::Image PipelineHost::ReadOutput() const {
  ref::Image image(output_.Width(), output_.Height());
  image.rgba = output_.ReadFloats();
  return image;
}

}  // namespace qortest
