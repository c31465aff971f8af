// Assembly of effect texts into the main, PRE and STATE bodies, and the call rewriting that
// makes them numerically safe. No GL.
#include "fx/fx_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded/flame.h"
#include "fx/frame.h"
#include "fx/pass_program_table.h"
#include "tests/fx/library_tour_effect.h"

namespace qor::fx {
namespace {

// Counts occurrences that do not overlap, because each search resumes behind the whole previous
// match: "aaaa" holds "aa" twice, not three times. The searched text must not be empty, since the
// position moves on by its length and an empty one would never advance.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + what.size()))
    ++n;
  return n;
}

// One rewrite: every call of name in text becomes replacement, and the whole result must equal
// expected. The rows below fill the members by position, so the order of the members matters.
struct CallCase {
  const char* label;
  const char* text;
  const char* name;
  const char* replacement;
  const char* expected;
};

class ReplaceFunctionCallsTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(ReplaceFunctionCallsTest, RewritesOnlyCalls) {
  const CallCase& c = GetParam();
  // ReplaceFunctionCalls edits its argument in place, so each case works on a string of its own
  // and the table stays untouched.
  std::string text = c.text;
  ReplaceFunctionCalls(text, c.name, c.replacement);
  EXPECT_EQ(text, c.expected) << c.label;
}

// A call is the name as a whole word, then any run of spaces and tabs, then an opening
// parenthesis. The character before it may not be a letter, a digit, an underscore or a dot. In
// "sqrtsqrt(x)" the first name is followed by "s" and the second is preceded by "t", so neither
// counts. Blanks before the parenthesis are kept as written. A replacement that contains the name
// must not be scanned again, or the rewrite would not end.
const CallCase kCallCases[] = {
    {"plain call", "y = sqrt(x);", "sqrt", "fxSqrt", "y = fxSqrt(x);"},
    {"call at the start", "sqrt(x)", "sqrt", "fxSqrt", "fxSqrt(x)"},
    {"one space", "sqrt (x)", "sqrt", "fxSqrt", "fxSqrt (x)"},
    {"spaces", "sqrt   (x)", "sqrt", "fxSqrt", "fxSqrt   (x)"},
    {"tabs", "sqrt\t\t(x)", "sqrt", "fxSqrt", "fxSqrt\t\t(x)"},
    {"spaces and tabs", "sqrt \t (x)", "sqrt", "fxSqrt", "fxSqrt \t (x)"},
    {"line break is not blank", "sqrt\n(x)", "sqrt", "fxSqrt", "sqrt\n(x)"},
    {"space then line break", "sqrt \n(x)", "sqrt", "fxSqrt", "sqrt \n(x)"},
    {"inversesqrt", "inversesqrt(x)", "sqrt", "fxSqrt", "inversesqrt(x)"},
    {"member", "v.sqrt(x)", "sqrt", "fxSqrt", "v.sqrt(x)"},
    {"underscore before", "my_sqrt(x)", "sqrt", "fxSqrt", "my_sqrt(x)"},
    {"digit before", "a1sqrt(x)", "sqrt", "fxSqrt", "a1sqrt(x)"},
    {"longer name", "sqrtf(x)", "sqrt", "fxSqrt", "sqrtf(x)"},
    {"log2 is not log", "log2(x)", "log", "fxLog", "log2(x)"},
    {"mere mention", "// take the sqrt of x", "sqrt", "fxSqrt", "// take the sqrt of x"},
    {"name ends the text", "return sqrt", "sqrt", "fxSqrt", "return sqrt"},
    {"name and blanks end the text", "return sqrt  \t", "sqrt", "fxSqrt", "return sqrt  \t"},
    {"operators around", "a+sqrt(x)*-sqrt(y)", "sqrt", "fxSqrt", "a+fxSqrt(x)*-fxSqrt(y)"},
    {"nested", "sqrt(sqrt(x))", "sqrt", "fxSqrt", "fxSqrt(fxSqrt(x))"},
    {"after parenthesis", "(sqrt(x))", "sqrt", "fxSqrt", "(fxSqrt(x))"},
    {"replacement containing the name", "sqrt(a) sqrt(b)", "sqrt", "sqrt_sqrt",
     "sqrt_sqrt(a) sqrt_sqrt(b)"},
    {"adjacent occurrences", "sqrtsqrt(x)", "sqrt", "fxSqrt", "sqrtsqrt(x)"},
    {"empty text", "", "sqrt", "fxSqrt", ""},
    {"empty name changes nothing", "f(x)", "", "g", "f(x)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFunctionCallsTest, ::testing::ValuesIn(kCallCases));

// The names overlap, which is what makes this input useful: log2 must become fxLog2 and not be
// caught by the rule for log, and inversesqrt must survive the rule for sqrt. Both forms of atan,
// with one and with two arguments, go to the same new name, so the replacement has to exist for
// both.
TEST(MakeFxSafe, RenamesTheSevenBuiltInsOnly) {
  const std::string in =
      "smoothstep(a, b, x) normalize(v) sqrt(x) pow(a, b) atan(y, x) atan(t) log2(x) log(x) "
      "inversesqrt(x) exp(x) exp2(x) length(v) fract(x)";
  const std::string out =
      "fxSmoothstep(a, b, x) fxNormalize(v) fxSqrt(x) fxPow(a, b) fxAtan(y, x) fxAtan(t) "
      "fxLog2(x) fxLog(x) inversesqrt(x) exp(x) exp2(x) length(v) fract(x)";
  EXPECT_EQ(MakeFxSafe(in), out);
}

// A second pass finds nothing to do because the search is case-sensitive and needs a whole word:
// "fxSqrt(" contains "Sqrt", not "sqrt". Text that was already rewritten can therefore go through
// again without growing a second prefix.
TEST(MakeFxSafe, IsIdempotent) {
  const std::string once = MakeFxSafe("log2(log(pow(sqrt(x), 2.0)))");
  EXPECT_EQ(once, "fxLog2(fxLog(fxPow(fxSqrt(x), 2.0)))");
  EXPECT_EQ(MakeFxSafe(once), once);
}

// The expected answer for one effect source: generic is true when the framework should add its own
// inertia because the effect does not deal with it itself.
struct InertiaCase {
  const char* label;
  const char* source;
  bool generic;
};

class GenericInertiaTest : public ::testing::TestWithParam<InertiaCase> {};

TEST_P(GenericInertiaTest, Decision) {
  EXPECT_EQ(WantsGenericInertia(GetParam().source), GetParam().generic) << GetParam().label;
}

// The decision is a case-sensitive search of the raw text for "inertia" and "bodyVel"; either one
// switches the generic inertia off. Nothing is parsed, so a word in a comment counts, and inertiaP
// and bodyVelP match through their beginnings. "Inertia", the parameter, and "BodyVelocity" differ
// in their first letter and leave it on. An empty source has neither word and takes it.
const InertiaCase kInertiaCases[] = {
    {"neither word", "void main() { fragColor = srcPM(i_uv / maxUV); }", true},
    {"inertia only in a comment", "// no inertia here\nvoid main() { fragColor = vec4(0.0); }",
     false},
    {"inertia in a block comment", "/* inertia */ void main() {}", false},
    {"calls inertiaP", "void main() { vec2 d = inertiaP(i_uv); }", false},
    {"calls bodyVel", "void main() { vec2 v = bodyVel(i_uv); }", false},
    {"calls bodyVelP", "void main() { vec2 v = bodyVelP(i_uv); }", false},
    {"capitalised Inertia does not count", "void main() { float k = Inertia; }", true},
    {"BodyVel does not count", "float BodyVelocity; void main() {}", true},
    {"empty source", "", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, GenericInertiaTest, ::testing::ValuesIn(kInertiaCases));

// The flame's text therefore has to keep at least one of the two lower-case words, even if only in
// a comment; an edit that removes the last one would turn the generic inertia on for it.
TEST(GenericInertia, FlameSourceKeepsItOff) { EXPECT_FALSE(WantsGenericInertia(embedded::flame)); }

TEST(GenericInertia, LibraryTourEffectTakesIt) {
  EXPECT_TRUE(WantsGenericInertia(qor::testing::LibraryTourEffectSource()));
}

// physics and motion are the expected flags, independent of each other: a source can set none, one
// or both.
struct FieldReadsCase {
  const char* label;
  const char* source;
  bool physics, motion;
};

// Like the inertia decision this is a text search, so a mention in a comment is enough to count as
// a read. That errs towards treating a field as needed, which costs work but never leaves an
// effect sampling a field that was thought unread.
TEST(FieldReads, NamesThatReachTheFields) {
  const FieldReadsCase cases[] = {
      {"neither", "void main() { fragColor = srcPM(i_uv / maxUV); }", false, false},
      {"the physics sampler", "void main() { fragColor = texture(physField, i_uv); }", true, false},
      {"bodyVel", "void main() { vec2 v = bodyVel(i_uv); }", true, false},
      {"bodyVelP", "void main() { vec2 v = bodyVelP(i_uv); }", true, false},
      {"inertiaD", "void main() { vec2 d = inertiaD(i_uv); }", true, false},
      {"inertiaP", "void main() { vec2 d = inertiaP(i_uv); }", true, false},
      {"the motion sampler", "void main() { fragColor = texture(motionField, i_uv); }", false,
       true},
      {"motionAt in fxState", "vec4 fxState(vec2 uv) { return motionAt(uv); }", false, true},
      {"a comment counts", "// reads motionAt and bodyVel\nvoid main() {}", true, true},
      {"the Inertia parameter is not the field", "void main() { float k = Inertia; }", false,
       false},
      {"the mask field is read anyway", "void main() { fragColor = field(i_uv); }", false, false},
  };
  for (const FieldReadsCase& c : cases) {
    const EffectFieldReads reads = ScanFieldReads(c.source);
    EXPECT_EQ(reads.physics, c.physics) << c.label;
    EXPECT_EQ(reads.motion, c.motion) << c.label;
  }
  const EffectFieldReads flame = ScanFieldReads(embedded::flame);
  EXPECT_FALSE(flame.physics) << "the flame moves with its own flow";
  EXPECT_FALSE(flame.motion);
}

// Who reads the physics field and the motion trail in a frame: the effect's own text, the debris
// while it is on, the relief while Studio_3D is up, the generic inertia while Inertia is.
TEST(FieldReads, TheFramesReaders) {
  // Combines what is fixed for an effect (setup) with the parameter values of one frame. The same
  // setup appears with different values below, since the answer can change from frame to frame.
  struct Case {
    const char* label;
    FieldReadSetup setup;
    float debris, studio3D, inertia;
    int material;
    bool physics, motion;
  };
  // By position: the first two switches are the effect's own reads of the fields, the third says
  // it has the relief, the fourth that it takes the generic inertia, and the last that the
  // framework keeps a motion field for it.
  const FieldReadSetup none{false, false, false, false, true};
  const FieldReadSetup flame{false, false, true, false, true};  // relief, own flow
  const FieldReadSetup riding{false, false, false, true, true};
  const FieldReadSetup ownMotion{true, true, false, false, false};  // no motion field of ours
  // Debris reads both fields, but only when its amount is above the threshold and a material is
  // chosen: 0.35 with material 9 counts, while 0.001 with 9 and 0.35 with 0 do not. Studio 3D at
  // exactly 0.001 is still off, so the comparison is strict, and it matters only where the setup
  // has the relief. Without a motion field the motion answer stays false, even with debris on and
  // the effect asking for it.
  const Case cases[] = {
      {"nothing reads them", none, 0.35f, 0.0f, 1.0f, 0, false, false},
      {"flame defaults", flame, 0.35f, 0.0f, 1.0f, 0, false, false},
      {"flame with Studio 3D", flame, 0.35f, 0.5f, 1.0f, 0, true, false},
      {"Studio 3D at its threshold", flame, 0.35f, 0.001f, 1.0f, 0, false, false},
      {"Studio 3D in an effect without the relief", none, 0.35f, 1.0f, 1.0f, 0, false, false},
      {"debris on", flame, 0.35f, 0.0f, 1.0f, 9, true, true},
      {"a Material but no Debris", flame, 0.001f, 0.0f, 1.0f, 9, false, false},
      {"generic inertia", riding, 0.0f, 0.0f, 1.0f, 0, true, false},
      {"generic inertia at Inertia 0", riding, 0.0f, 0.0f, 0.0f, 0, false, false},
      {"an effect that reads both", {true, true, false, false, true}, 0, 0, 0, 0, true, true},
      {"an effect without a motion field", ownMotion, 0.35f, 0.0f, 0.0f, 9, true, false},
  };
  for (const Case& c : cases) {
    // Only the four values that take part in the decision are set; the rest keep the defaults of
    // FrameParams.
    FrameParams params;
    params.debris = c.debris;
    params.material = c.material;
    params.studio3D = c.studio3D;
    params.inertia = c.inertia;
    const FieldReaders readers = DecideFieldReaders(params, c.setup);
    EXPECT_EQ(readers.physics, c.physics) << c.label;
    EXPECT_EQ(readers.motion, c.motion) << c.label;
  }
}

// The coordinate name appears both alone and inside a longer identifier, which shows whether a
// replacement works on plain text or on whole words. With fxState, fxPre and main present, the
// same source suits all three kinds of body.
const char* kUvEffect =
    "float my_i_uv_scale = 2.0;\n"
    "vec4 fxState(vec2 uv) { return vec4(i_uv * my_i_uv_scale, uv); }\n"
    "vec4 fxPre(vec2 uv) { return vec4(i_uv, uv); }\n"
    "void main() { fragColor = vec4(i_uv * my_i_uv_scale, 0.0, 1.0); }\n";

// The replacement is plain text, so it also reaches into identifiers: my_i_uv_scale becomes
// my_fxUV_scale. This does no harm to the effect as long as its declaration and all its uses
// change together, which the first three searches check.
TEST(MainBody, ReadsIuvAsFxUvInTheEffectOnly) {
  const std::string body = AssembleMainBody(kUvEffect, {});
  EXPECT_NE(body.find("float my_fxUV_scale = 2.0;"), std::string::npos);
  EXPECT_NE(body.find("return vec4(fxUV * my_fxUV_scale, uv);"), std::string::npos);
  EXPECT_NE(body.find("fragColor = vec4(fxUV * my_fxUV_scale, 0.0, 1.0);"), std::string::npos);
  EXPECT_EQ(body.find("my_i_uv_scale"), std::string::npos);
  // The framework's own main still reads the interpolated coordinate.
  const std::size_t wrapper = body.rfind("void main()");
  // The last main in the body is the framework's, so the searches from here on cannot match effect
  // text. This part must stay out of the replacement: "fxUV = i_uv;" would turn into "fxUV =
  // fxUV;" and the coordinate would never be set.
  ASSERT_NE(wrapper, std::string::npos);
  EXPECT_NE(body.find("vec2 uv0 = i_uv / maxUV;", wrapper), std::string::npos);
  EXPECT_NE(body.find("fxUV = i_uv;", wrapper), std::string::npos);
}

// Two names in a row with nothing between them: after the first insert the search goes on directly
// behind it and still finds the second.
TEST(MainBody, IuvReplacementContinuesBehindEachInsert) {
  const std::string body = AssembleMainBody("void main() { vec2 q = i_uvi_uv; }", {});
  EXPECT_NE(body.find("vec2 q = fxUVfxUV;"), std::string::npos);
}

// The PRE and STATE bodies pass the effect text through without the coordinate replacement, so
// functions there read the interpolated i_uv itself.
TEST(VariantBodies, KeepIuvUnchanged) {
  for (const std::string& body : {AssemblePreBody(kUvEffect), AssembleStateBody(kUvEffect)}) {
    EXPECT_NE(body.find("float my_i_uv_scale = 2.0;"), std::string::npos);
    EXPECT_NE(body.find("return vec4(i_uv * my_i_uv_scale, uv);"), std::string::npos);
    EXPECT_EQ(body.find("my_fxUV_scale"), std::string::npos);
  }
}

TEST(MainBody, RenamesOnlyTheFirstEntryPoint) {
  const std::string source =
      "void main() { fragColor = vec4(1.0); }\n"
      "void main() { fragColor = vec4(0.0); }\n";
  const std::string body = AssembleMainBody(source, {});
  EXPECT_EQ(Count(body, "void fxMainQor()"), 1u);
  EXPECT_NE(body.find("void fxMainQor() { fragColor = vec4(1.0); }"), std::string::npos);
  // The second one stays, next to the framework's own main (so this body will not compile).
  EXPECT_NE(body.find("void main() { fragColor = vec4(0.0); }"), std::string::npos);
  // One of the two is the effect's second main, the other the framework's.
  EXPECT_EQ(Count(body, "void main()"), 2u);

  const std::string pre = AssemblePreBody(source);
  EXPECT_EQ(Count(pre, "void fxUnusedMainQor()"), 1u);
  EXPECT_NE(pre.find("void fxUnusedMainQor() { fragColor = vec4(1.0); }"), std::string::npos);
}

// The entry point is found by its exact text "void main()", so an extra blank anywhere in it
// prevents the renaming.
TEST(MainBody, EntryPointMustBeSpelledExactly) {
  for (const char* source : {"void main () {}", "void main( ) {}", "void  main() {}"}) {
    const std::string body = AssembleMainBody(source, {});
    // A renamed definition would stand before the framework's call and read "fxMainQor() {",
    // without a semicolon. Equal positions mean that the first mention is already the call, so
    // nothing was renamed.
    EXPECT_EQ(body.find("fxMainQor()"), body.find("fxMainQor();")) << source;
    EXPECT_NE(body.find(source), std::string::npos) << source;
  }
  // Without any entry point the text stays as it is.
  EXPECT_NE(AssembleMainBody("float f() { return 1.0; }", {}).find("float f() { return 1.0; }"),
            std::string::npos);
}

// The body begins with a line break because a preprocessor directive must be the first thing on
// its line, whatever text the body is appended to. All three switches are always defined, as 0 or
// 1, so the code behind them can test their value.
TEST(MainBody, PrefixItemsInOrderOnLinesOfTheirOwn) {
  struct Case {
    MainBodySwitches switches;
    const char* defines;
  };
  // The switches are given by position in the same order as the defines: generic inertia, 3D,
  // motion reveal. Turning each on alone shows that none is wired to another's define.
  const Case cases[] = {
      {{false, false, false},
       "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n"},
      {{true, false, false},
       "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n"},
      {{false, true, false},
       "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n"},
      {{false, false, true},
       "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n"},
      {{true, true, true},
       "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"},
  };
  for (const Case& c : cases) {
    const std::string body = AssembleMainBody("void main() {}", c.switches);
    const std::string prefix = std::string("\n") + c.defines +
                               "vec2 fxUV;\n"
                               "vec2 fxUV0;\n"
                               "uniform sampler2D revealField;\n"
                               "uniform sampler2D inertiaField;\n"
                               "uniform float fxInertiaPre;\n"
                               "uniform float fxRevealOn;\n";
    ASSERT_EQ(body.substr(0, prefix.size()), prefix) << c.defines;
    // Then the fx-safe block, the common library, the effect and the framework's main.
    const std::size_t safe = body.find("// ---- fx-safe math ----");
    const std::size_t common = body.find("// QorFX common");
    const std::size_t effect = body.find("void fxMainQor() {}");
    const std::size_t wrapper = body.find("void main()");
    // The fx-safe block follows the prefix with nothing in between. GLSL needs a function declared
    // before it is called, hence the order: safe functions, library, effect, framework main.
    EXPECT_EQ(safe, prefix.size());
    EXPECT_LT(safe, body.find("fxPow"));
    EXPECT_LT(safe, common);
    EXPECT_LT(common, effect);
    EXPECT_LT(effect, wrapper);
    // A failed search returns npos, the largest value, which would satisfy the "less than" check
    // above; this line rules that out for the last link of the chain.
    EXPECT_NE(wrapper, std::string::npos);
  }
}

// A pin turns a parameter name into a macro for a constant. The defines must come before the
// library and the effect, because a macro acts only on the text behind it.
TEST(MainBody, PinnedParametersAreDefinedBehindTheSwitches) {
  const std::vector<PinnedParameter> pins = {{"Studio_3D", 0.0f}, {"Angle", -0.25f}};
  const std::string body = AssembleMainBody("void main() {}", {false, true, true}, pins);
  const std::string prefix =
      "\n#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"
      "#define Studio_3D (0.0)\n#define Angle (-0.25)\nvec2 fxUV;\n";
  EXPECT_EQ(body.substr(0, prefix.size()), prefix);
  // Apart from those lines the body is the one without pins.
  std::string unpinned = body;
  // Cutting out exactly the two pin lines must give the body assembled without pins, which proves
  // that pinning changes no other character.
  unpinned.erase(unpinned.find("#define Studio_3D"),
                 std::string("#define Studio_3D (0.0)\n#define Angle (-0.25)\n").size());
  EXPECT_EQ(unpinned, AssembleMainBody("void main() {}", {false, true, true}));
}

// GLSL reads a bare "1" as an integer, so ".0" is added when the shortest text has neither a point
// nor an exponent: 1 gives "(1.0)", while 1e-05 is already a float and stays. The parentheses keep
// the sign and the digits together as one operand wherever the name is expanded, and negative zero
// keeps its sign.
TEST(PinnedLiteral, ShortestFloatTextThatGlslReadsAsAFloat) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "(0.0)"},   {1.0f, "(1.0)"},        {-1.0f, "(-1.0)"}, {0.5f, "(0.5)"},
      {0.1f, "(0.1)"},   {1e-05f, "(1e-05)"},    {2e7f, "(2e+07)"}, {0.955f, "(0.955)"},
      {-0.0f, "(-0.0)"}, {12345.5f, "(12345.5)"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(PinnedLiteral(value), text) << value;
}

TEST(VariantBodies, PrefixAndEntryPoint) {
  const std::string common =
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D revealField;\n";
  const std::string pre = AssemblePreBody(kUvEffect);
  const std::string state = AssembleStateBody(kUvEffect);
  // 18 is the length of the line break, the 16 characters of "#define FX_PRE 1" and its closing
  // line break. FX_STATE is two characters longer, so the next line uses 20. Both numbers must
  // follow any change of these defines.
  EXPECT_EQ(pre.substr(0, 18 + common.size()), "\n#define FX_PRE 1\n" + common);
  EXPECT_EQ(state.substr(0, 20 + common.size()), "\n#define FX_STATE 1\n" + common);
  // The switches and the inertia sampler belong to the main body alone; the two variants share the
  // rest of the layout, with the effect's main renamed to a function that their own main does not
  // need.
  for (const std::string* body : {&pre, &state}) {
    EXPECT_EQ(body->find("FX_GENERIC_INERTIA"), std::string::npos);
    EXPECT_EQ(body->find("FX_MAKE_3D"), std::string::npos);
    EXPECT_EQ(body->find("FX_MOTION_REVEAL"), std::string::npos);
    EXPECT_EQ(body->find("inertiaField"), std::string::npos);
    EXPECT_LT(body->find("float fxPow(float x, float y)"), body->find("// QorFX common"));
    EXPECT_LT(body->find("// QorFX common"), body->find("void fxUnusedMainQor()"));
    EXPECT_LT(body->find("void fxUnusedMainQor()"), body->find("void main()"));
  }
  // Both bodies contain the definitions of fxPre and fxState, since the whole effect is included,
  // so the searches look for the call with i_uv as its argument. Each variant calls only its own
  // function. The limits differ too: PRE admits negative values down to -65000, STATE starts at 0.
  EXPECT_NE(pre.find("fxPre(i_uv / maxUV)"), std::string::npos);
  EXPECT_NE(pre.find("-65000.0, 65000.0"), std::string::npos);
  EXPECT_EQ(pre.find("fxState(i_uv"), std::string::npos);
  EXPECT_NE(state.find("fxState(i_uv / maxUV)"), std::string::npos);
  EXPECT_NE(state.find("0.0, 65000.0"), std::string::npos);
  EXPECT_EQ(state.find("fxPre(i_uv"), std::string::npos);
}

// Everything behind the fx-safe block is already rewritten: no direct call of the seven
// built-ins is left, while the block itself keeps calling them.
TEST(Bodies, OnlyTheFxSafeBlockCallsTheBuiltIns) {
  const std::string banner = "// ---- end fx-safe math ----";
  // The tour effect goes through all three kinds of body and the flame through main and STATE, so
  // library, effect and framework text are all covered.
  const std::vector<std::string> bodies = {
      AssembleMainBody(qor::testing::LibraryTourEffectSource(), {true, true, true}),
      AssemblePreBody(qor::testing::LibraryTourEffectSource()),
      AssembleStateBody(qor::testing::LibraryTourEffectSource()),
      AssembleMainBody(embedded::flame, {false, true, true}),
      AssembleStateBody(embedded::flame),
  };
  for (const std::string& body : bodies) {
    const std::size_t end = body.find(banner);
    ASSERT_NE(end, std::string::npos);
    const std::string head = body.substr(0, end);
    const std::string tail = body.substr(end);
    // Since MakeFxSafe changes every direct call, text that it leaves unchanged contains none.
    EXPECT_EQ(MakeFxSafe(tail), tail);
    // The block has to be exempt from the rewriting: otherwise fxSqrt would call fxSqrt instead of
    // sqrt, and GLSL does not allow recursion.
    EXPECT_NE(MakeFxSafe(head), head);  // the block calls the built-ins directly
    // These two searches make sure that the part behind the block really contains rewritten calls,
    // so that the check above is not met by text without any.
    EXPECT_NE(tail.find("fxSmoothstep("), std::string::npos);
    EXPECT_NE(tail.find("fxNormalize("), std::string::npos);
  }
}

TEST(Bodies, FlameMainUsesTheFrameworkEntryPoint) {
  const std::string body = AssembleMainBody(embedded::flame, {false, true, true});
  EXPECT_EQ(Count(body, "void fxMainQor()"), 1u);
  EXPECT_EQ(Count(body, "void main()"), 1u);
  // The first i_uv behind the start of the helpers is the same one as the first behind the
  // framework's entry point, so none is left anywhere in the flame's own text.
  EXPECT_EQ(body.find("i_uv", body.find("// ---- Vell helpers ----")),
            body.find("i_uv", body.find("// ---- framework entry point ----")));
  const std::string state = AssembleStateBody(embedded::flame);
  EXPECT_EQ(Count(state, "void fxUnusedMainQor()"), 1u);
  EXPECT_NE(state.find("vec4 fxState(vec2 uv)"), std::string::npos);
}

TEST(FlameSource, HelpersAndFunctionsInOrder) {
  const std::string flame = embedded::flame;
  const std::size_t helpers = flame.find("// ---- Vell helpers ----");
  const std::size_t helpersEnd = flame.find("// ---- end Vell helpers ----");
  const std::size_t flow = flame.find("vec2 flowAt(vec2 P, float t)");
  const std::size_t state = flame.find("vec4 fxState(vec2 uv)");
  const std::size_t ramp = flame.find("vec3 fireRamp(float h)");
  const std::size_t main = flame.find("void main()");
  // The comparisons below form a chain. As npos is the largest position, a missing marker in the
  // middle breaks the link behind it, and only the last one, main, needs a check of its own at the
  // end.
  ASSERT_NE(helpers, std::string::npos);
  EXPECT_LT(helpers, helpersEnd);
  EXPECT_LT(helpersEnd, flow);
  EXPECT_LT(flow, state);
  EXPECT_LT(state, ramp);
  EXPECT_LT(ramp, main);
  EXPECT_NE(main, std::string::npos);
  // The assembly renames only the first main, so a second one in the source would clash with the
  // framework's.
  EXPECT_EQ(Count(flame, "void main()"), 1u);
  for (const char* helper :
       {"#define SETUP", "vec3 S(vec2 uv)", "float LU(vec2 uv)", "float tick(float r)",
        "float grain(float amount)", "vec3 rgb2hsv(vec3 c)", "vec3 hsv2rgb(vec3 c)",
        "vec3 hueRGB(float h, float sat)", "float contrastF(float v, float c)",
        "float edgeMag(vec2 uv, float r)", "vec3 blurR(vec2 uv, float r)", "vec2 vor(vec2 q)",
        "vec4 finish(vec3 colour, float alpha, vec2 uv)"}) {
    // A helper that is missing gives npos and fails the upper bound, so both bounds together also
    // prove that it exists.
    const std::size_t at = flame.find(helper);
    EXPECT_GT(at, helpers) << helper;
    EXPECT_LT(at, helpersEnd) << helper;
  }
  // SETUP stays on one line: line continuation is not part of GLSL 4.10.
  const std::size_t setup = flame.find("#define SETUP");
  EXPECT_EQ(flame.substr(setup, flame.find('\n', setup) - setup).find('\\'), std::string::npos);
}

TEST(CommonLibrary, OpensWithItsNameAndKeepsTheTextOrder) {
  const std::string lib(CommonLibraryText());
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test without scanning the text.
  EXPECT_EQ(lib.rfind("// QorFX common", 0), 0u);
  // Some entries stop in the middle of a parameter list, so that later parameters can change
  // without touching this test. The return type in each function entry keeps the search from
  // matching a mere call.
  const char* order[] = {
      "uniform vec2 maxUV;",
      "vec4 motionAt(vec2 uv)",
      "vec2 bodyVel(vec2 uv)",
      "vec2 inertiaD(vec2 uv)",
      "vec4 echoAt(int i, vec2 uv)",
      "vec4 stateAt(vec2 uv)",
      "vec4 stateCell(vec2 uv)",
      "vec4 preAt(vec2 uv)",
      "vec4 preCell(vec2 uv)",
      "#define PI 3.14159265359",
      "#define TAU 6.28318530718",
      "float ASPECT()",
      "float PX()",
      "vec2 toP(vec2 uv)",
      "vec2 toUV(vec2 P)",
      "mat2 rot2(float a)",
      "float hash11(float p)",
      "float hash21(vec2 p)",
      "vec2 hash22(vec2 p)",
      "vec3 hash32(vec2 p)",
      "float vnoise(vec2 p)",
      "float snoise(vec3 v)",
      "float fbm2(vec2 p)",
      "float fbm3(vec3 p)",
      "float luma(vec3 c)",
      "vec4 srcPM(vec2 uv)",
      "vec3 srcRGB(vec2 uv)",
      "float maskAt(vec2 uv)",
      "vec4 field(vec2 uv)",
      "vec3 vol3D(vec3 col, vec2 uv",
      "vec4 vol3DPM(vec4 c",
      "vec2 fieldGrad(vec2 uv, int ch)",
      "vec3 grad4(float t",
      "vec3 hex(int h)",
      "vec4 outPM(vec3 c, float alpha)",
      "vec4 safePM(vec4 c)",
      "vec4 over(vec4 top, vec4 under)",
      "// ---- end common ----",
      "vec2 bodyVelP(vec2 uv)",
      "vec2 inertiaP(vec2 uv)",
      "vec4 rimTube3(vec2 uv, float width",
      "vec4 make3DPM(vec4 fx",
      "void hudOver(inout vec3 col, inout float alpha, vec4 hud)",
  };
  std::size_t last = 0;
  for (const char* item : order) {
    const std::size_t at = lib.find(item);
    // Stops at the first missing entry: npos would pass the comparison below, and as the new lower
    // bound it would then make every later entry fail.
    ASSERT_NE(at, std::string::npos) << item;
    EXPECT_GT(at, last) << item;
    last = at;
  }
}

TEST(PassPrograms, EveryProgramHasItsText) {
  // The locations are fixed in the shader text, so the vertex data has to be supplied at 0 for the
  // position and 1 for the coordinate.
  EXPECT_NE(PassVertexShaderText().find("layout(location = 0) in vec4 vPosition;"),
            std::string::npos);
  EXPECT_NE(PassVertexShaderText().find("layout(location = 1) in vec2 vUV;"), std::string::npos);
  for (PassProgram p : kAllPassPrograms) {
    const std::string_view text = PassFragmentText(p);
    // GLSL wants the version directive ahead of all other code; here it must even be the first
    // characters of the text, with no comment or blank line before it.
    EXPECT_EQ(text.rfind("#version 410 core", 0), 0u) << PassProgramName(p);
    // Its coordinate comes from the pass vertex stage, or from its window position.
    EXPECT_TRUE(text.find("in vec2 uv;") != std::string::npos ||
                text.find("gl_FragCoord") != std::string::npos)
        << PassProgramName(p);
    EXPECT_NE(text.find("void main()"), std::string::npos) << PassProgramName(p);
  }
}

}  // namespace
}  // namespace qor::fx
