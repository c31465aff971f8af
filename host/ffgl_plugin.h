// The host-facing base of every plugin instance: the operations the entry point calls for one
// host instance, with plain default behaviour, and the host data the instance keeps (viewport,
// tempo, bar phase, host clock, host identity, sample rate, connection flag).
//
// The virtual operations are declared in a fixed order that derived layers extend; keep new
// ones at the end. None of them may throw into the host: the entry point catches everything,
// but an operation should answer failure itself wherever it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/ffgl_plugin_manager.h"
#include "host/ffgl_records.h"

namespace qor::host {

// A parameter's display text as the host reads it: FFGL shows 16 characters, and one zero
// behind them ends the text for hosts that read it as a C string.
inline constexpr std::size_t kDisplayTextLength = 16;
using DisplayText = char[kDisplayTextLength + 1];

// Formats a parameter value for the host: printf "%f", at most 16 characters, into `text`
// (zero-filled first, so a longer text keeps its first 16 characters and a terminator).
// Answers the text's address.
ffgl::Answer FormatParamDisplay(float value, DisplayText& text);

}  // namespace qor::host

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  explicit CFFGLPlugin(bool supportsTopLeftTextureOrientation = false);
  ~CFFGLPlugin() override;

  CFFGLPlugin(const CFFGLPlugin&) = delete;
  CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

  // Makes the GL side of the instance; the host's context is current. Base: stores the viewport.
  virtual ffgl::Answer CreateGLResources(const ffgl::ViewportRecord& viewport);
  // Frees everything CreateGLResources made; the host's context is current.
  virtual ffgl::Answer ReleaseGLResources();
  // Address of the parameter's display text, or failure. The text lives in the instance's own
  // display buffer, which the instance's next display call overwrites.
  virtual ffgl::Answer GetParamDisplay(std::uint32_t index);
  virtual ffgl::Answer StoreParamValue(std::uint32_t index, float value);
  virtual ffgl::Answer StoreParamText(std::uint32_t index, const char* text);
  virtual float ReadParamValue(std::uint32_t index);
  // Null when the parameter does not exist or holds no text.
  virtual const char* ReadParamText(std::uint32_t index);
  // Renders one frame into the framebuffer and viewport the host has set.
  virtual ffgl::Answer ProcessFrame(const ffgl::FrameRecord& frame);
  virtual ffgl::Answer ReceiveHostTime(double seconds);
  virtual void ReceiveBeat(float bpm, float barPhase);
  virtual void ReceiveHostInfo(const char* name, const char* version);
  virtual void ReceiveSampleRate(std::int32_t rate);
  // Called just before the host collects the pending parameter events.
  virtual void PrepareParamEvents();
  virtual ffgl::Answer GetInputStatus(std::uint32_t channel);
  // Null: no short name.
  virtual const char* GetShortName();
  virtual ffgl::Answer OnConnect();
  virtual ffgl::Answer OnDisconnect();
  virtual ffgl::Answer ReceiveViewport(const ffgl::ViewportRecord& viewport);

  bool IsConnected() const { return connected_ != 0; }
  void SetConnected(bool connected) { connected_ = connected ? 1 : 0; }
  const ffgl::ViewportRecord& GetViewport() const { return viewport_; }
  float GetBpm() const { return bpm_; }
  float GetBarPhase() const { return barPhase_; }
  double GetHostTime() const { return hostTime_; }
  const std::string& GetHostName() const { return hostName_; }
  const std::string& GetHostVersion() const { return hostVersion_; }
  std::int32_t GetSampleRate() const { return sampleRate_; }

 protected:
  void StoreViewport(const ffgl::ViewportRecord& viewport) { viewport_ = viewport; }
  void StoreSampleRate(std::int32_t rate) { sampleRate_ = rate; }
  // Formats a value into this instance's display buffer; answers its address.
  ffgl::Answer FormatDisplay(float value) { return qor::host::FormatParamDisplay(value, display_); }

 private:
  std::uint8_t connected_ = 0;
  ffgl::ViewportRecord viewport_{};
  float bpm_ = 120.0f;
  float barPhase_ = 0.0f;
  std::string hostName_;
  std::string hostVersion_;
  double hostTime_ = 0.0;
  std::int32_t sampleRate_ = 0;  // 0 until the host sends one
  // Each instance has its own: hosts that drive instances from more than one thread would
  // otherwise read one instance's text while another overwrites it.
  qor::host::DisplayText display_{};
};
