// One frame of FXBase: the chain of passes from the host's input to the host's framebuffer.
//
// The frame runs eight segments in a fixed order - input stabiliser ("stab"), field analysis
// ("fields"), history, pre-pass, state memory, the effect's main pass, the blit of a reduced
// render and the debris - each opened by a timing mark. Everything a pass needs is derived at the
// top of the frame from the input descriptor, the host's viewport and the parameters, read once,
// and passed down in one Frame record, which the frame's report keeps. The main pass goes one of
// three routes: straight into the host's framebuffer; into a shared reduced-size target that the
// blit then scales up (very large outputs, or the Render_Scale option); or into the debris base
// target, from which the debris passes write the output. Any optional piece that cannot be made
// (a target, a lazily built program) drops that piece for the frame and the frame still
// succeeds; only a missing input or a field grid that cannot be made fails the frame, before
// anything is drawn.
#include <algorithm>
#include <optional>

#include "base/gl/gl_check.h"
#include "fx/blit.h"
#include "fx/frame_pipeline.h"
#include "fx/fx_base.h"
#include "fx/main_textures.h"
#include "fx/perf/pass_timing.h"

using qor::fx::Frame;
using qor::fx::FramePass;
using qor::fx::FrameRoute;
using qor::fx::MainTexture;
using qor::fx::PassProgram;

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
  f.contentWidth = input.width;
  f.contentHeight = input.height;
  f.maxU = static_cast<float>(input.width) / static_cast<float>(f.allocatedWidth);
  f.maxV = static_cast<float>(input.height) / static_cast<float>(f.allocatedHeight);
  f.input = input.handle;
  return true;
}

// The rest of the frame's record, once the field grid exists: parameters, viewport, sizes and
// the frame steps.
void FXBase::BeginFrame(Frame& f) {
  qor::fx::FramePipeline& p = *pipeline_;
  f.params = qor::fx::ReadFrameParams(p.params, motionReveal_);
  f.hostTime = GetHostTime();
  f.beatClockEarly = p.barCounter + GetBarPhase();

  f.viewport = qor::fx::Viewport::Query();
  p.perf.FrameBegin();
  f.renderScale =
      qor::fx::RenderScale(f.params.renderScaleOption, f.viewport.width, f.viewport.height);
  f.renderSize = qor::fx::RenderSize(f.viewport.width, f.viewport.height, f.renderScale);
  f.bigOutput = qor::fx::IsBigOutput(f.renderSize, genericInertia_);

  p.fields.AdvanceClock(f);
  qor::fx::DeriveStepNumbers(f);
}

ffgl::Answer FXBase::RenderFrame(const ffgl::FrameRecord& frame) {
  using namespace qor::fx;
  report_ = {};
  FramePipeline& p = *pipeline_;
  Frame& f = report_.frame;
  if (!ReadInput(frame, f)) return ffgl::kFail;
  f.number = ++p.frameNumber;

  f.host = HostFramebuffers::Query();
  const ffgl::ViewportRecord& stored = GetViewport();
  const Size field = FieldSize(stored.width, stored.height);
  f.fieldWidth = field.width;
  f.fieldHeight = field.height;
  f.fieldTexel = FieldTexel(field);
  if (!p.fields.Ensure(field, motionField_, genericInertia_, f.host, f.number, GetHostTime()))
    return ffgl::kFail;
  BeginFrame(f);

  PassContext ctx{Quad(), p.programs, report_};

  BeginPassTiming(kStab);
  p.stabiliser.Run(f, ctx);

  BeginPassTiming(kFields);
  p.fields.Run(f, ctx, motionField_);
  f.viewport.Apply();
  QOR_GL_CHECK();
  OnFieldsReady();

  BeginPassTiming(kHist);
  if (history_.count > 0) p.history.Run(f, ctx, history_);

  BeginPassTiming(kPre);
  if (pre_.enabled) p.pre.Run(f, ctx, *this, pre_.settings);

  BeginPassTiming(kState);
  if (state_.enabled) p.state.Run(f, ctx, *this, state_, pre_.enabled ? &p.pre : nullptr);

  BeginPassTiming(kMain);
  RunMainSegment(f);

  BeginPassTiming(kBlit);
  if (report_.route == FrameRoute::kScaled) {
    if (const ffglex::RenderTarget* scaled = p.scaled.Current().handle.Target())
      BlitToViewport(ctx, f.viewport, scaled->GetTextureName(), FramePass::kBlit);
  }

  BeginPassTiming(kDebris);
  if (report_.route == FrameRoute::kDebris) p.debris.Run(f, ctx, defaultDebrisMaterial_);

  p.ReleaseIdle(f.number);
  QOR_GL_CHECK();
  ReportPassTimes();
  p.perf.FrameEnd(f.viewport.width, f.viewport.height, f.renderScale);
  report_.completed = true;
  return ffgl::kSuccess;
}

