#include "effects/flame/vell_emberlattix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "embedded/flame.h"
#include "fx/debris/debris_materials.h"

namespace {

// Flame_Hue .. Mix: the fifteen parameters declared here, before the framework's.
constexpr std::uint32_t kOwnParameters = 15;

}  // namespace

const char* const Vell_Emberlattix::kSource = qor::embedded::flame;

Vell_Emberlattix::Vell_Emberlattix() {
  // The heat buffer runs at half the viewport in each direction, one simulation step per frame:
  // the heat is smooth, so a quarter of the pixels is enough, and the main pass filters it up.
  EnableState(0.5f, 1);

  // Host order; each name is also the uniform flame.glsl reads.
  DeclareRangeParam(RangeParam("Flame_Hue", 0.0f));
  DeclareRangeParam(RangeParam("Saturations", 1.0f));
  DeclareRangeParam(RangeParam("Contrast", 0.0f));
  DeclareRangeParam(RangeParam("Glow", 1.0f));
  DeclareRangeParam(RangeParam("Size", 0.955f));
  DeclareRangeParam(RangeParam("Speed", 0.34f));
  DeclareRangeParam(RangeParam("Decay", 0.0615f));
  DeclareRangeParam(RangeParam("Smoothness", 0.335f));
  DeclareRangeParam(RangeParam("Angle", 0.05f, -1.0f, 1.0f));
  DeclareRangeParam(RangeParam("Turbulance", 0.486f));
  DeclareRangeParam(RangeParam("Complexity", 0.229f));
  DeclareRangeParam(RangeParam("Small_Detail", 0.857f));
  DeclareRangeParam(RangeParam("Source", 1.0f));
  DeclareRangeParam(RangeParam("Volume_3D", 0.0f));
  DeclareRangeParam(RangeParam("Mix", 1.0f));

  // At Volume 3D 0 finish gives the colour unshaded (vol3D returns it unchanged at once), so the
  // lean main program reads it as that constant and leaves the shading out.
  DeclareLeanValue("Volume_3D", 0.0f);

  // The flame moves with its own flow: flame.glsl mentions inertia, so the generic inertia stays
  // off; it declares no Motion_Sens, so the framework adds the motion parameters and the reveal.
  // The fire's debris are sparks; the subject is a keyed performer or logo (Person, alpha mask).
  SetupFX(kSource, /*make3D=*/true, qor::fx::kSparksMaterial, qor::fx::kPersonAlphaSubject);
  contrast_ = FindParam("Contrast").get();
  glow_ = FindParam("Glow").get();
  mix_ = FindParam("Mix").get();
}

Vell_Emberlattix::~Vell_Emberlattix() = default;

bool Vell_Emberlattix::DescribeEmptyOutput(qor::fx::EmptyOutputRule* rule) const {
  // The bounds below hold for the parameters' own ranges; a host may send anything, and then
  // every pixel is drawn (a Mix of 1e30 would raise a trace of glow to white).
  for (std::uint32_t i = 0; i < kOwnParameters; ++i)
    if (!std::isfinite(GetParams()[i]->CurrentValue())) return false;
  const float contrast = contrast_->CurrentValue();
  const float mix = mix_->CurrentValue();
  if (contrast < 0.0f || contrast > 1.0f || mix < 0.0f || mix > 1.0f) return false;
  const float glow = std::fabs(glow_->CurrentValue());

  // main reads the input at the pixel and, for the white-hot edges, two pixels around it.
  rule->inputReachPixels = 2.0f;
  // It reads the heat at the pixel and, for the glow, six heat texels around it.
  rule->stateReachTexels = 6.0f;
  rule->stateChannel = 0;
  // With no input near, the only light is the heat's. Below the floor: hv is at most 1.456 x the
  // heat (the cells, tongues and seams scale it by at most 1.12, 1.3 and 1), below 0.02, where
  // both smoothsteps of the flame's colour and alpha are 0 (a Contrast in 0..1 only lowers so
  // small a value); what is left is the glow, alpha 0.15 x Glow x the heat, kept below 1/1024.
  rule->stateFloor = std::min(0.0137f, (1.0f / 1024.0f) / (0.15f * std::max(glow, 1e-3f)));
  return true;
}
