// Vell_Emberlattix: the fire look. The bright, opaque shapes of the input feed a heat field kept
// in the framework's state memory; flame.glsl carries the heat upwards, fades it and turns it
// into flame tongues around a chosen hue, with the input kept on top. Everything else - subject
// mask, motion reveal, Studio 3D, debris, render scale - comes from FXBase through SetupFX.
#pragma once

#include "fx/fx_base.h"

class Vell_Emberlattix : public FXBase {
 public:
  // The effect's GLSL text (flame.glsl): the helpers, flowAt, fxState, fireRamp and main.
  static const char* const kSource;

  Vell_Emberlattix();
  ~Vell_Emberlattix() override;

  // Where no input is near and the heat is faint, the flame's main gives transparent black (or
  // less than a quarter of an 8-bit step above it).
  bool DescribeEmptyOutput(qor::fx::EmptyOutputRule* rule) const override;

 private:
  // Read every frame by DescribeEmptyOutput; found once, here.
  const ffglqs::Param* contrast_ = nullptr;
  const ffglqs::Param* glow_ = nullptr;
  const ffglqs::Param* mix_ = nullptr;
};
