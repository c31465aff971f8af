// What a VJ application does around an FFGL plugin, as one object: load the module, read its
// identity and parameter list, create and destroy instances, pass parameter values, time, tempo
// and output size, and run frames from an input texture into an output framebuffer.
//
// Every plugMain call goes through Call(), which (while GL checking is on) captures the host's GL
// state before the call and compares it afterwards, together with glGetError. A change is a fault
// of the plugin: it is reported with a readable description of what changed, and the host puts
// its state back so that the next call is judged on its own. The host can also leave its state
// dirty around every call (LeaveStateDirty), as real hosts do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "tools/host_emulator/plugin_log.h"
#include "tools/host_emulator/plugin_module.h"

namespace host_emulator {

class InputTexture;
class OutputTarget;
struct HostGlState;

struct PluginIdentity {
  std::uint32_t apiMajor = 0;
  std::uint32_t apiMinor = 0;
  std::string uniqueId;  // up to 4 characters
  std::string name;      // up to 16 characters
  std::uint32_t pluginType = 0;
  bool hasExtendedInfo = false;
  std::uint32_t versionMajor = 0;
  std::uint32_t versionMinor = 0;
  std::string description;
  std::string about;
  bool supportsHostTime = false;
  std::uint32_t minimumInputs = 0;
  std::uint32_t maximumInputs = 0;
};

struct ParameterInfo {
  std::uint32_t index = 0;
  std::string name;         // code 5
  std::string displayName;  // code 51; empty when read without an instance
  std::uint32_t type = 0;   // code 15
  float defaultValue = 0;   // code 6, float types
  std::string defaultText;  // code 6, text and file types
  float minimum = 0;        // code 41
  float maximum = 1;
  bool visible = true;  // code 45
  std::string group;    // code 50
  // Option parameters (type 11): the label and value of each choice (codes 31, 35, 36).
  std::vector<std::string> optionLabels;
  std::vector<float> optionValues;
  // Option parameters: the choice positions a host draws a separator line before (codes 47, 48).
  std::vector<std::uint32_t> separators;
  // Buffer parameters (type 12): the number of elements (bins) and the usage (codes 31, 32; usage
  // 1 is an audio spectrum).
  std::uint32_t bufferElements = 0;
  std::uint32_t usage = 0;
  // File parameters (type 14): the file extensions it takes (codes 43, 44).
  std::vector<std::string> fileExtensions;
};

// A change the plugin announces for a parameter (code 46): its visibility (ffgl::kEventVisibility)
// or display name (ffgl::kEventDisplayName) changed, or other bits the plugin defines.
struct ParameterEvent {
  std::uint32_t index = 0;
  std::uint64_t flags = 0;
};

// The answer of one plugMain call and what the call did to the host's GL state.
struct CallResult {
  ffgl::Answer answer = ffgl::kFail;
  // One entry per changed item or GL error, e.g. "viewport (0, 0, 64, 32) -> (0, 0, 8, 8)" or
  // "GL error GL_INVALID_ENUM". Empty when the state came back as it was.
  std::vector<std::string> stateChanges;
  bool StateKept() const { return stateChanges.empty(); }
};

struct HostOptions {
  // Check the GL state around every call. Needs a GL context current on this thread for every
  // call; turn it off only to query a plugin without any context (listing it, say).
  bool checkGlState = true;
  // Call code 34 (initialise) after loading and code 2 (deinitialise) before unloading.
  bool initialise = true;
  // The log function given to the plugin (SetLogCallback) when it is attached; null gives none,
  // and the plugin then writes to its standard streams. See plugin_log.h.
  ffgl::LogCallback log = &WritePluginLogLine;
};

class PluginHost {
 public:
  // Loads the module, gives it the options' log function and initialises the plugin. Null and a
  // message in *error when the module cannot be loaded or refuses to initialise.
  static std::unique_ptr<PluginHost> Load(const std::string& path, std::string* error,
                                          HostOptions options = {});
  // The same for a module already in hand (an in-process one, PluginModule::FromEntryPoints).
  static std::unique_ptr<PluginHost> Attach(std::unique_ptr<PluginModule> module,
                                            std::string* error, HostOptions options = {});
  // Deinitialises the plugin (code 2; no GL involved) and unloads it. Instances still alive are
  // not destroyed here, because their GL objects need the context: call DestroyAllInstances first.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const PluginModule& Module() const { return *module_; }
  const HostOptions& Options() const { return options_; }
  // Switches the GL state check of later calls. A host that answers queries without a context
  // (a library asked for its parameter list) turns it on around the calls it makes with its
  // context current.
  void SetGlStateCheck(bool on) { options_.checkGlState = on; }

  // Leaves part of the host's GL state dirty around every later call, as real hosts do (blending
  // on, a scissor box, their own program and textures bound...): before each call the host takes
  // the state it has (for a frame: its output bound and the viewport set), lets `dress` change
  // it, applies the result and judges the call against it; after the call it returns to the
  // state it had, so that its own clears, uploads and read-backs are not affected. An empty
  // function leaves the state clean again.
  void LeaveStateDirty(std::function<void(HostGlState&)> dress) { dress_ = std::move(dress); }

