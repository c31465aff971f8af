// Complete fragment programs of effects built on the framework, as the GL side compiles them:
// the shader-plugin base's fragment header, one uniform per parameter, then the body. Shared by
// the assembly, validation and GL tests of the framework's GLSL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/effect.h"
#include "base/param.h"

namespace qor::testing {

// The fifteen parameters of the flame effect, in host order.
inline const std::vector<std::string>& FlameParameterNames() {
  static const std::vector<std::string> names = {
      "Flame_Hue",  "Saturations",  "Contrast",   "Glow",      "Size",
      "Speed",      "Decay",        "Smoothness", "Angle",     "Turbulance",
      "Complexity", "Small_Detail", "Source",     "Volume_3D", "Mix"};
  return names;
}

// The standard parameters the framework's set-up appends after an effect's own.
inline std::vector<std::string> StandardFxParameterNames(bool motion, bool make3D) {
  std::vector<std::string> names;
  if (motion) names.insert(names.end(), {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"});
  if (make3D) names.push_back("Studio_3D");
  names.insert(names.end(), {"Debris", "Collide", "Ground", "Material", "Edge_Smooth", "Inertia",
                             "Scope", "Mask_Source", "Luma_Key", "Render_Scale"});
  return names;
}

inline std::vector<std::string> Concat(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The complete fragment program of a one-input effect of the shader-plugin base with float
// parameters of the given names, the given snippets included and the given body.
inline std::string EffectFragmentProgram(const std::vector<std::string>& floatParams,
                                         const std::string& body,
                                         const std::vector<int>& snippets = {}) {
  ffglqs::Effect effect;
  for (const auto& name : floatParams)
    effect.DeclareParam(std::make_shared<ffglqs::Param>(name, 0.0f));
  for (int n : snippets) effect.IncludeSnippet(n);
  return effect.BuildFragmentSource(body);
}

// Fragment header of such an effect: the program without a body.
inline std::string EffectFragmentHeader(const std::vector<std::string>& floatParams) {
  return EffectFragmentProgram(floatParams, "");
}

// The effect vertex stage of the plugin base: i_uv covers the used part of the input texture.
inline std::string EffectVertexShader() { return ffglqs::Effect().GetVertexSource(); }

}  // namespace qor::testing
