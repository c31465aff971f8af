// The texture units of the main program, one table for the main, pre and state passes, which
// share the effect's sampler names.
#pragma once

#include <GL/glew.h>

#include <iterator>

#include "base/gl/host_gl_state_scope.h"
#include "base/gl/shader_program.h"
#include "fx/fx_pass_scope.h"

namespace qor::fx {

enum class MainTexture {
  kInput,
  kMaskField,
  kMotionField,
  kPre,
  kPhysField,
  kRevealField,
  kState,
  kEcho0,  // kEcho0 + i for echo i (0..3)
  kEcho1,
  kEcho2,
  kEcho3,
  kInertiaField,
  kTiles,
};

struct MainTextureUnit {
  MainTexture texture;
  GLuint unit;
  const char* sampler;
};

// In MainTexture order. Units 2, 7 and 13 stay free; 14 holds the content tiles, which the main
// program's vertex stage reads.
// clang-format off
inline constexpr MainTextureUnit kMainTextureUnits[] = {
    {MainTexture::kInput, 0, "inputTexture"},
    {MainTexture::kMaskField, 1, "maskField"},
    {MainTexture::kMotionField, 3, "motionField"},
    {MainTexture::kPre, 4, "preTex"},
    {MainTexture::kPhysField, 5, "physField"},
    {MainTexture::kRevealField, 6, "revealField"},
    {MainTexture::kState, 8, "stateTex"},
    {MainTexture::kEcho0, 9, "echoTex0"},
    {MainTexture::kEcho1, 10, "echoTex1"},
    {MainTexture::kEcho2, 11, "echoTex2"},
    {MainTexture::kEcho3, 12, "echoTex3"},
    {MainTexture::kInertiaField, 15, "inertiaField"},
    {MainTexture::kTiles, kTileUnit, "fxTileTex"},
};
// clang-format on

constexpr bool MainTextureUnitsInOrder() {
  for (int i = 0; i < static_cast<int>(std::size(kMainTextureUnits)); ++i)
    if (static_cast<int>(kMainTextureUnits[i].texture) != i) return false;
  return true;
}
static_assert(MainTextureUnitsInOrder(), "one row per main texture, in MainTexture order");

// The host's bindings are saved and given back on the plugin's units only.
constexpr bool MainTextureUnitsSavedForTheHost() {
  for (const MainTextureUnit& row : kMainTextureUnits)
    if (!ffglex::IsPluginTextureUnit(row.unit)) return false;
  return true;
}
static_assert(MainTextureUnitsSavedForTheHost(),
              "every main texture unit is one whose host binding HostGlStateScope gives back");

constexpr const MainTextureUnit& MainTextureUnitOf(MainTexture texture) {
  return kMainTextureUnits[static_cast<int>(texture)];
}

// Binds textures of a main, pre or state program for one draw: the texture goes to its unit from
// the table, the sampler uniform gets the unit number. The units scope undoes the bindings.
class MainTextureBinder {
 public:
  MainTextureBinder(ffglex::ShaderProgram& program, ScopedTextureUnits& units)
      : program_(program), units_(units) {}
  void Bind(MainTexture texture, GLuint name) {
    const MainTextureUnit& slot = MainTextureUnitOf(texture);
    units_.Bind(slot.unit, name);
    program_.SetInt(slot.sampler, static_cast<GLint>(slot.unit));
  }

 private:
  ffglex::ShaderProgram& program_;
  ScopedTextureUnits& units_;
};

}  // namespace qor::fx
