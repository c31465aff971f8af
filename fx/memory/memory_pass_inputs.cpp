/*
 * Sets the inputs that the pre and state passes have in common, so both programs see the same
 * picture, fields and clock; the caller chooses the resolution and must have the program bound.
 */
#include "fx/memory/memory_pass_inputs.h"

namespace qor::fx {

void SetMemoryPassInputs(ffglqs::Plugin& effect, ffglex::ShaderProgram& program,
                         MainTextureBinder& textures, const Frame& f, float resolutionWidth,
                         float resolutionHeight) {
  effect.SendStandardUniforms(program);
  effect.SendParamUniforms(program);
  program.SetVec2("resolution", resolutionWidth, resolutionHeight);
  textures.Bind(MainTexture::kInput, f.input);
  program.SetVec2("maxUV", f.maxU, f.maxV);
  textures.Bind(MainTexture::kMaskField, f.fields.mask);
  program.SetVec2("fieldTexel", f.fieldTexel.x, f.fieldTexel.y);
  program.SetFloat("beatClock", f.beatClockEarly);
  // Without a motion texture the unit and its sampler uniform are left untouched.
  if (f.fields.motion != 0) textures.Bind(MainTexture::kMotionField, f.fields.motion);
  textures.Bind(MainTexture::kPhysField, f.fields.physics);
}

}  // namespace qor::fx
