/*
 * Builds the parameter objects and stores their values. Each constructor hands a type code and a
 * starting value down to Param, and later writes arrive through the virtual StoreValue. Option
 * parameters override it to keep their label and choice value in step with the position, while
 * text parameters hold their content apart from the float.
 */
#include "base/param.h"

#include <utility>

namespace ffglqs {

Param::Param(std::string name) : Param(std::move(name), ffgl::kParamStandard, 0.0f) {}

Param::Param(std::string name, float value) : Param(std::move(name), ffgl::kParamStandard, value) {}

Param::Param(std::string name, std::uint32_t type, float value)
    : value_(value), name_(std::move(name)), type_(type) {}

Param::~Param() = default;

// Takes the value without a check or clamp, so a range parameter can hold a number outside its
// range.
void Param::StoreValue(float value) { value_ = value; }

float Param::CurrentValue() const { return value_; }

ParamRange::ParamRange(std::string name, float value, Range range)
    : Param(std::move(name), ffgl::kParamStandard, value), range_(range) {}

ParamRange::ParamRange(std::string name, int value, Range range)
    : Param(std::move(name), ffgl::kParamInteger, static_cast<float>(value)), range_(range) {}

ParamBool::ParamBool(std::string name) : Param(std::move(name), ffgl::kParamBoolean, 0.0f) {}

ParamBool::ParamBool(std::string name, bool value)
    : Param(std::move(name), ffgl::kParamBoolean, value ? 1.0f : 0.0f) {}

ParamEvent::ParamEvent(std::string name) : Param(std::move(name), ffgl::kParamEvent, 0.0f) {}

ParamTrigger::ParamTrigger(std::string name) : ParamEvent(std::move(name)) {}

ParamOption::ParamOption(std::string name, std::vector<Option> choices,
                         std::uint32_t defaultPosition)
    : Param(std::move(name), ffgl::kParamOption, static_cast<float>(defaultPosition)),
      choices_(std::move(choices)) {
  // The base constructor has only copied the default position; this call validates it and fills in
  // the label and choice value.
  StoreValue(value_);
}

void ParamOption::StoreValue(float value) {
  // Compare as floats first: converting a NaN, a negative or a huge float to an unsigned
  // integer is undefined behaviour, and all three mean "not a choice" here.
  std::size_t position = 0;
  if (value >= 0.0f && value < static_cast<float>(choices_.size())) {
    position = static_cast<std::size_t>(value);
    // The fraction is kept although the choice uses the whole part: with four choices, 2.7 stays
    // 2.7 and selects position 2, while 4.0 fails the test above and selects position 0.
    value_ = value;
  } else {
    value_ = 0.0f;
  }
  if (position < choices_.size()) {
    currentLabel_ = choices_[position].label;
    currentChoiceValue_ = choices_[position].value;
  } else {  // no choices at all
    currentLabel_.clear();
    currentChoiceValue_ = 0.0f;
  }
}

ParamText::ParamText(std::string name) : ParamText(std::move(name), ffgl::kParamText, "") {}

ParamText::ParamText(std::string name, std::string text)
    : ParamText(std::move(name), ffgl::kParamText, std::move(text)) {}

ParamText::ParamText(std::string name, std::uint32_t type, std::string text)
    : Param(std::move(name), type, 0.0f), text_(std::move(text)) {}

ParamFile::ParamFile(std::string name, std::vector<std::string> extensions, std::string text)
    : ParamText(std::move(name), ffgl::kParamFile, std::move(text)),
      extensions_(std::move(extensions)) {}

// The bins read as silence until the plugin base copies in the host's first spectrum.
ParamFFT::ParamFFT(std::string name, std::uint32_t binCount)
    : Param(std::move(name), ffgl::kParamBuffer, 0.0f), bins_(binCount, 0.0f) {}

}  // namespace ffglqs