  // One checked plugMain call. Changes of the GL state are also collected in StateReports().
  CallResult Call(std::uint32_t code, std::uint64_t value = 0, ffgl::InstanceHandle instance = 0);
  template <typename T>
  CallResult Call(std::uint32_t code, T* record, ffgl::InstanceHandle instance = 0) {
    return Call(code, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record)),
                instance);
  }

  // Every call that changed the host's GL state so far, one line each:
  // "ProcessOpenGL (17): draw framebuffer 3 -> 0; program 0 -> 7".
  const std::vector<std::string>& StateReports() const { return stateReports_; }
  void ClearStateReports() { stateReports_.clear(); }
  // Why the last operation below answered false.
  const std::string& LastError() const { return lastError_; }

  // Codes 0, 13 and 10.
  bool ReadIdentity(PluginIdentity* identity);
  // All parameters in host order. Display names (code 51) need an instance; without one they stay
  // empty. Option elements come from the instance's table when one is given.
  bool ReadParameters(std::vector<ParameterInfo>* parameters, ffgl::InstanceHandle instance = 0);
  // The index of the parameter with that name or display name; the list is read from the plugin
  // (display names through the instance when one is given).
  std::optional<std::uint32_t> FindParameter(const std::string& nameOrDisplayName,
                                             ffgl::InstanceHandle instance = 0);

  // Code 18 with the viewport (0, 0, width, height); 0 on failure.
  ffgl::InstanceHandle CreateInstance(int width, int height);
  ffgl::InstanceHandle CreateInstance(const ffgl::ViewportRecord& viewport);
  // Code 19. The instance is forgotten even when the call reports a problem.
  bool DestroyInstance(ffgl::InstanceHandle instance);
  bool DestroyAllInstances();
  const std::set<ffgl::InstanceHandle>& Instances() const { return instances_; }

  // Code 8 with a float, by index or by name (display names accepted too).
  bool SetParameter(ffgl::InstanceHandle instance, std::uint32_t index, float value);
  bool SetParameter(ffgl::InstanceHandle instance, const std::string& nameOrDisplayName,
                    float value);
  // Code 8 with a text, for text and file parameters.
  bool SetParameterText(ffgl::InstanceHandle instance, std::uint32_t index,
                        const std::string& text);
  // Code 9 for float parameters.
  bool GetParameter(ffgl::InstanceHandle instance, std::uint32_t index, float* value);
  // Code 9 for text and file parameters (an answer without text reads as empty).
  bool GetParameterText(ffgl::InstanceHandle instance, std::uint32_t index, std::string* text);
  // Code 7: the value as the plugin writes it for display (up to 16 characters, as FFGL display
  // texts are); false when the plugin has none for that parameter.
  bool GetParameterDisplay(ffgl::InstanceHandle instance, std::uint32_t index, std::string* text);
  // Code 46: the parameter changes the plugin has pending (visibility, display names), which the
  // call clears on the plugin's side.
  bool ReadParameterEvents(ffgl::InstanceHandle instance, std::vector<ParameterEvent>* events);
  // Code 20: host time in seconds.
  bool SetTime(ffgl::InstanceHandle instance, double seconds);
  // Code 38: tempo in BPM and bar phase (0..1).
  bool SetBeat(ffgl::InstanceHandle instance, float bpm, float barPhase);
  // Code 23 with the viewport (0, 0, width, height).
  bool Resize(ffgl::InstanceHandle instance, int width, int height);

  // Code 17 as a host runs a frame: binds the output framebuffer for drawing (and a different one
  // for reading), sets the viewport to the whole output and otherwise the default state (program 0,
  // unit 0 active, no texture, vertex array or buffer bound), then passes the inputs. True when
  // the plugin answers success and the state check passes.
  bool ProcessFrame(ffgl::InstanceHandle instance, const InputTexture& input,
                    const OutputTarget& output);
  bool ProcessFrame(ffgl::InstanceHandle instance, std::span<const InputTexture* const> inputs,
                    const OutputTarget& output);
  // The state ProcessFrame sets before code 17, for a host that builds its own frame records:
  // the output bound for drawing, the other framebuffer for reading, the viewport over the whole
  // output, everything else at its default.
  static void BindFrameState(const OutputTarget& output);
  // The answer of the last ProcessFrame call (failure codes are legitimate answers to check).
  ffgl::Answer LastFrameAnswer() const { return lastFrameAnswer_; }

 private:
  PluginHost(std::unique_ptr<PluginModule> module, HostOptions options);
  // Call() in the state the host has now.
  CallResult CallInState(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle instance);
  bool Fail(std::string message);
  // True when the answer is success and the state was kept; sets LastError otherwise.
  bool Succeeded(const CallResult& result, std::uint32_t code, const std::string& what);

  std::unique_ptr<PluginModule> module_;
  HostOptions options_;
  std::function<void(HostGlState&)> dress_;
  bool initialised_ = false;
  std::set<ffgl::InstanceHandle> instances_;
  std::vector<std::string> stateReports_;
  std::string lastError_;
  ffgl::Answer lastFrameAnswer_ = ffgl::kFail;
};

// The GL state check switched on (or off) for exactly the calls made inside a scope, and back to
// what it was after it. A host that answers queries without a context (a library asked for its
// parameter list) turns it on around the calls it makes with its context current.
class GlStateCheckScope {
 public:
  explicit GlStateCheckScope(PluginHost& host, bool on = true)
      : host_(host), previous_(host.Options().checkGlState) {
    host_.SetGlStateCheck(on);
  }
  ~GlStateCheckScope() { host_.SetGlStateCheck(previous_); }
  GlStateCheckScope(const GlStateCheckScope&) = delete;
  GlStateCheckScope& operator=(const GlStateCheckScope&) = delete;

 private:
  PluginHost& host_;
  const bool previous_;
};

}  // namespace host_emulator
