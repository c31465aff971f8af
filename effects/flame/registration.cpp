// Registers the plugin's identity and its factory when the module is loaded.
#include "effects/flame/stand_in_flame.h"
#include "host/plugin_info.h"

namespace {

// STAND-IN: makes the placeholder effect until the flame effect exists.
ffgl::Answer MakeInstance(CFFGLPlugin** instance) {
  *instance = new qor::StandInFlame();
  return ffgl::kSuccess;
}

const bool gRegistered =
    qor::host::RegisterPlugin(&MakeInstance, "K3T8", "Qor Emberlattix", "", "", 1, 0);

}  // namespace
