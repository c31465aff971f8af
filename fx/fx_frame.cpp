// One frame of FXBase: the chain of passes from the host's input to the host's framebuffer.
//
// The frame runs eight segments in a fixed order - input stabiliser ("stab"), field analysis
// ("fields"), history, pre-pass, state memory, the effect's main pass, the blit of a reduced
// render and the debris - each opened by a timing mark. Everything a pass needs is derived at the
// top of the frame from the input descriptor, the host's viewport and the cached parameters, and
// passed down in one Frame record. The main pass goes one of three routes: straight into the
// host's framebuffer; into a shared reduced-size target that the blit then scales up (very large
// outputs, or the Render_Scale option); or into the debris base target, from which the debris
// passes write the output. Any optional piece that cannot be made (a target, a lazily built
// program) drops that piece for the frame and the frame still succeeds; only a missing input or
// a field grid that cannot be made fails the frame, before anything is drawn.
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/gl/gl_check.h"
#include "fx/fx_base.h"
#include "fx/perf/pass_timing.h"

using qor::fx::FramePass;
using qor::fx::FrameRoute;
using qor::fx::PassProgram;
using qor::fx::PassTexture;

namespace {

// Timing segments in frame order.
enum Segment { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris };

// Texture units of the main program; units 2, 7, 13 and 14 stay free.
constexpr GLuint kUnitInput = 0;
constexpr GLuint kUnitMask = 1;
constexpr GLuint kUnitMotion = 3;
constexpr GLuint kUnitPre = 4;
constexpr GLuint kUnitPhys = 5;
constexpr GLuint kUnitReveal = 6;
constexpr GLuint kUnitState = 8;
constexpr GLuint kUnitEcho0 = 9;
constexpr GLuint kUnitInertia = 15;

}  // namespace

const char* qor::fx::FramePassName(FramePass pass) {
  switch (pass) {
    case FramePass::kInputStabiliser:
      return "input stabiliser";
    case FramePass::kReveal:
      return "reveal";
    case FramePass::kMaskField:
      return "mask field";
    case FramePass::kBlurHorizontal:
      return "blur horizontal";
    case FramePass::kBlurVertical:
      return "blur vertical";
    case FramePass::kFieldStabiliser:
      return "field stabiliser";
    case FramePass::kMotion:
      return "motion";
    case FramePass::kPhysicsSpring:
      return "physics spring";
    case FramePass::kPhysicsField:
      return "physics field";
    case FramePass::kInertia:
      return "inertia";
    case FramePass::kHistoryCapture:
      return "history capture";
    case FramePass::kPre:
      return "pre";
    case FramePass::kState:
      return "state";
    case FramePass::kMain:
      return "main";
    case FramePass::kBlit:
      return "blit";
    case FramePass::kDebris:
      return "debris";
    case FramePass::kCount:
      break;
  }
  return "?";
}

bool FXBase::ReadInput(const ffgl::FrameRecord& frame, Frame& f) const {
  if (frame.inputTextureCount == 0 || frame.inputTextures == nullptr ||
      frame.inputTextures[0] == nullptr)
    return false;
  const ffgl::TextureRecord& input = *frame.inputTextures[0];
  // An empty picture has nothing to analyse, and its maxUV of 0 would divide every coordinate
  // of the frame by zero.
  if (input.width == 0 || input.height == 0) return false;
  // A texture without an allocated size counts as unpadded; one smaller than its picture is
  // taken as exactly the picture's size. maxUV then lies in (0, 1].
  f.allocatedWidth = std::max(input.hardwareWidth, input.width);
  f.allocatedHeight = std::max(input.hardwareHeight, input.height);
  f.maxU = static_cast<float>(input.width) / static_cast<float>(f.allocatedWidth);
  f.maxV = static_cast<float>(input.height) / static_cast<float>(f.allocatedHeight);
  f.input = input.handle;
  return true;
}

