// A shader effect used only by the tests of the shader-plugin base: one parameter of each kind
// and a body (probe_effect.glsl) that either passes the input through or writes the uniforms it
// receives into the output, where a test reads them back.
#pragma once

#include <cstdint>

#include "base/effect.h"

namespace qor::test {

enum ProbeParam : std::uint32_t {
  kProbeLevel = 0,  // range 0..2, value 1.5
  kProbeMode,       // option "Pass", "Probe"
  kProbeTint,       // red, green, blue group
  kProbeTintGreen,
  kProbeTintBlue,
  kProbeGlow,  // hue, saturation, brightness, alpha group
  kProbeGlowSaturation,
  kProbeGlowBrightness,
  kProbeGlowAlpha,
  kProbeFlag,      // boolean
  kProbeKick,      // trigger
  kProbeFlash,     // event
  kProbeSteps,     // integer range 0..8, value 3
  kProbeCaption,   // text
  kProbeSpectrum,  // audio buffer, 4 bins
  kProbeParamCount
};

class ProbeEffect : public ffglqs::Effect {
 public:
  ProbeEffect();
};

}  // namespace qor::test
