// Registers the plugin's identity and its factory when the module is loaded.
#include "effects/flame/vell_emberlattix.h"
#include "host/plugin_info.h"

namespace {

ffgl::Answer MakeInstance(CFFGLPlugin** instance) {
  *instance = new Vell_Emberlattix();
  return ffgl::kSuccess;
}

const bool gRegistered =
    qor::host::RegisterPlugin(&MakeInstance, "K3T8", "Qor Emberlattix", "", "", 1, 0);

}  // namespace
