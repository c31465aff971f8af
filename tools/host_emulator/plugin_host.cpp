/*
 * Drives one loaded FFGL plugin the way a video host would, turning each host operation into a
 * numbered call on the plugin module and judging what comes back. Requests go through Call, which
 * can first dress the GL state, and then through CallInState, which compares the GL state before
 * and after and puts it back if the plugin changed it. Methods that return false leave the reason
 * in lastError_, while state problems also pile up in stateReports_. Load or Attach comes first,
 * then instances are created, fed parameters, time and frames, and destroyed before the host
 * itself goes. With state checking or dressing on, calls need a current GL context.
 */
#include "tools/host_emulator/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/host_emulator/ffgl_names.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace host_emulator {
namespace {

// Texts coming from a plugin are read up to a bound: a missing terminator must not send the host
// through the plugin's whole address space.
constexpr size_t kMaxPluginText = 4096;

// Copies at most limit bytes and stops early at a zero, so fixed-size fields without a terminator
// can be read too: with limit 4, the bytes A B C D give "ABCD" and nothing after them is touched.
// Null gives an empty string.
std::string PluginText(const char* text, size_t limit = kMaxPluginText) {
  if (!text) return {};
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return std::string(text, n);
}

// Turns an answer into a text pointer, with both zero and kFail becoming null. PluginText accepts
// that null, so the two can be chained without a check where a missing text may simply read as
// empty.
const char* TextAt(ffgl::Answer answer) {
  if (answer == 0 || answer == ffgl::kFail) return nullptr;
  return ffgl::PointerFromValue<const char>(answer);
}

// The separator is added only once s holds something, so leading empty items leave no trace: {"",
// "a", "b"} with ", " gives "a, b".
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string s;
  for (const auto& item : items) {
    if (!s.empty()) s += separator;
    s += item;
  }
  return s;
}

std::string Describe(std::uint32_t code) {
  return FunctionCodeName(code) + " (" + std::to_string(code) + ")";
}

// The longest result is "0x", 16 hex digits and the terminator, 19 bytes, which fits the buffer.
std::string AnswerText(ffgl::Answer answer) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(answer));
  return text;
}

}  // namespace

PluginHost::PluginHost(std::unique_ptr<PluginModule> module, HostOptions options)
    : module_(std::move(module)), options_(options) {}

// A null error is redirected to a local string, so the code below and the functions it calls can
// write a message without testing the pointer.
std::unique_ptr<PluginHost> PluginHost::Load(const std::string& path, std::string* error,
                                             HostOptions options) {
  std::string ignored;
  if (!error) error = &ignored;
  auto module = PluginModule::Load(path, error);
  if (!module) return nullptr;
  return Attach(std::move(module), error, options);
}

// Takes ownership of the module and returns a host ready for calls, or null with a message in
// *error. On every failure path the module is destroyed along with the host or the argument.
std::unique_ptr<PluginHost> PluginHost::Attach(std::unique_ptr<PluginModule> module,
                                               std::string* error, HostOptions options) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!module) {
    *error = "no plugin module";
    return nullptr;
  }
  // Copied before the module is moved into the host, because the error message below still needs
  // it.
  const std::string path = module->Path();
  std::unique_ptr<PluginHost> host(new PluginHost(std::move(module), options));
  // The log callback is handed over before initialisation, so that messages the plugin logs while
  // initialising already reach it. Plugins that offer no such entry point are simply skipped.
  if (auto setLog = host->module_->SetLogCallback()) setLog(options.log);
  if (options.initialise) {
    const CallResult r = host->Call(ffgl::kInitialise);
    if (r.answer != ffgl::kSuccess || !r.StateKept()) {
      *error = path + ": the plugin refused to initialise (" +
               (r.StateKept() ? "answer " + AnswerText(r.answer)
                              : "GL state changed: " + Join(r.stateChanges, "; ")) +
               ")";
      return nullptr;
    }
    // Set only after a successful answer with the GL state kept. The destructor goes by this flag
    // alone, so a host that is refused above, or attached with options.initialise off, never sends
    // kDeinitialise.
    host->initialised_ = true;
  }
  return host;
}

