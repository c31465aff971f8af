#include "fx/fx_assembly.h"

#include <charconv>
#include <initializer_list>

#include "embedded/fx_body_physics.h"
#include "embedded/fx_common.h"
#include "embedded/fx_generic_inertia.h"
#include "embedded/fx_main_wrapper.h"
#include "embedded/fx_overlay.h"
#include "embedded/fx_pre_main.h"
#include "embedded/fx_safe.h"
#include "embedded/fx_state_main.h"
#include "embedded/fx_studio3d.h"

namespace qor::fx {
namespace {

constexpr std::string_view kEntryPoint = "void main()";

bool IsIdentifierOrMember(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

void ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t pos = text.find(from);
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
}

// Plain substring replacement; the search resumes behind each inserted text.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t pos = text.find(from);
  while (pos != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos = text.find(from, pos + to.size());
  }
}

// Appends a piece of text so that the next piece starts on a line of its own (preprocessor
// lines of the next piece depend on it).
void AppendLines(std::string& out, std::string_view piece) {
  out.append(piece);
  if (!piece.empty() && piece.back() != '\n') out.push_back('\n');
}

const char* Flag(bool on) { return on ? "1" : "0"; }

// Replaces the line `#include "<name>"` of a text with `piece` (which ends with a line break).
// The framework's GLSL files include each other only this way, and only where assembly says so.
std::string SpliceInclude(std::string_view text, std::string_view name, std::string_view piece) {
  const std::string directive = "#include \"" + std::string(name) + "\"\n";
  std::string out(text);
  const std::size_t pos = out.find(directive);
  if (pos != std::string::npos) out.replace(pos, directive.size(), piece);
  return out;
}

// The framework's entry point around an effect's main, with the generic inertia in its place.
const std::string& MainWrapperText() {
  static const std::string text = SpliceInclude(
      embedded::fx_main_wrapper, "fx_generic_inertia.glsl", embedded::fx_generic_inertia);
  return text;
}

// Common library + effect + entry point, rewritten to the fx-safe built-ins, behind the prefix
// and the fx-safe block (which must keep its direct calls).
std::string Compose(const std::string& prefix, const std::string& effect, std::string_view entry) {
  std::string guarded;
  AppendLines(guarded, CommonLibraryText());
  AppendLines(guarded, effect);
  AppendLines(guarded, entry);
  guarded = MakeFxSafe(std::move(guarded));

  // The body starts on a fresh line: the header in front of it may end without a line break, and
  // the first line of the body is a #define.
  std::string body = "\n";
  body += prefix;
  AppendLines(body, FxSafeMathText());
  body += guarded;
  return body;
}

std::string VariantBody(std::string_view effectSource, std::string_view define,
                        std::string_view entry) {
  std::string effect(effectSource);
  ReplaceFirst(effect, kEntryPoint, "void fxUnusedMainQor()");
  std::string prefix;
  prefix += "#define ";
  prefix += define;
  prefix += " 1\n";
  prefix +=
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D revealField;\n";
  return Compose(prefix, effect, entry);
}

}  // namespace

void ReplaceFunctionCalls(std::string& text, std::string_view name, std::string_view replacement) {
  if (name.empty()) return;
  std::size_t pos = text.find(name);
  while (pos != std::string::npos) {
    bool call = pos == 0 || !IsIdentifierOrMember(text[pos - 1]);
    if (call) {
      std::size_t after = pos + name.size();
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
      call = after < text.size() && text[after] == '(';
    }
    if (call) {
      text.replace(pos, name.size(), replacement);
      pos = text.find(name, pos + replacement.size());
    } else {
      pos = text.find(name, pos + 1);
    }
  }
}

std::string MakeFxSafe(std::string text) {
  static constexpr std::string_view kRules[][2] = {
      {"smoothstep", "fxSmoothstep"},
      {"normalize", "fxNormalize"},
      {"sqrt", "fxSqrt"},
      {"pow", "fxPow"},
      {"atan", "fxAtan"},
      {"log2", "fxLog2"},
      {"log", "fxLog"},
  };
  for (const auto& rule : kRules) ReplaceFunctionCalls(text, rule[0], rule[1]);
  return text;
}

bool WantsGenericInertia(std::string_view effectSource) {
  return effectSource.find("bodyVel") == std::string_view::npos &&
         effectSource.find("inertia") == std::string_view::npos;
}

EffectFieldReads ScanFieldReads(std::string_view effectSource) {
  auto mentions = [effectSource](std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
      if (effectSource.find(name) != std::string_view::npos) return true;
    return false;
  };
  EffectFieldReads reads;
  reads.physics = mentions({"physField", "bodyVel", "inertiaD", "inertiaP"});
  reads.motion = mentions({"motionField", "motionAt"});
  return reads;
}

std::string PinnedLiteral(float value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  std::string literal(text, ec == std::errc() ? end : text);
  // "1" would be an int in GLSL; a float literal needs a point or an exponent.
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return "(" + literal + ")";
}

std::string AssembleMainBody(std::string_view effectSource, const MainBodySwitches& switches,
                             const std::vector<PinnedParameter>& pins) {
  std::string effect(effectSource);
  ReplaceFirst(effect, kEntryPoint, "void fxMainQor()");
  ReplaceAll(effect, "i_uv", "fxUV");

  std::string prefix;
  prefix += "#define FX_GENERIC_INERTIA ";
  prefix += Flag(switches.genericInertia);
  prefix += "\n#define FX_MAKE_3D ";
  prefix += Flag(switches.make3D);
  prefix += "\n#define FX_MOTION_REVEAL ";
  prefix += Flag(switches.motionReveal);
  for (const PinnedParameter& pin : pins) {
    prefix += "\n#define ";
    prefix += pin.name;
    prefix += " ";
    prefix += PinnedLiteral(pin.value);
  }
  prefix +=
      "\nvec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D revealField;\n"
      "uniform sampler2D inertiaField;\n"
      "uniform float fxInertiaPre;\n"
      "uniform float fxRevealOn;\n";
  return Compose(prefix, effect, MainWrapperText());
}

std::string AssemblePreBody(std::string_view effectSource) {
  return VariantBody(effectSource, "FX_PRE", embedded::fx_pre_main);
}

std::string AssembleStateBody(std::string_view effectSource) {
  return VariantBody(effectSource, "FX_STATE", embedded::fx_state_main);
}

std::string_view FxSafeMathText() { return embedded::fx_safe; }
std::string_view CommonLibraryText() {
  // The vocabulary, the body's physics in P units, Studio 3D and the overlay helper, in this
  // order (fx/glsl/library/).
  static const std::string text = std::string(embedded::fx_common) + embedded::fx_body_physics +
                                  embedded::fx_studio3d + embedded::fx_overlay;
  return text;
}

}  // namespace qor::fx
