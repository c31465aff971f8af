// The binary interface between an FFGL 2.1 host and this plugin: the entry point's
// function codes, the answer conventions and the records that travel through the
// 64-bit value argument. Hosts and the plugin must agree on every byte, so each record
// is checked against its documented size and offsets at compile time.
//
// This header is plain C-compatible data plus constants; the host emulator in tools/
// includes it too, since it speaks the same interface from the other side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ffgl {

// ---- Answers ---------------------------------------------------------------------------
// Every answer is one 64-bit value: an unsigned 32-bit code (upper half zero) or a pointer.
using Answer = std::uint64_t;
using InstanceHandle = std::uint64_t;

inline constexpr Answer kSuccess = 0;
inline constexpr Answer kFail = 0xFFFFFFFFull;  // zero-extended, not 64-bit all-ones

inline Answer AnswerFromFloat(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
inline float FloatFromAnswer(Answer a) {
  const auto bits = static_cast<std::uint32_t>(a & 0xFFFFFFFFull);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline Answer AnswerFromPointer(const void* p) {
  return static_cast<Answer>(reinterpret_cast<std::uintptr_t>(p));
}
template <typename T>
inline T* PointerFromValue(std::uint64_t v) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(v));
}

// ---- Function codes ---------------------------------------------------------------------
enum Code : std::uint32_t {
  kGetInfo = 0,
  kDeinitialise = 2,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kGetExtendedInfo = 13,
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kConnect = 21,
  kDisconnect = 22,
  kResize = 23,
  kGetNumElements = 31,
  kGetParameterUsage = 32,
  kGetShortName = 33,
  kInitialise = 34,
  kGetElementName = 35,
  kGetElementValue = 36,
  kSetElementValue = 37,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kSetSampleRate = 40,
  kGetRange = 41,
  kGetThumbnail = 42,
  kGetNumFileExtensions = 43,
  kGetFileExtension = 44,
  kGetParamVisibility = 45,
  kGetParamEvents = 46,
  kGetNumSeparators = 47,
  kGetSeparator = 48,
  kEnablePluginCap = 49,
  kGetParamGroup = 50,
  kGetParamDisplayName = 51,
};

// Capability numbers of codes 10 and 49.
enum Capability : std::uint32_t {
  kCapSetTime = 5,
  kCapMinInputs = 10,
  kCapMaxInputs = 11,
  kCapTopLeftTextureOrientation = 16,
};

// Plugin types of the information record.
enum PluginType : std::uint32_t { kTypeEffect = 0, kTypeSource = 1, kTypeMixer = 2 };

// Parameter types.
enum ParamType : std::uint32_t {
  kParamBoolean = 0,
  kParamEvent = 1,
  kParamRed = 2,
  kParamGreen = 3,
  kParamBlue = 4,
  kParamStandard = 10,
  kParamOption = 11,
  kParamBuffer = 12,
  kParamInteger = 13,
  kParamFile = 14,
  kParamText = 100,
  kParamHue = 200,
  kParamSaturation = 201,
  kParamBrightness = 202,
  kParamAlpha = 203,
};
inline constexpr bool IsTextType(std::uint32_t type) {
  return type == kParamFile || type == kParamText;
}

// Event flag bits of the parameter event list (code 46).
inline constexpr std::uint64_t kEventVisibility = 1;
inline constexpr std::uint64_t kEventDisplayName = 2;

// ---- Records ----------------------------------------------------------------------------
// Little-endian, pointers 8 bytes. Padding is spelled out so the layout reads as documented.

struct PluginInfoRecord {  // code 0
  std::uint32_t apiMajorVersion;
  std::uint32_t apiMinorVersion;
  std::uint8_t uniqueId[4];  // no terminator
  char pluginName[16];       // zero-padded
  std::uint32_t pluginType;
};

struct PluginExtendedInfoRecord {  // code 13: directly behind the information record
  std::uint32_t pluginMajorVersion;
  std::uint32_t pluginMinorVersion;
  const char* description;
  const char* about;
  std::uint32_t extendedDataSize;
  std::uint32_t pad0;
  void* extendedData;
};

