// The parameter table and the display formatting on their own, without a module or GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/ffgl_plugin.h"
#include "host/ffgl_plugin_manager.h"
#include "host/plugin_info.h"

namespace {

// Checks the parameter table, the display formatter and the plugin registration by calling them
// directly, without a host around them. A table test builds its own CFFGLPluginManager, appends
// entries through the Define calls and reads them back through GetParamEntry or the single-field
// getters, so the table tests share no state. The formatter tests pass in a DisplayText of their
// own and compare raw bytes, zeros included. Registration is process-wide and the first call wins,
// so another registration run earlier in this executable would break the last test.
TEST(ParamTable, StandardDefaultsAreClampedToTheUnitRange) {
  struct Case {
    float declared;
    float expected;
  };
  // Both infinities clamp like ordinary numbers, 1.7 becomes 1.0 and -0.3 becomes 0.0. NaN needs
  // its own row: every ordered comparison with it is false, so a clamp built from comparisons
  // alone could let it through, and the table must store 0.0 instead.
  const Case cases[] = {{1.7f, 1.0f},
                        {-0.3f, 0.0f},
                        {0.4f, 0.4f},
                        {1.0f, 1.0f},
                        {std::numeric_limits<float>::infinity(), 1.0f},
                        {-std::numeric_limits<float>::infinity(), 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  CFFGLPluginManager table;
  for (const Case& c : cases) {
    // The count before the definition is the position the new entry will get, so one table can
    // grow through all the cases while each lookup finds the entry just added.
    const std::uint32_t index = table.GetNumParams();
    table.DefineParam(index, "P", ffgl::kParamStandard, c.declared);
    EXPECT_EQ(table.GetParamEntry(index)->defaultValue, c.expected) << "declared " << c.declared;
  }
}

TEST(ParamTable, OtherFloatTypesKeepTheirDefault) {
  CFFGLPluginManager table;
  table.DefineParam(0, "Count", ffgl::kParamInteger, 42.0f);
  table.DefineParam(1, "Hue", ffgl::kParamHue, 1.5f);
  EXPECT_EQ(table.GetParamEntry(0)->defaultValue, 42.0f);
  EXPECT_EQ(table.GetParamEntry(1)->defaultValue, 1.5f);
}

TEST(ParamTable, EachDefinitionAppendsTheDocumentedEntry) {
  CFFGLPluginManager table;
  table.DefineParam(0, "Level", ffgl::kParamStandard, 0.5f);
  table.DefineOptionParam(1, "Mode", 3, 2.0f);
  table.DefineTextParam(2, "Caption", ffgl::kParamText, "hi");
  table.DefineFileParam(3, "Clip", {"mov", "mp4"}, "a.mov");
  table.DefineBufferParam(4, "Spectrum", 16, 1);
  ASSERT_EQ(table.GetNumParams(), 5u);

  struct Expect {
    const char* name;
    std::uint32_t type;
    std::size_t elements;
    std::uint32_t usage;
    float defaultValue;
    const char* defaultText;
    std::size_t extensions;
  };
  // Types are written as plain numbers although the definitions above use the ffgl constants, so a
  // constant that changes its value fails here. Element counts depend on the kind: one for a
  // standard or text parameter, none for a file, and the requested 3 and 16 for the option and the
  // buffer.
  const Expect expected[] = {{"Level", 10, 1, 0, 0.5f, "", 0},
                             {"Mode", 11, 3, 0, 2.0f, "", 0},
                             {"Caption", 100, 1, 0, 0.0f, "hi", 0},
                             {"Clip", 14, 0, 0, 0.0f, "a.mov", 2},
                             {"Spectrum", 12, 16, 1, 0.0f, "", 0}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].name);
    const ParamEntry* e = table.GetParamEntry(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, i);
    EXPECT_EQ(e->name, expected[i].name);
    EXPECT_EQ(e->displayName, "");
    EXPECT_EQ(e->type, expected[i].type);
    EXPECT_EQ(e->elements.size(), expected[i].elements);
    // Option and buffer elements start unnamed and at zero; NameElement and SetElementValue fill
    // them in later.
    for (const ParamElement& element : e->elements) {
      EXPECT_EQ(element.name, "");
      EXPECT_EQ(element.value, 0.0f);
    }
    EXPECT_TRUE(e->separators.empty());
    EXPECT_EQ(e->usage, expected[i].usage);
    EXPECT_EQ(e->visible, 1);
    EXPECT_EQ(e->minimum, 0.0f);
    EXPECT_EQ(e->maximum, 1.0f);
    EXPECT_EQ(e->defaultValue, expected[i].defaultValue);
    EXPECT_EQ(e->defaultText, expected[i].defaultText);
    EXPECT_EQ(e->fileExtensions.size(), expected[i].extensions);
    EXPECT_EQ(e->eventFlags, 0u);
    EXPECT_EQ(e->group, "");
  }
  EXPECT_EQ(table.GetParamEntry(3)->fileExtensions[1], "mp4");
}

// The passed index is ignored in favour of the append position: 7 lands at 0, and the following 0
// lands at 1 instead of replacing the first entry.
TEST(ParamTable, IndexIsThePositionWhateverTheCallerPassed) {
  CFFGLPluginManager table;
  table.DefineParam(7, "A", ffgl::kParamStandard, 0.0f);
  table.DefineParam(0, "B", ffgl::kParamStandard, 0.0f);
  EXPECT_EQ(table.GetParamEntry(0)->index, 0u);
  EXPECT_EQ(table.GetParamEntry(1)->index, 1u);
  EXPECT_STREQ(table.GetParamName(1), "B");
}

// With one entry, index 1 is the first one missing. Pointer lookups answer null, the type has its
// own marker and the default answers kFail, so a caller must test for the right one.
TEST(ParamTable, LookupsOfMissingIndicesAnswerNone) {
  CFFGLPluginManager table;
  table.DefineParam(0, "A", ffgl::kParamStandard, 0.25f);
  EXPECT_EQ(table.GetParamEntry(1), nullptr);
  EXPECT_EQ(table.GetParamName(1), nullptr);
  EXPECT_EQ(table.GetParamType(1), CFFGLPluginManager::kNoParamType);
  EXPECT_EQ(table.GetParamDefault(1), ffgl::kFail);
  // The largest 32-bit index would wrap to 0 in a bounds check that adds one to it, and would then
  // be accepted.
  EXPECT_EQ(table.GetParamEntry(0xFFFFFFFFu), nullptr);
}

TEST(ParamTable, DefaultAnswerIsTextAddressOrFloatBits) {
  CFFGLPluginManager table;
  table.DefineParam(0, "A", ffgl::kParamStandard, 0.25f);
  table.DefineTextParam(1, "T", ffgl::kParamText, "words");
  table.DefineFileParam(2, "F", {}, "f.png");
  EXPECT_EQ(ffgl::FloatFromAnswer(table.GetParamDefault(0)), 0.25f);
  // A float default fills the low 32 bits of the 64-bit answer, and the upper half must be zero.
  // Text and file defaults use the answer as an address instead.
  EXPECT_EQ(table.GetParamDefault(0) >> 32, 0u);
  EXPECT_STREQ(ffgl::PointerFromValue<const char>(table.GetParamDefault(1)), "words");
  EXPECT_STREQ(ffgl::PointerFromValue<const char>(table.GetParamDefault(2)), "f.png");
}

TEST(ParamTable, NameElementIgnoresPositionsPastTheEnd) {
  CFFGLPluginManager table;
  table.DefineOptionParam(0, "Mode", 2, 0.0f);
  table.NameElement(0, 1, "Second", 1.0f);
  // The option has two elements, so position 2 is one past the end. The call must neither grow the
  // list nor touch its neighbours, and the same holds for parameter 5 on the next line.
  table.NameElement(0, 2, "Third", 2.0f);
  table.NameElement(5, 0, "Nowhere", 9.0f);
  const ParamEntry* e = table.GetParamEntry(0);
  ASSERT_EQ(e->elements.size(), 2u);
  EXPECT_EQ(e->elements[0].name, "");
  EXPECT_EQ(e->elements[1].name, "Second");
  EXPECT_EQ(e->elements[1].value, 1.0f);
}

// Unlike NameElement, this call reports the refusal. With four elements, position 3 is the last
// one accepted and 4 the first one refused.
TEST(ParamTable, SetElementValueRefusesMissingParameterOrPosition) {
  CFFGLPluginManager table;
  table.DefineBufferParam(0, "S", 4, 1);
  EXPECT_TRUE(table.SetElementValue(0, 3, 0.5f));
  EXPECT_FALSE(table.SetElementValue(0, 4, 0.5f));
  EXPECT_FALSE(table.SetElementValue(1, 0, 0.5f));
  EXPECT_EQ(table.GetParamEntry(0)->elements[3].value, 0.5f);
}

TEST(ParamTable, VisibilityRaisesAnEventOnlyWhenAskedAndChanged) {
  struct Case {
    bool visible;
    bool raise;
    std::uint64_t flagsAfter;
  };
  // Applied in order to one entry that starts visible.
  const Case steps[] = {{true, true, 0}, {false, false, 0}, {false, true, 0}, {true, true, 1}};
  CFFGLPluginManager table;
  table.DefineParam(0, "A", ffgl::kParamStandard, 0.0f);
  // The first step asks for an event but changes nothing, the second changes without asking, and
  // the third asks again for the hidden state it already has. The fourth both asks and changes, so
  // the flag appears there first.
  for (const Case& step : steps) {
    table.ChangeVisibility(0, step.visible, step.raise);
    EXPECT_EQ(table.GetParamEntry(0)->visible, step.visible ? 1 : 0);
    EXPECT_EQ(table.GetParamEntry(0)->eventFlags, step.flagsAfter);
  }
}

TEST(ParamTable, DisplayNameRaisesAnEventOnlyForADifferentText) {
  CFFGLPluginManager table;
  table.DefineParam(0, "A", ffgl::kParamStandard, 0.0f);
  table.ChangeDisplayName(0, "Alpha", false);
  EXPECT_EQ(table.GetParamEntry(0)->eventFlags, 0u);
  table.ChangeDisplayName(0, "Alpha", true);  // same text: no event
  EXPECT_EQ(table.GetParamEntry(0)->eventFlags, 0u);
  // The comparison must look at the characters, since a check of the lengths alone would miss this
  // change.
  table.ChangeDisplayName(0, "Alphb", true);  // same length, other bytes
  EXPECT_EQ(table.GetParamEntry(0)->eventFlags, ffgl::kEventDisplayName);
  table.ChangeVisibility(0, false, true);
  // Flags of different kinds gather in one word: the visibility bit joins the display name bit
  // still pending from before.
  EXPECT_EQ(table.GetParamEntry(0)->eventFlags, ffgl::kEventDisplayName | ffgl::kEventVisibility);
  EXPECT_EQ(table.GetParamEntry(0)->displayName, "Alphb");
}

// Index 1 is directly past the single entry. Each call must return without appending an entry,
// raising an event or spilling into entry 0.
TEST(ParamTable, ChangeOperationsOnMissingIndicesChangeNothing) {
  CFFGLPluginManager table;
  table.DefineParam(0, "A", ffgl::kParamStandard, 0.0f);
  table.ChangeVisibility(1, false, true);
  table.ChangeDisplayName(1, "X", true);
  table.ChangeRange(1, 5.0f, 6.0f);
  table.ChangeGroup(1, "G");
  table.FlagParamEvent(1, 4);
  table.AppendSeparator(1, 0);
  table.ChangeDefaultValue(1, 3.0f);
  EXPECT_EQ(table.GetNumParams(), 1u);
  EXPECT_EQ(table.CountParamEvents(), 0u);
  const ParamEntry* e = table.GetParamEntry(0);
  EXPECT_EQ(e->minimum, 0.0f);
  EXPECT_EQ(e->group, "");
  EXPECT_TRUE(e->separators.empty());
}

TEST(ParamTable, RangeGroupSeparatorsAndDefaultChange) {
  CFFGLPluginManager table;
  table.DefineParam(0, "A", ffgl::kParamStandard, 1.7f);
  // The definition above clamped 1.7 to 1.0. ChangeDefaultValue stores its value unclamped, so the
  // entry reads 1.7 afterwards.
  table.ChangeDefaultValue(0, 1.7f);
  table.ChangeRange(0, -2.0f, 2.0f);
  table.ChangeGroup(0, "Look");
  table.AppendSeparator(0, 3);
  table.AppendSeparator(0, 1);
  const ParamEntry* e = table.GetParamEntry(0);
  EXPECT_EQ(e->defaultValue, 1.7f);
  EXPECT_EQ(e->minimum, -2.0f);
  EXPECT_EQ(e->maximum, 2.0f);
  EXPECT_EQ(e->group, "Look");
  ASSERT_EQ(e->separators.size(), 2u);
  // Separators keep the order in which they were appended, 3 before 1, and are not sorted.
  EXPECT_EQ(e->separators[0], 3u);
  EXPECT_EQ(e->separators[1], 1u);
}

TEST(ParamTable, EventsAreTakenInOrderUpToTheCapacity) {
  CFFGLPluginManager table;
  for (std::uint32_t i = 0; i < 5; ++i) table.DefineParam(i, "P", ffgl::kParamStandard, 0.0f);
  table.FlagParamEvent(1, 0x10);
  table.FlagParamEvent(3, 0x2);
  table.FlagParamEvent(4, 0x100000000ull);  // the whole 64-bit word travels
  EXPECT_EQ(table.CountParamEvents(), 3u);

  ffgl::ParamEventEntry out[4] = {};
  // A capacity of zero takes nothing and, just as important, clears nothing: all three events are
  // still counted afterwards.
  EXPECT_EQ(table.TakeParamEvents(out, 0), 0u);
  EXPECT_EQ(table.CountParamEvents(), 3u);

  // Two of the three pending entries fit. They are handed out by rising parameter index, 1 then 3,
  // and only those two are cleared, which leaves entry 4 for the next call.
  EXPECT_EQ(table.TakeParamEvents(out, 2), 2u);
  EXPECT_EQ(out[0].parameterIndex, 1u);
  EXPECT_EQ(out[0].eventFlags, 0x10u);
  EXPECT_EQ(out[1].parameterIndex, 3u);
  EXPECT_EQ(out[1].eventFlags, 0x2u);
  EXPECT_EQ(table.CountParamEvents(), 1u);

  // A capacity above the number left is no error. Writing starts again at the first slot, and the
  // return value tells how many slots are valid.
  EXPECT_EQ(table.TakeParamEvents(out, 4), 1u);
  EXPECT_EQ(out[0].parameterIndex, 4u);
  EXPECT_EQ(out[0].eventFlags, 0x100000000ull);
  EXPECT_EQ(table.CountParamEvents(), 0u);
}

// Supporting top-left orientation and having it enabled are separate states. Support comes from
// the constructor argument and is off without it, while host time is supported from the start.
TEST(ParamTable, CapabilityDataDefaults) {
  CFFGLPluginManager plain;
  EXPECT_TRUE(plain.SupportsHostTime());
  EXPECT_FALSE(plain.SupportsTopLeftTextureOrientation());
  EXPECT_FALSE(plain.IsTopLeftTextureOrientationEnabled());
  CFFGLPluginManager topLeft(true);
  EXPECT_TRUE(topLeft.SupportsTopLeftTextureOrientation());
}

// ---- Display formatting ----------------------------------------------------------------

std::string Bytes(ffgl::Answer answer) {
  // The explicit length keeps the zeros, which a C string conversion would drop. The answer must
  // therefore point to at least 17 readable bytes.
  return std::string(ffgl::PointerFromValue<const char>(answer), 17);
}

TEST(ParamDisplay, FormatsSixDecimalsIntoSixteenBytesAndATerminator) {
  struct Case {
    float value;
    const char* text;  // the expected 17 bytes are this text followed by zeros
  };
  // 134217728 has 9 digits, and with the point and six decimals it makes exactly 16 characters.
  // The float nearest to 1e20 is 100000002004087734272, whose first 16 digits are what remains
  // after the cut.
  const Case cases[] = {{0.25f, "0.250000"},
                        {0.5f, "0.500000"},
                        {-1.5f, "-1.500000"},
                        {134217728.0f, "134217728.000000"},  // 2^27: exactly 16 characters
                        {1e20f, "1000000020040877"},         // longer: cut at 16
                        {std::numeric_limits<float>::quiet_NaN(), "nan"}};
  // One buffer serves all the cases, so a short text such as nan is written over the long one
  // before it and must clear the rest.
  qor::host::DisplayText text;
  for (const Case& c : cases) {
    std::string expected(c.text);
    expected.resize(17, '\0');
    EXPECT_EQ(Bytes(qor::host::FormatParamDisplay(c.value, text)), expected) << c.text;
  }
}

TEST(ParamDisplay, LongTextKeepsSixteenCharactersAndItsTerminator) {
  qor::host::DisplayText text;
  // Filling the buffer with a visible character first means that a missing terminator or an
  // untouched byte shows up, instead of passing because the memory happened to be zero.
  std::memset(text, 'x', sizeof text);
  const ffgl::Answer first = qor::host::FormatParamDisplay(1e20f, text);
  const char* buffer = ffgl::PointerFromValue<const char>(first);
  // The answer is the address of the caller's own buffer, so the text lasts only as long as that
  // buffer and until the next call that formats into it.
  EXPECT_EQ(buffer, text);
  EXPECT_EQ(std::strlen(buffer), 16u);
  EXPECT_EQ(std::string(buffer), "1000000020040877");
  // A shorter text clears what the longer one left.
  const ffgl::Answer second = qor::host::FormatParamDisplay(1.0f, text);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Bytes(second), std::string("1.000000") + std::string(9, '\0'));
}

