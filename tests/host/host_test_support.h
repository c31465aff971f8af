// plugMain calls spelled as a host makes them, for the host-interface tests. Every call goes
// through the host emulator, which checks the host's GL state around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/ffgl_records.h"
#include "tools/host_emulator/plugin_host.h"

namespace qor::test {

class Host {
 public:
  explicit Host(host_emulator::PluginHost& host) : host_(host) {}

  ffgl::Answer Call(std::uint32_t code, std::uint64_t value = 0,
                    ffgl::InstanceHandle instance = 0) const {
    return host_.Call(code, value, instance).answer;
  }
  template <typename T>
  ffgl::Answer Call(std::uint32_t code, T* record, ffgl::InstanceHandle instance = 0) const {
    return host_.Call(code, record, instance).answer;
  }

  ffgl::InstanceHandle Create(std::uint32_t width, std::uint32_t height) const {
    ffgl::ViewportRecord viewport{0, 0, width, height};
    const ffgl::Answer answer = Call(ffgl::kInstantiateGL, &viewport);
    return answer == ffgl::kFail ? 0 : answer;
  }
  ffgl::Answer Destroy(ffgl::InstanceHandle instance) const {
    return Call(ffgl::kDeinstantiateGL, std::uint64_t{0}, instance);
  }
  ffgl::Answer SetFloat(ffgl::InstanceHandle instance, std::uint32_t index, float value) const {
    ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromFloat(value)};
    return Call(ffgl::kSetParameter, &record, instance);
  }
  ffgl::Answer SetText(ffgl::InstanceHandle instance, std::uint32_t index, const char* text) const {
    ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromPointer(text)};
    return Call(ffgl::kSetParameter, &record, instance);
  }
  float GetFloat(ffgl::InstanceHandle instance, std::uint32_t index) const {
    return ffgl::FloatFromAnswer(Call(ffgl::kGetParameter, index, instance));
  }
  std::string GetText(ffgl::InstanceHandle instance, std::uint32_t index) const {
    return TextOf(Call(ffgl::kGetParameter, index, instance));
  }
  // A text answer (pointer) as a string; "<null>" or "<fail>" for the two non-pointer answers.
  static std::string TextOf(ffgl::Answer answer) {
    if (answer == 0) return "<null>";
    if (answer == ffgl::kFail) return "<fail>";
    return ffgl::PointerFromValue<const char>(answer);
  }

 private:
  host_emulator::PluginHost& host_;
};

}  // namespace qor::test
