// One frei0r instance of the effect: a picture size fixed at construction, its parameter values,
// and - made at its first frame - a private GL context with one instance of the plugin in it.
//
// Each frame is what a host does around the FFGL module, with the frei0r frame at both ends:
// straight RGBA8888 (top row first) -> premultiplied, bottom row first -> the host's input
// texture -> host time and tempo (codes 20, 38) -> the frame (code 17, into the host's output
// framebuffer, with the host's GL state checked afterwards) -> read back -> straight RGBA8888.
// The context is current only during a call and put back as it was after it, so an application
// may use an instance from different threads one after the other.
//
// Nothing here may stop the application: when GL cannot be had (no EGL, no OpenGL 4.1, a shader
// that does not compile) the reason is logged once and frames pass through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "tools/frei0r/effect_core.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace qor::frei0r {

class FilterInstance {
 public:
  FilterInstance(EffectCore& core, unsigned width, unsigned height);
  // Frees the plugin instance and the GL objects with the context current, then the context.
  ~FilterInstance();
  FilterInstance(const FilterInstance&) = delete;
  FilterInstance& operator=(const FilterInstance&) = delete;

  // frei0r's value pointers: f0r_param_double*, f0r_param_bool* or f0r_param_string* (a char**).
  // Values are kept here and reach the plugin before the next frame. Unknown indices, values that
  // are not numbers and texts that name no choice change nothing; doubles outside 0..1 are taken
  // as the nearer end. Each of these is logged once per parameter.
  void SetValue(int index, const void* value);
  void GetValue(int index, void* value) const;

  // One frame. time is in the application's unit, secondsPerUnit turns it into seconds.
  void Update(double time, double secondsPerUnit, const std::uint32_t* in, std::uint32_t* out);

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  enum class GlState { kNotMade, kReady, kFailed };
  bool MakeGl();     // with the core's lock held and the context kept by the caller
  void ReleaseGl();  // idem
  bool SendChangedValues(host_emulator::PluginHost& host);
  void PassThrough(const std::uint32_t* in, std::uint32_t* out) const;

  EffectCore& core_;
  const int width_;
  const int height_;
  // One entry per frei0r parameter: the frei0r-side value (a double, 0/1, or a choice position),
  // the label text handed out for string parameters, and whether the plugin has it yet.
  std::vector<double> values_;
  std::vector<std::string> texts_;
  std::vector<bool> changed_;
  std::optional<size_t> background_;  // the index of the module's Background setting

  double lastSeconds_ = 0.0;

  GlState gl_ = GlState::kNotMade;
  std::unique_ptr<host_emulator::GlContext> context_;
  ffgl::InstanceHandle plugin_ = 0;
  host_emulator::InputTexture input_;
  host_emulator::OutputTarget output_;
  std::vector<std::uint8_t> hostPixels_;  // premultiplied, bottom row first
};

// Where instance contexts draw: on a GPU of the EGL device platform when the machine has one,
// else the default headless context (Mesa's surfaceless platform, llvmpipe without a GPU).
host_emulator::ContextOptions InstanceContextOptions();

// Beats per minute the module reports to the effect with every frame (frei0r has no tempo).
inline constexpr double kTempo = 120.0;

}  // namespace qor::frei0r
