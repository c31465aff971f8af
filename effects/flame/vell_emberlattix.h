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
  // Heat at or below that same floor never shows and never grows (the step keeps the larger of
  // the faded heat and the fuel): where no input is near and no more heat can flow in within one
  // step, the step need not keep it.
  bool DescribeEmptyState(float aspect, qor::fx::EmptyStateRule* rule) const override;

 private:
  // The heat the main pass never shows without input near, for the current Glow.
  float HeatFloor() const;
  // The own parameters are finite (a host may send anything; the bounds below then do not hold).
  bool OwnParametersFinite() const;
  float Value(const ffglqs::Param* p) const { return p->CurrentValue(); }

  // Read every frame by DescribeEmptyOutput and DescribeEmptyState; found once, here.
  const ffglqs::Param* contrast_ = nullptr;
  const ffglqs::Param* glow_ = nullptr;
  const ffglqs::Param* mix_ = nullptr;
  const ffglqs::Param* size_ = nullptr;
  const ffglqs::Param* speed_ = nullptr;
  const ffglqs::Param* decay_ = nullptr;
  const ffglqs::Param* smoothness_ = nullptr;
  const ffglqs::Param* angle_ = nullptr;
  const ffglqs::Param* turbulance_ = nullptr;
  const ffglqs::Param* complexity_ = nullptr;
  const ffglqs::Param* smallDetail_ = nullptr;
};
