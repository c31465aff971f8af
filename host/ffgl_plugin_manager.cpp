/*
 * Keeps a plugin's parameter table, one vector in which an entry's position is the number the host
 * uses for it. The defining methods go through Append and then shape the new entry's elements,
 * texts or usage; later changes and lookups go through a bounds check, so an index past the end
 * leaves the table as it was. Changes worth telling the host gather as bits in each entry until
 * TakeParamEvents hands them over and clears them. Nothing here locks, so calls on one object must
 * not overlap.
 */
#include "host/ffgl_plugin_manager.h"

#include <cmath>

CFFGLPluginManager::CFFGLPluginManager(bool supportsTopLeftTextureOrientation)
    : topLeftSupported_(supportsTopLeftTextureOrientation ? 1 : 0) {}

CFFGLPluginManager::~CFFGLPluginManager() = default;

// The returned reference points into the vector and holds only until the next Append, which may
// move all entries; callers finish filling the entry first.
ParamEntry& CFFGLPluginManager::Append(const std::string& name, std::uint32_t type,
                                       float defaultValue) {
  // The entry's index is its position whatever the caller passed: hosts address parameters by
  // position, so the two must never disagree.
  ParamEntry& entry = params_.emplace_back();
  entry.index = static_cast<std::uint32_t>(params_.size() - 1);
  entry.name = name;
  entry.type = type;
  entry.defaultValue = defaultValue;
  return entry;
}

ParamEntry* CFFGLPluginManager::FindEntry(std::uint32_t index) {
  return index < params_.size() ? &params_[index] : nullptr;
}

const ParamEntry* CFFGLPluginManager::GetParamEntry(std::uint32_t index) const {
  return index < params_.size() ? &params_[index] : nullptr;
}

void CFFGLPluginManager::DefineParam(std::uint32_t, const std::string& name, std::uint32_t type,
                                     float defaultValue) {
  // Only standard parameters are clamped: 1.5 becomes 1.0 and -0.2 becomes 0.0, while an integer
  // parameter's default of 5 stays 5.
  if (type == ffgl::kParamStandard) {
    // A standard parameter lives in 0..1 for the host. A NaN default would otherwise slip
    // through both comparisons and be handed to every new instance.
    if (std::isnan(defaultValue)) defaultValue = 0.0f;
    if (defaultValue > 1.0f) defaultValue = 1.0f;
    if (defaultValue < 0.0f) defaultValue = 0.0f;
  }
  ParamEntry& entry = Append(name, type, defaultValue);
  // One element makes position 0 valid for NameElement and SetElementValue. Its value starts at
  // 0.0, not at the default.
  entry.elements.resize(1);
}

void CFFGLPluginManager::DefineOptionParam(std::uint32_t, const std::string& name,
                                           std::uint32_t choiceCount, float defaultValue) {
  ParamEntry& entry = Append(name, ffgl::kParamOption, defaultValue);
  // The choices start unnamed with value 0.0 until NameElement fills them in; positions run from 0
  // to choiceCount - 1.
  entry.elements.resize(choiceCount);
  entry.usage = 0;
}

void CFFGLPluginManager::DefineTextParam(std::uint32_t, const std::string& name, std::uint32_t type,
                                         const std::string& defaultText) {
  ParamEntry& entry = Append(name, type, 0.0f);
  entry.elements.resize(1);
  entry.defaultText = defaultText;
}

void CFFGLPluginManager::DefineFileParam(std::uint32_t, const std::string& name,
                                         const std::vector<std::string>& extensions,
                                         const std::string& defaultText) {
  // No elements are made for a file parameter, so SetElementValue answers false for every position
  // of it.
  ParamEntry& entry = Append(name, ffgl::kParamFile, 0.0f);
  entry.fileExtensions = extensions;
  entry.defaultText = defaultText;
}

void CFFGLPluginManager::DefineBufferParam(std::uint32_t, const std::string& name,
                                           std::uint32_t binCount, std::uint32_t usage) {
  ParamEntry& entry = Append(name, ffgl::kParamBuffer, 0.0f);
  entry.elements.resize(binCount);
  entry.usage = usage;
}

void CFFGLPluginManager::NameElement(std::uint32_t index, std::uint32_t position,
                                     const std::string& name, float value) {
  ParamEntry* entry = FindEntry(index);
  if (!entry || position >= entry->elements.size()) return;
  entry->elements[position].name = name;
  entry->elements[position].value = value;
}

