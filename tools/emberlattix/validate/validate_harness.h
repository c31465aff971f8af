// What every check of the validator stands on: a headless GL context with the plugin loaded in a
// state-checking host, a stage (an input picture in a padded texture and a float output) at some
// size, and judged frames - the plugin's answer, the host's GL state after the call and every
// pixel of the output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"

namespace qor::cli::validate {

// The default stage size: a 16:9 output as hosts draw, small enough for llvmpipe.
inline constexpr int kStageWidth = 64;
inline constexpr int kStageHeight = 36;

// "0.5", "nan", "-inf", "1e+09": how the validator writes values in messages.
std::string ValueText(double value);
// A plugin's text for a message: quoted, bytes outside printable ASCII escaped.
std::string Quote(const std::string& text);
// "0x1A2B"
std::string HexText(std::uint64_t value);
// "SetParameter (8)"
std::string CodeText(std::uint32_t code);

// An input picture (the demo picture: opaque keyed shapes on transparency, premultiplied) in a
// texture allocated larger than the picture, as hosts allocate, and a float output the plugin
// draws into, read back in full after each frame.
class Stage {
 public:
  Stage() = default;
  ~Stage() { Release(); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Needs the context current; false and a message in *error when GL refuses. The output is
  // RGBA32F unless another format is asked for; depthStencil gives it a depth and stencil buffer.
  bool Create(int width, int height, std::string* error,
              host_emulator::TexelFormat output = host_emulator::TexelFormat::kRgba32F,
              bool depthStencil = false);
  // Needs the same context current.
  void Release();

  int Width() const { return output_.Width(); }
  int Height() const { return output_.Height(); }
  std::string SizeText() const;
  const host_emulator::InputTexture& Input() const { return input_; }
  const host_emulator::OutputTarget& Output() const { return output_; }

 private:
  host_emulator::InputTexture input_;
  host_emulator::OutputTarget output_;
};

// A GL context (made current) and the plugin loaded into a host that checks the GL state around
// every call. Destroying it destroys the instances still alive (with its context current).
class Rig {
 public:
  // Null after reporting why (no GL, the module does not load or initialise).
  static std::unique_ptr<Rig> Open(const CheckSettings& settings, Report& report,
                                   bool initialise = true);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  host_emulator::PluginHost& Host() { return *host_; }
  host_emulator::GlContext& Context() { return *context_; }
  Report& Findings() { return report_; }
  const CheckSettings& Settings() const { return settings_; }

  // Reports every change of the host's GL state the host saw since the last call, each as a
  // finding that says where it happened. True when there was none.
  bool ReportStateChanges(const std::string& where);

  // The parameters as a host reads them (codes 4, 5, 6, 15, 41, ...); an empty list after a
  // finding when the plugin cannot list them.
  const std::vector<host_emulator::ParameterInfo>& Parameters();

  // Code 18 with a (0, 0, width, height) viewport; 0 after a finding.
  ffgl::InstanceHandle Create(int width, int height, const std::string& where);
  // Code 19; reports a GL state change.
  void Destroy(ffgl::InstanceHandle instance, const std::string& where);

  // Sets the host clock (code 20) one frame ahead for the instance, then runs a frame into the
  // stage and judges it: a success answer, the GL state kept and every output pixel valid. False
  // after a finding.
  bool Frame(ffgl::InstanceHandle instance, const Stage& stage, const std::string& where);
  // The same without touching the clock.
  bool FrameOnly(ffgl::InstanceHandle instance, const Stage& stage, const std::string& where);
  // Judges the pixels of the stage's output as they are.
  bool JudgePixels(const Stage& stage, const std::string& where);

  // Stops a check that has found enough: after this many findings the rest of a check says little
  // new.
  bool TooMany() const { return report_.Findings() >= 40; }

 private:
  Rig(const CheckSettings& settings, Report& report) : settings_(settings), report_(report) {}
  CheckSettings settings_;
  Report& report_;
  std::unique_ptr<host_emulator::GlContext> context_;
  std::unique_ptr<host_emulator::PluginHost> host_;
  std::optional<std::vector<host_emulator::ParameterInfo>> parameters_;
  struct Clock {
    ffgl::InstanceHandle instance;
    int frames;
  };
  std::vector<Clock> clocks_;
};

// Reads a zero-terminated text the plugin answered, up to limit bytes. Nothing when no zero comes
// within the limit (*partial then holds the bytes read).
std::optional<std::string> TerminatedText(const char* text, std::size_t limit,
                                          std::string* partial = nullptr);

}  // namespace qor::cli::validate
