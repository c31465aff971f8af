/*
 * Puts effect bodies behind a fragment header that declares the test parameters, compiles them
 * with the effect vertex stage, and resets those parameters between draws. The four public
 * builders differ in where the body comes from and meet in Build; the program stays the caller's
 * to release. SetNeutralParameters writes uniforms, so the program must be built and in use.
 */
#include "tests/glsl/glsl_gl_harness.h"

#include <gtest/gtest.h>

#include "tests/fx/effect_programs.h"

namespace qor::testing {

std::vector<std::string> TestParameterNames() {
  return Concat(FlameParameterNames(), StandardFxParameterNames(true, true));
}

namespace {
bool Build(ffglex::ShaderProgram& program, const std::string& body) {
  const bool ok =
      program.Compile(EffectVertexShader(), EffectFragmentProgram(TestParameterNames(), body));
  // EXPECT records the failure without leaving the function, so the caller still gets the result
  // and can stop with ASSERT_TRUE.
  EXPECT_TRUE(ok) << "the program did not build (the log line above says why)";
  return ok;
}
}  // namespace

bool BuildMainProgram(ffglex::ShaderProgram& program, const std::string& effectSource,
                      const fx::MainBodySwitches& switches) {
  return Build(program, fx::AssembleMainBody(effectSource, switches));
}
bool BuildBodyProgram(ffglex::ShaderProgram& program, const std::string& body) {
  return Build(program, body);
}
bool BuildStateProgram(ffglex::ShaderProgram& program, const std::string& effectSource) {
  return Build(program, fx::AssembleStateBody(effectSource));
}
bool BuildPreProgram(ffglex::ShaderProgram& program, const std::string& effectSource) {
  return Build(program, fx::AssemblePreBody(effectSource));
}

void SetNeutralParameters(ffglex::ShaderProgram& program) {
  for (const auto& name : TestParameterNames()) program.SetFloat(name.c_str(), 0.0f);
  program.SetVec2("resolution", 64.0f, 32.0f);
  program.SetVec2("maxUV", 1.0f, 1.0f);
  program.SetFloat("time", 0.0f);
}

}  // namespace qor::testing