ffgl::Answer FXBase::RenderFrame(const ffgl::FrameRecord& frame) {
  report_ = {};
  Frame f;
  if (!ReadInput(frame, f)) return ffgl::kFail;
  report_.maxU = f.maxU;
  report_.maxV = f.maxV;

  f.host = qor::fx::HostFramebuffers::Query();
  const ffgl::ViewportRecord& stored = GetViewport();
  f.fieldHeight = qor::fx::FieldHeight(stored.width, stored.height);
  f.fieldTexel = qor::fx::FieldTexel(f.fieldHeight);
  report_.fieldHeight = f.fieldHeight;
  if (!EnsureFieldTargets(f.fieldHeight, f.host)) return ffgl::kFail;

  f.maskMode = ValueOr(fxParams_.maskSource, 0.0f);
  if (fxParams_.scope != nullptr && ValueOr(fxParams_.scope, 1.0f) < 0.5f) f.maskMode = 2.0f;
  // Within its range the key's soft edge is 0.08 wide; far outside, the edges of the smoothstep
  // in the mask pass would round to one value, for which GLSL defines no result.
  f.lumaKey = std::clamp(ValueOr(fxParams_.lumaKey, 0.12f), 0.0f, 1.0f);
  // The spring's drive; outside its 0..2 range it could only blow the spring up.
  f.inertia = std::clamp(ValueOr(fxParams_.inertia, 1.0f), 0.0f, 2.0f);
  f.hostTime = GetHostTime();
  f.beatClockEarly = barCounter_ + GetBarPhase();
  report_.maskMode = f.maskMode;
  report_.lumaKey = f.lumaKey;

  f.viewport = qor::fx::Viewport::Query();
  report_.viewport = f.viewport;
  PerfFrameBegin();
  if (fxParams_.renderScale != nullptr)
    f.renderScale = qor::fx::RenderScale(ValueOr(fxParams_.renderScale, 0.0f), f.viewport.width,
                                         f.viewport.height);
  else
    f.renderScale = qor::fx::RenderScale(std::nullopt, f.viewport.width, f.viewport.height);
  f.renderSize = qor::fx::RenderSize(f.viewport.width, f.viewport.height, f.renderScale);
  f.bigOutput = qor::fx::IsBigOutput(f.renderSize, genericInertia_);
  report_.renderScale = f.renderScale;
  report_.renderSize = f.renderSize;
  report_.bigOutput = f.bigOutput;

  qor::fx::BeginPassTiming(kStab);
  RunStabiliserSegment(f);

  qor::fx::BeginPassTiming(kFields);
  RunFieldsSegment(f);
  f.viewport.Apply();
  QOR_GL_CHECK();
  OnFieldsReady();

  qor::fx::BeginPassTiming(kHist);
  if (history_.count > 0) RunHistorySegment(f);

  qor::fx::BeginPassTiming(kPre);
  if (pre_.enabled) RunPreSegment(f);

  qor::fx::BeginPassTiming(kState);
  if (state_.enabled) RunStateSegment(f);

  qor::fx::BeginPassTiming(kMain);
  RunMainSegment(f);

  qor::fx::BeginPassTiming(kBlit);
  if (report_.route == FrameRoute::kScaled) RunBlit(f);

  qor::fx::BeginPassTiming(kDebris);
  if (report_.route == FrameRoute::kDebris) RunDebris(f);

  QOR_GL_CHECK();
  qor::fx::ReportPassTimes();
  PerfFrameEnd(f.viewport.width, f.viewport.height, f.renderScale);
  report_.completed = true;
  return ffgl::kSuccess;
}

float FXBase::AdvanceBeatClock() {
  const float phase = GetBarPhase();
  if (phase < previousBarPhase_ - 0.5f) barCounter_ += 1.0f;
  previousBarPhase_ = phase;
  return barCounter_ + phase;
}

void FXBase::RunMainSegment(Frame& f) {
  const ffglex::RenderTarget* offscreen = nullptr;

  const float debris = ValueOr(fxParams_.debris, 0.0f);
  const int material = qor::fx::Nint(ValueOr(fxParams_.material, 0.0f));
  if (material != 0 && debris > 0.001f && PrepareDebris(f.renderSize.width, f.renderSize.height) &&
      debrisBaseTarget_.Target() != nullptr) {
    offscreen = debrisBaseTarget_.Target();
    report_.route = FrameRoute::kDebris;
  } else if (qor::fx::RendersReduced(f.renderScale)) {
    if (EnsureLazyProgram(PassProgram::kBlit, blitProgramFailed_) &&
        qor::fx::AcquireSharedTarget(scaledTarget_, f.renderSize.width, f.renderSize.height)) {
      scaledSize_ = f.renderSize;
      offscreen = scaledTarget_.Target();
      report_.route = FrameRoute::kScaled;
    } else {
      scaledSize_ = {};
      report_.route = FrameRoute::kDirect;
    }
  } else {
    // A full-size render needs no scratch target; one held from an earlier reduced frame goes
    // back to the pool instead of pinning a large texture.
    qor::fx::ReleaseSharedTarget(scaledTarget_);
    scaledSize_ = {};
    report_.route = FrameRoute::kDirect;
  }
  RunMainPass(f, offscreen);
  if (offscreen != nullptr) f.viewport.Apply();
}