// Calls the module directly instead of through Call, which could capture GL state and so need a
// context. Instances still listed in instances_ are not destroyed here; DestroyAllInstances has to
// run earlier, while the context is current.
PluginHost::~PluginHost() {
  // Deinitialising frees the plugin's process-wide objects; it involves no GL, so it is safe here
  // whether or not a context is current.
  if (initialised_) module_->Call(ffgl::kDeinitialise);
}

// When a dress_ function is set, the call runs in a deliberately altered GL state. CallInState
// then takes the dressed state as its baseline, so the dressing itself is not reported as a
// change, and the state from before the dressing is restored afterwards whatever the plugin did.
CallResult PluginHost::Call(std::uint32_t code, std::uint64_t value,
                            ffgl::InstanceHandle instance) {
  if (!dress_) return CallInState(code, value, instance);
  const HostGlState clean = CaptureHostGlState();
  HostGlState dirty = clean;
  dress_(dirty);
  ApplyHostGlState(dirty);
  CallResult result = CallInState(code, value, instance);
  ApplyHostGlState(clean);
  return result;
}

// Makes the call and records in result.stateChanges every GL error and state difference it caused.
// With checkGlState off the plugin is called directly, no GL is touched here and stateChanges
// stays empty.
CallResult PluginHost::CallInState(std::uint32_t code, std::uint64_t value,
                                   ffgl::InstanceHandle instance) {
  CallResult result;
  if (!options_.checkGlState) {
    result.answer = module_->Call(code, value, instance);
    return result;
  }
  // Errors the host itself left behind would otherwise be blamed on the plugin.
  const auto hostErrors = TakeGlErrors();
  // The host's own leftovers go only into stateReports_, not into result.stateChanges, so they are
  // on record without making this call fail.
  if (!hostErrors.empty())
    stateReports_.push_back("before " + Describe(code) + ": the host left " +
                            Join(hostErrors, ", "));
  const HostGlState before = CaptureHostGlState();
  result.answer = module_->Call(code, value, instance);
  // Errors are collected before the state is captured again, so that an error raised by the
  // capture cannot be counted against the plugin.
  for (auto& e : TakeGlErrors()) result.stateChanges.push_back("GL error " + e);
  const HostGlState after = CaptureHostGlState();
  for (auto& change : DescribeHostGlStateChanges(before, after))
    result.stateChanges.push_back(std::move(change));
  if (!result.StateKept()) {
    stateReports_.push_back(Describe(code) + ": " + Join(result.stateChanges, "; "));
    // Putting the old state back keeps one leak from spoiling later calls, which would otherwise
    // start from the plugin's leftovers. Errors raised by the restore are then dropped, so the
    // next call does not report them as the host's.
    ApplyHostGlState(before);
    TakeGlErrors();
  }
  return result;
}

// Always returns false, so a caller can store the message and leave in one statement. lastError_
// is not cleared by later successes, so it means something only right after a failure.
bool PluginHost::Fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

// A changed GL state counts as failure even when the plugin answered success, and is reported
// ahead of a bad answer. Methods whose answer is data rather than a success code call this only
// after StateKept() was false; there it always returns false and serves to build the message.
bool PluginHost::Succeeded(const CallResult& result, std::uint32_t code, const std::string& what) {
  if (!result.StateKept())
    return Fail(what + ": " + Describe(code) +
                " changed the host's GL state: " + Join(result.stateChanges, "; "));
  if (result.answer != ffgl::kSuccess)
    return Fail(what + ": " + Describe(code) + " answered " + AnswerText(result.answer));
  return true;
}

