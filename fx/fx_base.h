// FXBase: the multi-pass effect framework every effect of the family derives from.
//
// An effect is one GLSL text plus a few choices. Its constructor switches on the memory features
// it needs (EnableState, EnablePre, EnableHistory), declares its own parameters and calls
// SetupFX, which appends the framework's standard parameters and assembles the main, STATE and
// PRE fragment bodies. On the GL side FXBase builds its pass programs (OnGLReady), and every
// frame (RenderFrame) it analyses the input on a small 480-wide field grid - a stabilised input,
// a subject mask with two blurs, a motion trail, a body velocity and spring displacement by
// optical flow - runs the effect's memory passes and finally its main program, into the host's
// framebuffer directly or through a reduced-size target and a blit. OnGLRelease frees it all.
//
// The implementation is split by pass family: fx_base_setup.cpp (construction and parameters),
// fx_gl_resources.cpp (programs and target table), fx_frame.cpp (the frame and the main pass),
// fx_analysis_passes.cpp (stabilisers, mask field, motion, physics, inertia) and
// fx_memory_passes.cpp (history, pre, state). Debris (fx/debris/) and the measuring aids
// (fx/perf/) hook into the frame at fixed points.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include "base/effect.h"
#include "base/gl/render_target.h"
#include "base/gl/shader_program.h"
#include "fx/fx_assembly.h"
#include "fx/fx_pass_scope.h"
#include "fx/fx_sizes.h"
#include "fx/shared_target_pool.h"

namespace qor::fx {

// Two targets used alternately: a pass reads the current member and writes the other, then flips.
struct TargetPair {
  std::array<ffglex::RenderTarget, 2> member;
  int current = 0;

  ffglex::RenderTarget& Current() { return member[current]; }
  ffglex::RenderTarget& Other() { return member[1 - current]; }
  const ffglex::RenderTarget& Current() const { return member[current]; }
  const ffglex::RenderTarget& Other() const { return member[1 - current]; }
  void Flip() { current = 1 - current; }
  bool Exists() const { return member[0].GetFramebuffer() != 0 && member[1].GetFramebuffer() != 0; }
  void Release() {
    member[0].Release();
    member[1].Release();
  }
};

// A temporal pass runs its first two frames after a (re)start with warm = 0, while its memory
// holds nothing trustworthy yet.
struct WarmUp {
  int count = 2;
  void Restart() { count = 2; }
  bool Warm() const { return count < 1; }
  float Uniform() const { return Warm() ? 1.0f : 0.0f; }
  void Ran() {
    if (count > 0) --count;
  }
};

// Settings of the memory features; an effect chooses them in its constructor.
struct StateFeature {
  bool enabled = false;
  float scale = 1.0f;
  int iterations = 1;
};
struct PreFeature {
  bool enabled = false;
  PreSettings settings;
};
struct HistoryFeature {
  static constexpr int kMaxCount = 4;
  int count = 0;
  float scale = 0.5f;
  double captureInterval = 0.1;
};

// Where the main pass drew in a frame.
enum class FrameRoute { kNone, kDirect, kScaled, kDebris };

// The passes of a frame, for the record of what ran.
enum class FramePass : int {
  kInputStabiliser,
  kReveal,
  kMaskField,
  kBlurHorizontal,
  kBlurVertical,
  kFieldStabiliser,
  kMotion,
  kPhysicsSpring,  // physics stage 0
  kPhysicsField,   // physics stage 1
  kInertia,
  kHistoryCapture,  // one count per history target drawn
  kPre,
  kState,  // one count per state iteration
  kMain,
  kBlit,
  kDebris,
  kCount
};
inline constexpr int kFramePassCount = static_cast<int>(FramePass::kCount);
const char* FramePassName(FramePass pass);

// What the last frame did and with which numbers; kept for diagnostics and tests.
struct FrameReport {
  bool completed = false;  // RenderFrame answered success
  FrameRoute route = FrameRoute::kNone;
  std::array<std::uint8_t, kFramePassCount> runs{};
  Viewport viewport;
  float renderScale = 1.0f;
  Size renderSize;
  Size mainPassSize;
  bool bigOutput = false;
  float maxU = 1.0f, maxV = 1.0f;
  int fieldHeight = 0;
  float maskMode = 0.0f;
  float lumaKey = 0.0f;
  bool stabiliserRan = false;
  bool revealOn = false;
  float stabiliserAmin = 0.0f;
  float fieldAmin = 0.0f;
  float motionDecay = 0.0f;
  float revealThreshold = 0.0f;
  float frameStep = 0.0f;  // the step computed in this frame's fields segment
  float beatClock = 0.0f;
  float inertiaPre = 0.0f;
  bool historyReset = false;
  bool stateReset = false;