struct ViewportRecord {
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

struct TextureRecord {
  std::uint32_t width;  // content size
  std::uint32_t height;
  std::uint32_t hardwareWidth;  // allocated size
  std::uint32_t hardwareHeight;
  std::uint32_t handle;  // GL texture name
};

struct FrameRecord {  // code 17
  std::uint32_t inputTextureCount;
  std::uint32_t pad0;
  TextureRecord** inputTextures;
  std::uint32_t hostFbo;  // not used by the plugin
  std::uint32_t pad1;
};

struct SetParameterRecord {  // code 8
  std::uint32_t parameterIndex;
  std::uint32_t pad0;
  std::uint64_t value;  // float bits in the low half, or a pointer to a zero-terminated text
};

struct ElementAddress {  // codes 35, 36, 44, 48
  std::uint32_t parameterIndex;
  std::uint32_t elementIndex;  // element, extension or separator position
};

struct ElementValueRecord {  // code 37
  std::uint32_t parameterIndex;
  std::uint32_t elementIndex;
  float value;
};

struct RangeRecord {  // code 41
  std::uint32_t parameterIndex;
  float minimum;
  float maximum;
};

struct ParamEventEntry {
  std::uint32_t parameterIndex;
  std::uint32_t pad0;
  std::uint64_t eventFlags;
};

struct ParamEventListRecord {  // code 46
  std::uint32_t count;  // in: capacity; out: entries written, or pending when the array is null
  std::uint32_t pad0;
  ParamEventEntry* events;
};

struct TextQueryRecord {  // codes 50, 51
  std::uint32_t parameterIndex;
  std::uint32_t pad0;
  char* buffer;
  std::uint32_t bufferSize;
  std::uint32_t pad1;
};

struct BeatRecord {  // code 38
  float bpm;
  float barPhase;
};

struct HostInfoRecord {  // code 39
  const char* hostName;
  const char* hostVersion;
};

struct ThumbnailRecord {  // code 42
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t* pixels;
};

// ---- Layout checks ----------------------------------------------------------------------
static_assert(sizeof(void*) == 8, "the FFGL records are laid out for 64-bit hosts");
static_assert(sizeof(PluginInfoRecord) == 32);
static_assert(offsetof(PluginInfoRecord, uniqueId) == 8);
static_assert(offsetof(PluginInfoRecord, pluginName) == 12);
static_assert(offsetof(PluginInfoRecord, pluginType) == 28);
static_assert(sizeof(PluginExtendedInfoRecord) == 40);
static_assert(offsetof(PluginExtendedInfoRecord, description) == 8);
static_assert(offsetof(PluginExtendedInfoRecord, about) == 16);
static_assert(offsetof(PluginExtendedInfoRecord, extendedDataSize) == 24);
static_assert(offsetof(PluginExtendedInfoRecord, extendedData) == 32);
static_assert(sizeof(ViewportRecord) == 16);
static_assert(sizeof(TextureRecord) == 20);
static_assert(offsetof(TextureRecord, handle) == 16);
static_assert(offsetof(FrameRecord, inputTextures) == 8);
static_assert(offsetof(FrameRecord, hostFbo) == 16);
static_assert(offsetof(SetParameterRecord, value) == 8 && sizeof(SetParameterRecord) == 16);
static_assert(sizeof(ElementAddress) == 8);
static_assert(sizeof(ElementValueRecord) == 12 && offsetof(ElementValueRecord, value) == 8);
static_assert(sizeof(RangeRecord) == 12 && offsetof(RangeRecord, maximum) == 8);
static_assert(sizeof(ParamEventEntry) == 16 && offsetof(ParamEventEntry, eventFlags) == 8);
static_assert(sizeof(ParamEventListRecord) == 16 && offsetof(ParamEventListRecord, events) == 8);
static_assert(offsetof(TextQueryRecord, buffer) == 8 &&
              offsetof(TextQueryRecord, bufferSize) == 16);
static_assert(sizeof(BeatRecord) == 8);
static_assert(sizeof(HostInfoRecord) == 16 && offsetof(HostInfoRecord, hostVersion) == 8);
static_assert(sizeof(ThumbnailRecord) == 16 && offsetof(ThumbnailRecord, pixels) == 8);

// ---- Exports ----------------------------------------------------------------------------
// plugMain(code, value, instance) -> answer; SetLogCallback(host log function).
using LogCallback = void (*)(const char* message);
using PlugMainFunction = Answer (*)(std::uint32_t code, std::uint64_t value,
                                    InstanceHandle instance);
using SetLogCallbackFunction = void (*)(LogCallback callback);

}  // namespace ffgl
