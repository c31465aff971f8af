// What the effect's own passes (pre and state) read besides their memory: the effect's standard
// and parameter uniforms, the input, the mask, motion and physics fields and the early bar clock,
// on the main program's units.
#pragma once

#include "base/gl/shader_program.h"
#include "base/plugin.h"
#include "fx/frame.h"
#include "fx/main_textures.h"

namespace qor::fx {

void SetMemoryPassInputs(ffglqs::Plugin& effect, ffglex::ShaderProgram& program,
                         MainTextureBinder& textures, const Frame& f, float resolutionWidth,
                         float resolutionHeight);

}  // namespace qor::fx