// ---- Registration ----------------------------------------------------------------------

ffgl::Answer NoFactory(CFFGLPlugin**) { return ffgl::kFail; }

TEST(Registration, CopiesBoundedTextsAndFixesTheApiVersion) {
  // This test executable has no registration of its own, so the first one here counts.
  ASSERT_EQ(qor::host::RegisteredPlugin(), nullptr);
  // Each text tests one rule: a two-letter id is padded with zeros to four bytes, a 22-character
  // name is cut to 16, and a null description becomes an empty text.
  ASSERT_TRUE(qor::host::RegisterPlugin(&NoFactory, "AB", "A name of twenty chars", nullptr,
                                        "about", 4, 2));
  const qor::host::PluginInfo* p = qor::host::RegisteredPlugin();
  ASSERT_NE(p, nullptr);
  // The API version is set by the registration itself as 2.1. The 4 and 2 passed in end up as the
  // plugin's version in the extended record.
  EXPECT_EQ(p->records.info.apiMajorVersion, 2u);
  EXPECT_EQ(p->records.info.apiMinorVersion, 1u);
  const std::uint8_t id[4] = {'A', 'B', 0, 0};
  EXPECT_EQ(std::memcmp(p->records.info.uniqueId, id, 4), 0);
  // The name field holds 16 bytes and no terminator when it is full, so it must be read with an
  // explicit length.
  EXPECT_EQ(std::string(p->records.info.pluginName, 16), "A name of twenty");
  EXPECT_EQ(p->records.info.pluginType, 0u);
  EXPECT_EQ(p->records.extended.pluginMajorVersion, 4u);
  EXPECT_EQ(p->records.extended.pluginMinorVersion, 2u);
  EXPECT_STREQ(p->records.extended.description, "");
  EXPECT_STREQ(p->records.extended.about, "about");
  EXPECT_EQ(p->records.extended.extendedDataSize, 0u);
  EXPECT_EQ(p->records.extended.extendedData, nullptr);
  EXPECT_EQ(p->factory, &NoFactory);
  EXPECT_EQ(p->initialise, nullptr);
  EXPECT_EQ(p->deinitialise, nullptr);
  // The extended record begins exactly 32 bytes after the info record, so the first record and its
  // place in the pair are a fixed layout.
  EXPECT_EQ(reinterpret_cast<const char*>(&p->records.extended) -
                reinterpret_cast<const char*>(&p->records.info),
            32);

  // Later registrations change nothing.
  EXPECT_FALSE(qor::host::RegisterPlugin(&NoFactory, "ZZZZ", "Other", "d", "a", 9, 9));
  // The pointer taken before the refused call still shows the first registration's name.
  EXPECT_EQ(std::string(p->records.info.pluginName, 16), "A name of twenty");
}

}  // namespace
