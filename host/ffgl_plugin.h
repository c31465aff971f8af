// The host-facing base of every plugin instance: the operations the entry point calls for one
// host instance, with plain default behaviour, and the host data the instance keeps (viewport,
// tempo, bar phase, host clock, host identity, sample rate, connection flag).
//
// The virtual operations are declared in a fixed order that derived layers extend; keep new
// ones at the end. None of them may throw into the host: the entry point catches everything,
// but an operation should answer failure itself wherever it can.
#pragma once

#include <cstdint>
#include <string>

#include "host/ffgl_plugin_manager.h"
#include "host/ffgl_records.h"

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
  // Address of the parameter's display text, or failure. The text lives in a process-wide
  // 16-byte buffer that the next call overwrites.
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

 private:
  std::uint8_t connected_ = 0;
  ffgl::ViewportRecord viewport_{};
  float bpm_ = 120.0f;
  float barPhase_ = 0.0f;
  std::string hostName_;
  std::string hostVersion_;
  double hostTime_ = 0.0;
  std::int32_t sampleRate_ = 0;  // 0 until the host sends one
};

namespace qor::host {

// Formats a parameter value for the host: printf "%f", at most 16 characters, in the
// process-wide display buffer (zero-filled first; a 16-character text has no terminator, as
// FFGL display texts are 16 characters). Answers the buffer's address.
ffgl::Answer FormatParamDisplay(float value);

}  // namespace qor::host
