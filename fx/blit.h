// The blit: a texture drawn over the host's viewport with linear filtering. It scales a reduced
// render up to the output.
#pragma once

#include <GL/glew.h>

#include "fx/fx_pass_scope.h"
#include "fx/pass_context.h"

namespace qor::fx {

// Draws `texture` into the host's framebuffer over `viewport` and counts `pass`. The blit
// program must be built (PassPrograms::EnsureLazy).
void BlitToViewport(PassContext& ctx, const Viewport& viewport, GLuint texture, FramePass pass);

}  // namespace qor::fx
