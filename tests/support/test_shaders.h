// Small shader texts for tests that need a program of their own rather than one the library
// ships: a pass-through vertex stage for the screen quad and a fragment stage writing one GLSL
// expression. The program cache shares programs by text, so each text carries a tag (usually
// the running test's name) that keeps tests from sharing programs they did not mean to share.
#pragma once

#include <string>

namespace qortest {

// Name of the running test ("Suite.Name"), for tags in shader texts.
std::string CurrentTestName();

// Pass-through vertex shader for the screen quad: position unchanged, texture coordinate as uv.
// The tag ends up in a comment.
std::string PassVertexShader(const std::string& tag);
// Fragment shader writing the given GLSL expression (a vec4 over uv) to the only output.
std::string FragmentShader(const std::string& tag, const std::string& uniforms,
                           const std::string& expression);

}  // namespace qortest
