// Turns an effect's single GLSL text into the fragment bodies the framework compiles: the main
// body (the effect wrapped by the framework's own main), and the bodies of the optional memory
// (STATE) and pre-pass (PRE) programs. Every body calls the fx-safe versions of the built-ins
// that can produce NaN or infinity. Plain text work, no GL; the plugin base puts its fragment
// header in front of each body before compiling.
//
// An effect text contains one "void main()" (spelled exactly so), reads its coordinate as i_uv,
// writes premultiplied fragColor and may define vec4 fxState(vec2 uv) and vec4 fxPre(vec2 uv).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::fx {

// Rewrites, in place, every call of the function `name` into a call of `replacement`. An
// occurrence is a call when it is not preceded by a letter, digit, '_' or '.' and the next
// character after it that is not a space or tab is '(' (a line break does not count as blank).
// So inversesqrt, my_sqrt, v.length, log2( for "log" and mere mentions stay untouched.
void ReplaceFunctionCalls(std::string& text, std::string_view name, std::string_view replacement);

// Renames the calls of smoothstep, normalize, sqrt, pow, atan, log2 and log (in that order) to
// the fx-safe versions. inversesqrt is left alone.
std::string MakeFxSafe(std::string text);

// The effect rides the body's inertial displacement unless its text handles motion itself, which
// it says by containing "bodyVel" or "inertia" anywhere (comments count; case-sensitive).
bool WantsGenericInertia(std::string_view effectSource);

// Which of the framework's optional analysis fields the effect's own text reads (its main, fxState
// and fxPre are one text): the physics field when it names physField or an accessor that reads it
// (bodyVel, bodyVelP, inertiaD, inertiaP), the motion field when it names motionField or motionAt.
// As for the generic inertia, any mention counts, comments too: a mention is taken as a read.
struct EffectFieldReads {
  bool physics = false;
  bool motion = false;
};
EffectFieldReads ScanFieldReads(std::string_view effectSource);

// The three switches of the main body, each written as a #define of 1 or 0.
struct MainBodySwitches {
  bool genericInertia = false;  // FX_GENERIC_INERTIA
  bool make3D = false;          // FX_MAKE_3D
  bool motionReveal = false;    // FX_MOTION_REVEAL
};

// A parameter that a variant of the main body reads as a constant. Its uniform is still declared
// by the header in front of the body, but every later use of the name reads the value, so the
// compiler folds what depends on it and drops the code that the value switches off. A program
// built so gives the same pictures as the main program only while the parameter holds exactly
// that value.
struct PinnedParameter {
  std::string name;
  float value = 0.0f;
};

// The value as a GLSL float literal in parentheses: "(0.0)", "(-1.5)", "(1e-05)". The shortest
// text that reads back as the same float.
std::string PinnedLiteral(float value);

// Main body: the switches and framework declarations, the fx-safe block, then the fx-safe
// rewrite of (common library + effect with main renamed to fxMainQor and i_uv read as fxUV +
// the framework's main). Pinned parameters are defined right behind the three switches.
std::string AssembleMainBody(std::string_view effectSource, const MainBodySwitches& switches,
                             const std::vector<PinnedParameter>& pins = {});

// PRE and STATE bodies: the effect text as given (i_uv stays i_uv) with its main renamed to
// fxUnusedMainQor, and a main that writes fxPre (clamped to +-65000) or fxState (clamped to
// 0..65000) at i_uv / maxUV.
std::string AssemblePreBody(std::string_view effectSource);
std::string AssembleStateBody(std::string_view effectSource);

// The fixed texts of the library: the fx-safe block and the common library (fx/glsl/library/).
std::string_view FxSafeMathText();
std::string_view CommonLibraryText();

}  // namespace qor::fx