// Fills *identity from the info record, the optional extended record and three capability queries.
// It is reset first, so a failure part way leaves defaults in the fields not yet read.
bool PluginHost::ReadIdentity(PluginIdentity* identity) {
  *identity = PluginIdentity{};
  const CallResult info = Call(ffgl::kGetInfo);
  if (!info.StateKept()) return Succeeded(info, ffgl::kGetInfo, "plugin information");
  if (info.answer == 0 || info.answer == ffgl::kFail)
    return Fail("plugin information: " + Describe(ffgl::kGetInfo) + " answered " +
                AnswerText(info.answer));
  ffgl::PluginInfoRecord record;
  // The record lives in the plugin's memory, so its bytes are copied into a local one before any
  // field is read.
  std::memcpy(&record, ffgl::PointerFromValue<const void>(info.answer), sizeof record);
  identity->apiMajor = record.apiMajorVersion;
  identity->apiMinor = record.apiMinorVersion;
  // The identifier is a four-byte field with no room promised for a terminator, hence the explicit
  // limit.
  identity->uniqueId = PluginText(reinterpret_cast<const char*>(record.uniqueId), 4);
  identity->name = PluginText(record.pluginName, sizeof record.pluginName);
  identity->pluginType = record.pluginType;

  const CallResult extended = Call(ffgl::kGetExtendedInfo);
  if (!extended.StateKept())
    return Succeeded(extended, ffgl::kGetExtendedInfo, "extended information");
  // Extended information is optional: a zero or failure answer leaves hasExtendedInfo and the
  // fields behind it at their defaults and is not an error.
  if (extended.answer != 0 && extended.answer != ffgl::kFail) {
    ffgl::PluginExtendedInfoRecord ext;
    std::memcpy(&ext, ffgl::PointerFromValue<const void>(extended.answer), sizeof ext);
    identity->hasExtendedInfo = true;
    identity->versionMajor = ext.pluginMajorVersion;
    identity->versionMinor = ext.pluginMinorVersion;
    identity->description = PluginText(ext.description);
    identity->about = PluginText(ext.about);
  }

  const CallResult time = Call(ffgl::kGetPluginCaps, ffgl::kCapSetTime);
  const CallResult minInputs = Call(ffgl::kGetPluginCaps, ffgl::kCapMinInputs);
  const CallResult maxInputs = Call(ffgl::kGetPluginCaps, ffgl::kCapMaxInputs);
  // All three capability calls are made before any is judged; the first one that changed the GL
  // state decides the message.
  for (const auto* r : {&time, &minInputs, &maxInputs})
    if (!r->StateKept()) return Succeeded(*r, ffgl::kGetPluginCaps, "capabilities");
  identity->supportsHostTime = time.answer == 1;
  // A plugin that does not know the input capabilities answers kFail, which is read as 0 inputs
  // rather than cast to a number.
  identity->minimumInputs =
      minInputs.answer == ffgl::kFail ? 0 : static_cast<std::uint32_t>(minInputs.answer);
  identity->maximumInputs =
      maxInputs.answer == ffgl::kFail ? 0 : static_cast<std::uint32_t>(maxInputs.answer);
  return true;
}