void CFFGLPluginManager::ChangeVisibility(std::uint32_t index, bool visible, bool raiseEvent) {
  ParamEntry* entry = FindEntry(index);
  if (!entry) return;
  const std::uint8_t byte = visible ? 1 : 0;
  // The comparison must come before the new value is stored, or no change would ever be seen. Bits
  // are only added: hiding and showing again before the host collects leaves the event pending
  // although the value is back where it was.
  if (raiseEvent && entry->visible != byte) entry->eventFlags |= ffgl::kEventVisibility;
  entry->visible = byte;
}

void CFFGLPluginManager::ChangeDisplayName(std::uint32_t index, const std::string& displayName,
                                           bool raiseEvent) {
  ParamEntry* entry = FindEntry(index);
  if (!entry) return;
  if (raiseEvent && entry->displayName != displayName) entry->eventFlags |= ffgl::kEventDisplayName;
  entry->displayName = displayName;
}

void CFFGLPluginManager::ChangeRange(std::uint32_t index, float minimum, float maximum) {
  if (ParamEntry* entry = FindEntry(index)) {
    entry->minimum = minimum;
    entry->maximum = maximum;
  }
}

void CFFGLPluginManager::ChangeGroup(std::uint32_t index, const std::string& group) {
  if (ParamEntry* entry = FindEntry(index)) entry->group = group;
}

void CFFGLPluginManager::ChangeDefaultValue(std::uint32_t index, float defaultValue) {
  if (ParamEntry* entry = FindEntry(index)) entry->defaultValue = defaultValue;
}

void CFFGLPluginManager::FlagParamEvent(std::uint32_t index, std::uint64_t bits) {
  if (ParamEntry* entry = FindEntry(index)) entry->eventFlags |= bits;
}

void CFFGLPluginManager::AppendSeparator(std::uint32_t index, std::uint32_t position) {
  if (ParamEntry* entry = FindEntry(index)) entry->separators.push_back(position);
}

// Raises no event. The result lets the caller tell the host that the write failed, where
// NameElement ignores a bad position silently.
bool CFFGLPluginManager::SetElementValue(std::uint32_t index, std::uint32_t position, float value) {
  ParamEntry* entry = FindEntry(index);
  if (!entry || position >= entry->elements.size()) return false;
  entry->elements[position].value = value;
  return true;
}

const char* CFFGLPluginManager::GetParamName(std::uint32_t index) const {
  const ParamEntry* entry = GetParamEntry(index);
  return entry ? entry->name.c_str() : nullptr;
}

std::uint32_t CFFGLPluginManager::GetParamType(std::uint32_t index) const {
  const ParamEntry* entry = GetParamEntry(index);
  // Zero cannot stand for a missing entry, as it is the boolean type.
  return entry ? entry->type : kNoParamType;
}

ffgl::Answer CFFGLPluginManager::GetParamDefault(std::uint32_t index) const {
  const ParamEntry* entry = GetParamEntry(index);
  if (!entry) return ffgl::kFail;
  // The host gets the address of the entry's own string, not a copy, so it is good only while the
  // entry stays unchanged and in place. An empty text still gives a non-null address.
  if (ffgl::IsTextType(entry->type)) return ffgl::AnswerFromPointer(entry->defaultText.c_str());
  return ffgl::AnswerFromFloat(entry->defaultValue);
}

std::uint32_t CFFGLPluginManager::CountParamEvents() const {
  std::uint32_t count = 0;
  // Counts entries, not bits: one with both visibility and display name pending (flags 3) counts
  // once, matching the one record TakeParamEvents writes for it.
  for (const ParamEntry& entry : params_)
    if (entry.eventFlags != 0) ++count;
  return count;
}

std::uint32_t CFFGLPluginManager::TakeParamEvents(ffgl::ParamEventEntry* out,
                                                  std::uint32_t capacity) {
  std::uint32_t written = 0;
  for (ParamEntry& entry : params_) {
    // Stops before the next entry's flags are touched, so nothing is lost: with entries 1, 4 and 6
    // pending and a capacity of 2, 1 and 4 are written and 6 waits for the next call. A capacity
    // of 0 never touches `out`.
    if (written >= capacity) break;
    if (entry.eventFlags == 0) continue;
    out[written] = ffgl::ParamEventEntry{entry.index, 0, entry.eventFlags};
    entry.eventFlags = 0;
    ++written;
  }
  return written;
}
