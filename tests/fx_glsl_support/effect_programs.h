// Complete fragment programs of effects built on the framework, as the GL side will compile
// them: fragment header + one uniform per parameter + body. Shared by the assembly, validation
// and GL tests of the framework's GLSL.
//
// The header follows the shader-plugin base's rules for a one-input effect (version line,
// fragColor, the standard uniforms, i_uv and inputTexture, then "uniform float <name>;" per
// parameter). It is built here until the plugin base's BuildFragmentSource is available.
#pragma once

#include <string>
#include <vector>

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

// Fragment header of a one-input effect with float parameters.
inline std::string EffectFragmentHeader(const std::vector<std::string>& floatParams) {
  std::string h;
  for (const char* line : {"#version 410 core", "out vec4 fragColor;", "uniform vec2 resolution;",
                           "uniform float time;", "uniform float deltaTime;", "uniform int frame;",
                           "uniform float bpm;", "uniform float phase;", "in vec2 i_uv;",
                           "uniform sampler2D inputTexture;"}) {
    h += "\n\t\t";
    h += line;
  }
  for (const auto& name : floatParams) h += "uniform float " + name + ";\n";
  return h;
}

// The effect vertex stage of the plugin base: i_uv covers the used part of the input texture.
inline const char* EffectVertexShader() {
  return "#version 410 core\n"
         "uniform vec2 maxUV;\n"
         "layout( location = 0 ) in vec4 vPosition;\n"
         "layout( location = 1 ) in vec2 vUV;\n"
         "out vec2 i_uv;\n"
         "void main() {\n"
         "  gl_Position = vPosition;\n"
         "  i_uv = vUV * maxUV;\n"
         "}\n";
}

}  // namespace qor::testing