// Queries every parameter in index order and appends one entry for each, so an entry's position
// equals its index. When it returns false, the list holds the parameters completed before the
// failing one. Pass instance 0 to read without an instance; display names are then left out.
bool PluginHost::ReadParameters(std::vector<ParameterInfo>* parameters,
                                ffgl::InstanceHandle instance) {
  parameters->clear();
  const CallResult count = Call(ffgl::kGetNumParameters);
  if (!count.StateKept()) return Succeeded(count, ffgl::kGetNumParameters, "parameter count");
  if (count.answer == ffgl::kFail)
    return Fail("parameter count: " + Describe(ffgl::kGetNumParameters) + " answered failure");
  // Bounds the loop below against a nonsensical count: 10000 is still accepted, 10001 is refused.
  if (count.answer > 10000)
    return Fail("the plugin claims " + std::to_string(count.answer) + " parameters");

  for (std::uint32_t i = 0; i < count.answer; ++i) {
    ParameterInfo p;
    p.index = i;
    const std::string where = "parameter " + std::to_string(i);
    const CallResult name = Call(ffgl::kGetParameterName, i);
    if (!name.StateKept()) return Succeeded(name, ffgl::kGetParameterName, where);
    if (!TextAt(name.answer)) return Fail(where + ": the plugin gives no name (code 5)");
    p.name = PluginText(TextAt(name.answer));

    const CallResult type = Call(ffgl::kGetParameterType, i);
    if (!type.StateKept()) return Succeeded(type, ffgl::kGetParameterType, where);
    if (type.answer == ffgl::kFail) return Fail(where + " (" + p.name + "): no type (code 15)");
    p.type = static_cast<std::uint32_t>(type.answer);

    const CallResult def = Call(ffgl::kGetParameterDefault, i);
    if (!def.StateKept()) return Succeeded(def, ffgl::kGetParameterDefault, where);
    // The same answer field carries either a text pointer or the bits of a float, so the type has
    // to be known before the default is decoded. That is why the type is queried first.
    if (ffgl::IsTextType(p.type))
      p.defaultText = PluginText(TextAt(def.answer));
    else
      p.defaultValue = ffgl::FloatFromAnswer(def.answer);

    ffgl::RangeRecord range{i, 0.0f, 1.0f};
    const CallResult r = Call(ffgl::kGetRange, &range);
    if (!r.StateKept()) return Succeeded(r, ffgl::kGetRange, where);
    // The record is used only on success, so whatever a failing call may have written into it is
    // ignored.
    if (r.answer == ffgl::kSuccess) {
      p.minimum = range.minimum;
      p.maximum = range.maximum;
    }

    const CallResult visible = Call(ffgl::kGetParamVisibility, i, instance);
    if (!visible.StateKept()) return Succeeded(visible, ffgl::kGetParamVisibility, where);
    p.visible = visible.answer != 0;  // hosts show what they cannot ask about

    char buffer[256] = {};
    // One byte short of the buffer, so a full copy still ends in a zero.
    ffgl::TextQueryRecord query{i, 0, buffer, sizeof buffer - 1, 0};
    const CallResult group = Call(ffgl::kGetParamGroup, &query);
    if (!group.StateKept()) return Succeeded(group, ffgl::kGetParamGroup, where);
    if (group.answer == ffgl::kSuccess) p.group = PluginText(buffer, sizeof buffer - 1);

    if (instance != 0) {
      // The buffer still holds the group text. Without clearing it, a plugin that writes "Hue"
      // without a terminator over "Colours" would yield "Hueours".
      std::memset(buffer, 0, sizeof buffer);
      const CallResult display = Call(ffgl::kGetParamDisplayName, &query, instance);
      if (!display.StateKept()) return Succeeded(display, ffgl::kGetParamDisplayName, where);
      if (display.answer == ffgl::kSuccess) p.displayName = PluginText(buffer, sizeof buffer - 1);
    }

    if (p.type == ffgl::kParamOption || p.type == ffgl::kParamBuffer) {
      const CallResult usage = Call(ffgl::kGetParameterUsage, i);
      if (!usage.StateKept()) return Succeeded(usage, ffgl::kGetParameterUsage, where);
      if (usage.answer != ffgl::kFail) p.usage = static_cast<std::uint32_t>(usage.answer);
    }
    if (p.type == ffgl::kParamBuffer) {
      const CallResult elements = Call(ffgl::kGetNumElements, i, instance);
      if (!elements.StateKept()) return Succeeded(elements, ffgl::kGetNumElements, where);
      // A count above 1048576 (1u << 20) is ignored, leaving the default, instead of failing the
      // whole read as an implausible option count does below.
      if (elements.answer != ffgl::kFail && elements.answer <= 1u << 20)
        p.bufferElements = static_cast<std::uint32_t>(elements.answer);
    }
    if (p.type == ffgl::kParamFile) {
      // This count hides the outer one only inside this block; the loop over parameters still runs
      // on the parameter count.
      const CallResult count = Call(ffgl::kGetNumFileExtensions, i);
      if (!count.StateKept()) return Succeeded(count, ffgl::kGetNumFileExtensions, where);
      const std::uint64_t n = count.answer == ffgl::kFail ? 0 : count.answer;
      // At most 1000 extensions are read and the rest are dropped silently. An entry without text
      // is skipped, so list positions need not match the plugin's extension numbers.
      for (std::uint32_t e = 0; e < n && e < 1000; ++e) {
        ffgl::ElementAddress address{i, e};
        const CallResult extension = Call(ffgl::kGetFileExtension, &address);
        if (!extension.StateKept()) return Succeeded(extension, ffgl::kGetFileExtension, where);
        if (TextAt(extension.answer))
          p.fileExtensions.push_back(PluginText(TextAt(extension.answer)));
      }
    }
    if (p.type == ffgl::kParamOption) {
      const CallResult elements = Call(ffgl::kGetNumElements, i, instance);
      if (!elements.StateKept()) return Succeeded(elements, ffgl::kGetNumElements, where);
      // Unlike the extra queries above, the element count is mandatory here, because an option
      // parameter cannot be offered without its choices.
      if (elements.answer == ffgl::kFail || elements.answer > 10000)
        return Fail(where + " (" + p.name + "): no element count (code 31)");
      for (std::uint32_t e = 0; e < elements.answer; ++e) {
        ffgl::ElementAddress address{i, e};
        const CallResult label = Call(ffgl::kGetElementName, &address, instance);
        if (!label.StateKept()) return Succeeded(label, ffgl::kGetElementName, where);
        const CallResult value = Call(ffgl::kGetElementValue, &address, instance);
        if (!value.StateKept()) return Succeeded(value, ffgl::kGetElementValue, where);
        // Label and value are pushed together for every element, even when the label has no text
        // and becomes empty, so both lists keep the same length and indices.
        p.optionLabels.push_back(PluginText(TextAt(label.answer)));
        // An element without a value of its own stands for its position: the third element (e = 2)
        // gets 2.0.
        p.optionValues.push_back(value.answer == ffgl::kFail ? static_cast<float>(e)
                                                             : ffgl::FloatFromAnswer(value.answer));
      }
      const CallResult separators = Call(ffgl::kGetNumSeparators, i);
      if (!separators.StateKept()) return Succeeded(separators, ffgl::kGetNumSeparators, where);
      const std::uint64_t n = separators.answer == ffgl::kFail ? 0 : separators.answer;
      for (std::uint32_t e = 0; e < n && e < 1000; ++e) {
        ffgl::ElementAddress address{i, e};
        const CallResult position = Call(ffgl::kGetSeparator, &address);
        if (!position.StateKept()) return Succeeded(position, ffgl::kGetSeparator, where);
        if (position.answer != ffgl::kFail)
          p.separators.push_back(static_cast<std::uint32_t>(position.answer));
      }
    }
    parameters->push_back(std::move(p));
  }
  return true;
}

