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
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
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
using qor::fx::Size;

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
  // A record may claim any size; a texture cannot be larger than an int.
  constexpr std::uint32_t kLargest = std::numeric_limits<int>::max();
  f.inputSize = {static_cast<int>(std::min(f.allocatedWidth, kLargest)),
                 static_cast<int>(std::min(f.allocatedHeight, kLargest))};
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
  f.readers = qor::fx::DecideFieldReaders(f.params, fieldReads_);
  using Policy = qor::fx::FramePipeline::TilePolicy;
  f.drawByTiles = p.tilePolicy == Policy::kAlways ||
                  (p.tilePolicy == Policy::kEconomy && p.tileEconomy.UseTiles(f.number));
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
  p.fields.Run(f, ctx);
  f.viewport.Apply();
  QOR_GL_CHECK();
  OnFieldsReady();

  BeginPassTiming(kHist);
  if (history_.count > 0) p.history.Run(f, ctx, history_);

  BeginPassTiming(kPre);
  if (pre_.enabled) p.pre.Run(f, ctx, *this, pre_.settings);

  BeginPassTiming(kState);
  if (state_.enabled) {
    qor::fx::EmptyStateRule empty;
    const float aspect =
        static_cast<float>(f.viewport.width) / static_cast<float>(std::max(1, f.viewport.height));
    const bool described = DescribeEmptyState(aspect, &empty);
    p.state.Run(f, ctx, *this, state_, pre_.enabled ? &p.pre : nullptr,
                described ? &empty : nullptr);
  }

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

  if (f.params.material != 0 && f.params.debris > 0.001f &&
      p.debris.Prepare(f.renderSize, f.host)) {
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

bool FXBase::LeanValuesHold() const {
  const qor::fx::FramePipeline& p = *pipeline_;
  if (!p.leanMain.IsReady()) return false;
  for (const qor::fx::LeanValue& v : p.leanValues)
    if (v.param == nullptr || !(v.param->CurrentValue() == v.value)) return false;
  return true;
}

ffglex::ShaderProgram& FXBase::MainDrawProgram() {
  return report_.leanMain ? pipeline_->leanMain : MainProgram();
}

GLuint FXBase::ClassifyTiles(Frame& f, Size target, Size resolution) {
  using namespace qor::fx;
  FramePipeline& p = *pipeline_;
  EmptyOutputRule rule;
  if (!f.drawByTiles || target.width <= 0 || target.height <= 0 || resolution.width <= 0 ||
      resolution.height <= 0 || !DescribeEmptyOutput(&rule))
    return 0;
  auto finite = [](std::initializer_list<float> values) {
    for (float v : values)
      if (!std::isfinite(v) || v < 0.0f) return false;
    return true;
  };
  if (!finite({rule.inputReachPixels, rule.stateReachTexels, rule.stateFloor}) ||
      rule.stateChannel < 0 || rule.stateChannel > 3)
    return 0;

  // The generic inertia moves the effect's coordinates by at most 0.02 uv times Inertia (the
  // wrapper limits the displacement to 0.02 before scaling it).
  float drift = 0.0f;
  if (genericInertia_ && p.params.inertia != nullptr) {
    const float inertia = p.params.inertia->CurrentValue();
    if (!std::isfinite(inertia)) return 0;
    drift = inertia > 0.0f ? 0.02f * inertia : 0.0f;
  }
  // Pixels of the main program's own resolution, and of the target: a reach in pixels is taken
  // in the smaller of the two, the farther in uv.
  const float pixelX = 1.0f / static_cast<float>(std::min(target.width, resolution.width));
  const float pixelY = 1.0f / static_cast<float>(std::min(target.height, resolution.height));

  ContentSources sources;
  ContentSource& input = sources[kInputSource];
  input = ContentSource::OfInput(f);
  const float inX = rule.inputReachPixels * pixelX + drift;
  const float inY = rule.inputReachPixels * pixelY + drift;
  input.reach = {inX, inY, inX, inY};

  if (state_.enabled) {
    // An effect with a state that could not be made this frame reads an unbound sampler there,
    // whose channels are not all 0: every pixel is drawn.
    const StateTargets& s = p.state.Targets();
    if (s.size.width <= 0 || s.size.height <= 0) return 0;
    ContentSource& state = sources[kStateSource];
    state = ContentSource::OfTexture(s.pair.Current().GetTextureName(), s.size, kStateCellTexels);
    state.Counting(rule.stateChannel, rule.stateFloor);
    state.cells = p.state.Cells(rule.stateChannel, rule.stateFloor);
    const float sx = rule.stateReachTexels / static_cast<float>(s.size.width) + drift;
    const float sy = rule.stateReachTexels / static_cast<float>(s.size.height) + drift;
    state.reach = {sx, sy, sx, sy};
  }

  // The relief lays a tube along the outline and shadows beside the figure even where the effect
  // drew nothing. Its tube is at most hw (1 + 0.33) from the wide blur's level 0.57 (hw = 0.05 +
  // 0.14 x 0.6 Studio_3D, 0.33 the most its noise adds), its drop and contact shadows need the
  // wide blur above 0.05 and 0.3 where they are cast from, 0.02 to the left and 0.032 above (uv).
  // So nothing of it shows where the wide blur is at most 0.05, or at most the tube's lowest
  // level if that is lower, within those offsets.
  if (make3D_ && p.params.studio3D != nullptr) {
    const float amount = p.params.studio3D->CurrentValue();
    if (!std::isfinite(amount)) return 0;
    if (amount > 0.001f) {
      const float tubeLow = 0.57f - (0.05f + 0.14f * 0.6f * amount) * 1.33f;
      const float fieldFloor = std::min(0.05f, tubeLow);
      if (!(fieldFloor > 0.0f)) return 0;
      ContentSource& field = sources[kFieldSource];
      field =
          ContentSource::OfTexture(f.fields.mask, {f.fieldWidth, f.fieldHeight}, kFieldCellTexels);
      field.Counting(2, fieldFloor);
      field.reach = {0.02f, 0.0f, 0.0f, 0.032f};
    }
  }
  PassContext ctx{Quad(), p.programs, report_};
  return p.tiles.Run(f, ctx, target, sources);
}

void FXBase::RunMainPass(Frame& f, const ffglex::RenderTarget* offscreen) {
  qor::fx::FramePipeline& p = *pipeline_;
  report_.leanMain = LeanValuesHold();
  ffglex::ShaderProgram& main = MainDrawProgram();

  // What the main program draws into and at which resolution it reads its pixels.
  const qor::fx::Size target = offscreen != nullptr
                                   ? qor::fx::Size{static_cast<int>(offscreen->GetWidth()),
                                                   static_cast<int>(offscreen->GetHeight())}
                                   : qor::fx::Size{f.viewport.width, f.viewport.height};
  const ffgl::ViewportRecord& stored = GetViewport();
  const qor::fx::Size resolution =
      offscreen != nullptr ? target
                           : qor::fx::Size{static_cast<int>(std::min<std::uint32_t>(
                                               stored.width, std::numeric_limits<int>::max())),
                                           static_cast<int>(std::min<std::uint32_t>(
                                               stored.height, std::numeric_limits<int>::max()))};
  const qor::fx::TileDraw tiles =
      qor::fx::TilesOver(target, p.tiles.TilePixels(), ClassifyTiles(f, target, resolution));
  report_.tiled = tiles.On();
  report_.tileGrid = tiles.On() ? tiles.grid : qor::fx::Size{};

  std::optional<qor::fx::ScopedTargetBinding> binding;
  if (offscreen != nullptr) {
    binding.emplace(offscreen->GetFramebuffer(), f.host);
    offscreen->SetViewport();
    qor::fx::ClearBoundFramebuffer();
  } else {
    f.viewport.Apply();
  }
  report_.mainPassSize = target;

  // An off-screen target starts transparent; the host's framebuffer gets transparent black in
  // the empty tiles, as the main program would have written there: the viewport is cleared, and
  // the tiles are drawn over it (a clear is far cheaper than drawing the empty tiles).
  if (tiles.On() && offscreen == nullptr) {
    qor::fx::ClearViewport(f.viewport);
    report_.Count(FramePass::kViewportClear);
  }

  ffglex::ProgramBindingScope bind(main.GetProgramName());
  if (report_.leanMain) {
    // The plugin base set these on the main program before the frame began.
    SendStandardUniforms(main);
    SendParamUniforms(main);
    SendCustomUniforms();
  }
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

  if (tiles.On()) textures.Bind(MainTexture::kTiles, tiles.marks);
  qor::fx::SetTileUniforms(main, tiles);

  OnBeforeMainDraw();
  const bool count = tiles.On() && p.tilePolicy == qor::fx::FramePipeline::TilePolicy::kEconomy;
  if (count) p.tileEconomy.BeginCount(f.number, static_cast<double>(target.width) * target.height);
  qor::fx::DrawQuad(Quad(), tiles);
  if (count) p.tileEconomy.EndCount();
  report_.Count(FramePass::kMain);
  OnAfterMainDraw();
}
