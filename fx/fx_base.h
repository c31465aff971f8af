// FXBase: the multi-pass effect framework every effect of the family derives from.
//
// An effect is one GLSL text plus a few choices. Its constructor switches on the memory features
// it needs (EnableState, EnablePre, EnableHistory), declares its own parameters and calls
// SetupFX, which appends the framework's standard parameters and assembles the main, STATE and
// PRE fragment bodies. On the GL side FXBase builds its pass programs (OnGLReady), and every
// frame (RenderFrame) it analyses the input on a small field grid (480 on its longer side) - a
// stabilised input, a subject mask with two blurs, a motion trail, a body velocity and spring
// displacement by optical flow - runs the effect's memory passes and finally its main program,
// into the host's framebuffer directly or through a reduced-size target and a blit. OnGLRelease
// frees it all.
//
// FXBase itself is set-up (fx_base.cpp), GL resources (fx_gl_resources.cpp) and the frame that
// runs the pass families in order (fx_frame.cpp). Each family owns its targets, warm-up and
// sizes: fx/stabiliser/ (input stabiliser and reveal), fx/fields/ (mask field, blurs, field
// stabiliser, motion, physics, inertia), fx/memory/ (history, pre, state), fx/debris/ and the
// measuring aids in fx/perf/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/effect.h"
#include "base/param.h"
#include "fx/frame_report.h"
#include "fx/fx_assembly.h"
#include "fx/memory/memory_features.h"
#include "fx/tiles/empty_output.h"

namespace qor::fx {
struct FramePipeline;
struct FXBaseInspector;

// SetupFX's subject presets: what Scope and Mask_Source default to.
inline constexpr int kPersonAlphaSubject = 0;     // Person, alpha mask: keyed performers, logos
inline constexpr int kPersonLumaKeySubject = 1;   // Person, luma key: a subject on black
inline constexpr int kFullFrameAlphaSubject = 2;  // Full Frame, alpha mask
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
  // before the main quad is drawn: set extra uniforms or textures of the effect here, on
  // MainDrawProgram() (the lean main program on frames that use it).
  virtual void OnBeforeMainDraw();
  // Just after the main quad is drawn, before the framework unbinds its textures.
  virtual void OnAfterMainDraw();
  // Once per frame after the fields segment (host viewport restored), before the history capture
  // and the effect's own passes.
  virtual void OnFieldsReady();
  // Once per frame before the main pass: where the effect's main draws nothing with the current
  // parameter values (fx/tiles/empty_output.h). The main pass then leaves the tiles of the output
  // that nothing reaches to a program that writes transparent black. The default answers false:
  // every pixel is drawn by the effect's main.
  virtual bool DescribeEmptyOutput(qor::fx::EmptyOutputRule* rule) const;
  // Once per frame before the state step, for a state drawn at `aspect` (width over height):
  // where the effect's fxState keeps nothing worth keeping (fx/tiles/empty_output.h). The step then
  // draws only the tiles of the state that something reaches. The default answers false: every
  // texel is stepped.
  virtual bool DescribeEmptyState(float aspect, qor::fx::EmptyStateRule* rule) const;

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
  // The lean main body and the parameters it reads as constants; empty when there is none.
  const std::string& GetLeanSource() const { return leanSource_; }
  const std::vector<qor::fx::PinnedParameter>& GetLeanPins() const { return leanPins_; }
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

  // The lean main program: the main body built a second time with a few parameters read as
  // constants at the value that switches a costly part off, so that the compiler drops that part.
  // Frames draw with it while every such parameter holds exactly its value, with the main program
  // otherwise; both give the same picture. A GPU branches over a part that a uniform switches off
  // for a few cycles, but a software rasteriser such as llvmpipe runs both sides of every branch,
  // and an optional part that nobody turned on costs it as much as one in use. The framework pins
  // its own parts (Studio_3D at 0, Motion_Mode at "No Motion", Inertia at 0 with the generic
  // inertia); an effect adds a parameter of its own here, before SetupFX, when at `value` its
  // text gives exactly what it would give if the code that the parameter drives were not there.
  // Unknown names and values that are not finite are ignored.
  void DeclareLeanValue(const std::string& parameter, float value);

  // Appends the standard parameters after the effect's own and assembles the fragment bodies.
  // Called once, last in the effect's constructor; a second call changes nothing.
  //   make3D: declare Studio_3D and compile the relief into the main program;
  //   debrisMaterial: the row of the debris table Material "Auto" uses (kSparksMaterial, ...),
  //     clamped to the table;
  //   subjectPreset: kPersonAlphaSubject, kPersonLumaKeySubject or kFullFrameAlphaSubject;
  //     others count as kPersonAlphaSubject.
  void SetupFX(const std::string& source, bool make3D, int debrisMaterial, int subjectPreset);

  // A standard (float) parameter of `value` in [min, max], for DeclareRangeParam.
  static std::shared_ptr<ffglqs::ParamRange> RangeParam(const char* name, float value,
                                                        float min = 0.0f, float max = 1.0f);

 private:
  friend struct qor::fx::FXBaseInspector;

  void DeclareStandardParams(bool declareMotion, bool make3D, int subjectPreset);
  bool BuildEffectProgram(ffglex::ShaderProgram& program, const std::string& body,
                          const char* what);

  // The program the main pass draws with this frame (the main program or the lean one).
  ffglex::ShaderProgram& MainDrawProgram();

  // ---- The frame (fx_frame.cpp).
  bool ReadInput(const ffgl::FrameRecord& frame, qor::fx::Frame& f) const;
  void BeginFrame(qor::fx::Frame& f);
  void RunMainSegment(qor::fx::Frame& f);
  void RunMainPass(qor::fx::Frame& f, const ffglex::RenderTarget* offscreen);
  bool LeanValuesHold() const;
  // The content tiles of this frame's main pass into a target of `target` pixels whose main
  // program reads `resolution`; 0 when every pixel is to be drawn.
  GLuint ClassifyTiles(qor::fx::Frame& f, qor::fx::Size target, qor::fx::Size resolution);
  float AdvanceBeatClock();

  // ---- Feature switches and set-up results.
  bool setUp_ = false;
  qor::fx::StateFeature state_;
  qor::fx::PreFeature pre_;
  qor::fx::HistoryFeature history_;
  bool motionField_ = false;
  bool motionReveal_ = false;
  bool genericInertia_ = false;
  bool make3D_ = false;
  qor::fx::FieldReadSetup fieldReads_;  // who can read the optional fields, fixed by SetupFX
  int defaultDebrisMaterial_ = 0;
  std::string stateSource_;
  std::string preSource_;
  std::vector<qor::fx::PinnedParameter> effectLeanPins_;  // as the effect declared them
  std::vector<qor::fx::PinnedParameter> leanPins_;        // the framework's and the effect's
  std::string leanSource_;

  // ---- The pass families, their programs and targets.
  std::unique_ptr<qor::fx::FramePipeline> pipeline_;

  qor::fx::FrameReport report_;
};