  int Runs(FramePass pass) const { return runs[static_cast<int>(pass)]; }
  void Count(FramePass pass) {
    std::uint8_t& n = runs[static_cast<int>(pass)];
    if (n < 255) ++n;
  }
};

// The parameters the pipeline reads every frame, looked up by name once. Null = absent.
struct FxParamRefs {
  ffglqs::Param* maskSource = nullptr;
  ffglqs::Param* scope = nullptr;
  ffglqs::Param* lumaKey = nullptr;
  ffglqs::Param* renderScale = nullptr;
  ffglqs::Param* edgeSmooth = nullptr;
  ffglqs::Param* motionMode = nullptr;
  ffglqs::Param* motion = nullptr;
  ffglqs::Param* motionSens = nullptr;
  ffglqs::Param* motionDecay = nullptr;
  ffglqs::Param* inertia = nullptr;
  ffglqs::Param* delay = nullptr;
  ffglqs::Param* debris = nullptr;
  ffglqs::Param* material = nullptr;
};

struct FXBaseInspector;

}  // namespace qor::fx

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override;

  // ---- Shader-plugin hooks.
  ffgl::Answer OnGLReady() override;
  ffgl::Answer RenderFrame(const ffgl::FrameRecord& frame) override;
  void OnGLRelease() override;

  // ---- Hooks of the framework for effects; the defaults do nothing.
  // After the main program is bound and every framework uniform and texture of it is set, just
  // before the main quad is drawn: set extra uniforms or textures of the effect here.
  virtual void OnBeforeMainDraw();
  // Just after the main quad is drawn, before the framework unbinds its textures.
  virtual void OnAfterMainDraw();
  // Once per frame after the fields segment (host viewport restored), before the history capture
  // and the effect's own passes.
  virtual void OnFieldsReady();

  // ---- What the set-up decided.
  bool IsSetUp() const { return setUp_; }
  bool IsMotionFieldEnabled() const { return motionField_; }
  bool IsMotionRevealEnabled() const { return motionReveal_; }
  bool UsesGenericInertia() const { return genericInertia_; }
  int GetDefaultDebrisMaterial() const { return defaultDebrisMaterial_; }
  const qor::fx::StateFeature& GetStateFeature() const { return state_; }
  const qor::fx::PreFeature& GetPreFeature() const { return pre_; }
  const qor::fx::HistoryFeature& GetHistoryFeature() const { return history_; }
  const std::string& GetStateSource() const { return stateSource_; }
  const std::string& GetPreSource() const { return preSource_; }
  const qor::fx::FrameReport& GetLastFrameReport() const { return report_; }

 protected:
  // Feature switches; call them in the effect's constructor before SetupFX (later calls are
  // ignored, because the bodies are assembled by SetupFX). Out-of-range settings are brought
  // into range: a scale that is not positive and finite keeps its default, iterations are at
  // least 1, the history count is 0..4, a capture interval that is not positive keeps 0.1 s.
  //
  // State memory: targets of `stateScale` x the viewport, `stateIterations` passes per frame.
  void EnableState(float stateScale = 1.0f, int stateIterations = 1);
  // Pre-pass: a target of `preScale` x the render size (raised on tall outputs), at most
  // `pixelBudget` pixels; a fixed width above 0 gives exactly fixedWidth x fixedHeight (a height
  // below 1 counts as 1) in 32-bit float channels.
  void EnablePre(float preScale = 0.5f, int pixelBudget = qor::fx::kDefaultPrePixelBudget,
                 int fixedWidth = 0, int fixedHeight = 0);
  // Frame history: `count` past input frames (0 = off, at most 4) of `historyScale` x the
  // viewport, captured every `captureInterval` seconds (a Delay parameter overrides it).
  void EnableHistory(int count, float historyScale = 0.5f, double captureInterval = 0.1);

  // Appends the standard parameters after the effect's own and assembles the fragment bodies.
  // Called once, last in the effect's constructor; a second call changes nothing.
  //   make3D: declare Studio_3D and compile the relief into the main program;
  //   debrisMaterial: the material of Material "Auto", clamped to 0..9;
  //   subjectPreset: 0 Person/alpha, 1 Person/luma key, 2 full frame/alpha, others as 0.
  void SetupFX(const std::string& source, bool make3D, int debrisMaterial, int subjectPreset);

 private:
  friend struct qor::fx::FXBaseInspector;

  // Per-frame numbers shared by the passes of one RenderFrame.
  struct Frame {
    qor::fx::HostFramebuffers host;
    qor::fx::Viewport viewport;
    GLuint input = 0;  // the host input, or the stabilised input once the stabiliser ran
    std::uint32_t allocatedWidth = 0, allocatedHeight = 0;
    float maxU = 1.0f, maxV = 1.0f;
    int fieldHeight = 16;
    qor::fx::Texel fieldTexel;
    float renderScale = 1.0f;
    qor::fx::Size renderSize;
    bool bigOutput = false;
    double hostTime = 0.0;
    double edgeSmooth = 0.8;
    double smoothing = 0.0;  // c of the stabilisers
    float maskMode = 0.0f;
    float lumaKey = 0.12f;
    float inertia = 1.0f;
    float beatClockEarly = 0.0f;  // bar counter + phase, counter not advanced (pre, state)
  };

  // ---- Set-up (fx_base_setup.cpp).
  void DeclareStandardParams(bool declareMotion, bool make3D, int subjectPreset);
  void ResolveParamRefs();
  // The current value of a cached parameter, or the fallback when the effect has none or the
  // value is not a finite number.
  static float ValueOr(const ffglqs::Param* param, float fallback);

  // ---- GL resources (fx_gl_resources.cpp).
  bool BuildPassProgram(qor::fx::PassProgram which);
  bool BuildEffectProgram(ffglex::ShaderProgram& program, const std::string& body,
                          const char* what);
  // Builds a lazily made pass program once; a failure is remembered until OnGLRelease.
  bool EnsureLazyProgram(qor::fx::PassProgram which, bool& failed);
  ffglex::ShaderProgram& Program(qor::fx::PassProgram which) {
    return passPrograms_[static_cast<int>(which)];
  }
  // Makes the field-grid targets at 480 x fieldHeight when the recorded height differs or the
  // work or blur target is missing. False when any cannot be made (none is kept then).
  bool EnsureFieldTargets(int fieldHeight, const qor::fx::HostFramebuffers& host);
  void ReleaseFieldTargets();
  bool CreatePair(qor::fx::TargetPair& pair, qor::fx::Size size, GLenum format, bool clear,
                  const qor::fx::HostFramebuffers& host);
  void ReleaseAllTargets();

  // ---- Frame (fx_frame.cpp).
  bool ReadInput(const ffgl::FrameRecord& frame, Frame& f) const;
  void RunMainSegment(Frame& f);
  void RunMainPass(Frame& f, const ffglex::RenderTarget* offscreen);
  void RunBlit(Frame& f);
  float AdvanceBeatClock();

  // ---- Analysis passes (fx_analysis_passes.cpp).
  void RunStabiliserSegment(Frame& f);
  bool EnsureInputStabiliserTargets(qor::fx::Size size, const Frame& f);
  bool EnsureRevealTargets(const Frame& f);
  void RunFieldsSegment(Frame& f);

  // ---- Memory passes (fx_memory_passes.cpp).
  void RunHistorySegment(Frame& f);
  void RunPreSegment(Frame& f);
  void RunStateSegment(Frame& f);
  // The textures and uniforms the pre and state programs share.
  void SetMemoryPassInputs(ffglex::ShaderProgram& program, qor::fx::ScopedTextureUnits& units,
                           const Frame& f, float resolutionWidth, float resolutionHeight);

  // ---- Debris (fx/debris/), not yet built: see fx_debris_stand_in.cpp.
  bool PrepareDebris(int width, int height);
  void RunDebris(const Frame& f);
  void ReleaseDebris();

  // ---- Measuring aids (fx/perf/), not yet built: see fx_perf_stand_in.cpp.
  void PerfFrameBegin();
  void PerfFrameEnd(int viewportWidth, int viewportHeight, float renderScale);
  void ReleasePerf();

  // ---- Feature switches and set-up results.
  bool setUp_ = false;
  qor::fx::StateFeature state_;
  qor::fx::PreFeature pre_;
  qor::fx::HistoryFeature history_;
  bool motionField_ = false;
  bool motionReveal_ = false;
  bool genericInertia_ = false;
  int defaultDebrisMaterial_ = 0;
  std::string stateSource_;
  std::string preSource_;
  qor::fx::FxParamRefs fxParams_;

  // ---- Programs. Indexed by PassProgram; state and pre use the effect's vertex shader.
  std::array<ffglex::ShaderProgram, std::size(qor::fx::kAllPassPrograms)> passPrograms_;
  ffglex::ShaderProgram stateProgram_;
  ffglex::ShaderProgram preProgram_;
  bool revealProgramFailed_ = false;
  bool blitProgramFailed_ = false;

  // ---- Targets.
  ffglex::RenderTarget fieldWork_;
  ffglex::RenderTarget fieldBlur_;
  qor::fx::TargetPair maskField_;
  qor::fx::TargetPair motionPair_;
  // The physics and spring pairs share one current index.
  std::array<ffglex::RenderTarget, 2> physics_;
  std::array<ffglex::RenderTarget, 2> spring_;
  int physicsCurrent_ = 0;
  ffglex::RenderTarget inertia_;
  qor::fx::TargetPair inputStabiliser_;
  qor::fx::TargetPair reveal_;
  std::array<ffglex::RenderTarget, qor::fx::HistoryFeature::kMaxCount> historyTargets_;
  ffglex::RenderTarget preTarget_;
  qor::fx::TargetPair stateTargets_;
  qor::fx::SharedTargetHandle scaledTarget_;
  qor::fx::SharedTargetHandle debrisBaseTarget_;

  // ---- Frame state.
  qor::fx::WarmUp warmInputStabiliser_;
  qor::fx::WarmUp warmReveal_;
  qor::fx::WarmUp warmMaskField_;
  qor::fx::WarmUp warmMotion_;
  qor::fx::WarmUp warmPhysics_;
  bool stabiliserRanLastFrame_ = false;
  bool revealRanLastFrame_ = false;
  qor::fx::Size inputStabiliserSize_;
  int fieldHeight_ = 0;  // recorded field height, 0 = none
  double physicsTime_ = -1.0;
  float frameStep_ = qor::fx::kDefaultFrameStep;
  qor::fx::Size scaledSize_;
  float barCounter_ = 0.0f;
  float previousBarPhase_ = 0.0f;

  // History.
  qor::fx::Size historySize_;
  int historyWrite_ = 0;
  std::array<double, qor::fx::HistoryFeature::kMaxCount> captureTimes_{};
  double lastCaptureTime_ = -1.0;
  // State memory.
  qor::fx::Size stateSize_;
  double stateTime_ = -1.0;
  float stateDt_ = qor::fx::kDefaultFrameStep;
  // Pre-pass.
  qor::fx::Size preSize_;

  // Debris stand-in switch for tests (fx_debris_stand_in.cpp).
  bool debrisStandInRoute_ = false;

  qor::fx::FrameReport report_;
};
