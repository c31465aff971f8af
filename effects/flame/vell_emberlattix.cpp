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
  size_ = FindParam("Size").get();
  speed_ = FindParam("Speed").get();
  decay_ = FindParam("Decay").get();
  smoothness_ = FindParam("Smoothness").get();
  angle_ = FindParam("Angle").get();
  turbulance_ = FindParam("Turbulance").get();
  complexity_ = FindParam("Complexity").get();
  smallDetail_ = FindParam("Small_Detail").get();
}

Vell_Emberlattix::~Vell_Emberlattix() = default;

bool Vell_Emberlattix::OwnParametersFinite() const {
  for (std::uint32_t i = 0; i < kOwnParameters; ++i)
    if (!std::isfinite(GetParams()[i]->CurrentValue())) return false;
  return true;
}

float Vell_Emberlattix::HeatFloor() const {
  // With no input near, the only light is the heat's. Below the floor: hv is at most 1.456 x the
  // heat (the cells, tongues and seams scale it by at most 1.12, 1.3 and 1), below 0.02, where
  // both smoothsteps of the flame's colour and alpha are 0 (a Contrast in 0..1 only lowers so
  // small a value); what is left is the glow, alpha 0.15 x Glow x the heat, kept below 1/1024.
  const float glow = std::fabs(Value(glow_));
  return std::min(0.0137f, (1.0f / 1024.0f) / (0.15f * std::max(glow, 1e-3f)));
}

bool Vell_Emberlattix::DescribeEmptyOutput(qor::fx::EmptyOutputRule* rule) const {
  // The bounds below hold for the parameters' own ranges; a host may send anything, and then
  // every pixel is drawn (a Mix of 1e30 would raise a trace of glow to white).
  if (!OwnParametersFinite()) return false;
  const float contrast = Value(contrast_);
  const float mix = Value(mix_);
  if (contrast < 0.0f || contrast > 1.0f || mix < 0.0f || mix > 1.0f) return false;

  // main reads the input at the pixel and, for the white-hot edges, two pixels around it.
  rule->inputReachPixels = 2.0f;
  // It reads the heat at the pixel and, for the glow, six heat texels around it.
  rule->stateReachTexels = 6.0f;
  rule->stateChannel = 0;
  rule->stateFloor = HeatFloor();
  return true;
}

bool Vell_Emberlattix::DescribeEmptyState(float aspect, qor::fx::EmptyStateRule* rule) const {
  if (!OwnParametersFinite() || !(aspect > 0.0f) || !std::isfinite(aspect)) return false;
  // The heat only fades while the fade factor is at most 1 (Decay at least -0.4 / 14) and the
  // cells' smoothstep has its edges in order (Smoothness above -1.125): within the parameters'
  // own ranges. Outside them every texel is stepped.
  if (Value(decay_) < 0.0f || Value(smoothness_) < 0.0f) return false;
  // fxState reads the input at the texel itself, and the heat where the flow carries it from:
  // back along flowAt for the step times 0.25 + Size x 0.35, in P units (x times the aspect).
  // Each noise of flowAt lies in -0.5..0.5, so the flow is at most this fast either way.
  const float turbulance = std::fabs(Value(turbulance_));
  const float complexity = std::fabs(Value(complexity_));
  const float detail = std::fabs(Value(smallDetail_));
  const float flowX =
      std::fabs(Value(angle_)) * 0.6f +
      (1.4f * 0.5f + 0.9f * 0.5f * 2.0f * complexity + 0.5f * 0.5f * detail) * turbulance * 1.6f;
  const float flowY =
      std::fabs(0.35f + Value(speed_) * 1.6f) + (0.6f * 0.5f + 0.3f * 0.5f * detail) * turbulance;
  const float carry = std::fabs(0.25f + Value(size_) * 0.35f);
  const float perSecondX = flowX * carry / aspect;
  const float perSecondY = flowY * carry;
  rule->inputReachTexels = 0.0f;
  rule->stateReach = {0.0f, 0.0f, 0.0f, 0.0f};
  rule->stateReachPerSecond = {perSecondX, perSecondY, perSecondX, perSecondY};
  rule->channel = 0;
  rule->floorValue = HeatFloor();
  return true;
}
