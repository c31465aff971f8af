#include "effects/flame/vell_emberlattix.h"

#include <memory>

#include "embedded/flame.h"

namespace {

// Debris of the fire are sparks (material 7 of the framework's list).
constexpr int kSparksMaterial = 7;
// Scope "Person" with the alpha mask: keyed performers and logos.
constexpr int kPersonAlphaSubject = 0;

std::shared_ptr<ffglqs::ParamRange> Standard(const char* name, float value, float min = 0.0f,
                                             float max = 1.0f) {
  return std::make_shared<ffglqs::ParamRange>(name, value, ffglqs::ParamRange::Range{min, max});
}

}  // namespace

const char* const Vell_Emberlattix::kSource = qor::embedded::flame;

Vell_Emberlattix::Vell_Emberlattix() {
  // The heat buffer runs at half the viewport in each direction, one simulation step per frame:
  // the heat is smooth, so a quarter of the pixels is enough, and the main pass filters it up.
  EnableState(0.5f, 1);

  // Host order; each name is also the uniform flame.glsl reads.
  DeclareRangeParam(Standard("Flame_Hue", 0.0f));
  DeclareRangeParam(Standard("Saturations", 1.0f));
  DeclareRangeParam(Standard("Contrast", 0.0f));
  DeclareRangeParam(Standard("Glow", 1.0f));
  DeclareRangeParam(Standard("Size", 0.955f));
  DeclareRangeParam(Standard("Speed", 0.34f));
  DeclareRangeParam(Standard("Decay", 0.0615f));
  DeclareRangeParam(Standard("Smoothness", 0.335f));
  DeclareRangeParam(Standard("Angle", 0.05f, -1.0f, 1.0f));
  DeclareRangeParam(Standard("Turbulance", 0.486f));
  DeclareRangeParam(Standard("Complexity", 0.229f));
  DeclareRangeParam(Standard("Small_Detail", 0.857f));
  DeclareRangeParam(Standard("Source", 1.0f));
  DeclareRangeParam(Standard("Volume_3D", 0.0f));
  DeclareRangeParam(Standard("Mix", 1.0f));

  // The flame moves with its own flow: flame.glsl mentions inertia, so the generic inertia stays
  // off; it declares no Motion_Sens, so the framework adds the motion parameters and the reveal.
  SetupFX(kSource, /*make3D=*/true, kSparksMaterial, kPersonAlphaSubject);
}

Vell_Emberlattix::~Vell_Emberlattix() = default;