// Reads all parameters afresh on each lookup, so it costs many plugin calls; code that sets a
// value every frame does better to keep the index. If the read itself fails, its message stays in
// lastError_.
std::optional<std::uint32_t> PluginHost::FindParameter(const std::string& nameOrDisplayName,
                                                       ffgl::InstanceHandle instance) {
  std::vector<ParameterInfo> parameters;
  if (!ReadParameters(&parameters, instance)) return std::nullopt;
  // Names are searched across all parameters before display names. If parameter 0 is displayed as
  // "Speed" and parameter 3 is named "Speed", the result is 3.
  for (const auto& p : parameters)
    if (p.name == nameOrDisplayName) return p.index;
  for (const auto& p : parameters)
    if (!p.displayName.empty() && p.displayName == nameOrDisplayName) return p.index;
  std::vector<std::string> known;
  // Lists both spellings when they differ, for example "size (Scale)", since either one would have
  // been accepted.
  for (const auto& p : parameters)
    known.push_back(p.displayName.empty() || p.displayName == p.name
                        ? p.name
                        : p.name + " (" + p.displayName + ")");
  Fail("no parameter is called \"" + nameOrDisplayName +
       "\"; the plugin has: " + Join(known, ", "));
  return std::nullopt;
}

ffgl::InstanceHandle PluginHost::CreateInstance(int width, int height) {
  return CreateInstance(ffgl::ViewportRecord{0, 0, static_cast<std::uint32_t>(width),
                                             static_cast<std::uint32_t>(height)});
}

// The plugin's answer is the handle itself, with zero and kFail both meaning no instance. A
// nonzero return does not prove that all went well: if the plugin made the instance but changed
// the GL state, the handle is returned and lastError_ is set too.
ffgl::InstanceHandle PluginHost::CreateInstance(const ffgl::ViewportRecord& viewport) {
  ffgl::ViewportRecord record = viewport;
  const CallResult r = Call(ffgl::kInstantiateGL, &record);
  const bool created = r.answer != 0 && r.answer != ffgl::kFail;
  // Recorded before the state check, so DestroyAllInstances also reaches an instance whose
  // creation disturbed the GL state.
  if (created) instances_.insert(r.answer);
  if (!r.StateKept()) {
    Succeeded(r, ffgl::kInstantiateGL, "instance creation");
    return created ? r.answer : 0;  // the caller still has to destroy it
  }
  if (!created) {
    Fail("instance creation: " + Describe(ffgl::kInstantiateGL) + " answered " +
         AnswerText(r.answer));
    return 0;
  }
  return r.answer;
}

