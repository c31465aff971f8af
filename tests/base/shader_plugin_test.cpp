// The shader-plugin base without GL: parameter objects, their declaration into the parameter
// table, the generated fragment source, the value accessors the host reaches, the colour
// conversion and the audio analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "base/effect.h"
#include "base/snippets.h"

namespace {

using namespace ffglqs;

// NaN compares false with everything, so a check that only rejects values below zero or past the
// end would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A shader effect whose declarations the tests choose.
class TestEffect : public Effect {
 public:
  using Plugin::DeclareFFTParam;
};

// Each choice's value equals its position, so these choices cannot show whether code uses one or
// the other. Tests that must tell them apart use lists such as 5, 7, 9.
std::vector<ParamOption::Option> MotionChoices() { return {{"No Motion", 0.0f}, {"Motion", 1.0f}}; }

// ---- Parameter objects ---------------------------------------------------------------------

TEST(ParamObjects, KindsAndInitialValues) {
  // The object is held through the base pointer, so one loop can check each kind by the type and
  // value it reports through Param.
  struct Case {
    std::shared_ptr<Param> param;
    std::uint32_t type;
    float value;
  };
  // D and E are the same class: a float default gives the standard type 10, an integer default
  // gives type 13. J's value is its selected position, 1.
  const Case cases[] = {
      {std::make_shared<Param>("A"), 10, 0.0f},
      {std::make_shared<Param>("B", 0.3f), 10, 0.3f},
      {std::make_shared<Param>("C", ffgl::kParamHue, 0.7f), 200, 0.7f},
      {std::make_shared<ParamRange>("D", 1.5f, ParamRange::Range{0.0f, 2.0f}), 10, 1.5f},
      {std::make_shared<ParamRange>("E", 3, ParamRange::Range{0.0f, 8.0f}), 13, 3.0f},
      {std::make_shared<ParamBool>("F"), 0, 0.0f},
      {std::make_shared<ParamBool>("G", true), 0, 1.0f},
      {std::make_shared<ParamEvent>("H"), 1, 0.0f},
      {std::make_shared<ParamTrigger>("I"), 1, 0.0f},
      {std::make_shared<ParamOption>("J", MotionChoices(), 1), 11, 1.0f},
      {std::make_shared<ParamText>("K", "words"), 100, 0.0f},
      {std::make_shared<ParamFile>("L", std::vector<std::string>{"png"}, "a.png"), 14, 0.0f},
      {std::make_shared<ParamFFT>("M"), 12, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param->GetName());
    EXPECT_EQ(c.param->GetType(), c.type);
    EXPECT_EQ(c.param->CurrentValue(), c.value);
  }
  // The bin count defaults to 2048 when the constructor gets none.
  EXPECT_EQ(ParamFFT("N").GetBins().size(), 2048u);
  EXPECT_EQ(ParamFFT("O", 16).GetBins().size(), 16u);
}

TEST(ParamObjects, RangeStoresWithoutClamping) {
  ParamRange range("Scale", 1.0f, {0.0f, 2.0f});
  // 5 lies past the maximum of 2 and still comes back unchanged. The range only describes the
  // parameter, so code that reads the value must cope with numbers outside it.
  range.StoreValue(5.0f);
  EXPECT_EQ(range.CurrentValue(), 5.0f);
}

TEST(ParamObjects, OptionSelection) {
  // value is what CurrentValue returns after the store, while choiceValue belongs to the choice
  // that the stored number selects.
  struct Case {
    float stored;
    float value;
    const char* label;
    float choiceValue;
  };
  // A fraction stays in the value but is cut off for the lookup: 1.7 reads back as 1.7 and selects
  // position 1. Anything negative, past the end or not finite resets the value to 0. That includes
  // -0.5, which plain truncation would have turned into a valid position 0.
  const Case cases[] = {
      {1.0f, 1.0f, "Motion", 1.0f},
      {0.0f, 0.0f, "No Motion", 0.0f},
      {1.7f, 1.7f, "Motion", 1.0f},
      {0.4f, 0.4f, "No Motion", 0.0f},
      {5.0f, 0.0f, "No Motion", 0.0f},
      {2.0f, 0.0f, "No Motion", 0.0f},
      {-0.5f, 0.0f, "No Motion", 0.0f},
      {-3.0f, 0.0f, "No Motion", 0.0f},
      {kNaN, 0.0f, "No Motion", 0.0f},
      {kInf, 0.0f, "No Motion", 0.0f},
      {-kInf, 0.0f, "No Motion", 0.0f},
      {1e30f, 0.0f, "No Motion", 0.0f},
      {4294967296.0f, 0.0f, "No Motion", 0.0f},  // 2^32 must not wrap to position 0 and pass
  };
  ParamOption option("Motion_Mode", MotionChoices(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Without this, a store that merely ignored bad input would keep the previous case's
    // selection, often the first choice already, and the test would still pass.
    option.StoreValue(1.0f);  // start from the second choice each time
    option.StoreValue(c.stored);
    EXPECT_EQ(option.CurrentValue(), c.value);
    EXPECT_EQ(option.GetCurrentLabel(), c.label);
    EXPECT_EQ(option.GetCurrentChoiceValue(), c.choiceValue);
  }
}

TEST(ParamObjects, OptionDefaultPositionIsSelectedAtCreation) {
  // The last argument is a position, not a choice value: 2 selects C, whose value is 30.
  ParamOption second("Mode", {{"A", 10.0f}, {"B", 20.0f}, {"C", 30.0f}}, 2);
  EXPECT_EQ(second.GetCurrentLabel(), "C");
  EXPECT_EQ(second.GetCurrentChoiceValue(), 30.0f);
  // Position 4 in a list of one is past the end, so creation falls back to the first choice just
  // as a later store does.
  ParamOption pastEnd("Mode", {{"A", 10.0f}}, 4);
  EXPECT_EQ(pastEnd.CurrentValue(), 0.0f);
  EXPECT_EQ(pastEnd.GetCurrentLabel(), "A");
  // With no choices even position 0 is past the end, so the label lookup must not index the list.
  ParamOption empty("Mode", {}, 0);
  empty.StoreValue(0.0f);
  EXPECT_EQ(empty.CurrentValue(), 0.0f);
  EXPECT_EQ(empty.GetCurrentLabel(), "");
}

// ---- Declarations into the table -----------------------------------------------------------

TEST(Declarations, RangeParameterKeepsItsOwnDefaultAndRange) {
  TestEffect e;
  e.DeclareRangeParam(std::make_shared<ParamRange>("Scale", 1.5f, ParamRange::Range{0.0f, 2.0f}));
  // Same default as Scale, but without a range of its own: the table entry is cut to 1, while
  // Scale keeps 1.5.
  e.DeclareParam(std::make_shared<Param>("Plain", 1.5f));
  // A negative default and minimum show that the lower bound is not forced to 0 either.
  e.DeclareRangeParam(std::make_shared<ParamRange>("Low", -0.5f, ParamRange::Range{-1.0f, 1.0f}));
  e.DeclareRangeParam(std::make_shared<ParamRange>("Steps", 6, ParamRange::Range{0.0f, 8.0f}));
  // Entries are numbered in the order of declaration: Scale 0, Plain 1, Low 2, Steps 3.
  const ParamEntry* scale = e.GetParamEntry(0);
  EXPECT_EQ(scale->defaultValue, 1.5f);
  EXPECT_EQ(scale->minimum, 0.0f);
  EXPECT_EQ(scale->maximum, 2.0f);
  EXPECT_EQ(e.GetParamEntry(1)->defaultValue, 1.0f) << "a plain standard parameter is clamped";
  EXPECT_EQ(e.GetParamEntry(2)->defaultValue, -0.5f);
  EXPECT_EQ(e.GetParamEntry(2)->minimum, -1.0f);
  EXPECT_EQ(e.GetParamEntry(3)->type, 13u);
  EXPECT_EQ(e.GetParamEntry(3)->defaultValue, 6.0f);
}

TEST(Declarations, OptionShowsLabelsAndPositions) {
  TestEffect e;
  // The choice values 5, 7, 9 differ from the positions 0, 1, 2 on purpose. The entry's default
  // must then be 2, the position of C, and not 9.
  e.DeclareOptionParam(std::make_shared<ParamOption>(
      "Mode", std::vector<ParamOption::Option>{{"A", 5.0f}, {"B", 7.0f}, {"C", 9.0f}}, 2));
  const ParamEntry* entry = e.GetParamEntry(0);
  EXPECT_EQ(entry->type, 11u);
  EXPECT_EQ(entry->defaultValue, 2.0f);
  ASSERT_EQ(entry->elements.size(), 3u);
  const char* labels[] = {"A", "B", "C"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entry->elements[i].name, labels[i]);
    EXPECT_EQ(entry->elements[i].value, static_cast<float>(i)) << "positions, not choice values";
  }
}

TEST(Declarations, TextFileAndSpectrum) {
  TestEffect e;
  e.DeclareParam(std::make_shared<ParamText>("Caption", "hello"));
  e.DeclareParam(
      std::make_shared<ParamFile>("Clip", std::vector<std::string>{"mov", "mp4"}, "a.mov"));
  // These two have a text or file type but are plain Param objects, so they hold no text or
  // extension list from which to fill the entry.
  e.DeclareParam(std::make_shared<Param>("Bare_Text", ffgl::kParamText, 0.0f));
  e.DeclareParam(std::make_shared<Param>("Bare_File", ffgl::kParamFile, 0.0f));
  // The pointer is kept because the object itself is the key for finding its analysis record
  // further down.
  auto fft = std::make_shared<ParamFFT>("Spectrum", 12);
  e.DeclareFFTParam(fft);

  EXPECT_EQ(e.GetParamEntry(0)->defaultText, "hello");
  EXPECT_EQ(e.GetParamEntry(0)->elements.size(), 1u);
  EXPECT_EQ(e.GetParamEntry(1)->defaultText, "a.mov");
  EXPECT_EQ(e.GetParamEntry(1)->fileExtensions, (std::vector<std::string>{"mov", "mp4"}));
  EXPECT_EQ(e.GetParamEntry(2)->defaultText, "");
  EXPECT_EQ(e.GetParamEntry(3)->type, 14u);
  EXPECT_TRUE(e.GetParamEntry(3)->fileExtensions.empty());
  EXPECT_EQ(e.GetParamEntry(4)->type, 12u);
  EXPECT_EQ(e.GetParamEntry(4)->elements.size(), 12u);
  EXPECT_EQ(e.GetParamEntry(4)->usage, 1u);
  // Declaring the parameter tells it its place in the table, here 4 after four earlier
  // declarations.
  EXPECT_EQ(fft->GetIndex(), 4u);
  const AudioAnalysis* analysis = e.FindAudioAnalysis(fft);
  ASSERT_NE(analysis, nullptr);
  // Gain multiplies the power of the bins, so the levels stay at 0 until something raises it.
  EXPECT_EQ(analysis->gain, 0.0f);
  EXPECT_EQ(analysis->smoothing[AudioAnalysis::kLow], 0.85f);
}

TEST(Declarations, ColourGroups) {
  TestEffect e;
  // One call adds a whole run of entries. The first keeps the bare group name, which later names
  // the combined uniform, and the others get a suffix.
  e.DeclareRgbColorParams("Tint");
  e.DeclareHsbaColorParams("Glow");
  const struct {
    const char* name;
    std::uint32_t type;
    float defaultValue;
  } expected[] = {
      {"Tint", 2, 0.5f},        {"Tint_green", 3, 0.5f},        {"Tint_blue", 4, 0.5f},
      {"Glow", 200, 0.0f},      {"Glow_saturation", 201, 0.0f}, {"Glow_brightness", 202, 1.0f},
      {"Glow_alpha", 203, 1.0f}};
  // This must stop the test on failure, because the loop below reads seven entries by index.
  ASSERT_EQ(e.GetNumParams(), 7u);
  for (std::uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(e.GetParamEntry(i)->name, expected[i].name);
    EXPECT_EQ(e.GetParamEntry(i)->type, expected[i].type);
    EXPECT_EQ(e.GetParamEntry(i)->defaultValue, expected[i].defaultValue);
    EXPECT_EQ(e.GetParams()[i]->GetName(), expected[i].name) << "list and table agree";
  }
}

TEST(Declarations, FindParamByExactName) {
  TestEffect e;
  e.DeclareParam(std::make_shared<Param>("Level", 0.5f));
  e.DeclareOptionParam(std::make_shared<ParamOption>("Mode", MotionChoices(), 0));
  e.DeclareParam(std::make_shared<ParamFile>("Clip", std::vector<std::string>{}, ""));
  EXPECT_NE(e.FindParam("Level"), nullptr);
  EXPECT_EQ(e.FindParam("level"), nullptr);
  EXPECT_EQ(e.FindParam("Lev"), nullptr);
  EXPECT_NE(e.FindParamOption("Mode"), nullptr);
  // The name exists but its object is of another kind, so the typed lookup gives null instead of a
  // wrongly cast pointer.
  EXPECT_EQ(e.FindParamOption("Level"), nullptr);
  EXPECT_NE(e.FindParamText("Clip"), nullptr) << "a file parameter is a text parameter";
  EXPECT_EQ(e.FindParamText("Mode"), nullptr);
}

// ---- Host access ---------------------------------------------------------------------------

std::string Display(ffgl::Answer answer) {
  // The answer holds either the failure code or a pointer, so failure must be ruled out before
  // converting it.
  if (answer == ffgl::kFail) return "<fail>";
  // Takes exactly 16 bytes, zeros included, without looking for a terminator, since a full display
  // has none.
  return std::string(ffgl::PointerFromValue<const char>(answer), 16);
}

TEST(HostAccess, ValuesTextsAndDisplays) {
  TestEffect e;
  e.DeclareParam(std::make_shared<Param>("Level", 0.25f));
  e.DeclareParam(std::make_shared<ParamText>("Caption", "hi"));
  e.DeclareOptionParam(std::make_shared<ParamOption>("Mode", MotionChoices(), 0));

  // The text takes 8 characters and the other 8 bytes must be zero, so nothing left from an
  // earlier display can show.
  EXPECT_EQ(Display(e.GetParamDisplay(0)), std::string("0.250000") + std::string(8, '\0'));
  EXPECT_EQ(e.GetParamDisplay(1), ffgl::kFail) << "text parameters have no display";
  EXPECT_EQ(e.GetParamDisplay(3), ffgl::kFail);
  // 134217728 is 2^27, which a float holds exactly. With its six decimals it fills all 16
  // characters. It also shows that a store does not clamp a standard parameter.
  EXPECT_EQ(e.StoreParamValue(0, 134217728.0f), ffgl::kSuccess);
  EXPECT_EQ(Display(e.GetParamDisplay(0)), "134217728.000000");

  EXPECT_EQ(e.StoreParamValue(3, 1.0f), ffgl::kFail);
  // An unknown index reads as 0, the same as a real zero; only the store reports the failure.
  EXPECT_EQ(e.ReadParamValue(3), 0.0f);
  // The store counts as a success although 5 is replaced by position 0.
  EXPECT_EQ(e.StoreParamValue(2, 5.0f), ffgl::kSuccess);
  EXPECT_EQ(e.ReadParamValue(2), 0.0f) << "option past the end selects the first choice";
  EXPECT_EQ(e.FindParamOption("Mode")->GetCurrentLabel(), "No Motion");

  EXPECT_STREQ(e.ReadParamText(1), "hi");
  EXPECT_EQ(e.StoreParamText(1, "there"), ffgl::kSuccess);
  EXPECT_STREQ(e.ReadParamText(1), "there");
  // A null text is accepted and clears the parameter.
  EXPECT_EQ(e.StoreParamText(1, nullptr), ffgl::kSuccess);
  EXPECT_STREQ(e.ReadParamText(1), "");
  // Index 0 exists but holds no text, and index 9 below does not exist; both fail in the same way.
  EXPECT_EQ(e.StoreParamText(0, "no text here"), ffgl::kFail);
  EXPECT_EQ(e.ReadParamText(0), nullptr);
  EXPECT_EQ(e.StoreParamText(9, "x"), ffgl::kFail);
  EXPECT_EQ(e.ReadParamText(9), nullptr);
}

// ---- Fragment source -----------------------------------------------------------------------

const char* const kEffectHeader =
    "\n\t\t#version 410 core\n\t\tout vec4 fragColor;\n\t\tuniform vec2 resolution;"
    "\n\t\tuniform float time;\n\t\tuniform float deltaTime;\n\t\tuniform int frame;"
    "\n\t\tuniform float bpm;\n\t\tuniform float phase;\n\t\tin vec2 i_uv;"
    "\n\t\tuniform sampler2D inputTexture;";

TEST(FragmentSource, HeaderThenOneUniformPerParameterThenBody) {
  TestEffect e;
  e.DeclareParam(std::make_shared<Param>("Level", 0.5f));
  e.DeclareRgbColorParams("Tint");
  e.DeclareHsbaColorParams("Glow");
  e.DeclareParam(std::make_shared<ParamBool>("Flag"));
  e.DeclareParam(std::make_shared<ParamTrigger>("Kick"));
  e.DeclareFFTParam(std::make_shared<ParamFFT>("Spectrum", 4));
  e.DeclareParam(std::make_shared<ParamText>("Caption"));
  e.DeclareOptionParam(std::make_shared<ParamOption>("Mode", MotionChoices(), 0));
  e.DeclareRangeParam(std::make_shared<ParamRange>("Steps", 2, ParamRange::Range{0, 4}));
  // Tint's three entries become one vec3 and Glow's four one vec4. Spectrum gets no uniform at
  // all, Flag and Kick are bool, and the rest are float, even the text and the whole-number range.
  // The header has no final newline, so the first uniform follows it on the same line.
  EXPECT_EQ(e.BuildFragmentSource("BODY"), std::string(kEffectHeader) +
                                               "uniform float Level;\n"
                                               "uniform vec3 Tint;\n"
                                               "uniform vec4 Glow;\n"
                                               "uniform bool Flag;\n"
                                               "uniform bool Kick;\n"
                                               "uniform float Caption;\n"
                                               "uniform float Mode;\n"
                                               "uniform float Steps;\n"
                                               "BODY");
}

TEST(FragmentSource, BrokenColourGroupsFallBackToSingleUniforms) {
  TestEffect e;
  // Red and green without blue; hue, saturation and brightness without alpha.
  e.DeclareParam(std::make_shared<Param>("R", ffgl::kParamRed, 0.5f));
  e.DeclareParam(std::make_shared<Param>("G", ffgl::kParamGreen, 0.5f));
  // Hue stands where blue would have to be, so R and G cannot form a vec3.
  e.DeclareParam(std::make_shared<Param>("H", ffgl::kParamHue, 0.0f));
  e.DeclareParam(std::make_shared<Param>("S", ffgl::kParamSaturation, 0.0f));
  e.DeclareParam(std::make_shared<Param>("B", ffgl::kParamBrightness, 1.0f));
  e.DeclareRgbColorParams("Tint");  // a complete group right after
  // Tint's red stands where the alpha of H, S and B would be. Merging or skipping four entries
  // there would swallow it and break the vec3 that must still come out.
  EXPECT_EQ(e.BuildFragmentSource(""), std::string(kEffectHeader) +
                                           "uniform float R;\nuniform float G;\nuniform float H;\n"
                                           "uniform float S;\nuniform float B;\n"
                                           "uniform vec3 Tint;\n");
}

TEST(FragmentSource, SnippetsInAscendingOrderBeforeTheBody) {
  TestEffect none;
  EXPECT_EQ(none.BuildFragmentSource("BODY"), std::string(kEffectHeader) + "BODY");

  TestEffect e;
  // Snippet 2 goes in before 0, so the source order checked below cannot simply be the order of
  // inclusion.
  e.IncludeSnippet(2);
  EXPECT_EQ(e.GetIncludedSnippets(), (std::set<int>{2})) << "2 depends on nothing";
  e.IncludeSnippet(0);
  // Including a snippet again changes nothing, so its text appears only once in the source.
  e.IncludeSnippet(2);
  EXPECT_EQ(e.GetIncludedSnippets(), (std::set<int>{0, 2}));
  const auto& table = qor::SnippetTable();
  EXPECT_EQ(e.BuildFragmentSource("BODY"),
            std::string(kEffectHeader) + table.at(0) + table.at(2) + "BODY");
}

TEST(FragmentSource, MixerAndSourceHeaders) {
  // The mixer declares mixVal itself; the test adds no parameter.
  Mixer mixer;
  EXPECT_EQ(mixer.GetNumParams(), 1u);
  EXPECT_EQ(mixer.GetParamEntry(0)->name, "mixVal");
  EXPECT_EQ(mixer.GetParamEntry(0)->type, 10u);
  EXPECT_EQ(mixer.GetMinInputs(), 2);
  EXPECT_EQ(mixer.GetMaxInputs(), 2);
  const std::string mixerSource = mixer.BuildFragmentSource("");
  EXPECT_NE(mixerSource.find("\n\t\tuniform sampler2D textureDest;\n\t\tuniform sampler2D "
                             "textureSrc;\n\t\tin vec2 i_uv_dest;\n\t\tin vec2 i_uv_src;"),
            std::string::npos);
  EXPECT_NE(mixerSource.find("uniform float mixVal;\n"), std::string::npos);

  Source source;
  EXPECT_EQ(source.GetMinInputs(), 0);
  EXPECT_EQ(source.GetMaxInputs(), 0);
  const std::string sourceText = source.BuildFragmentSource("");
  EXPECT_NE(sourceText.find("\n\t\tin vec2 i_uv;"), std::string::npos);
  // A source has no input, so its header must not declare the effect's input sampler, though it
  // shares i_uv.
  EXPECT_EQ(sourceText.find("inputTexture"), std::string::npos);

  TestEffect effect;
  EXPECT_EQ(effect.GetMinInputs(), 1);
  EXPECT_EQ(effect.GetMaxInputs(), 1);
}

// ---- Colour and texture helpers -----------------------------------------------------------

TEST(HsvToRgb, StandardConversion) {
  struct Case {
    float h, s, v;
    float r, g, b;
  };
  // Hue is a fraction of a full turn, so 0 and 1 are both red. 1/12 is halfway from red to yellow,
  // giving green 0.5. For saturation 0.5 and value 0.8 the lowest channels are 0.8 x (1 - 0.5) =
  // 0.4. A NaN hue must also give red, and 1e30, which has no fractional part, does too.
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},        {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
      {1.0f / 3.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f}, {2.0f / 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
      {1.0f / 6.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
      {5.0f / 6.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f}, {0.25f, 0.0f, 0.6f, 0.6f, 0.6f, 0.6f},
      {0.0f, 0.5f, 0.8f, 0.8f, 0.4f, 0.4f},        {1.0f / 12.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f},
      {kNaN, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},        {1e30f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hsv " << c.h << " " << c.s << " " << c.v);
    const Rgb rgb = HsvToRgb(c.h, c.s, c.v);
    // Hues such as 1/3 have no exact float, so the channels are compared with a tolerance.
    EXPECT_NEAR(rgb.r, c.r, 1e-5f);
    EXPECT_NEAR(rgb.g, c.g, 1e-5f);
    EXPECT_NEAR(rgb.b, c.b, 1e-5f);
  }
}

TEST(MaxUV, UsedFractionOfTheAllocatedTexture) {
  // A 100 x 60 picture in a 128 x 64 texture ends at u = 0.78125 and v = 0.9375; sampling beyond
  // that would read the padding.
  const MaxUV padded = MaxUVOf(ffgl::TextureRecord{100, 60, 128, 64, 1});
  EXPECT_FLOAT_EQ(padded.u, 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(padded.v, 60.0f / 64.0f);
  // Dividing by an allocated size of 0 would give infinity, so the whole texture counts as used.
  const MaxUV noAllocation = MaxUVOf(ffgl::TextureRecord{100, 60, 0, 0, 1});
  EXPECT_EQ(noAllocation.u, 1.0f);
  EXPECT_EQ(noAllocation.v, 1.0f);
}

// ---- Audio analysis ------------------------------------------------------------------------

TEST(AudioAnalysis, BandsLevelsAndSmoothing) {
  AudioAnalysis a;
  a.gain = 2.0f;
  // Nine bins: t = 3, low = bins 0..2, middle = bins 4..5, high = bins 7..8.
  const std::vector<float> bins = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  a.Update(bins);
  // The expected level is the root of the mean power, with gain applied to the power and not to
  // the result. For the low band that is sqrt((1 + 4 + 9) x 2 / 3), about 3.055.
  auto level = [&](std::initializer_list<int> indices) {
    double power = 0;
    for (int i : indices) power += bins[i] * bins[i] * 2.0;
    return static_cast<float>(std::sqrt(power / indices.size()));
  };
  // The order is that of the levels array: all bins, low, middle, high. Bins 3 and 6 lie between
  // bands and count only towards the first level.
  const float fresh[4] = {level({0, 1, 2, 3, 4, 5, 6, 7, 8}), level({0, 1, 2}), level({4, 5}),
                          level({7, 8})};
  // The levels start at 0, so the first update lets through only the share 1 - smoothing. With a
  // smoothing of 0.85, a level of 3.055 would first show as about 0.458.
  for (int b = 0; b < 4; ++b)
    EXPECT_NEAR(a.levels[b], fresh[b] * (1.0f - a.smoothing[b]), 1e-4f) << "band " << b;
  // Copied because the next update overwrites the levels it blends with.
  const float first[4] = {a.levels[0], a.levels[1], a.levels[2], a.levels[3]};
  a.Update(bins);
  // The same bins again bring each level closer to its fresh value: with 0.85, 0.458 would grow to
  // about 0.848.
  for (int b = 0; b < 4; ++b)
    EXPECT_NEAR(a.levels[b], first[b] * a.smoothing[b] + fresh[b] * (1.0f - a.smoothing[b]), 1e-4f);
}

TEST(AudioAnalysis, EmptyBandsAndRatesStayFinite) {
  AudioAnalysis a;
  a.gain = 1.0f;
  // The bin width is the Nyquist frequency divided by the number of bins. With no bins yet it must
  // stay 0 instead of dividing by zero.
  a.SetSampleRate(48000);  // before any bins arrived
  EXPECT_EQ(a.nyquist, 24000.0f);
  EXPECT_EQ(a.binWidth, 0.0f);
  // The mean over an empty band would be 0 / 0, and smoothing would then carry that NaN into later
  // levels.
  a.Update({1.0f, 1.0f});  // t = 0: the three bands have no bins
  for (float level : a.levels) EXPECT_TRUE(std::isfinite(level));
  EXPECT_EQ(a.levels[AudioAnalysis::kLow], 0.0f);
  // The bin count is remembered from the update, so a new rate alone gives the new width: 22050 /
  // 2 = 11025.
  a.SetSampleRate(44100);
  EXPECT_FLOAT_EQ(a.binWidth, 22050.0f / 2.0f);
}

TEST(AudioAnalysis, SampleRateReachesEveryRecord) {
  TestEffect e;
  auto fft = std::make_shared<ParamFFT>("Spectrum", 8);
  e.DeclareFFTParam(fft);
  // The rate arrives after the declaration, so it has to be passed on to records that already
  // exist.
  e.ReceiveSampleRate(44100);
  EXPECT_EQ(e.GetSampleRate(), 44100);
  EXPECT_EQ(e.FindAudioAnalysis(fft)->sampleRate, 44100);
  EXPECT_EQ(e.FindAudioAnalysis(fft)->nyquist, 22050.0f);
}

}  // namespace
