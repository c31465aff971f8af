/*
 * Implements a test plugin whose inner life can be observed and steered through its parameters
 * alone. The constructor declares the parameters, the store methods keep what the host sets, and
 * the read methods answer from those stores, from per-instance counters or from the process-wide
 * counters. One process-wide failure switch, set through a ready instance, decides whether the
 * initialise hook, CreateGLResources or a store fails or throws. CreateGLResources marks an
 * instance ready and ReleaseGLResources clears the mark, which is how StoreParamValue tells
 * defaults from later changes.
 */
#include "tests/host/host_test_effect.h"

#include <stdexcept>

#include "base/gl/shader_program.h"

namespace qor::test {
namespace {

// Process-wide counters the tests read back through the read-only parameters.
int gFailMode = kFailNone;
int gLive = 0;
int gSerial = 0;
// Process-wide because the instance that counted a release may be gone by the time a test reads
// the number through another one.
int gReleases = 0;
int gDeinitCalls = 0;

// Takes its own copy, so the parameter's real name keeps its underscores: "Hidden_Knob" is only
// shown as "Hidden Knob".
std::string DisplayName(std::string name) {
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

// Relies on the counters forming one unbroken run at the end of the enum. kHostName comes before
// that run, so StoreParamText handles it separately.
bool IsReadOnly(std::uint32_t index) { return index >= kLiveInstances && index < kParamCount; }

}  // namespace

HostTestEffect::HostTestEffect() : CFFGLPlugin(/*supportsTopLeftTextureOrientation=*/true) {
  SetMinInputs(1);
  SetMaxInputs(2);
  serial_ = ++gSerial;
  ++gLive;

  DefineParam(kLevel, "Level", ffgl::kParamStandard, 0.25f);
  DefineParam(kBig, "Big", ffgl::kParamStandard, 1.7f);
  DefineOptionParam(kMode, "Mode", 3, 1.0f);
  const char* labels[] = {"Alpha", "Beta", "Gamma"};
  for (std::uint32_t i = 0; i < 3; ++i) NameElement(kMode, i, labels[i], static_cast<float>(i));
  AppendSeparator(kMode, 1);
  AppendSeparator(kMode, 2);
  ChangeGroup(kMode, "Choices");
  DefineTextParam(kCaption, "Caption", ffgl::kParamText, "hello caption");
  DefineFileParam(kClip, "Clip", {"png", "jpg"}, "clip.png");
  DefineBufferParam(kSpectrum, "Spectrum", 8, 1);
  DefineParam(kHiddenKnob, "Hidden_Knob", ffgl::kParamStandard, 0.5f);
  ChangeVisibility(kHiddenKnob, false, false);
  ChangeGroup(kHiddenKnob, "Glow_Group");
  DefineParam(kToggle, "Toggle", ffgl::kParamBoolean, 0.0f);
  DefineParam(kFire, "Fire", ffgl::kParamEvent, 0.0f);
  DefineParam(kConnectAnswer, "Connect_Answer", ffgl::kParamInteger, 0.0f);
  DefineParam(kFailMode, "Fail_Mode", ffgl::kParamInteger, 0.0f);
  DefineTextParam(kHostName, "Host_Name", ffgl::kParamText, "");
  // Must stay in enum order from kLiveInstances on, one name per counter: kBpm, ten places after
  // it, takes counters[10], "Bpm".
  const char* counters[] = {
      "Live_Instances", "Serial",          "Connects",        "Disconnects", "Frames", "Releases",
      "Deinit_Calls",   "Prepare_Calls",   "Sample_Rate",     "Host_Time",   "Bpm",    "Bar_Phase",
      "Viewport_Width", "Viewport_Height", "Top_Left_Enabled"};
  for (std::uint32_t i = kLiveInstances; i < kParamCount; ++i)
    DefineParam(i, counters[i - kLiveInstances], ffgl::kParamInteger,
                i == kSerial ? static_cast<float>(serial_) : 0.0f);
  // Runs after the last declaration so that GetNumParams covers every parameter.
  for (std::uint32_t i = 0; i < GetNumParams(); ++i)
    ChangeDisplayName(i, DisplayName(GetParamName(i)), false);

  // The declared defaults are not copied here: a slot reads 0 until StoreParamValue writes it.
  values_.assign(kParamCount, 0.0f);
}

HostTestEffect::~HostTestEffect() { --gLive; }

// Lets code without an instance read the switch; the factory modes 1, 5 and 6 have no effect
// within this class.
int HostTestEffect::CurrentFailMode() { return gFailMode; }

ffgl::Answer HostTestEffect::InitialiseHook() {
  if (gFailMode == kFailThrowOnInitHook) throw std::runtime_error("test: initialise throws");
  return gFailMode == kFailInitHook ? 0x1234 : ffgl::kSuccess;
}

void HostTestEffect::DeinitialiseHook() { ++gDeinitCalls; }

ffgl::Answer HostTestEffect::CreateGLResources(const ffgl::ViewportRecord& viewport) {
  if (gFailMode == kFailGL) return ffgl::kFail;
  if (gFailMode == kFailThrowOnCreate) throw std::runtime_error("test: creation throws");
  if (gFailMode == kFailShaderCompile) {
    // The compiler's complaint goes through the plugin's log, which is what the test looks for.
    ffglex::ShaderProgram broken;
    // The vertex text is valid; the fragment text uses an undeclared name, so that stage fails to
    // compile and the log names noSuchName.
    const bool built = broken.Compile(
        "#version 410 core\nlayout(location = 0) in vec4 vPosition;\n"
        "void main() { gl_Position = vPosition; }\n",
        "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = noSuchName; }\n");
    broken.Release();
    if (!built) return ffgl::kFail;
  }
  // An instance becomes ready only after the base class succeeds, so the early failures above
  // leave it not ready.
  const ffgl::Answer answer = CFFGLPlugin::CreateGLResources(viewport);
  ready_ = answer == ffgl::kSuccess;
  return answer;
}

ffgl::Answer HostTestEffect::ReleaseGLResources() {
  ++gReleases;
  ready_ = false;
  return ffgl::kSuccess;
}

ffgl::Answer HostTestEffect::StoreParamValue(std::uint32_t index, float value) {
  if (index >= kParamCount) return ffgl::kFail;
  if (IsReadOnly(index)) return ffgl::kSuccess;  // defaults reach them too; nothing to store
  if (!ready_ && gFailMode == kFailDefaults) return ffgl::kFail;
  if (ready_ && index == kLevel && gFailMode == kFailThrowOnStore)
    throw std::runtime_error("test: store throws");
  values_[index] = value;
  // A new instance storing its own default 0 must not reset the switch for the whole process.
  // After a ready instance stores 10, another one's default leaves the mode at 10, and its
  // creation still fails to compile.
  if (ready_ && index == kFailMode) gFailMode = static_cast<int>(value);
  if (ready_ && index == kToggle) {
    const bool on = value != 0.0f;
    // Passing true raises parameter events for the host, unlike the false used during
    // construction.
    ChangeVisibility(kHiddenKnob, on, true);
    ChangeDisplayName(kLevel, on ? "Level Shown" : "Level", true);
  }
  return ffgl::kSuccess;
}

ffgl::Answer HostTestEffect::StoreParamText(std::uint32_t index, const char* text) {
  if (index == kCaption) {
    caption_ = text ? text : "";
    return ffgl::kSuccess;
  }
  if (index == kClip) {
    clip_ = text ? text : "";
    return ffgl::kSuccess;
  }
  if (index == kHostName) return ffgl::kSuccess;  // read-only
  return ffgl::kFail;
}

float HostTestEffect::ReadParamValue(std::uint32_t index) {
  switch (index) {
    case kLiveInstances:
      return static_cast<float>(gLive);
    case kSerial:
      return static_cast<float>(serial_);
    case kConnects:
      return static_cast<float>(connects_);
    case kDisconnects:
      return static_cast<float>(disconnects_);
    case kFrames:
      return static_cast<float>(frames_);
    case kReleases:
      return static_cast<float>(gReleases);
    case kDeinitCalls:
      return static_cast<float>(gDeinitCalls);
    case kPrepareCalls:
      return static_cast<float>(prepares_);
    case kSampleRate:
      return static_cast<float>(GetSampleRate());
    case kHostTime:
      return static_cast<float>(GetHostTime());
    case kBpm:
      return GetBpm();
    case kBarPhase:
      return GetBarPhase();
    case kViewportWidth:
      return static_cast<float>(GetViewport().width);
    case kViewportHeight:
      return static_cast<float>(GetViewport().height);
    case kTopLeftEnabled:
      return IsTopLeftTextureOrientationEnabled() ? 1.0f : 0.0f;
    default:
      return index < values_.size() ? values_[index] : 0.0f;
  }
}

// For the caption and clip, the pointer refers to this object's own string, so it holds only until
// that text is stored again or the instance is destroyed.
const char* HostTestEffect::ReadParamText(std::uint32_t index) {
  if (index == kCaption) return caption_.c_str();
  if (index == kClip) return clip_.c_str();
  if (index == kHostName) return GetHostName().c_str();
  return nullptr;
}

// Draws nothing and ignores the frame record; only the count matters.
ffgl::Answer HostTestEffect::ProcessFrame(const ffgl::FrameRecord&) {
  ++frames_;
  return ffgl::kSuccess;
}

void HostTestEffect::PrepareParamEvents() { ++prepares_; }

ffgl::Answer HostTestEffect::OnConnect() {
  ++connects_;
  // The stored float is truncated to an integer, so 4660.0 is answered as 0x1234.
  return static_cast<ffgl::Answer>(static_cast<std::uint32_t>(values_[kConnectAnswer]));
}

ffgl::Answer HostTestEffect::OnDisconnect() {
  ++disconnects_;
  return static_cast<ffgl::Answer>(static_cast<std::uint32_t>(values_[kConnectAnswer]));
}

}  // namespace qor::test
