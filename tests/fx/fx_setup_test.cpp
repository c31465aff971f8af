// FXBase set-up without GL: the standard parameters with their kinds, ranges, defaults and
// options, the Motion_Sens rule, make3D, the debris material clamp, subject presets, display names
// and the fragment bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "effects/flame/vell_emberlattix.h"
#include "fx/fx_assembly.h"
#include "tests/fx/fx_test_effects.h"

namespace qor::fxtest {
namespace {

// One expected row. `ExpectStandardRows` compares `min` and `max` only for type 10 and `options`
// only for type 11, so the range in an option row is filler.
struct StandardParam {
  const char* name;
  std::uint32_t type;  // 10 standard, 11 option
  // For an option, `defaultValue` is the position in `options`: Scope 1 means "Person",
  // Mask_Source 0 means "Alpha (QorAlpha)".
  float min, max, defaultValue;
  std::vector<std::string> options;
};

// Rows 1-15 of the standard parameter table, for subject preset 0.
std::vector<StandardParam> StandardTable(bool motion, bool make3D) {
  std::vector<StandardParam> rows;
  // The four motion rows come and go as one block at the front, so without them the remaining rows
  // move up by four and the table has 11 rows instead of 15.
  if (motion) {
    rows.push_back({"Motion_Mode", 11, 0, 1, 0, {"No Motion", "Motion"}});
    rows.push_back({"Motion", 10, 0, 1, 1.0f, {}});
    rows.push_back({"Motion_Sens", 10, 0, 1, 0.6f, {}});
    rows.push_back({"Motion_Decay", 10, 0, 0.99f, 0.92f, {}});
  }
  // Studio_3D sits between the motion block and Debris; leaving it out closes the gap without
  // reordering anything else.
  if (make3D) rows.push_back({"Studio_3D", 10, 0, 1, 0.0f, {}});
  rows.push_back({"Debris", 10, 0, 1, 0.35f, {}});
  rows.push_back({"Collide", 10, 0, 1, 1.0f, {}});
  rows.push_back({"Ground", 10, 0, 1, 1.0f, {}});
  // The position is the option's value, so the order matters: "None" is 0, "Auto" is 1 and the ten
  // materials take 2 to 11. Inserting an entry anywhere but at the end shifts the meaning of the
  // values after it.
  rows.push_back({"Material",
                  11,
                  0,
                  1,
                  0,
                  {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                   "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"}});
  rows.push_back({"Edge_Smooth", 10, 0, 1, 0.8f, {}});
  rows.push_back({"Inertia", 10, 0, 2, 1.0f, {}});
  // Scope and Mask_Source are the two defaults that depend on the subject preset. An effect built
  // with the full-frame preset would not match this row.
  rows.push_back({"Scope", 11, 0, 1, 1.0f, {"Full Frame", "Person"}});
  rows.push_back({"Mask_Source", 11, 0, 1, 0.0f, {"Alpha (QorAlpha)", "Luma Key"}});
  rows.push_back({"Luma_Key", 10, 0, 1, 0.12f, {}});
  rows.push_back({"Render_Scale", 11, 0, 1, 0.0f, {"Auto", "Full", "75%", "50%"}});
  return rows;
}

// Lists the names in index order, so comparing two lists checks the order as well as the spelling.
std::vector<std::string> Names(const FXBase& fx) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < fx.GetNumParams(); ++i) names.push_back(fx.GetParamName(i));
  return names;
}

// Checks that the parameters from `first` on are exactly the rows, entry by entry.
void ExpectStandardRows(const FXBase& fx, std::uint32_t first,
                        const std::vector<StandardParam>& rows) {
  // The total must be exactly `first` plus the rows, which also proves that nothing follows the
  // standard set. The assertion ends this helper on a mismatch, before an index could run past the
  // list, but the calling test carries on.
  ASSERT_EQ(fx.GetNumParams(), first + rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const StandardParam& row = rows[r];
    const std::uint32_t index = first + static_cast<std::uint32_t>(r);
    SCOPED_TRACE(row.name);
    const ParamEntry* entry = fx.GetParamEntry(index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, row.name);
    EXPECT_EQ(entry->type, row.type);
    EXPECT_FLOAT_EQ(entry->defaultValue, row.defaultValue);
    // The live value starts at the default.
    EXPECT_FLOAT_EQ(const_cast<FXBase&>(fx).ReadParamValue(index), row.defaultValue);
    if (row.type == 10) {
      EXPECT_FLOAT_EQ(entry->minimum, row.min);
      EXPECT_FLOAT_EQ(entry->maximum, row.max);
    } else {
      // The element count has to match before the loop indexes `elements`; a shorter list would
      // otherwise be read past its end.
      ASSERT_EQ(entry->elements.size(), row.options.size());
      for (std::size_t o = 0; o < row.options.size(); ++o) {
        EXPECT_EQ(entry->elements[o].name, row.options[o]);
        // Each option's value is its own position as a float, which is why Render_Scale is set to
        // 3 to pick "50%".
        EXPECT_FLOAT_EQ(entry->elements[o].value, static_cast<float>(o));
      }
    }
  }
}

