// STAND-IN: a placeholder effect registered under the plugin's identity until the flame effect
// exists. A one-program shader effect with a few standard and option parameters, so that the
// whole stack, host to shader, runs end to end; it only tints its input (stand_in_flame.glsl).
#pragma once

#include "base/effect.h"

namespace qor {

class StandInFlame : public ffglqs::Effect {
 public:
  StandInFlame();
};

}  // namespace qor
