// The parameter objects of a shader effect. Each holds one live value the host sets; the plugin
// base sends it every frame to the uniform of the same name. Objects are shared: the plugin's
// list holds one reference, effect code may hold more (FindParam).
//
// A value is in the units of the parameter: a range parameter's value lies in its range, an
// option parameter's value is the position of the chosen choice (0, 1, 2, ...), fractions kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_records.h"

namespace ffglqs {

class Param {
 public:
  explicit Param(std::string name);
  Param(std::string name, float value);
  Param(std::string name, std::uint32_t type, float value);
  virtual ~Param();

  virtual void StoreValue(float value);
  virtual float CurrentValue() const;

  const std::string& GetName() const { return name_; }
  std::uint32_t GetType() const { return type_; }

 protected:
  float value_ = 0.0f;

 private:
  std::string name_;
  std::uint32_t type_ = ffgl::kParamStandard;
};

class ParamRange : public Param {
 public:
  struct Range {
    float min = 0.0f;
    float max = 1.0f;
  };
  // A float value makes a standard (type 10) parameter, an integer value an integer (13) one.
  ParamRange(std::string name, float value, Range range);
  ParamRange(std::string name, int value, Range range);

  Range GetRange() const { return range_; }

 private:
  Range range_;
};

class ParamBool : public Param {
 public:
  explicit ParamBool(std::string name);
  ParamBool(std::string name, bool value);
};

class ParamEvent : public Param {
 public:
  explicit ParamEvent(std::string name);
};

// An event that lasts one frame: the plugin base sets it back to 0 after every frame.
class ParamTrigger : public ParamEvent {
 public:
  explicit ParamTrigger(std::string name);
};

class ParamOption : public Param {
 public:
  struct Option {
    std::string label;
    float value = 0.0f;
  };
  ParamOption(std::string name, std::vector<Option> choices, std::uint32_t defaultPosition);

  // Selects the choice at the value's whole position. A value that is not a position of a
  // choice (negative, past the end, NaN) selects the first choice with value 0.
  void StoreValue(float value) override;

  const std::vector<Option>& GetChoices() const { return choices_; }
  const std::string& GetCurrentLabel() const { return currentLabel_; }
  float GetCurrentChoiceValue() const { return currentChoiceValue_; }
  bool IsCurrentOption(const std::string& label) const { return currentLabel_ == label; }

 private:
  std::vector<Option> choices_;
  std::string currentLabel_;
  float currentChoiceValue_ = 0.0f;
};

// Keeps its content in the text; the float value stays 0 for the host.
class ParamText : public Param {
 public:
  explicit ParamText(std::string name);
  ParamText(std::string name, std::string text);

  const std::string& GetText() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

 protected:
  ParamText(std::string name, std::uint32_t type, std::string text);

 private:
  std::string text_;
};

class ParamFile : public ParamText {
 public:
  ParamFile(std::string name, std::vector<std::string> extensions, std::string text);

  const std::vector<std::string>& GetExtensions() const { return extensions_; }

 private:
  std::vector<std::string> extensions_;
};

// An audio spectrum the host writes bin by bin (element values of its table entry); the plugin
// base copies them into the object once per frame.
class ParamFFT : public Param {
 public:
  static constexpr std::uint32_t kDefaultBins = 2048;
  explicit ParamFFT(std::string name, std::uint32_t binCount = kDefaultBins);

  std::uint32_t GetIndex() const { return index_; }
  void SetIndex(std::uint32_t index) { index_ = index; }
  const std::vector<float>& GetBins() const { return bins_; }
  std::vector<float>& Bins() { return bins_; }

 private:
  std::uint32_t index_ = 0;
  std::vector<float> bins_;
};

}  // namespace ffglqs
