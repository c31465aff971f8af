// Building the framework's effect programs for GLSL tests on the shared headless context (tests
// use the qortest::GlTest fixture, and draw with qortest::DrawToFloats): the parameters those
// programs declare, neutral values for them, and pixel access to a float draw's result.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "base/gl/shader_program.h"
#include "fx/fx_assembly.h"

namespace qor::testing {

// Parameters declared for library tests: the flame's and the framework's standard ones.
std::vector<std::string> TestParameterNames();

// Compiles an effect's main body (assembled with the given switches) behind the fragment
// header, with the effect vertex stage. Fails the calling test on a build error.
bool BuildMainProgram(ffglex::ShaderProgram& program, const std::string& effectSource,
                      const fx::MainBodySwitches& switches);
bool BuildStateProgram(ffglex::ShaderProgram& program, const std::string& effectSource);
// A body assembled elsewhere (an effect instance's own), behind the same header.
bool BuildBodyProgram(ffglex::ShaderProgram& program, const std::string& body);
bool BuildPreProgram(ffglex::ShaderProgram& program, const std::string& effectSource);

// Sets every parameter of TestParameterNames() to a neutral value (0, Scope 0 = full frame) so
// that no uniform is left undefined; tests override what they need afterwards.
void SetNeutralParameters(ffglex::ShaderProgram& program);

// Pixel (x, y) of a DrawToFloats result.
struct Pixel {
  float r, g, b, a;
};
inline Pixel At(const std::vector<float>& pixels, int width, int x, int y) {
  const float* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace qor::testing
