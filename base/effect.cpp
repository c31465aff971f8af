/*
 * Sets up and draws shader plugins with one, two or no input textures. The constructors fix the
 * input count and supply the declarations and vertex text that the main program is to be built
 * from. At each frame the one- and two-input versions check the host's textures, bind program and
 * textures, pass the sampler units and used texture fractions, and draw the quad; the version
 * without inputs goes straight to DrawQuad.
 */
#include "base/effect.h"

#include "base/gl/scoped_bindings.h"
#include "embedded/plugin_effect_vertex.h"
#include "embedded/plugin_mixer_vertex.h"
#include "embedded/plugin_source_vertex.h"

namespace ffglqs {

// Each axis is worked out on its own: a 1920 x 1080 picture in a 2048 x 2048 texture gives
// (0.9375, 0.527), and an axis with no allocated size keeps 1.
MaxUV MaxUVOf(const ffgl::TextureRecord& texture) {
  // A zero allocated size would divide to infinity or NaN and blank every frame after it.
  MaxUV m;
  if (texture.hardwareWidth != 0)
    m.u = static_cast<float>(texture.width) / static_cast<float>(texture.hardwareWidth);
  if (texture.hardwareHeight != 0)
    m.v = static_cast<float>(texture.height) / static_cast<float>(texture.hardwareHeight);
  return m;
}

Effect::Effect(bool supportsTopLeftTextureOrientation) : Plugin(supportsTopLeftTextureOrientation) {
  SetMinInputs(1);
  SetMaxInputs(1);
  AppendFragmentHeaderLine("in vec2 i_uv;");
  AppendFragmentHeaderLine("uniform sampler2D inputTexture;");
  SetVertexSource(qor::embedded::plugin_effect_vertex);
}

ffgl::Answer Effect::RenderFrame(const ffgl::FrameRecord& frame) {
  // The count is tested first, then the array, then its entry, so no null pointer is followed.
  // Failing here leaves before anything has been bound.
  if (frame.inputTextureCount == 0 || !frame.inputTextures || !frame.inputTextures[0])
    return ffgl::kFail;
  const ffgl::TextureRecord& input = *frame.inputTextures[0];
  ffglex::ProgramBindingScope program(MainProgram().GetProgramName());
  // The unit has to be selected before the texture is bound, because a texture binding lands on
  // the active unit.
  ffglex::TextureUnitScope unit(0);
  ffglex::Scoped2DTextureBinding texture(input.handle);
  const MaxUV maxUV = MaxUVOf(input);
  // A sampler uniform holds the number of a texture unit, not a texture name, so this 0 must match
  // the unit selected above.
  MainProgram().SetInt("inputTexture", 0);
  MainProgram().SetVec2("maxUV", maxUV.u, maxUV.v);
  Quad().Draw();
  return ffgl::kSuccess;  // the scopes unbind the texture, select unit 0, unbind the program
}

Mixer::Mixer(bool supportsTopLeftTextureOrientation) : Plugin(supportsTopLeftTextureOrientation) {
  SetMinInputs(2);
  SetMaxInputs(2);
  AppendFragmentHeaderLine("uniform sampler2D textureDest;");
  AppendFragmentHeaderLine("uniform sampler2D textureSrc;");
  AppendFragmentHeaderLine("in vec2 i_uv_dest;");
  AppendFragmentHeaderLine("in vec2 i_uv_src;");
  SetVertexSource(qor::embedded::plugin_mixer_vertex);
  DeclareParam(std::make_shared<Param>("mixVal", ffgl::kParamStandard, 0.0f));
}

ffgl::Answer Mixer::RenderFrame(const ffgl::FrameRecord& frame) {
  // Both entries are checked before either is dereferenced; one missing input fails the frame with
  // no GL state changed.
  if (frame.inputTextureCount < 2 || !frame.inputTextures || !frame.inputTextures[0] ||
      !frame.inputTextures[1])
    return ffgl::kFail;
  const ffgl::TextureRecord& dest = *frame.inputTextures[0];
  const ffgl::TextureRecord& src = *frame.inputTextures[1];
  ffglex::ProgramBindingScope program(MainProgram().GetProgramName());
  ffglex::TextureUnitScope unit0(0);
  ffglex::Scoped2DTextureBinding texture0(dest.handle);
  // Selecting unit 1 leaves the first texture bound on unit 0, since each unit keeps its own
  // binding; both are therefore in place for the draw.
  ffglex::TextureUnitScope unit1(1);
  ffglex::Scoped2DTextureBinding texture1(src.handle);
  const MaxUV destUV = MaxUVOf(dest);
  const MaxUV srcUV = MaxUVOf(src);
  MainProgram().SetInt("textureDest", 0);
  MainProgram().SetVec2("maxUVDest", destUV.u, destUV.v);
  MainProgram().SetInt("textureSrc", 1);
  MainProgram().SetVec2("maxUVSrc", srcUV.u, srcUV.v);
  Quad().Draw();
  // Texture unbinds act on the active unit, so undo unit 1 before unit 0.
  texture1.EndScope();
  unit1.EndScope();
  texture0.EndScope();
  unit0.EndScope();
  program.EndScope();
  return ffgl::kSuccess;
}

Source::Source(bool supportsTopLeftTextureOrientation) : Plugin(supportsTopLeftTextureOrientation) {
  SetMinInputs(0);
  SetMaxInputs(0);
  AppendFragmentHeaderLine("in vec2 i_uv;");
  SetVertexSource(qor::embedded::plugin_source_vertex);
}

// The frame record is ignored because there is no input texture to bind, and the result of
// DrawQuad is passed on as the answer.
ffgl::Answer Source::RenderFrame(const ffgl::FrameRecord&) { return DrawQuad(); }

}  // namespace ffglqs