// The handle is forgotten before the call, so a destruction that fails is not attempted again by
// DestroyAllInstances.
bool PluginHost::DestroyInstance(ffgl::InstanceHandle instance) {
  instances_.erase(instance);
  return Succeeded(Call(ffgl::kDeinstantiateGL, 0, instance), ffgl::kDeinstantiateGL,
                   "instance destruction");
}

bool PluginHost::DestroyAllInstances() {
  bool ok = true;
  // Iterates over a copy, because DestroyInstance erases from instances_ and would invalidate the
  // iterator of a loop over the set itself.
  const auto live = instances_;
  // DestroyInstance stands left of && so that it runs for every instance; with ok first, one
  // failure would skip all the rest.
  for (auto instance : live) ok = DestroyInstance(instance) && ok;
  return ok;
}

bool PluginHost::SetParameter(ffgl::InstanceHandle instance, std::uint32_t index, float value) {
  // The float travels as its bit pattern inside the record's value field, the same encoding
  // FloatFromAnswer undoes on reading.
  ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromFloat(value)};
  return Succeeded(Call(ffgl::kSetParameter, &record, instance), ffgl::kSetParameter,
                   "setting parameter " + std::to_string(index));
}

bool PluginHost::SetParameter(ffgl::InstanceHandle instance, const std::string& nameOrDisplayName,
                              float value) {
  const auto index = FindParameter(nameOrDisplayName, instance);
  if (!index) return false;
  return SetParameter(instance, *index, value);
}

// The record points into the caller's string, so the pointer is good only while that string lives
// unchanged; a plugin that keeps the text needs its own copy.
bool PluginHost::SetParameterText(ffgl::InstanceHandle instance, std::uint32_t index,
                                  const std::string& text) {
  ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromPointer(text.c_str())};
  return Succeeded(Call(ffgl::kSetParameter, &record, instance), ffgl::kSetParameter,
                   "setting the text of parameter " + std::to_string(index));
}

// The answer carries the value's bits rather than a success code, so only the GL state is checked.
// *value is left untouched when that check fails.
bool PluginHost::GetParameter(ffgl::InstanceHandle instance, std::uint32_t index, float* value) {
  const CallResult r = Call(ffgl::kGetParameter, index, instance);
  if (!r.StateKept()) return Succeeded(r, ffgl::kGetParameter, "reading a parameter");
  *value = ffgl::FloatFromAnswer(r.answer);
  return true;
}

// An answer of zero or kFail gives an empty text and still returns true, whereas
// GetParameterDisplay treats the same answers as a failure.
bool PluginHost::GetParameterText(ffgl::InstanceHandle instance, std::uint32_t index,
                                  std::string* text) {
  const CallResult r = Call(ffgl::kGetParameter, index, instance);
  if (!r.StateKept()) return Succeeded(r, ffgl::kGetParameter, "reading a text parameter");
  *text = PluginText(TextAt(r.answer));
  return true;
}

bool PluginHost::GetParameterDisplay(ffgl::InstanceHandle instance, std::uint32_t index,
                                     std::string* text) {
  const CallResult r = Call(ffgl::kGetParameterDisplay, index, instance);
  if (!r.StateKept()) return Succeeded(r, ffgl::kGetParameterDisplay, "reading a display text");
  const char* answer = TextAt(r.answer);
  if (!answer) return Fail("parameter " + std::to_string(index) + " has no display text");
  // FFGL display texts fill at most 16 bytes and need not end in a zero.
  constexpr size_t kDisplayText = 16;
  *text = PluginText(answer, kDisplayText);
  return true;
}

