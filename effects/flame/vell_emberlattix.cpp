#include "effects/flame/vell_emberlattix.h"

#include "embedded/flame.h"
#include "fx/debris/debris_materials.h"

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

  // The flame moves with its own flow: flame.glsl mentions inertia, so the generic inertia stays
  // off; it declares no Motion_Sens, so the framework adds the motion parameters and the reveal.
  // The fire's debris are sparks; the subject is a keyed performer or logo (Person, alpha mask).
  SetupFX(kSource, /*make3D=*/true, qor::fx::kSparksMaterial, qor::fx::kPersonAlphaSubject);
}

Vell_Emberlattix::~Vell_Emberlattix() = default;