float FXBase::AdvanceBeatClock() {
  qor::fx::FramePipeline& p = *pipeline_;
  const float phase = GetBarPhase();
  if (phase < p.previousBarPhase - 0.5f) p.barCounter += 1.0f;
  p.previousBarPhase = phase;
  return p.barCounter + phase;
}

void FXBase::RunMainSegment(Frame& f) {
  qor::fx::FramePipeline& p = *pipeline_;
  const ffglex::RenderTarget* offscreen = nullptr;

  if (f.params.material != 0 && f.params.debris > 0.001f && p.debris.Prepare(f.renderSize, f.host)) {
    offscreen = p.debris.BaseTarget();
    report_.route = FrameRoute::kDebris;
  } else if (qor::fx::RendersReduced(f.renderScale)) {
    qor::fx::ScaledTarget& scaled = p.scaled.Select(f.renderSize, f.number, f.hostTime);
    if (p.programs.EnsureLazy(PassProgram::kBlit) &&
        qor::fx::AcquireSharedTarget(scaled.handle, f.renderSize.width, f.renderSize.height)) {
      scaled.size = f.renderSize;
      offscreen = scaled.handle.Target();
      report_.route = FrameRoute::kScaled;
    } else {
      scaled.size = {};
      report_.route = FrameRoute::kDirect;
    }
  } else {
    // A full-size render needs no scratch target. One held from an earlier reduced frame stays
    // for the idle grace (FramePipeline::ReleaseIdle), then goes back to the pool.
    report_.route = FrameRoute::kDirect;
  }
  RunMainPass(f, offscreen);
  if (offscreen != nullptr) f.viewport.Apply();
}

void FXBase::RunMainPass(Frame& f, const ffglex::RenderTarget* offscreen) {
  qor::fx::FramePipeline& p = *pipeline_;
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
  qor::fx::MainTextureBinder textures(main, units);

  textures.Bind(MainTexture::kInput, f.input);
  main.SetVec2("maxUV", f.maxU, f.maxV);
  main.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
  if (offscreen != nullptr)
    main.SetVec2("resolution", static_cast<float>(offscreen->GetWidth()),
                 static_cast<float>(offscreen->GetHeight()));
  textures.Bind(MainTexture::kMaskField, f.fields.mask);
  report_.beatClock = AdvanceBeatClock();
  main.SetFloat("beatClock", report_.beatClock);
  if (motionField_) textures.Bind(MainTexture::kMotionField, f.fields.motion);
  textures.Bind(MainTexture::kPhysField, f.fields.physics);

  if (genericInertia_) {
    const bool inertiaPre = f.bigOutput && f.fields.inertia != 0;
    if (inertiaPre) textures.Bind(MainTexture::kInertiaField, f.fields.inertia);
    report_.inertiaPre = inertiaPre ? 1.0f : 0.0f;
    main.SetFloat("fxInertiaPre", report_.inertiaPre);
  }
  if (motionReveal_) {
    // Without its trail (the reveal pair could not be made) the wrapper must not apply the
    // reveal: revealField would read whatever unit 6 holds.
    const GLuint reveal = p.stabiliser.RevealTexture();
    if (reveal != 0) textures.Bind(MainTexture::kRevealField, reveal);
    report_.revealOn = reveal != 0 ? 1.0f : 0.0f;
    main.SetFloat("fxRevealOn", report_.revealOn);
  }
  if (history_.count > 0) p.history.SendToMain(main, textures, f.hostTime, history_.count);
  if (state_.enabled) p.state.SendTo(main, textures);
  if (pre_.enabled) p.pre.SendTo(main, textures);

  OnBeforeMainDraw();
  Quad().Draw();
  report_.Count(FramePass::kMain);
  OnAfterMainDraw();
}