TEST(FxSetup, EffectWithoutParametersGetsTheFullStandardSet) {
  TestEffect fx;
  ExpectStandardRows(fx, 0, StandardTable(true, true));
  EXPECT_EQ(fx.GetParamName(0), std::string("Motion_Mode"));
  EXPECT_EQ(fx.GetParamName(3), std::string("Motion_Decay"));
  EXPECT_TRUE(fx.IsMotionFieldEnabled());
  EXPECT_TRUE(fx.IsMotionRevealEnabled());
  EXPECT_TRUE(fx.IsSetUp());
}

// Declaring a parameter with this name is the whole switch: no other option is changed here, yet
// the motion field, the reveal and the four standard motion rows all go.
TEST(FxSetup, AnEffectWithItsOwnMotionSensGetsNoMotionParametersFieldOrReveal) {
  EffectOptions options;
  options.ownParams = {"Speed", "Motion_Sens"};
  TestEffect fx(options);
  EXPECT_FALSE(fx.IsMotionFieldEnabled());
  EXPECT_FALSE(fx.IsMotionRevealEnabled());
  EXPECT_EQ(fx.GetParamName(1), std::string("Motion_Sens"));
  // Speed and Motion_Sens take indices 0 and 1, so the 11 remaining standard rows start at 2 and
  // the total is 13.
  ExpectStandardRows(fx, 2, StandardTable(false, true));
  // Its Motion_Sens stays the effect's own (value 0.5, not the standard 0.6).
  EXPECT_FLOAT_EQ(fx.ReadParamValue(1), 0.5f);
  // The shader text has to agree with the flags above, since the define is what the body is
  // compiled with.
  EXPECT_NE(fx.GetFragmentSource().find("#define FX_MOTION_REVEAL 0"), std::string::npos);
  // Motion_Sens is left out of this list because the effect's own parameter of that name is
  // present.
  for (const char* absent : {"Motion_Mode", "Motion", "Motion_Decay"})
    EXPECT_EQ(ParamIndex(fx, absent), -1) << absent;
}

TEST(FxSetup, WithoutMake3DDebrisFollowsMotionDecay) {
  EffectOptions options;
  options.make3D = false;
  TestEffect fx(options);
  ExpectStandardRows(fx, 0, StandardTable(true, false));
  EXPECT_EQ(ParamIndex(fx, "Studio_3D"), -1);
  // With the motion block at 0 to 3, Motion_Decay is at 3 and Debris at 4.
  EXPECT_EQ(ParamIndex(fx, "Debris"), ParamIndex(fx, "Motion_Decay") + 1);
  EXPECT_NE(fx.GetFragmentSource().find("#define FX_MAKE_3D 0"), std::string::npos);
}

TEST(FxSetup, DebrisMaterialIsClampedToTheTenMaterials) {
  const struct {
    // Values outside 0 to 9 go to the nearest end rather than to a default: 10, the first one too
    // high, and 12 both give 9, and -1000 gives 0.
    int given, stored;
  } cases[] = {{12, 9}, {-1, 0}, {7, 7}, {0, 0}, {9, 9}, {10, 9}, {-1000, 0}};
  for (const auto& c : cases) {
    EffectOptions options;
    options.debrisMaterial = c.given;
    TestEffect fx(options);
    EXPECT_EQ(fx.GetDefaultDebrisMaterial(), c.stored) << "debrisMaterial " << c.given;
  }
}