// Asks twice with the same code: first with no room and a null list to learn the count, then with
// a buffer of that size to fetch the entries. No events is a success with an empty list.
bool PluginHost::ReadParameterEvents(ffgl::InstanceHandle instance,
                                     std::vector<ParameterEvent>* events) {
  events->clear();
  ffgl::ParamEventListRecord query{0, 0, nullptr};
  const CallResult count = Call(ffgl::kGetParamEvents, &query, instance);
  if (!Succeeded(count, ffgl::kGetParamEvents, "reading parameter events")) return false;
  if (query.count == 0) return true;
  // The claimed count is capped at 10000 entries, which limits the allocation.
  std::vector<ffgl::ParamEventEntry> entries(std::min<std::uint32_t>(query.count, 10000));
  ffgl::ParamEventListRecord list{static_cast<std::uint32_t>(entries.size()), 0, entries.data()};
  const CallResult read = Call(ffgl::kGetParamEvents, &list, instance);
  if (!Succeeded(read, ffgl::kGetParamEvents, "reading parameter events")) return false;
  // list.count is what the plugin left in the record, so it is checked against the buffer as well:
  // with room for 3, a count of 2 reads two entries and a count of 5 reads three.
  for (std::uint32_t i = 0; i < list.count && i < entries.size(); ++i)
    events->push_back({entries[i].parameterIndex, entries[i].eventFlags});
  return true;
}

// Time is passed by address, as a double in seconds; the local copy lives until the call returns.
bool PluginHost::SetTime(ffgl::InstanceHandle instance, double seconds) {
  double time = seconds;
  return Succeeded(Call(ffgl::kSetTime, &time, instance), ffgl::kSetTime, "setting the host time");
}

bool PluginHost::SetBeat(ffgl::InstanceHandle instance, float bpm, float barPhase) {
  ffgl::BeatRecord record{bpm, barPhase};
  return Succeeded(Call(ffgl::kSetBeatInfo, &record, instance), ffgl::kSetBeatInfo,
                   "setting tempo and bar phase");
}

bool PluginHost::Resize(ffgl::InstanceHandle instance, int width, int height) {
  ffgl::ViewportRecord record{0, 0, static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height)};
  return Succeeded(Call(ffgl::kResize, &record, instance), ffgl::kResize, "resizing");
}

// Starts from a default HostGlState and sets only the units, framebuffers and viewport. It has to
// run before Call, which takes the state it finds as the one the plugin must leave behind.
void PluginHost::BindFrameState(const OutputTarget& output) {
  HostGlState frame;
  frame.checkedUnits = CheckedTextureUnits();
  frame.drawFramebuffer = output.Framebuffer();
  frame.readFramebuffer = output.ReadFramebuffer();
  frame.viewport = {0, 0, output.Width(), output.Height()};
  ApplyHostGlState(frame);
}

bool PluginHost::ProcessFrame(ffgl::InstanceHandle instance, const InputTexture& input,
                              const OutputTarget& output) {
  const InputTexture* inputs[] = {&input};
  return ProcessFrame(instance, inputs, output);
}

// Draws one frame into output from any number of inputs, none included. The input pointers must
// not be null, since each is dereferenced for its record.
bool PluginHost::ProcessFrame(ffgl::InstanceHandle instance,
                              std::span<const InputTexture* const> inputs,
                              const OutputTarget& output) {
  // Reset first, so that a frame refused before reaching the plugin does not show the previous
  // frame's answer.
  lastFrameAnswer_ = ffgl::kFail;
  if (!output.IsReady()) return Fail("frame: the output target is not created");
  std::vector<ffgl::TextureRecord> records;
  records.reserve(inputs.size());
  for (const InputTexture* input : inputs) records.push_back(input->Record());
  std::vector<ffgl::TextureRecord*> pointers;
  // Addresses are taken only after all records are in place; taking them while the vector was
  // still growing could leave them dangling after a reallocation.
  for (auto& r : records) pointers.push_back(&r);

  // A frame always has GL (the output exists), checked or not: set the state a host draws with.
  BindFrameState(output);
  ffgl::FrameRecord record{static_cast<std::uint32_t>(pointers.size()), 0,
                           pointers.empty() ? nullptr : pointers.data(), output.Framebuffer(), 0};
  const CallResult r = Call(ffgl::kProcessOpenGL, &record, instance);
  // Stored before the result is judged, so the raw answer can be read even when the frame fails
  // because of a changed GL state.
  lastFrameAnswer_ = r.answer;
  return Succeeded(r, ffgl::kProcessOpenGL, "frame");
}

}  // namespace host_emulator
