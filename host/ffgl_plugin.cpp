/*
 * Supplies the base behaviour a plugin inherits: what the host announces (viewport, time, beat,
 * names, sample rate) is stored in members, resource and connection calls succeed, and parameter
 * writes and frame drawing answer failure. GetParamDisplay ties the parameter calls together,
 * choosing by type between the parameter's own text and a formatted number.
 */
#include "host/ffgl_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qor::host {

// The answer points into the caller's display, which must therefore outlive the host's reading of
// it. A value of 0.5 becomes "0.500000"; longer texts are cut at kDisplayTextLength.
ffgl::Answer FormatParamDisplay(float value, DisplayText& display) {
  // "%f" of the largest float is 47 characters; the buffer below holds any of them.
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  // A negative length means formatting failed and gives an empty text; converted unchecked, it
  // would become a huge count.
  const std::size_t count =
      length > 0 ? std::min(static_cast<std::size_t>(length), kDisplayTextLength) : 0;
  // Zeroing first ends a short text and leaves nothing of a longer earlier one behind it.
  std::memset(display, 0, sizeof display);
  std::memcpy(display, text, count);
  return ffgl::AnswerFromPointer(display);
}

}  // namespace qor::host

CFFGLPlugin::CFFGLPlugin(bool supportsTopLeftTextureOrientation)
    : CFFGLPluginManager(supportsTopLeftTextureOrientation) {}

CFFGLPlugin::~CFFGLPlugin() = default;

ffgl::Answer CFFGLPlugin::CreateGLResources(const ffgl::ViewportRecord& viewport) {
  viewport_ = viewport;
  return ffgl::kSuccess;
}

ffgl::Answer CFFGLPlugin::ReleaseGLResources() { return ffgl::kSuccess; }

ffgl::Answer CFFGLPlugin::GetParamDisplay(std::uint32_t index) {
  const std::uint32_t type = GetParamType(index);
  // A missing parameter answers failure rather than a null text: hosts tell failure from a
  // pointer by the failure code, and a null they take for a text would crash them.
  if (type == kNoParamType) return ffgl::kFail;
  if (ffgl::IsTextType(type)) {
    const char* text = ReadParamText(index);
    // The pointer is handed on without a copy, so the text must stay valid after ReadParamText
    // returns.
    return text ? ffgl::AnswerFromPointer(text) : ffgl::kFail;
  }
  return FormatDisplay(ReadParamValue(index));
}

// Refuses every write, as the text version below does; the matching reads give 0 and null, and
// that null becomes a failure in GetParamDisplay.
ffgl::Answer CFFGLPlugin::StoreParamValue(std::uint32_t, float) { return ffgl::kFail; }

ffgl::Answer CFFGLPlugin::StoreParamText(std::uint32_t, const char*) { return ffgl::kFail; }

float CFFGLPlugin::ReadParamValue(std::uint32_t) { return 0.0f; }

const char* CFFGLPlugin::ReadParamText(std::uint32_t) { return nullptr; }

ffgl::Answer CFFGLPlugin::ProcessFrame(const ffgl::FrameRecord&) { return ffgl::kFail; }

ffgl::Answer CFFGLPlugin::ReceiveHostTime(double seconds) {
  hostTime_ = seconds;
  return ffgl::kSuccess;
}

void CFFGLPlugin::ReceiveBeat(float bpm, float barPhase) {
  bpm_ = bpm;
  barPhase_ = barPhase;
}

void CFFGLPlugin::ReceiveHostInfo(const char* name, const char* version) {
  // A null from the host is stored as an empty text.
  hostName_ = name ? name : "";
  hostVersion_ = version ? version : "";
}

void CFFGLPlugin::ReceiveSampleRate(std::int32_t rate) { sampleRate_ = rate; }

void CFFGLPlugin::PrepareParamEvents() {}

ffgl::Answer CFFGLPlugin::GetInputStatus(std::uint32_t channel) {
  // With one input, channel 0 answers 1 and channel 1 answers failure.
  return channel < static_cast<std::uint32_t>(GetMaxInputs()) ? 1 : ffgl::kFail;
}

const char* CFFGLPlugin::GetShortName() { return nullptr; }

ffgl::Answer CFFGLPlugin::OnConnect() { return ffgl::kSuccess; }

ffgl::Answer CFFGLPlugin::OnDisconnect() { return ffgl::kSuccess; }

ffgl::Answer CFFGLPlugin::ReceiveViewport(const ffgl::ViewportRecord& viewport) {
  // Replaces the record kept by CreateGLResources; no GL object is touched here.
  viewport_ = viewport;
  return ffgl::kSuccess;
}