TEST(FxSetup, SubjectPresetsSetTheScopeAndMaskSourceDefaults) {
  // Unknown presets, too high or negative, fall back to the person with alpha defaults, the same
  // pair as the first row.
  const struct {
    int preset;
    float scope, maskSource;
  } cases[] = {{fx::kPersonAlphaSubject, 1, 0},
               {fx::kPersonLumaKeySubject, 1, 1},
               {fx::kFullFrameAlphaSubject, 0, 0},
               {5, 1, 0},
               {-3, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    EffectOptions options;
    options.subjectPreset = c.preset;
    TestEffect fx(options);
    const int scope = ParamIndex(fx, "Scope");
    const int mask = ParamIndex(fx, "Mask_Source");
    // `ParamIndex` gives -1 for a name it does not find, which must not be used as an index below.
    ASSERT_GE(scope, 0);
    ASSERT_GE(mask, 0);
    EXPECT_FLOAT_EQ(fx.GetParamEntry(scope)->defaultValue, c.scope);
    // The preset must reach the live value as well as the entry's default; changing just the
    // default would leave a new effect running with the old setting.
    EXPECT_FLOAT_EQ(fx.ReadParamValue(scope), c.scope);
    EXPECT_FLOAT_EQ(fx.GetParamEntry(mask)->defaultValue, c.maskSource);
    EXPECT_FLOAT_EQ(fx.ReadParamValue(mask), c.maskSource);
  }
}

TEST(FxSetup, DisplayNamesShowBlanksForUnderscoresAndRaiseNoEvents) {
  EffectOptions options;
  options.ownParams = {"Small_Detail", "Glow", "A__B_"};
  TestEffect fx(options);
  // Each underscore becomes one blank, with no merging or trimming: "A__B_" keeps two blanks in
  // the middle and one at the end.
  const struct {
    const char* name;
    const char* display;
  } cases[] = {{"Small_Detail", "Small Detail"}, {"Glow", "Glow"},           {"A__B_", "A  B "},
               {"Motion_Decay", "Motion Decay"}, {"Studio_3D", "Studio 3D"}, {"Debris", "Debris"},
               {"Render_Scale", "Render Scale"}};
  for (const auto& c : cases) {
    const int index = ParamIndex(fx, c.name);
    ASSERT_GE(index, 0) << c.name;
    EXPECT_EQ(fx.GetParamEntry(index)->displayName, c.display);
  }
  // Every parameter has one; none is pending as an event for the host.
  for (std::uint32_t i = 0; i < fx.GetNumParams(); ++i)
    EXPECT_FALSE(fx.GetParamEntry(i)->displayName.empty()) << fx.GetParamName(i);
  EXPECT_EQ(fx.CountParamEvents(), 0u);
}

TEST(FxSetup, FlameLikeEffectHasThirtyParametersInHostOrder) {
  const std::vector<std::string> flame = {"Flame_Hue", "Saturations", "Contrast",   "Glow",
                                          "Size",      "Speed",       "Decay",      "Smoothness",
                                          "Angle",     "Turbulance",  "Complexity", "Small_Detail",
                                          "Source",    "Volume_3D",   "Mix"};
  EffectOptions options;
  options.ownParams = flame;
  // Turning on the state pass adds no parameter: the total stays 15 own plus 15 standard.
  options.state = true;
  options.stateScale = 0.5f;
  options.source = FullEffectSource();
  TestEffect fx(options);
  ASSERT_EQ(fx.GetNumParams(), 30u);
  std::vector<std::string> expected = flame;
  for (const auto& row : StandardTable(true, true)) expected.push_back(row.name);
  // The effect's own parameters come first, in the order given, and the standard ones follow. This
  // line checks the names of all thirty; the next one checks the standard rows in full, from index
  // 15.
  EXPECT_EQ(Names(fx), expected);
  ExpectStandardRows(fx, 15, StandardTable(true, true));
}

TEST(FxSetup, GenericInertiaFollowsTheSourceText) {
  // The generic inertia is dropped as soon as the source contains "bodyVel" or lower-case
  // "inertia". The search is on plain text and minds the case, so a mention in a comment counts,
  // while the parameter name Inertia does not.
  const struct {
    const char* what;
    std::string source;
    bool generic;
  } cases[] = {
      {"plain", PlainEffectSource(), true},
      {"comment mentions inertia", std::string("// no inertia here\n") + PlainEffectSource(),
       false},
      {"reads bodyVel", "void main() { fragColor = vec4(bodyVel(i_uv / maxUV), 0.0, 1.0) * 0.0; }",
       false},
      {"capitalised Inertia only",
       "void main() { fragColor = srcPM(i_uv / maxUV) * min(Inertia, 1.0); }", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EffectOptions options;
    options.source = c.source;
    TestEffect fx(options);
    EXPECT_EQ(fx.UsesGenericInertia(), c.generic);
    // The flag and the define must agree, so the text is searched for the define with the expected
    // digit.
    const std::string define = std::string("#define FX_GENERIC_INERTIA ") + (c.generic ? "1" : "0");
    EXPECT_NE(fx.GetFragmentSource().find(define), std::string::npos);
  }
}

TEST(FxSetup, BodiesAreTheAssembledTextsAndOnlyForEnabledFeatures) {
  // Both blocks use the same source, so the empty state and pre bodies in the first come from the
  // switches and not from the text.
  const std::string source = FullEffectSource();
  {
    EffectOptions options;
    options.source = source;
    TestEffect fx(options);
    EXPECT_EQ(fx.GetFragmentSource(), fx::AssembleMainBody(source, {true, true, true}));
    EXPECT_TRUE(fx.GetStateSource().empty());
    EXPECT_TRUE(fx.GetPreSource().empty());
    EXPECT_FALSE(fx.GetStateFeature().enabled);
    EXPECT_FALSE(fx.GetPreFeature().enabled);
    EXPECT_EQ(fx.GetHistoryFeature().count, 0);
  }
  {
    EffectOptions options;
    options.source = source;
    options.state = true;
    options.pre = true;
    options.make3D = false;
    TestEffect fx(options);
    // The second flag follows `make3D`; the other two stay on as in the first block.
    EXPECT_EQ(fx.GetFragmentSource(), fx::AssembleMainBody(source, {true, false, true}));
    EXPECT_EQ(fx.GetStateSource(), fx::AssembleStateBody(source));
    EXPECT_EQ(fx.GetPreSource(), fx::AssemblePreBody(source));
  }
}

TEST(FxSetup, TheLeanBodyPinsTheFrameworksOptionalPartsAndTheEffectsOwn) {
  using Pins = std::vector<std::pair<std::string, float>>;
  // Turns the pins into pairs that compare with `==`, so the expectations below check names,
  // values and order together.
  auto pinsOf = [](const FXBase& fx) {
    Pins pins;
    for (const auto& pin : fx.GetLeanPins()) pins.emplace_back(pin.name, pin.value);
    return pins;
  };
  {
    // Every framework part: the relief, the reveal and the generic inertia (the plain effect
    // mentions neither bodyVel nor inertia); then the effect's own, known and new, in order.
    EffectOptions options;
    options.ownParams = {"Glow", "Tint"};
    // Tint is pinned at 0.25 and its later 0.5 is ignored. No_Such is dropped as no parameter has
    // that name, and Studio_3D keeps the framework's 0. The NaN for Glow is dropped without
    // blocking the valid 1.0 after it.
    options.leanValues = {{"Tint", 0.25f},         {"No_Such", 0.0f}, {"Studio_3D", 1.0f},
                          {"Glow", std::nanf("")}, {"Glow", 1.0f},    {"Tint", 0.5f}};
    TestEffect fx(options);
    EXPECT_EQ(pinsOf(fx), (Pins{{"Studio_3D", 0.0f},
                                {"Motion_Mode", 0.0f},
                                {"Inertia", 0.0f},
                                {"Tint", 0.25f},
                                {"Glow", 1.0f}}));
    // Assembling the main body again with the same pins must give the lean text exactly, so the
    // lean program differs from the main one by its pins alone.
    std::vector<fx::PinnedParameter> pins;
    for (const auto& [name, value] : pinsOf(fx)) pins.push_back({name, value});
    EXPECT_EQ(fx.GetLeanSource(),
              fx::AssembleMainBody(PlainEffectSource(), {true, true, true}, pins));
  }
  {
    // An effect that handles motion itself and has no relief: nothing of the framework's.
    EffectOptions options;
    // Each setting removes one framework pin: "bodyVel" in the comment removes Inertia, the own
    // Motion_Sens removes Motion_Mode, and `make3D` off removes Studio_3D. With no pins left there
    // is no lean body at all.
    options.source = "// bodyVel\nvoid main() { fragColor = vec4(0.0); }\n";
    options.ownParams = {"Motion_Sens"};
    options.make3D = false;
    TestEffect fx(options);
    EXPECT_TRUE(fx.GetLeanPins().empty());
    EXPECT_TRUE(fx.GetLeanSource().empty());
  }
  // The flame: the relief, the reveal and its own volume shading.
  const Vell_Emberlattix flame;
  EXPECT_EQ(pinsOf(flame), (Pins{{"Studio_3D", 0.0f}, {"Motion_Mode", 0.0f}, {"Volume_3D", 0.0f}}));
}

// An effect that changes its mind after the set-up: the parameter list and the bodies are
// already fixed, so nothing changes.
class LateEffect : public FXBase {
 public:
  LateEffect() {
    SetupFX(PlainEffectSource(), /*make3D=*/true, fx::kWaterMaterial, fx::kPersonAlphaSubject);
    // Taken between the first set-up and the later calls; read any later, they would compare the
    // final state with itself.
    params = GetNumParams();
    body = GetFragmentSource();
    // The switches only count before `SetupFX`, which fixes the bodies; a subclass has to call
    // them first.
    EnableState(0.5f, 2);
    EnablePre();
    EnableHistory(2);
    // Every argument differs from the first call, so a second run would show in the stored
    // material and in the body.
    SetupFX(FullEffectSource(), /*make3D=*/false, fx::kSandDustMaterial,
            fx::kFullFrameAlphaSubject);
  }
  std::uint32_t params = 0;
  std::string body;
};

TEST(FxSetup, SetupRunsOnceAndLaterSwitchesAreIgnored) {
  LateEffect fx;
  EXPECT_EQ(fx.GetNumParams(), fx.params);
  EXPECT_EQ(fx.GetFragmentSource(), fx.body);
  EXPECT_EQ(fx.GetDefaultDebrisMaterial(), fx::kWaterMaterial);
  EXPECT_FALSE(fx.GetStateFeature().enabled);
  EXPECT_FALSE(fx.GetPreFeature().enabled);
  EXPECT_EQ(fx.GetHistoryFeature().count, 0);
  EXPECT_TRUE(fx.GetStateSource().empty());
}

TEST(FxSetup, FeatureSettingsAreStoredAndBroughtIntoRange) {
  struct Case {
    const char* what;
    EffectOptions options;
    fx::StateFeature state;
    int preBudget;
    fx::Size preFixed;
    int historyCount;
    float historyScale;
    double interval;
  };
  // Starts from default options with the full source, so each case lists just what it changes.
  auto with = [](auto change) {
    EffectOptions o;
    o.source = FullEffectSource();
    change(o);
    return o;
  };
  const Case cases[] = {
      {"flame-like state",
       with([](EffectOptions& o) {
         o.state = true;
         o.stateScale = 0.5f;
       }),
       {true, 0.5f, 1},
       fx::kDefaultPrePixelBudget,
       {},
       0,
       0.5f,
       0.1},
      {"three state passes, pre fixed 256",
       with([](EffectOptions& o) {
         o.state = true;
         o.stateIterations = 3;
         o.pre = true;
         o.preFixedWidth = 256;
         o.preFixedHeight = 256;
       }),
       {true, 1.0f, 3},
       fx::kDefaultPrePixelBudget,
       {256, 256},
       0,
       0.5f,
       0.1},
      {"out of range",
       with([](EffectOptions& o) {
         o.state = true;
         // Unusable state settings turn into a scale of 1 and a single pass, while the feature
         // itself stays enabled.
         o.stateScale = -1.0f;
         o.stateIterations = 0;
         o.pre = true;
         o.preFixedWidth = 64;
         // One given side is enough for a fixed size: the missing height is raised to 1, giving 64
         // x 1, rather than the size being dropped.
         o.preFixedHeight = 0;
         // The history count is cut to its maximum of 4, whereas the zero scale and the negative
         // interval below are replaced by their defaults, 0.5 and 0.1.
         o.historyCount = 9;
         o.historyScale = 0.0f;
         o.captureInterval = -2.0;
       }),
       {true, 1.0f, 1},
       fx::kDefaultPrePixelBudget,
       {64, 1},
       4,
       0.5f,
       0.1},
      {"history of two",
       with([](EffectOptions& o) {
         o.historyCount = 2;
         o.historyScale = 0.25f;
         o.captureInterval = 0.5;
         o.pre = true;
         // A budget set by the effect is stored as given, in place of the default.
         o.prePixelBudget = 5000;
       }),
       {false, 1.0f, 1},
       5000,
       {},
       2,
       0.25f,
       0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEffect fx(c.options);
    // The settings are compared even where a feature is off, so a disabled one must still hold its
    // defaults: scale 1 and one pass for the state, 0.5 and 0.1 for the history.
    EXPECT_EQ(fx.GetStateFeature().enabled, c.state.enabled);
    EXPECT_FLOAT_EQ(fx.GetStateFeature().scale, c.state.scale);
    EXPECT_EQ(fx.GetStateFeature().iterations, c.state.iterations);
    EXPECT_EQ(fx.GetPreFeature().settings.pixelBudget, c.preBudget);
    EXPECT_EQ(fx.GetPreFeature().settings.fixedSize, c.preFixed);
    EXPECT_EQ(fx.GetHistoryFeature().count, c.historyCount);
    EXPECT_FLOAT_EQ(fx.GetHistoryFeature().scale, c.historyScale);
    EXPECT_DOUBLE_EQ(fx.GetHistoryFeature().captureInterval, c.interval);
  }
}

}  // namespace
}  // namespace qor::fxtest
