// The probe plugin's parameters by index, shared by the probe and the tests that drive it.
#pragma once

#include <cstdint>

namespace qortest::probe {

enum Param : std::uint32_t {
  kGain,
  kFaultMode,
  kNote,
  kLevel,
  kSeenTime,
  kSeenBpm,
  kSeenPhase,
  kSeenWidth,
  kParamCount
};

}  // namespace qortest::probe
