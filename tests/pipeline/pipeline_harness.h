// In-process harness of the pipeline tests: a small effect built on FXBase and a host stand-in
// that drives it the way an FFGL host does (GL side with a viewport, parameter values, host time
// and tempo, frames from a padded input texture into a framebuffer bound for drawing with a
// different one bound for reading), checking after every frame that the host's GL state came back
// unchanged and no GL error was left. The instance's targets are read back through the
// framework's inspection view and compared with the CPU models of the passes.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx_base.h"
#include "fx/fx_base_inspection.h"
#include "fx/fx_sizes.h"
#include "tests/support/pass_reference.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace qortest {

// What the test effect's main program writes, chosen by its own parameter "Probe".
enum class Probe {
  kInput = 0,            // the (stabilised) input, unchanged
  kResolutionBytes = 1,  // resolution as bytes (x mod 256, x / 256, y mod 256, y / 256) / 255
  kState = 2,            // the state memory as sampled by the main program
  kEchoSlots = 3,        // r of echoTex0..3
  kEchoAge = 4,          // echoAge
  kNumbers = 5,          // (echoCount, beatClock, resolution.x, resolution.y)
  kPre = 6,              // the pre target as sampled by the main program
};

struct PipelineEffectOptions {
  bool state = false;
  float stateScale = 1.0f;
  int stateIterations = 1;
  // GLSL expression of fxState's result (uv and prev = stateAt(uv) in scope); empty: a counter
  // (r = prev.r + 1, g = stateDt, b = stateIter, a = prev.b).
  std::string stateResult;
  bool pre = false;
  float preScale = 0.5f;
  int prePixelBudget = qor::fx::kDefaultPrePixelBudget;
  int preFixedWidth = 0;
  int preFixedHeight = 0;
  int historyCount = 0;
  float historyScale = 0.5f;
  double captureInterval = 0.1;
  bool delayParam = false;  // declare an own parameter named Delay (0..1, default 0.1)
  // Mention "inertia" in the text, which keeps the framework from displacing the effect's
  // coordinates: what the main pass writes is then exactly what the probe computed.
  bool optOutOfGenericInertia = true;
  int subjectPreset = qor::fx::kPersonAlphaSubject;
  // Declare an own Motion_Sens, as an effect does that handles motion itself: the framework then
  // runs no motion passes for it.
  bool ownMotion = false;
  // Probes 7 and 8 show the motion trail and the physics field (by their samplers: the physics
  // accessors' names would opt out of the generic inertia), so that the effect reads both and
  // the frame runs their passes every frame, as the models of these tests do. Without them nothing
  // reads the two fields unless the parameters ask for it (debris, generic inertia).
  bool readFields = true;
};

class PipelineEffect : public FXBase {
 public:
  explicit PipelineEffect(const PipelineEffectOptions& options = {});
  static std::string Source(const PipelineEffectOptions& options);
};

// The analysis targets of an instance (current members), read back.
struct AnalysisTargets {
  ref::Image stabiliser;  // empty when the pair does not exist
  ref::Image reveal;
  ref::Image fieldBlur;  // after a frame: the horizontal blur of this frame's mask field
  ref::Image fieldWork;  // after a frame: this frame's field, blurred both ways, not stabilised
  ref::Image mask;
  ref::Image motion;
  ref::Image physics;
  ref::Image spring;
};

class PipelineHost;
// Two hosts of the test effect at one output size, for frames held side by side: `tiled` draws by
// tiles in every frame, `whole` in none (the tile economy decides neither).
::testing::AssertionResult CreateTiledAndWhole(PipelineHost& tiled, PipelineHost& whole, int outW,
                                               int outH);

class PipelineHost {
 public:
  // Takes the instance, makes the output (outW x outH) and the instance's GL side for the
  // viewport (0, 0, outW, outH), as instance creation does.
  bool Create(std::unique_ptr<FXBase> fx, int outW, int outH,
              host_emulator::TexelFormat outputFormat = host_emulator::TexelFormat::kRgba32F);
  bool Create(const PipelineEffectOptions& options, int outW, int outH,
              host_emulator::TexelFormat outputFormat = host_emulator::TexelFormat::kRgba32F) {
    return Create(std::make_unique<PipelineEffect>(options), outW, outH, outputFormat);
  }
  // Releases the instance's GL side, the instance and the host objects.
  void Release();
  FXBase& Effect() { return *fx_; }

  // The input of the next frames: content w x h (premultiplied floats, stored as RGBA8) in the
  // lower-left corner of an allocW x allocH texture padded with opaque magenta.
  void SetInput(const ref::Image& content, int allocW, int allocH);
  // The whole allocated input texture as the GPU holds it (byte values / 255).
  const ref::Image& InputTexels() const { return inputTexels_; }
  ref::Vec2 MaxUV() const;

  void SetParam(const std::string& name, float value);
  void Beat(float bpm, float barPhase) { fx_->ReceiveBeat(bpm, barPhase); }
  // The host's output changes size: a new output and the viewport record (code 23).
  void Resize(int outW, int outH);

  // One frame at the given host time, as a host runs it; success when the frame answered success,
  // kept the host's GL state and left no GL error.
  ::testing::AssertionResult Frame(double hostTime);
  // The same with the output viewport set to a sub-rectangle (x, y, w, h).
  ::testing::AssertionResult Frame(double hostTime, const std::array<int, 4>& viewport);

  qor::fx::FXBaseSnapshot Snapshot() const { return qor::fx::Inspect(*fx_); }
  const qor::fx::FrameReport& Report() const { return fx_->GetLastFrameReport(); }
  ref::Image Read(const qor::fx::TargetInfo& target) const;
  // Every analysis target, or (fieldOnly) just the mask field, physics and spring targets.
  AnalysisTargets ReadAnalysis(bool fieldOnly = false) const;
  ref::Image ReadOutput() const;
  int OutputWidth() const { return output_.Width(); }
  int OutputHeight() const { return output_.Height(); }
  // The field grid the size rule gives for the whole output (the viewport the instance was told).
  qor::fx::Size FieldGrid() const {
    return qor::fx::FieldSize(static_cast<std::uint32_t>(OutputWidth()),
                              static_cast<std::uint32_t>(OutputHeight()));
  }

 private:
  std::unique_ptr<FXBase> fx_;
  host_emulator::InputTexture input_;
  host_emulator::OutputTarget output_;
  host_emulator::TexelFormat outputFormat_ = host_emulator::TexelFormat::kRgba32F;
  ref::Image inputTexels_;
  int contentWidth_ = 0, contentHeight_ = 0;
  ffgl::TextureRecord record_{};
  ffgl::TextureRecord* records_[1] = {&record_};
};

// Content pictures used by several tests (premultiplied).
ref::Image Uniform(int w, int h, ref::Vec4 colour);
// An opaque soft-edged disc of the given straight colour on transparent black; centre and radius
// in pixels.
ref::Image SoftDisc(int w, int h, float cx, float cy, float radius, ref::Vec4 colour,
                    float edge = 2.0f);

}  // namespace qortest
