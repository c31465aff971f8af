// STAND-IN: a placeholder effect registered under the plugin's identity until the flame effect
// exists. It declares a few standard and option parameters so that hosts and tests can drive
// the whole host interface; it draws nothing (every frame answers failure).
#pragma once

#include <cstdint>
#include <vector>

#include "host/ffgl_plugin.h"

namespace qor {

class StandInFlame : public CFFGLPlugin {
 public:
  StandInFlame();

  ffgl::Answer StoreParamValue(std::uint32_t index, float value) override;
  float ReadParamValue(std::uint32_t index) override;

 private:
  void Declare(const char* name, float value);
  void DeclareOption(const char* name, const std::vector<const char*>& labels, float value);

  std::vector<float> values_;
};

}  // namespace qor
