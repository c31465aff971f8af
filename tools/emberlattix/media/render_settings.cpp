/*
 * Settles a render's background: an explicit choice wins over the default for the output kind.
 */
#include "tools/emberlattix/media/render_settings.h"

namespace qor::cli {

image::Background RenderSettings::EffectiveBackground() const {
  if (background) return *background;
  return outputKind == OutputKind::kVideo ? image::Background::kBlack : image::Background::kNone;
}

}  // namespace qor::cli