void FXBase::RunMainPass(Frame& f, const ffglex::RenderTarget* offscreen) {
  ffglex::ShaderProgram& main = MainProgram();

  std::optional<qor::fx::ScopedTargetBinding> target;
  if (offscreen != nullptr) {
    target.emplace(offscreen->GetFramebuffer(), f.host);
    offscreen->SetViewport();
    qor::fx::ClearBoundFramebuffer();
    report_.mainPassSize = {static_cast<int>(offscreen->GetWidth()),
                            static_cast<int>(offscreen->GetHeight())};
  } else {
    f.viewport.Apply();
    report_.mainPassSize = {f.viewport.width, f.viewport.height};
  }

  ffglex::ProgramBindingScope bind(main.GetProgramName());
  qor::fx::ScopedTextureUnits units;
  auto texture = [&](GLuint unit, const char* sampler, GLuint name) {
    units.Bind(unit, name);
    main.SetInt(sampler, static_cast<GLint>(unit));
  };

  texture(kUnitInput, "inputTexture", f.input);
  main.SetVec2("maxUV", f.maxU, f.maxV);
  main.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
  if (offscreen != nullptr)
    main.SetVec2("resolution", static_cast<float>(offscreen->GetWidth()),
                 static_cast<float>(offscreen->GetHeight()));
  texture(kUnitMask, "maskField", maskField_.Current().GetTextureName());
  report_.beatClock = AdvanceBeatClock();
  main.SetFloat("beatClock", report_.beatClock);
  if (motionField_) texture(kUnitMotion, "motionField", motionPair_.Current().GetTextureName());
  texture(kUnitPhys, "physField", physics_[physicsCurrent_].GetTextureName());

  if (genericInertia_) {
    const bool inertiaPre = f.bigOutput && inertia_.GetFramebuffer() != 0;
    if (inertiaPre) texture(kUnitInertia, "inertiaField", inertia_.GetTextureName());
    report_.inertiaPre = inertiaPre ? 1.0f : 0.0f;
    main.SetFloat("fxInertiaPre", report_.inertiaPre);
  }
  if (motionReveal_ && reveal_.Exists())
    texture(kUnitReveal, "revealField", reveal_.Current().GetTextureName());

  if (history_.count > 0 && historySize_.width > 0) {
    const int count = history_.count;
    float age[4] = {0, 0, 0, 0};
    static constexpr const char* kEcho[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    for (int i = 0; i < 4; ++i) {
      // Newest first; slots beyond the count repeat the oldest capture.
      const int slot = ((historyWrite_ - 1 - std::min(i, count - 1)) % count + count) % count;
      texture(kUnitEcho0 + static_cast<GLuint>(i), kEcho[i],
              historyTargets_[slot].GetTextureName());
      age[i] = static_cast<float>(std::max(0.0, f.hostTime - captureTimes_[slot]));
    }
    main.SetVec4("echoAge", age[0], age[1], age[2], age[3]);
    main.SetInt("echoCount", count);
  }
  if (state_.enabled && stateSize_.width > 0) {
    texture(kUnitState, "stateTex", stateTargets_.Current().GetTextureName());
    main.SetVec2("stateTexel", 1.0f / static_cast<float>(stateSize_.width),
                 1.0f / static_cast<float>(stateSize_.height));
    main.SetFloat("stateDt", stateDt_);
  }
  if (pre_.enabled && preSize_.width > 0) {
    texture(kUnitPre, "preTex", preTarget_.GetTextureName());
    main.SetVec2("preTexel", 1.0f / static_cast<float>(preSize_.width),
                 1.0f / static_cast<float>(preSize_.height));
  }

  OnBeforeMainDraw();
  Quad().Draw();
  report_.Count(FramePass::kMain);
  OnAfterMainDraw();
}

void FXBase::RunBlit(Frame& f) {
  const ffglex::RenderTarget* scaled = scaledTarget_.Target();
  if (scaled == nullptr) return;
  ffglex::ShaderProgram& blit = Program(PassProgram::kBlit);
  f.viewport.Apply();
  ffglex::ProgramBindingScope bind(blit.GetProgramName());
  qor::fx::ScopedTextureUnits units;
  units.Bind(0, scaled->GetTextureName());
  blit.SetInt("src", 0);
  Quad().Draw();
  report_.Count(FramePass::kBlit);
}
