// The parameter table every plugin object carries: what the host may know about each parameter
// (name, type, default, range, choices, visibility, group, pending events) and the plugin's
// capability data. The live values are not here; they belong to the plugin's parameter objects.
//
// The table is filled while the plugin object is constructed and only grows then; afterwards
// only element values, visibility, display names, ranges, groups and event flags change. The
// index of an entry is its position, which is also the parameter's FFGL number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ffgl_records.h"

struct ParamElement {
  std::string name;
  float value = 0.0f;
};

struct ParamEntry {
  std::uint32_t index = 0;
  std::string name;
  std::string displayName;
  std::uint32_t type = ffgl::kParamStandard;
  std::vector<ParamElement> elements;
  std::vector<std::uint32_t> separators;  // element positions a host draws a separator before
  std::uint32_t usage = 0;                // 1 marks an audio spectrum buffer
  std::uint8_t visible = 1;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;
  std::string defaultText;
  std::vector<std::string> fileExtensions;
  std::uint64_t eventFlags = 0;
  std::string group;
};

class CFFGLPluginManager {
 public:
  // The answer of a type lookup for an index that has no entry.
  static constexpr std::uint32_t kNoParamType = 0xFFFFFFFFu;

  explicit CFFGLPluginManager(bool supportsTopLeftTextureOrientation = false);
  virtual ~CFFGLPluginManager();

  // ---- Defining parameters (construction only). Each appends one entry at the end; the index
  // argument names the parameter being defined and equals the current entry count.
  void DefineParam(std::uint32_t index, const std::string& name, std::uint32_t type,
                   float defaultValue);
  void DefineOptionParam(std::uint32_t index, const std::string& name, std::uint32_t choiceCount,
                         float defaultValue);
  void DefineTextParam(std::uint32_t index, const std::string& name, std::uint32_t type,
                       const std::string& defaultText);
  void DefineFileParam(std::uint32_t index, const std::string& name,
                       const std::vector<std::string>& extensions, const std::string& defaultText);
  void DefineBufferParam(std::uint32_t index, const std::string& name, std::uint32_t binCount,
                         std::uint32_t usage);

  // ---- Changing entries. An index without an entry changes nothing.
  void NameElement(std::uint32_t index, std::uint32_t position, const std::string& name,
                   float value);
  void ChangeVisibility(std::uint32_t index, bool visible, bool raiseEvent);
  void ChangeDisplayName(std::uint32_t index, const std::string& displayName, bool raiseEvent);
  void ChangeRange(std::uint32_t index, float minimum, float maximum);
  void ChangeGroup(std::uint32_t index, const std::string& group);
  void ChangeDefaultValue(std::uint32_t index, float defaultValue);
  void FlagParamEvent(std::uint32_t index, std::uint64_t bits);
  void AppendSeparator(std::uint32_t index, std::uint32_t position);
  // Writes one element value (the host's write of a spectrum bin or a choice value). False when
  // the parameter or the element position does not exist.
  bool SetElementValue(std::uint32_t index, std::uint32_t position, float value);

  // ---- Lookups. Null (or kNoParamType) for an index without an entry.
  std::uint32_t GetNumParams() const { return static_cast<std::uint32_t>(params_.size()); }
  const ParamEntry* GetParamEntry(std::uint32_t index) const;
  const char* GetParamName(std::uint32_t index) const;
  std::uint32_t GetParamType(std::uint32_t index) const;
  // The default as the host receives it: the default text's address for text and file
  // parameters, the default float's bits otherwise; failure for a missing index.
  ffgl::Answer GetParamDefault(std::uint32_t index) const;

  // ---- Pending parameter events.
  std::uint32_t CountParamEvents() const;
  // Moves up to `capacity` pending events, in table order, into `out` and clears them; events
  // that do not fit stay pending. Answers the number written.
  std::uint32_t TakeParamEvents(ffgl::ParamEventEntry* out, std::uint32_t capacity);

  // ---- Capability data.
  std::int32_t GetMinInputs() const { return minInputs_; }
  std::int32_t GetMaxInputs() const { return maxInputs_; }
  bool SupportsHostTime() const { return timeSupported_ != 0; }
  bool SupportsTopLeftTextureOrientation() const { return topLeftSupported_ != 0; }
  bool IsTopLeftTextureOrientationEnabled() const { return topLeftEnabled_ != 0; }
  void EnableTopLeftTextureOrientation() { topLeftEnabled_ = 1; }

 protected:
  void SetMinInputs(std::int32_t count) { minInputs_ = count; }
  void SetMaxInputs(std::int32_t count) { maxInputs_ = count; }

 private:
  ParamEntry& Append(const std::string& name, std::uint32_t type, float defaultValue);
  ParamEntry* FindEntry(std::uint32_t index);

  std::vector<ParamEntry> params_;
  std::int32_t minInputs_ = 0;
  std::int32_t maxInputs_ = 0;
  std::uint8_t timeSupported_ = 1;
  std::uint8_t topLeftSupported_ = 0;
  std::uint32_t topLeftEnabled_ = 0;
};
