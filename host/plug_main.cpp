// The code table behind plugMain. Every code answers one 64-bit value: 0 for success,
// 0xFFFFFFFF (zero-extended) for failure, a float's bits in the low half, or a pointer.
//
// Queries that come without an instance are answered from a prototype instance that is made on
// first need and never gets GL resources; its table also supplies the defaults of every new
// instance. Host input is checked before it can reach an instance: null records, indices past
// the end, frames without the inputs the instance needs and non-finite numbers are refused
// with the failure answer and change nothing. Instance handles are checked against the live
// instances, so a stale handle is refused instead of touching freed memory.
//
// Only creation (18), frames (17) and teardown (19) do GL work; each opens one HostGlStateScope
// for the whole call, which hands the plugin the state its draws need and gives the host back
// every item as it found it. The other codes only store or answer values and touch no GL, so a
// host may send them without a context current.
#include "host/plug_main.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/gl/host_gl_state_scope.h"
#include "base/gl/log_line.h"
#include "host/ffgl_plugin.h"
#include "host/plugin_info.h"
#include "platform/platform.h"

namespace qor::host {
namespace {

using ffgl::Answer;
using ffgl::kFail;
using ffgl::kSuccess;

// Process-wide state. Hosts call plugMain from more than one thread (each with its own context,
// in one share group): instances are created and destroyed on one thread while another renders.
// Everything here is therefore guarded; instances themselves are driven by one thread at a time,
// as FFGL hosts do. (The host's log function is kept with the line output, base/gl/log_line.)

// The live instances, which every call that names one looks up (every frame included). A plain
// mutex held only for the lookup - a few pointers compared - costs tens of nanoseconds
// uncontended; it is contended only while another thread creates or destroys an instance, and
// then only for the moment of the insertion or removal, never during GL work.
std::mutex gInstancesMutex;
std::vector<CFFGLPlugin*> gInstances;

// Made on first need, destroyed by code 2. Callers hold a reference for the length of their
// query, so a code 2 on another thread cannot free it under them.
std::mutex gPrototypeMutex;
std::shared_ptr<CFFGLPlugin> gPrototype;

// Texts answered from the prototype (parameter, short, element and file-extension names) are
// copies kept for the life of the process: a host reads the text after plugMain has returned,
// when a code 2 on another thread may already have destroyed the prototype it came from. The
// texts are the plugin's own table, the same for every prototype, so the set stays as small as
// that table.
const char* LastingText(const char* text) {
  if (!text) return nullptr;
  static std::mutex mutex;
  static std::set<std::string> texts;  // nodes never move: their c_str() stays valid
  std::lock_guard<std::mutex> lock(mutex);
  return texts.emplace(text).first->c_str();
}

enum class EntryPoints { kNotLoaded, kLoaded, kFailed };
std::mutex gEntryPointsMutex;
EntryPoints gEntryPoints = EntryPoints::kNotLoaded;

CFFGLPlugin* FindInstance(ffgl::InstanceHandle handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(gInstancesMutex);
  for (CFFGLPlugin* instance : gInstances)
    if (ffgl::AnswerFromPointer(instance) == handle) return instance;
  return nullptr;
}

// Removes the instance from the live ones and hands it to the caller, in one step: of two calls
// destroying the same handle only one gets it.
CFFGLPlugin* TakeInstance(ffgl::InstanceHandle handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(gInstancesMutex);
  const auto found = std::find_if(gInstances.begin(), gInstances.end(), [handle](CFFGLPlugin* i) {
    return ffgl::AnswerFromPointer(i) == handle;
  });
  if (found == gInstances.end()) return nullptr;
  CFFGLPlugin* instance = *found;
  gInstances.erase(found);
  return instance;
}

// A number passed in the 64-bit value is a 32-bit one: hosts fill only the low half and may
// leave anything in the upper half.
std::uint32_t Index(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

template <typename T>
T* Record(std::uint64_t value) {
  return ffgl::PointerFromValue<T>(value);
}

// Destroys an instance the factory handed out, whatever its state.
void Destroy(CFFGLPlugin* instance) { delete instance; }

// Makes sure the prototype exists. Answers success or the failure to pass on.
Answer Initialise() {
  const PluginInfo* info = RegisteredPlugin();
  if (!info) return kFail;
  if (info->initialise) {
    const Answer hook = info->initialise();
    if (hook != kSuccess) return hook;
  }
  std::lock_guard<std::mutex> lock(gPrototypeMutex);
  if (gPrototype) return kSuccess;
  if (!info->factory) return kFail;
  CFFGLPlugin* made = nullptr;
  const Answer answer = info->factory(&made);
  if (answer != kSuccess || !made) {
    Destroy(made);
    return kFail;
  }
  gPrototype.reset(made);
  return kSuccess;
}

std::shared_ptr<CFFGLPlugin> Prototype() {
  if (Initialise() != kSuccess) return nullptr;
  std::lock_guard<std::mutex> lock(gPrototypeMutex);
  return gPrototype;
}

Answer Deinitialise() {
  const PluginInfo* info = RegisteredPlugin();
  if (!info) return kFail;
  {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    gPrototype.reset();
  }
  if (info->deinitialise) info->deinitialise();
  return kSuccess;
}

// Loaded once per process, by the first creation; a failure is final, as the GL will not get
// better for us.
bool EntryPointsLoaded() {
  std::lock_guard<std::mutex> lock(gEntryPointsMutex);
  if (gEntryPoints == EntryPoints::kNotLoaded)
    gEntryPoints = platform::LoadGLEntryPoints() ? EntryPoints::kLoaded : EntryPoints::kFailed;
  return gEntryPoints == EntryPoints::kLoaded;
}

Answer CreateInstance(const ffgl::ViewportRecord* viewport) {
  const PluginInfo* info = RegisteredPlugin();
  if (!info || !viewport) return kFail;
  const std::shared_ptr<CFFGLPlugin> prototype = Prototype();
  if (!prototype || !info->factory) return kFail;

  CFFGLPlugin* made = nullptr;
  const Answer made_answer = info->factory(&made);
  std::unique_ptr<CFFGLPlugin> instance(made);  // destroys the half-made instance on any exit
  if (made_answer != kSuccess || !instance) return kFail;

  for (std::uint32_t i = 0; i < prototype->GetNumParams(); ++i) {
    const ParamEntry* entry = prototype->GetParamEntry(i);
    const Answer stored = ffgl::IsTextType(entry->type)
                              ? instance->StoreParamText(i, entry->defaultText.c_str())
                              : instance->StoreParamValue(i, entry->defaultValue);
    if (stored == kFail) return kFail;
  }

  if (!EntryPointsLoaded()) return kFail;

  ffglex::HostGlStateScope hostState;
  Answer created = kFail;
  try {
    created = instance->CreateGLResources(*viewport);
  } catch (...) {
    instance->ReleaseGLResources();
    throw;
  }
  if (created != kSuccess) {
    instance->ReleaseGLResources();
    return kFail;
  }
  {
    std::lock_guard<std::mutex> lock(gInstancesMutex);
    gInstances.push_back(instance.get());
  }
  return ffgl::AnswerFromPointer(instance.release());
}

// `instance` has been taken out of the live instances already (TakeInstance).
Answer DestroyInstance(CFFGLPlugin* instance) {
  std::unique_ptr<CFFGLPlugin> owned(instance);
  // Teardown goes on whatever a step answers or throws: the host has let go of the handle.
  if (owned->IsConnected()) {
    try {
      owned->OnDisconnect();
    } catch (...) {
    }
    owned->SetConnected(false);
  }
  try {
    owned->ReleaseGLResources();
  } catch (...) {
  }
  return kSuccess;
}

// A frame must carry every input the instance needs (its minimum input count), each a real
// texture record; anything less is refused before the instance sees it.
bool FrameCarriesInputs(const ffgl::FrameRecord& frame, const CFFGLPlugin& instance) {
  const std::int32_t needed = std::max(instance.GetMinInputs(), 0);
  if (frame.inputTextureCount < static_cast<std::uint32_t>(needed)) return false;
  if (frame.inputTextureCount > 0 && !frame.inputTextures) return false;
  for (std::int32_t i = 0; i < needed; ++i)
    if (!frame.inputTextures[i]) return false;
  return true;
}

Answer Capability(const CFFGLPlugin& prototype, std::uint32_t number) {
  switch (number) {
    case ffgl::kCapSetTime:
      return prototype.SupportsHostTime() ? 1 : 0;
    case ffgl::kCapMinInputs:
      return static_cast<Answer>(std::max(prototype.GetMinInputs(), 0));
    case ffgl::kCapMaxInputs:
      return static_cast<Answer>(std::max(prototype.GetMaxInputs(), 0));
    case ffgl::kCapTopLeftTextureOrientation:
      return prototype.SupportsTopLeftTextureOrientation() ? 1 : 0;
    default:
      return 0;
  }
}

// Codes 50 and 51: copies min(length, buffer size) bytes, adds no terminator.
Answer CopyTextToHost(ffgl::TextQueryRecord* query, const CFFGLPluginManager& table,
                      const std::string ParamEntry::*field) {
  if (!query || query->bufferSize == 0 || !query->buffer) return kFail;
  if (const ParamEntry* entry = table.GetParamEntry(query->parameterIndex)) {
    const std::string& text = entry->*field;
    std::memcpy(query->buffer, text.data(), std::min<std::size_t>(text.size(), query->bufferSize));
  }
  return kSuccess;
}

bool IsFinite(float f) { return std::isfinite(f); }

bool IsTableQuery(std::uint32_t code) {
  switch (code) {
    case ffgl::kGetNumParameters:
    case ffgl::kGetParameterName:
    case ffgl::kGetParameterDefault:
    case ffgl::kGetPluginCaps:
    case ffgl::kGetParameterType:
    case ffgl::kGetNumElements:
    case ffgl::kGetParameterUsage:
    case ffgl::kGetShortName:
    case ffgl::kGetElementName:
    case ffgl::kGetElementValue:
    case ffgl::kGetRange:
    case ffgl::kGetNumFileExtensions:
    case ffgl::kGetFileExtension:
    case ffgl::kGetParamVisibility:
    case ffgl::kGetNumSeparators:
    case ffgl::kGetSeparator:
    case ffgl::kGetParamGroup:
      return true;
    default:
      return false;
  }
}

// Table queries that read the instance's own table when the host names one.
bool AcceptsInstanceTable(std::uint32_t code) {
  return code == ffgl::kGetNumElements || code == ffgl::kGetElementName ||
         code == ffgl::kGetElementValue || code == ffgl::kGetParamVisibility;
}

// Codes that need no instance handle.
Answer DispatchGlobal(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle handle) {
  switch (code) {
    case ffgl::kGetInfo: {
      const PluginInfo* info = RegisteredPlugin();
      return info ? ffgl::AnswerFromPointer(&info->records.info) : kFail;
    }
    case ffgl::kGetExtendedInfo: {
      const PluginInfo* info = RegisteredPlugin();
      return info ? ffgl::AnswerFromPointer(&info->records.extended) : kFail;
    }
    case ffgl::kDeinitialise:
      return Deinitialise();
    case ffgl::kInitialise:
      return Initialise();
    case ffgl::kInstantiateGL:
      return CreateInstance(Record<const ffgl::ViewportRecord>(value));
    case ffgl::kGetThumbnail: {
      // No thumbnail exists; a host that asks anyway gets an empty size.
      if (auto* thumbnail = Record<ffgl::ThumbnailRecord>(value)) {
        thumbnail->width = 0;
        thumbnail->height = 0;
      }
      return kFail;
    }
    default:
      break;
  }

  if (!IsTableQuery(code)) return kFail;  // unknown codes: no prototype is made for them

  // Table queries. Those that accept an instance handle read that instance's table; a handle
  // that names no live instance is refused rather than read from the prototype.
  const bool byInstance = handle != 0 && AcceptsInstanceTable(code);
  CFFGLPlugin* instance = byInstance ? FindInstance(handle) : nullptr;
  if (byInstance && !instance) return code == ffgl::kGetElementName ? 0 : kFail;
  const std::shared_ptr<CFFGLPlugin> held = Prototype();
  CFFGLPlugin* prototype = held.get();
  const CFFGLPluginManager* table = byInstance ? static_cast<CFFGLPluginManager*>(instance)
                                               : static_cast<CFFGLPluginManager*>(prototype);

  switch (code) {
    case ffgl::kGetNumParameters:
      return prototype ? prototype->GetNumParams() : kFail;
    case ffgl::kGetParameterName:
      return prototype ? ffgl::AnswerFromPointer(LastingText(prototype->GetParamName(Index(value))))
                       : 0;
    case ffgl::kGetParameterDefault:
      return prototype ? prototype->GetParamDefault(Index(value)) : kFail;
    case ffgl::kGetPluginCaps:
      return prototype ? Capability(*prototype, Index(value)) : kFail;
    case ffgl::kGetParameterType: {
      if (!prototype) return kFail;
      const std::uint32_t type = prototype->GetParamType(Index(value));
      return type == CFFGLPluginManager::kNoParamType ? kFail : type;
    }
    case ffgl::kGetNumElements: {
      if (!table) return kFail;
      const ParamEntry* entry = table->GetParamEntry(Index(value));
      return entry ? entry->elements.size() : kFail;
    }
    case ffgl::kGetParameterUsage: {
      const ParamEntry* entry = prototype ? prototype->GetParamEntry(Index(value)) : nullptr;
      return entry ? entry->usage : kFail;
    }
    case ffgl::kGetShortName:
      return prototype ? ffgl::AnswerFromPointer(LastingText(prototype->GetShortName())) : 0;
    case ffgl::kGetElementName: {
      // A text pointer is expected: "none" is null, which no host takes for a text.
      const auto* address = Record<const ffgl::ElementAddress>(value);
      if (!address) return 0;
      const ParamEntry* entry = table ? table->GetParamEntry(address->parameterIndex) : nullptr;
      if (!entry || address->elementIndex >= entry->elements.size()) return 0;
      const char* name = entry->elements[address->elementIndex].name.c_str();
      // An instance's table lives as long as the instance; the prototype's may not.
      return ffgl::AnswerFromPointer(byInstance ? name : LastingText(name));
    }
    case ffgl::kGetElementValue: {
      const auto* address = Record<const ffgl::ElementAddress>(value);
      if (!address) return kFail;
      const ParamEntry* entry = table ? table->GetParamEntry(address->parameterIndex) : nullptr;
      if (!entry || address->elementIndex >= entry->elements.size()) return kFail;
      return ffgl::AnswerFromFloat(entry->elements[address->elementIndex].value);
    }
    case ffgl::kGetRange: {
      auto* range = Record<ffgl::RangeRecord>(value);
      if (!prototype || !range) return kFail;
      const ParamEntry* entry = prototype->GetParamEntry(range->parameterIndex);
      range->minimum = entry ? entry->minimum : 0.0f;
      range->maximum = entry ? entry->maximum : 1.0f;
      return kSuccess;
    }
    case ffgl::kGetNumFileExtensions: {
      if (!prototype) return kFail;
      const ParamEntry* entry = prototype->GetParamEntry(Index(value));
      return entry ? entry->fileExtensions.size() : 0;
    }
    case ffgl::kGetFileExtension: {
      const auto* address = Record<const ffgl::ElementAddress>(value);
      if (!address) return 0;
      const ParamEntry* entry =
          prototype ? prototype->GetParamEntry(address->parameterIndex) : nullptr;
      if (!entry || address->elementIndex >= entry->fileExtensions.size()) return 0;
      return ffgl::AnswerFromPointer(
          LastingText(entry->fileExtensions[address->elementIndex].c_str()));
    }
    case ffgl::kGetParamVisibility: {
      const ParamEntry* entry = table ? table->GetParamEntry(Index(value)) : nullptr;
      return entry ? entry->visible : kFail;
    }
    case ffgl::kGetNumSeparators: {
      const ParamEntry* entry = prototype ? prototype->GetParamEntry(Index(value)) : nullptr;
      return entry ? entry->separators.size() : 0;
    }
    case ffgl::kGetSeparator: {
      const auto* address = Record<const ffgl::ElementAddress>(value);
      if (!address) return kFail;
      const ParamEntry* entry =
          prototype ? prototype->GetParamEntry(address->parameterIndex) : nullptr;
      if (!entry || address->elementIndex >= entry->separators.size()) return kFail;
      return entry->separators[address->elementIndex];
    }
    case ffgl::kGetParamGroup:
      if (!prototype) return kFail;
      return CopyTextToHost(Record<ffgl::TextQueryRecord>(value), *prototype, &ParamEntry::group);
    default:
      return kFail;
  }
}

// Codes that act on one live instance.
Answer DispatchInstance(std::uint32_t code, std::uint64_t value, CFFGLPlugin& instance) {
  switch (code) {
    case ffgl::kGetParameterDisplay:
      return instance.GetParamDisplay(Index(value));
    case ffgl::kSetParameter: {
      // The instance's table is built by the same construction as the prototype's, so it knows
      // the type as well, without making a prototype in the middle of a show.
      const auto* set = Record<const ffgl::SetParameterRecord>(value);
      if (!set) return kFail;
      if (ffgl::IsTextType(instance.GetParamType(set->parameterIndex)))
        return instance.StoreParamText(set->parameterIndex,
                                       ffgl::PointerFromValue<const char>(set->value));
      const float f = ffgl::FloatFromAnswer(set->value);
      if (!IsFinite(f)) return kFail;  // a NaN would poison every frame after it
      return instance.StoreParamValue(set->parameterIndex, f);
    }
    case ffgl::kGetParameter: {
      const std::uint32_t index = Index(value);
      if (ffgl::IsTextType(instance.GetParamType(index))) {
        const char* text = instance.ReadParamText(index);
        return text ? ffgl::AnswerFromPointer(text) : kFail;
      }
      return ffgl::AnswerFromFloat(instance.ReadParamValue(index));
    }
    case ffgl::kGetInputStatus:
      return instance.GetInputStatus(Index(value));
    case ffgl::kProcessOpenGL: {
      const auto* frame = Record<const ffgl::FrameRecord>(value);
      if (!frame || !FrameCarriesInputs(*frame, instance)) return kFail;
      ffglex::HostGlStateScope hostState;
      if (!instance.IsConnected()) {
        instance.OnConnect();
        instance.SetConnected(true);
      }
      return instance.ProcessFrame(*frame);
    }
    case ffgl::kDeinstantiateGL:
      return kFail;  // taken and destroyed by DispatchUnguarded
    case ffgl::kSetTime: {
      const auto* seconds = Record<const double>(value);
      if (!seconds || !std::isfinite(*seconds)) return kFail;
      return instance.ReceiveHostTime(*seconds);
    }
    case ffgl::kConnect: {
      const Answer answer = instance.OnConnect();
      if (answer != kSuccess) return answer;
      instance.SetConnected(true);
      return kSuccess;
    }
    case ffgl::kDisconnect: {
      const Answer answer = instance.OnDisconnect();
      if (answer != kSuccess) return answer;
      instance.SetConnected(false);
      return kSuccess;
    }
    case ffgl::kResize: {
      const auto* viewport = Record<const ffgl::ViewportRecord>(value);
      if (!viewport) return kFail;
      return instance.ReceiveViewport(*viewport);
    }
    case ffgl::kSetElementValue: {
      const auto* element = Record<const ffgl::ElementValueRecord>(value);
      if (!element || !IsFinite(element->value)) return kFail;
      return instance.SetElementValue(element->parameterIndex, element->elementIndex,
                                      element->value)
                 ? kSuccess
                 : kFail;
    }
    case ffgl::kSetBeatInfo: {
      const auto* beat = Record<const ffgl::BeatRecord>(value);
      if (!beat || !IsFinite(beat->bpm) || !IsFinite(beat->barPhase)) return kFail;
      instance.ReceiveBeat(beat->bpm, beat->barPhase);
      return kSuccess;
    }
    case ffgl::kSetHostInfo: {
      const auto* host = Record<const ffgl::HostInfoRecord>(value);
      if (!host) return kFail;
      instance.ReceiveHostInfo(host->hostName, host->hostVersion);
      return kSuccess;
    }
    case ffgl::kSetSampleRate:
      instance.ReceiveSampleRate(static_cast<std::int32_t>(Index(value)));
      return kSuccess;
    case ffgl::kGetParamEvents: {
      auto* list = Record<ffgl::ParamEventListRecord>(value);
      if (!list) return kFail;
      instance.PrepareParamEvents();
      if (!list->events) {
        list->count = instance.CountParamEvents();
        return kSuccess;
      }
      list->count = instance.TakeParamEvents(list->events, list->count);
      return kSuccess;
    }
    case ffgl::kEnablePluginCap: {
      const std::uint32_t capability = Index(value);
      if (capability == ffgl::kCapTopLeftTextureOrientation &&
          Capability(instance, capability) == 1)
        instance.EnableTopLeftTextureOrientation();
      return kFail;  // hosts learn the outcome through code 10, never from this answer
    }
    case ffgl::kGetParamDisplayName:
      return CopyTextToHost(Record<ffgl::TextQueryRecord>(value), instance,
                            &ParamEntry::displayName);
    default:
      return kFail;
  }
}

bool NeedsInstance(std::uint32_t code) {
  switch (code) {
    case ffgl::kGetParameterDisplay:
    case ffgl::kSetParameter:
    case ffgl::kGetParameter:
    case ffgl::kGetInputStatus:
    case ffgl::kProcessOpenGL:
    case ffgl::kDeinstantiateGL:
    case ffgl::kSetTime:
    case ffgl::kConnect:
    case ffgl::kDisconnect:
    case ffgl::kResize:
    case ffgl::kSetElementValue:
    case ffgl::kSetBeatInfo:
    case ffgl::kSetHostInfo:
    case ffgl::kSetSampleRate:
    case ffgl::kGetParamEvents:
    case ffgl::kEnablePluginCap:
    case ffgl::kGetParamDisplayName:
      return true;
    default:
      return false;
  }
}

// Codes whose answer is the address of a text; their "does not exist" is null.
bool AnswersTextPointer(std::uint32_t code) {
  return code == ffgl::kGetParameterName || code == ffgl::kGetShortName ||
         code == ffgl::kGetElementName || code == ffgl::kGetFileExtension;
}

Answer DispatchUnguarded(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle handle) {
  if (code == ffgl::kDeinstantiateGL) {
    CFFGLPlugin* instance = TakeInstance(handle);
    if (!instance) return kFail;
    ffglex::HostGlStateScope hostState;
    return DestroyInstance(instance);
  }
  if (NeedsInstance(code)) {
    CFFGLPlugin* instance = FindInstance(handle);
    return instance ? DispatchInstance(code, value, *instance) : kFail;
  }
  return DispatchGlobal(code, value, handle);
}

}  // namespace

Answer Dispatch(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle instance) {
  // Nothing may unwind into the host: it is C code, or C++ built by another compiler.
  try {
    return DispatchUnguarded(code, value, instance);
  } catch (...) {
    // A host reads the answer of these codes as a text address: 0xFFFFFFFF would be followed.
    return AnswersTextPointer(code) ? 0 : kFail;
  }
}

void StoreLogCallback(ffgl::LogCallback callback) { ffglex::SetHostLogFunction(callback); }
ffgl::LogCallback StoredLogCallback() { return ffglex::GetHostLogFunction(); }

}  // namespace qor::host
