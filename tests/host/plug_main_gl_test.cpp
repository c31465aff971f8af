// The code table of plugMain, driven through the built test module (host_test_effect.h) as a
// host drives a plugin. The test effect reports its inner counters through read-only integer
// parameters, so each test can see what a code did inside the instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/host_test_effect.h"
#include "tests/host/host_test_support.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"

namespace {

using ffgl::Answer;
using ffgl::kFail;
using qor::test::Host;
namespace p = qor::test;

// Drives the built test plugin through its single entry point and checks the answer of each code
// along with what happened inside the effect. The fixture loads the module and creates one
// instance; a test then sends codes through Host and reads the effect's counters back as
// parameters of that instance. Codes sent without a handle are answered from the prototype's
// table, codes with a handle from the instance's own copy, and many tests compare the two. The
// fail mode is process-wide, so it is switched off again before teardown destroys the instance and
// asks for a working prototype.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each test loads the module afresh (fresh prototype and counters) and starts with one instance.
class PlugMain : public qortest::GlTest {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    // A fatal assertion in the base set-up returns only from that function, so it has to be tested
    // here before the module is loaded.
    if (HasFatalFailure()) return;
    plugin_ = qortest::LoadPlugin(QOR_HOST_TEST_PLUGIN_PATH);
    ASSERT_NE(plugin_, nullptr);
    // The 40 by 30 size is read back later: the null record test expects the width to be still 40
    // after a refused resize.
    instance_ = host().Create(40, 30);
    ASSERT_NE(instance_, 0u);
  }
  // Handles a set-up that stopped halfway: without a module there is nothing to undo, and without
  // an instance only the module is checked and released.
  void TearDown() override {
    if (plugin_) {
      if (instance_) {
        // A test that ended on a failed assertion may have left a fail mode on. It must be cleared
        // while an instance still exists to receive the parameter, or the initialise call below
        // would fail too.
        host().SetFloat(instance_, p::kFailMode, p::kFailNone);
        EXPECT_EQ(host().Destroy(instance_), 0u);
      }
      // A working prototype is left behind: nothing broke the process-wide state for good.
      EXPECT_EQ(host().Call(ffgl::kInitialise), 0u);
      EXPECT_HOST_STATE_KEPT(*plugin_);
      // The module is released before the base class tears its own part down.
      plugin_.reset();
    }
    qortest::GlTest::TearDown();
  }
  // The wrapper holds just a reference to the loaded plugin, so it is cheap to make for every
  // call, but plugin_ must not be null.
  Host host() const { return Host(*plugin_); }
  // Handle 0 stands for the fixture's instance. A refused read returns kFail, whose low bits form
  // a NaN when taken as a float, so an equality check on it fails instead of passing by chance.
  float Read(std::uint32_t index, ffgl::InstanceHandle instance = 0) const {
    return host().GetFloat(instance ? instance : instance_, index);
  }
  // The mode is set as a parameter of the live instance but then governs the factory, the hooks
  // and later instances as well. The assertion leaves only this helper, so the calling test runs
  // on after a failure here.
  void SetFailMode(p::FailMode mode) const {
    ASSERT_EQ(host().SetFloat(instance_, p::kFailMode, static_cast<float>(mode)), 0u);
  }

  std::unique_ptr<host_emulator::PluginHost> plugin_;
  // Zero means that no instance exists, which is also what Create returns when instantiation
  // fails.
  ffgl::InstanceHandle instance_ = 0;
};

// A frame record with one texture; the test effect never touches the texture.
struct OneInputFrame {
  ffgl::TextureRecord texture{8, 8, 8, 8, 0};
  // The array points at this object's own texture and the record at this array. A copy would still
  // point into the original, so pass the frame by address and keep it alive during the call.
  ffgl::TextureRecord* textures[1] = {&texture};
  ffgl::FrameRecord record{1, 0, textures, 0, 0};
};

// ---- Identity ------------------------------------------------------------------------------

TEST_F(PlugMain, RegistrationCopiesBoundedTexts) {
  const auto* info =
      ffgl::PointerFromValue<const ffgl::PluginInfoRecord>(host().Call(ffgl::kGetInfo));
  ASSERT_NE(info, nullptr);
  // The id is four bytes without a terminator, so its length is given explicitly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->uniqueId), 4), "QhT1");
  // "Qor Host Test Plugin Long" is longer than the field: 16 bytes, no terminator.
  EXPECT_EQ(std::string(info->pluginName, 16), "Qor Host Test Pl");
  const Answer extended = host().Call(ffgl::kGetExtendedInfo);
  // Answers that carry addresses are plain numbers, so the distance can be checked by addition:
  // the extended record lies 32 bytes behind the info record.
  EXPECT_EQ(extended, ffgl::AnswerFromPointer(info) + 32);
  const auto* ext = ffgl::PointerFromValue<const ffgl::PluginExtendedInfoRecord>(extended);
  EXPECT_EQ(ext->pluginMajorVersion, 3u);
  EXPECT_EQ(ext->pluginMinorVersion, 7u);
  EXPECT_STREQ(ext->description, "host test plugin");
  EXPECT_STREQ(ext->about, "about text");
}

// ---- Parameter table queries -----------------------------------------------------------------

struct ParamRow {
  std::uint32_t index;
  const char* name;
  std::uint32_t type;
  float defaultValue;       // float types
  // A null here marks a float parameter and decides which of the two defaults the test compares.
  const char* defaultText;  // text types
  Answer elements;
  Answer usage;
  Answer visible;
  Answer extensions;
  Answer separators;
};

// Expected answers, with types again as plain numbers. The option has three elements and two
// separators, the file has two extensions and no element, and Hidden_Knob is the one row that
// starts invisible.
const ParamRow kRows[] = {
    {p::kLevel, "Level", 10, 0.25f, nullptr, 1, 0, 1, 0, 0},
    {p::kBig, "Big", 10, 1.0f, nullptr, 1, 0, 1, 0, 0},  // declared 1.7
    {p::kMode, "Mode", 11, 1.0f, nullptr, 3, 0, 1, 0, 2},
    {p::kCaption, "Caption", 100, 0, "hello caption", 1, 0, 1, 0, 0},
    {p::kClip, "Clip", 14, 0, "clip.png", 0, 0, 1, 2, 0},
    {p::kSpectrum, "Spectrum", 12, 0.0f, nullptr, 8, 1, 1, 0, 0},
    {p::kHiddenKnob, "Hidden_Knob", 10, 0.5f, nullptr, 1, 0, 0, 0, 0},
    {p::kToggle, "Toggle", 0, 0.0f, nullptr, 1, 0, 1, 0, 0},
    {p::kFire, "Fire", 1, 0.0f, nullptr, 1, 0, 1, 0, 0},
    {p::kConnectAnswer, "Connect_Answer", 13, 0.0f, nullptr, 1, 0, 1, 0, 0},
};

TEST_F(PlugMain, TableQueriesAnswerPerParameter) {
  EXPECT_EQ(host().Call(ffgl::kGetNumParameters), Answer{p::kParamCount});
  for (const ParamRow& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetParameterName, row.index)), row.name);
    EXPECT_EQ(host().Call(ffgl::kGetParameterType, row.index), row.type);
    const Answer def = host().Call(ffgl::kGetParameterDefault, row.index);
    if (row.defaultText) {
      EXPECT_EQ(Host::TextOf(def), row.defaultText);
    } else {
      EXPECT_EQ(def >> 32, 0u) << "float answers use the low half only";
      EXPECT_EQ(ffgl::FloatFromAnswer(def), row.defaultValue);
    }
    EXPECT_EQ(host().Call(ffgl::kGetNumElements, row.index), row.elements);
    // Asked once without a handle and once with one: a new instance must start with the same table
    // as the prototype. The visibility check below does the same.
    EXPECT_EQ(host().Call(ffgl::kGetNumElements, row.index, instance_), row.elements);
    EXPECT_EQ(host().Call(ffgl::kGetParameterUsage, row.index), row.usage);
    EXPECT_EQ(host().Call(ffgl::kGetParamVisibility, row.index), row.visible);
    EXPECT_EQ(host().Call(ffgl::kGetParamVisibility, row.index, instance_), row.visible);
    EXPECT_EQ(host().Call(ffgl::kGetNumFileExtensions, row.index), row.extensions);
    EXPECT_EQ(host().Call(ffgl::kGetNumSeparators, row.index), row.separators);
  }
}

TEST_F(PlugMain, TableQueriesPastTheEnd) {
  // Valid indices run from 0 to the count minus one, so the count itself is the first index
  // outside.
  const std::uint32_t past = p::kParamCount;
  ffgl::ElementAddress address{past, 0};
  // The calls run in order while the array is being filled, and the loop afterwards only compares.
  // Codes for texts, extension counts and separator counts answer 0 for a missing parameter, and
  // so does a value read, as 0.0. The others answer kFail, so a host cannot use one rule for all
  // codes.
  const struct {
    const char* what;
    Answer answer;
    Answer expected;
  } cases[] = {
      {"5 name", host().Call(ffgl::kGetParameterName, past), 0},
      {"6 default", host().Call(ffgl::kGetParameterDefault, past), kFail},
      {"15 type", host().Call(ffgl::kGetParameterType, past), kFail},
      {"31 elements", host().Call(ffgl::kGetNumElements, past), kFail},
      {"31 elements by instance", host().Call(ffgl::kGetNumElements, past, instance_), kFail},
      {"32 usage", host().Call(ffgl::kGetParameterUsage, past), kFail},
      {"35 element name", host().Call(ffgl::kGetElementName, &address), 0},
      {"36 element value", host().Call(ffgl::kGetElementValue, &address), kFail},
      {"43 extensions", host().Call(ffgl::kGetNumFileExtensions, past), 0},
      {"44 extension", host().Call(ffgl::kGetFileExtension, &address), 0},
      {"45 visibility", host().Call(ffgl::kGetParamVisibility, past), kFail},
      {"45 visibility by instance", host().Call(ffgl::kGetParamVisibility, past, instance_), kFail},
      {"47 separators", host().Call(ffgl::kGetNumSeparators, past), 0},
      {"48 separator", host().Call(ffgl::kGetSeparator, &address), kFail},
      {"9 value", host().Call(ffgl::kGetParameter, past, instance_), 0},  // 0.0f bits
      {"7 display", host().Call(ffgl::kGetParameterDisplay, past, instance_), kFail},
      {"8 set", host().SetFloat(instance_, past, 0.5f), kFail},
      {"0xFFFFFFFF type", host().Call(ffgl::kGetParameterType, 0xFFFFFFFFu), kFail},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
}

TEST_F(PlugMain, NullRecordsAreRefused) {
  const std::uint32_t globalCodes[] = {ffgl::kGetElementValue, ffgl::kGetRange,
                                       ffgl::kGetSeparator,    ffgl::kGetParamGroup,
                                       ffgl::kGetThumbnail,    ffgl::kInstantiateGL};
  // A value of zero is what a null record pointer looks like at the entry point, so the number
  // form of Call is enough here.
  for (std::uint32_t code : globalCodes)
    EXPECT_EQ(host().Call(code, std::uint64_t{0}), kFail) << "code " << code;
  const std::uint32_t instanceCodes[] = {
      ffgl::kSetParameter,        ffgl::kProcessOpenGL,  ffgl::kSetTime,     ffgl::kResize,
      ffgl::kSetElementValue,     ffgl::kSetBeatInfo,    ffgl::kSetHostInfo, ffgl::kGetParamEvents,
      ffgl::kGetParamDisplayName, ffgl::kGetElementValue};
  for (std::uint32_t code : instanceCodes)
    EXPECT_EQ(host().Call(code, std::uint64_t{0}, instance_), kFail) << "code " << code;
  // Codes that answer a text pointer answer null, which no host takes for a text (0xFFFFFFFF
  // would be read as an address).
  EXPECT_EQ(host().Call(ffgl::kGetElementName, std::uint64_t{0}), 0u);
  EXPECT_EQ(host().Call(ffgl::kGetFileExtension, std::uint64_t{0}), 0u);
  EXPECT_EQ(host().Call(ffgl::kGetElementName, std::uint64_t{0}, instance_), 0u);
  ffgl::ElementAddress address{p::kMode, 0};
  // The handle is off by 8 from a real one. It must be looked up and refused, not followed as an
  // address, and the answer is 0 because this code returns a text.
  EXPECT_EQ(host().Call(ffgl::kGetElementName, &address, instance_ + 8), 0u)
      << "an element name through a handle that names no instance";
  // The refusals must come before any side effect: no frame was drawn, no connect made, no event
  // collection prepared, and the width is still the one given at creation.
  EXPECT_EQ(Read(p::kFrames), 0.0f);
  EXPECT_EQ(Read(p::kConnects), 0.0f);
  EXPECT_EQ(Read(p::kPrepareCalls), 0.0f);
  EXPECT_EQ(Read(p::kViewportWidth), 40.0f);
}

TEST_F(PlugMain, ElementsNamesAndValues) {
  const char* labels[] = {"Alpha", "Beta", "Gamma"};
  for (std::uint32_t e = 0; e < 3; ++e) {
    ffgl::ElementAddress address{p::kMode, e};
    EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetElementName, &address)), labels[e]);
    EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetElementName, &address, instance_)), labels[e]);
    // The option's element values equal their positions, so Gamma at position 2 has the value 2.0.
    EXPECT_EQ(ffgl::FloatFromAnswer(host().Call(ffgl::kGetElementValue, &address)),
              static_cast<float>(e));
  }
  // Three elements occupy positions 0 to 2, so 3 is the first one missing. The name answers null
  // and the value kFail.
  ffgl::ElementAddress pastElement{p::kMode, 3};
  EXPECT_EQ(host().Call(ffgl::kGetElementName, &pastElement), 0u);
  EXPECT_EQ(host().Call(ffgl::kGetElementValue, &pastElement), kFail);
  // A standard parameter has one unnamed element. Its name is an empty text and not null, two
  // cases that TextOf keeps apart.
  ffgl::ElementAddress standard{p::kLevel, 0};
  EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetElementName, &standard)), "");
}

TEST_F(PlugMain, FileExtensionsAndSeparators) {
  ffgl::ElementAddress png{p::kClip, 0}, jpg{p::kClip, 1}, none{p::kClip, 2};
  EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetFileExtension, &png)), "png");
  EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetFileExtension, &jpg)), "jpg");
  // A missing extension answers 0, a null text, while the missing separator below answers kFail,
  // because its answer is a number.
  EXPECT_EQ(host().Call(ffgl::kGetFileExtension, &none), 0u);
  ffgl::ElementAddress first{p::kMode, 0}, second{p::kMode, 1}, third{p::kMode, 2};
  EXPECT_EQ(host().Call(ffgl::kGetSeparator, &first), 1u);
  EXPECT_EQ(host().Call(ffgl::kGetSeparator, &second), 2u);
  EXPECT_EQ(host().Call(ffgl::kGetSeparator, &third), kFail);
}

TEST_F(PlugMain, RangeRecord) {
  // The bounds start at -7, a value no default range has, so a record left unwritten would be
  // noticed.
  ffgl::RangeRecord range{p::kLevel, -7.0f, -7.0f};
  EXPECT_EQ(host().Call(ffgl::kGetRange, &range), 0u);
  EXPECT_EQ(range.minimum, 0.0f);
  EXPECT_EQ(range.maximum, 1.0f);
  // An unknown index is not refused: the call succeeds and writes the default range of 0 to 1. A
  // host cannot use this code to find out whether a parameter exists.
  ffgl::RangeRecord missing{999, -7.0f, -7.0f};
  EXPECT_EQ(host().Call(ffgl::kGetRange, &missing), 0u);
  EXPECT_EQ(missing.minimum, 0.0f);
  EXPECT_EQ(missing.maximum, 1.0f);
}

// Codes 50 and 51 copy min(length, size) bytes and never add a terminator.
TEST_F(PlugMain, TextQueriesCopyExactlyTheBytesThatFit) {
  struct Case {
    std::uint32_t code;
    std::uint32_t index;
    std::uint32_t size;
    std::string expected;  // bytes written; the rest of the buffer stays 0x55
    Answer answer;
  };
  // With size 3 only Glo is written, with 10 the whole group name fits exactly, and with 32 the
  // remaining bytes stay untouched. An unknown index succeeds and writes nothing, but a size of 0
  // is refused even for a known parameter.
  const Case cases[] = {
      {ffgl::kGetParamGroup, p::kHiddenKnob, 3, "Glo", 0},  // "Glow_Group", 10 characters
      {ffgl::kGetParamGroup, p::kHiddenKnob, 10, "Glow_Group", 0},
      {ffgl::kGetParamGroup, p::kHiddenKnob, 32, "Glow_Group", 0},
      {ffgl::kGetParamGroup, p::kMode, 32, "Choices", 0},
      {ffgl::kGetParamGroup, p::kLevel, 32, "", 0},
      {ffgl::kGetParamGroup, 999, 32, "", 0},
      {ffgl::kGetParamGroup, p::kHiddenKnob, 0, "", kFail},
      {ffgl::kGetParamDisplayName, p::kHiddenKnob, 4, "Hidd", 0},
      {ffgl::kGetParamDisplayName, p::kHiddenKnob, 32, "Hidden Knob", 0},
      {ffgl::kGetParamDisplayName, 999, 32, "", 0},
      {ffgl::kGetParamDisplayName, p::kLevel, 0, "", kFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " index " + std::to_string(c.index) + " size " +
                 std::to_string(c.size));
    // The buffer is larger than the largest size passed, so bytes written past the stated size
    // also hit the 0x55 pattern and are caught.
    char buffer[40];
    std::memset(buffer, 0x55, sizeof buffer);
    ffgl::TextQueryRecord query{c.index, 0, buffer, c.size, 0};
    EXPECT_EQ(host().Call(c.code, &query, instance_), c.answer);
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
    for (std::size_t i = c.expected.size(); i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], 0x55) << "byte " << i << " was written";
  }
  // The size is valid, so it is the null buffer alone that causes the refusal.
  ffgl::TextQueryRecord nullBuffer{p::kLevel, 0, nullptr, 16, 0};
  EXPECT_EQ(host().Call(ffgl::kGetParamGroup, &nullBuffer), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetParamDisplayName, &nullBuffer, instance_), kFail);
}

// ---- Values -----------------------------------------------------------------------------

TEST_F(PlugMain, NewInstanceStartsFromThePrototypeDefaults) {
  EXPECT_EQ(Read(p::kLevel), 0.25f);
  EXPECT_EQ(Read(p::kBig), 1.0f);  // the clamped table default, not the declared 1.7
  EXPECT_EQ(Read(p::kMode), 1.0f);
  EXPECT_EQ(Read(p::kHiddenKnob), 0.5f);
  EXPECT_EQ(host().GetText(instance_, p::kCaption), "hello caption");
  EXPECT_EQ(host().GetText(instance_, p::kClip), "clip.png");
}

TEST_F(PlugMain, FloatAndTextValuesRoundTrip) {
  EXPECT_EQ(host().SetFloat(instance_, p::kLevel, 0.75f), 0u);
  EXPECT_EQ(Read(p::kLevel), 0.75f);
  // A value read obeys the same rule as a default: the float sits in the low half and the upper
  // half is zero.
  EXPECT_EQ(host().Call(ffgl::kGetParameter, p::kLevel, instance_) >> 32, 0u);

  EXPECT_EQ(host().SetText(instance_, p::kCaption, "new words"), 0u);
  EXPECT_EQ(host().GetText(instance_, p::kCaption), "new words");
  EXPECT_EQ(host().SetText(instance_, p::kClip, "b.jpg"), 0u);
  EXPECT_EQ(host().GetText(instance_, p::kClip), "b.jpg");
  // A null text pointer is accepted and stored as an empty text, in contrast to a null record,
  // which is refused.
  EXPECT_EQ(host().SetText(instance_, p::kCaption, nullptr), 0u) << "a null text is empty";
  EXPECT_EQ(host().GetText(instance_, p::kCaption), "");
  // The prototype's default text stays as declared.
  EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetParameterDefault, p::kCaption)), "hello caption");
}

TEST_F(PlugMain, NonFiniteValuesNeverReachTheInstance) {
  // Known values are stored first, so that a refused write that still went through would change
  // what is read back.
  ASSERT_EQ(host().SetFloat(instance_, p::kLevel, 0.5f), 0u);
  ffgl::ElementValueRecord good{p::kSpectrum, 2, 0.125f};
  ASSERT_EQ(host().Call(ffgl::kSetElementValue, &good, instance_), 0u);
  for (float bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(host().SetFloat(instance_, p::kLevel, bad), kFail);
    EXPECT_EQ(Read(p::kLevel), 0.5f);
    ffgl::ElementValueRecord element{p::kSpectrum, 2, bad};
    EXPECT_EQ(host().Call(ffgl::kSetElementValue, &element, instance_), kFail);
    ffgl::ElementAddress address{p::kSpectrum, 2};
    // Read with the handle, because element writes go to the instance's table and the prototype
    // would not show them.
    EXPECT_EQ(ffgl::FloatFromAnswer(host().Call(ffgl::kGetElementValue, &address, instance_)),
              0.125f);
  }
  // A signalling NaN pattern and a NaN with payload are refused alike.
  ffgl::SetParameterRecord payload{p::kLevel, 0, 0x7FA00001u};
  // The bits are sent as a raw number, since passing a signalling NaN through float variables may
  // turn it into a quiet one before it arrives.
  EXPECT_EQ(host().Call(ffgl::kSetParameter, &payload, instance_), kFail);
  // This pattern has the sign bit set, so a check that compares only with the positive NaN
  // patterns would miss it.
  ffgl::SetParameterRecord negativeNaN{p::kLevel, 0, 0xFFC00000u};
  EXPECT_EQ(host().Call(ffgl::kSetParameter, &negativeNaN, instance_), kFail);
  EXPECT_EQ(Read(p::kLevel), 0.5f);
}

TEST_F(PlugMain, DisplayTexts) {
  // Reads a fixed 16 bytes so that the zeros after a short text can be compared. The failure
  // answer is tested first because it is not an address.
  auto display = [&](std::uint32_t index) {
    const Answer a = host().Call(ffgl::kGetParameterDisplay, index, instance_);
    return a == kFail ? std::string("<fail>")
                      : std::string(ffgl::PointerFromValue<const char>(a), 16);
  };
  ASSERT_EQ(host().SetFloat(instance_, p::kLevel, 0.25f), 0u);
  EXPECT_EQ(display(p::kLevel), std::string("0.250000") + std::string(8, '\0'));
  // The value lies far outside the unit range and is still accepted: clamping applies to declared
  // defaults, not to values set later.
  ASSERT_EQ(host().SetFloat(instance_, p::kLevel, 134217728.0f), 0u);  // 2^27
  const Answer full = host().Call(ffgl::kGetParameterDisplay, p::kLevel, instance_);
  ASSERT_NE(full, kFail);
  // Sixteen characters, and a terminator for hosts that read a C string.
  EXPECT_EQ(std::string(ffgl::PointerFromValue<const char>(full)), "134217728.000000");
  // A plugin on the plain host base shows its texts as they are.
  const Answer caption = host().Call(ffgl::kGetParameterDisplay, p::kCaption, instance_);
  EXPECT_EQ(Host::TextOf(caption), "hello caption");
}

TEST_F(PlugMain, EachInstanceHasItsOwnDisplayText) {
  const ffgl::InstanceHandle other = host().Create(40, 30);
  ASSERT_NE(other, 0u);
  ASSERT_EQ(host().SetFloat(instance_, p::kLevel, 0.25f), 0u);
  ASSERT_EQ(host().SetFloat(other, p::kLevel, 0.75f), 0u);
  // Both texts are requested before either is read. Reading the first one straight away would hide
  // a buffer shared between instances.
  const Answer mine = host().Call(ffgl::kGetParameterDisplay, p::kLevel, instance_);
  const Answer theirs = host().Call(ffgl::kGetParameterDisplay, p::kLevel, other);
  ASSERT_NE(mine, kFail);
  ASSERT_NE(theirs, kFail);
  EXPECT_NE(mine, theirs);
  // The other instance's call did not overwrite the text this one answered.
  EXPECT_EQ(Host::TextOf(mine), "0.250000");
  EXPECT_EQ(Host::TextOf(theirs), "0.750000");
  EXPECT_EQ(host().Destroy(other), 0u);
}

// Numbers are passed in the low 32 bits of the value; a host may leave anything in the upper
// half, and each numeric code answers exactly as for the clean number.
TEST_F(PlugMain, NumbersAreReadFromTheLowHalfOnly) {
  // An arbitrary pattern with its low half zero, so combining it with a number by OR leaves that
  // number's 32 bits unchanged.
  constexpr std::uint64_t kDirt = 0xDEADBEEF00000000ull;
  const struct {
    const char* what;
    std::uint32_t code;
    std::uint64_t number;
    bool byInstance;
    bool text;  // the answer is a text pointer: compare the texts
  } cases[] = {
      {"5 name", ffgl::kGetParameterName, p::kMode, false, true},
      {"6 default", ffgl::kGetParameterDefault, p::kLevel, false, false},
      {"7 display", ffgl::kGetParameterDisplay, p::kLevel, true, true},
      {"9 value", ffgl::kGetParameter, p::kLevel, true, false},
      {"10 set time", ffgl::kGetPluginCaps, ffgl::kCapSetTime, false, false},
      {"10 min inputs", ffgl::kGetPluginCaps, ffgl::kCapMinInputs, false, false},
      {"10 max inputs", ffgl::kGetPluginCaps, ffgl::kCapMaxInputs, false, false},
      {"10 top left", ffgl::kGetPluginCaps, ffgl::kCapTopLeftTextureOrientation, false, false},
      {"15 type", ffgl::kGetParameterType, p::kMode, false, false},
      {"16 input status", ffgl::kGetInputStatus, 1, true, false},
      {"31 elements", ffgl::kGetNumElements, p::kMode, false, false},
      {"31 elements by instance", ffgl::kGetNumElements, p::kMode, true, false},
      {"32 usage", ffgl::kGetParameterUsage, p::kLevel, false, false},
      {"43 extensions", ffgl::kGetNumFileExtensions, p::kMode, false, false},
      {"45 visibility", ffgl::kGetParamVisibility, p::kMode, false, false},
      {"47 separators", ffgl::kGetNumSeparators, p::kMode, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ffgl::InstanceHandle target = c.byInstance ? instance_ : 0;
    const Answer clean = host().Call(c.code, c.number, target);
    // If both calls failed, their answers would be equal and the comparison would prove nothing.
    ASSERT_NE(clean, kFail) << "the clean number is a valid one";
    const Answer dirty = host().Call(c.code, c.number | kDirt, target);
    if (c.text)
      EXPECT_EQ(Host::TextOf(dirty), Host::TextOf(clean));
    else
      EXPECT_EQ(dirty, clean);
  }
  // The setters act as for the clean number.
  EXPECT_EQ(host().Call(ffgl::kSetSampleRate, 44100 | kDirt, instance_), 0u);
  EXPECT_EQ(Read(p::kSampleRate), 44100.0f);
  EXPECT_EQ(Read(p::kTopLeftEnabled), 0.0f);
  // The answer is not looked at here, because this code reports kFail even when the capability is
  // switched on. The parameter read back below shows the effect.
  host().Call(ffgl::kEnablePluginCap, ffgl::kCapTopLeftTextureOrientation | kDirt, instance_);
  EXPECT_EQ(Read(p::kTopLeftEnabled), 1.0f);
}

TEST_F(PlugMain, ElementValueWritesGoToTheInstanceTableOnly) {
  ffgl::ElementValueRecord write{p::kSpectrum, 3, 0.7f};
  EXPECT_EQ(host().Call(ffgl::kSetElementValue, &write, instance_), 0u);
  ffgl::ElementAddress address{p::kSpectrum, 3};
  EXPECT_EQ(ffgl::FloatFromAnswer(host().Call(ffgl::kGetElementValue, &address, instance_)), 0.7f);
  // Asked without a handle, the prototype's table still shows zero: the write reached only the
  // instance's own elements.
  EXPECT_EQ(ffgl::FloatFromAnswer(host().Call(ffgl::kGetElementValue, &address)), 0.0f);
  // The buffer has eight elements, so position 8 is directly past the last one.
  ffgl::ElementValueRecord pastElement{p::kSpectrum, 8, 0.7f};
  EXPECT_EQ(host().Call(ffgl::kSetElementValue, &pastElement, instance_), kFail);
  ffgl::ElementValueRecord pastParam{999, 0, 0.7f};
  EXPECT_EQ(host().Call(ffgl::kSetElementValue, &pastParam, instance_), kFail);
}

// ---- Events ------------------------------------------------------------------------------

TEST_F(PlugMain, EventListThreeCallSequence) {
  ASSERT_EQ(host().SetFloat(instance_, p::kToggle, 1.0f), 0u);  // shows Hidden_Knob, renames Level

  // The count field works in both directions: it carries the capacity in and the number of entries
  // out. With a null array, the 99 is ignored and replaced by the number pending, and nothing is
  // cleared.
  ffgl::ParamEventListRecord list{99, 0, nullptr};
  EXPECT_EQ(host().Call(ffgl::kGetParamEvents, &list, instance_), 0u);
  EXPECT_EQ(list.count, 2u) << "a null array reports only the count";

  ffgl::ParamEventEntry entries[4] = {};
  list = {4, 0, entries};
  EXPECT_EQ(host().Call(ffgl::kGetParamEvents, &list, instance_), 0u);
  ASSERT_EQ(list.count, 2u);
  // Entries come in order of parameter index, so Level precedes Hidden_Knob whatever the order in
  // which the effect changed them.
  EXPECT_EQ(entries[0].parameterIndex, Answer{p::kLevel});
  EXPECT_EQ(entries[0].eventFlags, ffgl::kEventDisplayName);
  EXPECT_EQ(entries[1].parameterIndex, Answer{p::kHiddenKnob});
  EXPECT_EQ(entries[1].eventFlags, ffgl::kEventVisibility);

  list = {99, 0, nullptr};
  EXPECT_EQ(host().Call(ffgl::kGetParamEvents, &list, instance_), 0u);
  EXPECT_EQ(list.count, 0u) << "collected events are cleared";
  EXPECT_EQ(Read(p::kPrepareCalls), 3.0f) << "prepared before every collection";

  // The instance's table changed, the prototype's did not.
  EXPECT_EQ(host().Call(ffgl::kGetParamVisibility, p::kHiddenKnob, instance_), 1u);
  EXPECT_EQ(host().Call(ffgl::kGetParamVisibility, p::kHiddenKnob), 0u);
  // The query adds no terminator, so the zero-filled array supplies it: the 11 characters of Level
  // Shown leave five zero bytes.
  char shown[16] = {};
  ffgl::TextQueryRecord query{p::kLevel, 0, shown, sizeof shown, 0};
  EXPECT_EQ(host().Call(ffgl::kGetParamDisplayName, &query, instance_), 0u);
  EXPECT_STREQ(shown, "Level Shown");
}

TEST_F(PlugMain, EventsThatDoNotFitStayPending) {
  ASSERT_EQ(host().SetFloat(instance_, p::kToggle, 1.0f), 0u);
  ffgl::ParamEventEntry entries[2] = {};
  // The array is present but the capacity is 0. That is not the counting call, which needs a null
  // array, so the count comes back as 0 although two events are pending.
  ffgl::ParamEventListRecord list{0, 0, entries};
  EXPECT_EQ(host().Call(ffgl::kGetParamEvents, &list, instance_), 0u);
  EXPECT_EQ(list.count, 0u) << "capacity 0 writes nothing";
  list = {1, 0, entries};
  EXPECT_EQ(host().Call(ffgl::kGetParamEvents, &list, instance_), 0u);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(entries[0].parameterIndex, Answer{p::kLevel});
  // There is room for two, but one event was taken by the call before, so only Hidden_Knob is
  // left. Events that did not fit are neither lost nor repeated.
  list = {2, 0, entries};
  EXPECT_EQ(host().Call(ffgl::kGetParamEvents, &list, instance_), 0u);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(entries[0].parameterIndex, Answer{p::kHiddenKnob});
}

// ---- Connection and frames ----------------------------------------------------------------

TEST_F(PlugMain, FirstFrameConnectsOnceUntilADisconnect) {
  OneInputFrame frame;
  // The first frame connects the instance by itself, the second finds it connected. Two frames
  // therefore give two frame counts but a single connect.
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, instance_), 0u);
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, instance_), 0u);
  EXPECT_EQ(Read(p::kConnects), 1.0f);
  EXPECT_EQ(Read(p::kFrames), 2.0f);
  EXPECT_EQ(host().Call(ffgl::kDisconnect, std::uint64_t{0}, instance_), 0u);
  EXPECT_EQ(Read(p::kDisconnects), 1.0f);
  // The disconnect cleared the connected state, so this frame connects again and the counter goes
  // to 2.
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, instance_), 0u);
  EXPECT_EQ(Read(p::kConnects), 2.0f);
  EXPECT_EQ(host().Call(ffgl::kConnect, std::uint64_t{0}, instance_), 0u);
  EXPECT_EQ(Read(p::kConnects), 3.0f) << "code 21 calls OnConnect even when connected";
}

TEST_F(PlugMain, RefusedConnectKeepsTheFlagClear) {
  // The effect now answers 5 to both connect and disconnect, and any answer other than 0 counts as
  // a refusal.
  ASSERT_EQ(host().SetFloat(instance_, p::kConnectAnswer, 5.0f), 0u);
  // The effect's own answer is passed through unchanged. The call counts as the first connect but
  // leaves the instance unconnected.
  EXPECT_EQ(host().Call(ffgl::kConnect, std::uint64_t{0}, instance_), 5u);
  OneInputFrame frame;
  // Not connected yet: the frame calls OnConnect again (its answer is ignored) and connects.
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, instance_), 0u);
  EXPECT_EQ(Read(p::kConnects), 2.0f);
  // The frame before marked the instance as connected despite the 5, so the counter stays at 2 and
  // the effect is not asked again on every frame.
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, instance_), 0u);
  EXPECT_EQ(Read(p::kConnects), 2.0f);
  // A refused disconnect keeps the flag set: the next frame does not connect again.
  EXPECT_EQ(host().Call(ffgl::kDisconnect, std::uint64_t{0}, instance_), 5u);
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, instance_), 0u);
  EXPECT_EQ(Read(p::kConnects), 2.0f);
}

TEST_F(PlugMain, TeardownDisconnectsAConnectedInstance) {
  const ffgl::InstanceHandle other = host().Create(8, 8);
  ASSERT_NE(other, 0u);
  OneInputFrame frame;
  // This frame leaves the second instance connected, and no disconnect is sent before it is
  // destroyed.
  ASSERT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, other), 0u);
  // These counters cover all instances, so the fixture's instance can report what happens to the
  // other one. They are compared with a baseline because the prototype and earlier instances count
  // too.
  const float releases = Read(p::kReleases);
  const float live = Read(p::kLiveInstances);
  EXPECT_EQ(host().Destroy(other), 0u);
  EXPECT_EQ(Read(p::kReleases), releases + 1);
  EXPECT_EQ(Read(p::kLiveInstances), live - 1);
  // The handle is gone: every instance code refuses it instead of touching freed memory.
  EXPECT_EQ(host().Destroy(other), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetParameter, p::kLevel, other), kFail);
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &frame.record, other), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetNumElements, p::kLevel, other), kFail);
}

TEST_F(PlugMain, FramesWithoutTheirInputsAreRefusedAndChangeNothing) {
  // Supplies a valid texture array, so each bad record below has exactly one thing wrong with it.
  OneInputFrame good;
  ffgl::FrameRecord zeroInputs{0, 0, good.textures, 0, 0};
  ffgl::FrameRecord nullArray{1, 0, nullptr, 0, 0};
  ffgl::TextureRecord* nullEntry[1] = {nullptr};
  ffgl::FrameRecord nullTexture{1, 0, nullEntry, 0, 0};
  for (ffgl::FrameRecord* bad : {&zeroInputs, &nullArray, &nullTexture})
    EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, bad, instance_), kFail);
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, std::uint64_t{0}, instance_), kFail);
  EXPECT_EQ(Read(p::kFrames), 0.0f);
  // The inputs are checked before the automatic connect, so a refused frame leaves the instance
  // unconnected as well as undrawn.
  EXPECT_EQ(Read(p::kConnects), 0.0f);
  // A second input is optional for this effect (1 to 2 inputs).
  ffgl::TextureRecord* two[2] = {&good.texture, nullptr};
  ffgl::FrameRecord oneOfTwo{2, 0, two, 0, 0};
  // Only the required first input must have a texture. A null second entry is passed over, and the
  // frame counts as drawn.
  EXPECT_EQ(host().Call(ffgl::kProcessOpenGL, &oneOfTwo, instance_), 0u);
  EXPECT_EQ(Read(p::kFrames), 1.0f);
}

TEST_F(PlugMain, InputStatus) {
  EXPECT_EQ(host().Call(ffgl::kGetInputStatus, 0, instance_), 1u);
  EXPECT_EQ(host().Call(ffgl::kGetInputStatus, 1, instance_), 1u);
  // The effect takes at most two inputs, with indices 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(host().Call(ffgl::kGetInputStatus, 2, instance_), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetPluginCaps, ffgl::kCapMinInputs), 1u);
  EXPECT_EQ(host().Call(ffgl::kGetPluginCaps, ffgl::kCapMaxInputs), 2u);
}

// ---- Host data ----------------------------------------------------------------------------

TEST_F(PlugMain, HostClockBeatViewportAndSampleRate) {
  // What an effect sees before the host has sent anything: 120 beats per minute, at the start of a
  // bar, at time zero.
  EXPECT_EQ(Read(p::kBpm), 120.0f);
  EXPECT_EQ(Read(p::kBarPhase), 0.0f);
  EXPECT_EQ(Read(p::kHostTime), 0.0f);

  // Time arrives through a pointer to a double, whereas the parameter read back is a float. 12.5
  // is exact in both, so equality is a fair test.
  double seconds = 12.5;
  EXPECT_EQ(host().Call(ffgl::kSetTime, &seconds, instance_), 0u);
  EXPECT_EQ(Read(p::kHostTime), 12.5f);
  ffgl::BeatRecord beat{128.0f, 0.25f};
  EXPECT_EQ(host().Call(ffgl::kSetBeatInfo, &beat, instance_), 0u);
  EXPECT_EQ(Read(p::kBpm), 128.0f);
  EXPECT_EQ(Read(p::kBarPhase), 0.25f);
  ffgl::ViewportRecord resized{0, 0, 64, 48};
  EXPECT_EQ(host().Call(ffgl::kResize, &resized, instance_), 0u);
  EXPECT_EQ(Read(p::kViewportWidth), 64.0f);
  EXPECT_EQ(Read(p::kViewportHeight), 48.0f);
  // The sample rate is a plain number in the value itself, not a record like the viewport and beat
  // data.
  EXPECT_EQ(host().Call(ffgl::kSetSampleRate, 48000, instance_), 0u);
  EXPECT_EQ(Read(p::kSampleRate), 48000.0f);
}

TEST_F(PlugMain, NonFiniteClockAndBeatAreRefused) {
  // Good values are stored first, so the loops below can show that a refused call leaves them in
  // place.
  double seconds = 3.0;
  ASSERT_EQ(host().Call(ffgl::kSetTime, &seconds, instance_), 0u);
  ffgl::BeatRecord beat{90.0f, 0.5f};
  ASSERT_EQ(host().Call(ffgl::kSetBeatInfo, &beat, instance_), 0u);
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_EQ(host().Call(ffgl::kSetTime, &bad, instance_), kFail);
    EXPECT_EQ(Read(p::kHostTime), 3.0f);
  }
  // Each record has one bad field, tempo or phase, and that is enough to refuse the whole record:
  // both stored values must survive.
  for (ffgl::BeatRecord bad : {ffgl::BeatRecord{kNaN, 0.5f}, ffgl::BeatRecord{90.0f, kNaN},
                               ffgl::BeatRecord{kInf, 0.5f}, ffgl::BeatRecord{90.0f, -kInf}}) {
    EXPECT_EQ(host().Call(ffgl::kSetBeatInfo, &bad, instance_), kFail);
    EXPECT_EQ(Read(p::kBpm), 90.0f);
    EXPECT_EQ(Read(p::kBarPhase), 0.5f);
  }
}

TEST_F(PlugMain, HostInfoIsCopied) {
  std::string name = "Some VJ Host";
  ffgl::HostInfoRecord info{name.c_str(), "7.1"};
  EXPECT_EQ(host().Call(ffgl::kSetHostInfo, &info, instance_), 0u);
  // The new text has the same 12 characters' length as the old one, so the string can reuse its
  // storage. An instance that had kept the pointer would now read the new words.
  name = "overwritten!";
  EXPECT_EQ(host().GetText(instance_, p::kHostName), "Some VJ Host");
  // Null texts are accepted as empty and replace the earlier name instead of leaving it in place.
  ffgl::HostInfoRecord nulls{nullptr, nullptr};
  EXPECT_EQ(host().Call(ffgl::kSetHostInfo, &nulls, instance_), 0u);
  EXPECT_EQ(host().GetText(instance_, p::kHostName), "");
}

TEST_F(PlugMain, TopLeftOrientationIsEnabledOnlyThroughCapability16) {
  EXPECT_EQ(host().Call(ffgl::kGetPluginCaps, ffgl::kCapTopLeftTextureOrientation), 1u);
  // Being able to report a capability does not make it switchable: set time is refused here and
  // leaves the orientation flag off.
  EXPECT_EQ(host().Call(ffgl::kEnablePluginCap, ffgl::kCapSetTime, instance_), kFail);
  EXPECT_EQ(Read(p::kTopLeftEnabled), 0.0f);
  // The answer is kFail here as well, yet the flag is on afterwards. The result of this code
  // cannot tell whether the capability was enabled; only the state can.
  EXPECT_EQ(host().Call(ffgl::kEnablePluginCap, ffgl::kCapTopLeftTextureOrientation, instance_),
            kFail);
  EXPECT_EQ(Read(p::kTopLeftEnabled), 1.0f);
}

// ---- Creation, failure and the prototype ---------------------------------------------------

TEST_F(PlugMain, FailedCreationsLeaveNothingBehind) {
  struct Case {
    const char* what;
    p::FailMode mode;
    float releases;  // ReleaseGLResources calls the failure makes
  };
  // A release is expected only in the two cases that reach GL resource creation, where whatever
  // was made before the failure must be given back. The earlier failures end before that step, so
  // they release nothing.
  const Case cases[] = {{"factory fails", p::kFailFactory, 0},
                        {"factory makes nothing", p::kFailNullInstance, 0},
                        {"factory makes one but fails", p::kFailFactoryLeaks, 0},
                        {"a default is refused", p::kFailDefaults, 0},
                        {"GL resources fail", p::kFailGL, 1},
                        {"GL resources throw", p::kFailThrowOnCreate, 1},
                        {"initialise hook fails", p::kFailInitHook, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Baselines are taken anew for each case, since releases from the earlier cases stay in the
    // counter.
    const float live = Read(p::kLiveInstances);
    const float releases = Read(p::kReleases);
    SetFailMode(c.mode);
    ffgl::ViewportRecord viewport{0, 0, 16, 16};
    EXPECT_EQ(host().Call(ffgl::kInstantiateGL, &viewport), kFail);
    SetFailMode(p::kFailNone);
    // An equal count shows that any object already made was deleted, including the one the factory
    // handed over while reporting failure.
    EXPECT_EQ(Read(p::kLiveInstances), live);
    EXPECT_EQ(Read(p::kReleases), releases + c.releases);
  }
}

// An exception must not cross the entry point into the host. It is turned into kFail, and the
// instance remains usable for the next call.
TEST_F(PlugMain, ExceptionsStayInsideThePlugin) {
  SetFailMode(p::kFailThrowOnStore);
  EXPECT_EQ(host().SetFloat(instance_, p::kLevel, 0.5f), kFail);
  // Works although stores are set to throw, because writing the fail mode itself is not affected
  // by that mode.
  SetFailMode(p::kFailNone);
  EXPECT_EQ(host().SetFloat(instance_, p::kLevel, 0.5f), 0u);
}

TEST_F(PlugMain, AnExceptionAnswersNullWhereTheHostExpectsATextAddress) {
  ASSERT_EQ(host().Call(ffgl::kDeinitialise), 0u);  // every query now goes through the hook
  SetFailMode(p::kFailThrowOnInitHook);
  ffgl::ElementAddress address{p::kMode, 0};
  ffgl::ElementAddress extension{p::kClip, 0};
  const struct {
    const char* what;
    Answer answer;
    Answer expected;
  } cases[] = {
      {"5", host().Call(ffgl::kGetParameterName, p::kLevel), 0},
      {"33", host().Call(ffgl::kGetShortName), 0},
      {"35", host().Call(ffgl::kGetElementName, &address), 0},
      {"44", host().Call(ffgl::kGetFileExtension, &extension), 0},
      {"4", host().Call(ffgl::kGetNumParameters), kFail},
      {"6", host().Call(ffgl::kGetParameterDefault, p::kLevel), kFail},
      {"36", host().Call(ffgl::kGetElementValue, &address), kFail},
  };
  SetFailMode(p::kFailNone);
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << "code " << c.what;
  EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetElementName, &address)), "Alpha")
      << "the next query after the throw answers again";
}

TEST_F(PlugMain, DeinitialiseDropsThePrototypeAndALaterQueryMakesANewOne) {
  // The default of this parameter identifies the prototype that declared it. It is read without a
  // handle, so it comes from the prototype and not from the instance.
  const float serialBefore =
      ffgl::FloatFromAnswer(host().Call(ffgl::kGetParameterDefault, p::kSerial));
  const float deinitCalls = Read(p::kDeinitCalls);
  const float live = Read(p::kLiveInstances);
  EXPECT_EQ(host().Call(ffgl::kDeinitialise), 0u);
  EXPECT_EQ(Read(p::kDeinitCalls), deinitCalls + 1);
  // Reading through the instance needs no prototype. A query without a handle would have made a
  // new one, and the count would be back at its old value.
  EXPECT_EQ(Read(p::kLiveInstances), live - 1) << "the prototype is destroyed";
  // Instances live on without it.
  EXPECT_EQ(host().SetFloat(instance_, p::kLevel, 0.125f), 0u);
  EXPECT_EQ(Read(p::kLevel), 0.125f);
  // This query without a handle is what creates the new prototype, which raises the live count to
  // its earlier value.
  const float serialAfter =
      ffgl::FloatFromAnswer(host().Call(ffgl::kGetParameterDefault, p::kSerial));
  EXPECT_GT(serialAfter, serialBefore) << "a new prototype was made";
  EXPECT_EQ(Read(p::kLiveInstances), live);
  EXPECT_EQ(host().Call(ffgl::kInitialise), 0u);
  EXPECT_EQ(Read(p::kLiveInstances), live) << "initialise keeps an existing prototype";
}

TEST_F(PlugMain, QueriesPassOnAPrototypeThatCannotBeMade) {
  // The existing prototype must go first. With it in place the queries would be answered from its
  // table, and the factory would not be asked.
  EXPECT_EQ(host().Call(ffgl::kDeinitialise), 0u);
  SetFailMode(p::kFailFactory);
  ffgl::ElementAddress address{p::kMode, 0};
  ffgl::RangeRecord range{p::kLevel, 0, 0};
  char buffer[8] = {};
  ffgl::TextQueryRecord group{p::kHiddenKnob, 0, buffer, sizeof buffer, 0};
  // Each query tries to make a prototype and fails. Text codes answer 0 and most numeric ones
  // kFail. The extension count is kFail here, although it is 0 for a missing parameter, while the
  // separator count is 0 in both situations.
  const struct {
    const char* what;
    Answer answer;
    Answer expected;
  } cases[] = {
      {"34", host().Call(ffgl::kInitialise), kFail},
      {"4", host().Call(ffgl::kGetNumParameters), kFail},
      {"10", host().Call(ffgl::kGetPluginCaps, ffgl::kCapSetTime), kFail},
      {"41", host().Call(ffgl::kGetRange, &range), kFail},
      {"43", host().Call(ffgl::kGetNumFileExtensions, p::kClip), kFail},
      {"5", host().Call(ffgl::kGetParameterName, p::kLevel), 0},
      {"35", host().Call(ffgl::kGetElementName, &address), 0},
      {"44", host().Call(ffgl::kGetFileExtension, &address), 0},
      {"6", host().Call(ffgl::kGetParameterDefault, p::kLevel), kFail},
      {"15", host().Call(ffgl::kGetParameterType, p::kLevel), kFail},
      {"32", host().Call(ffgl::kGetParameterUsage, p::kLevel), kFail},
      {"36", host().Call(ffgl::kGetElementValue, &address), kFail},
      {"48", host().Call(ffgl::kGetSeparator, &address), kFail},
      {"50", host().Call(ffgl::kGetParamGroup, &group), kFail},
      {"31", host().Call(ffgl::kGetNumElements, p::kMode), kFail},
      {"45", host().Call(ffgl::kGetParamVisibility, p::kMode), kFail},
      {"47", host().Call(ffgl::kGetNumSeparators, p::kMode), 0},
      {"33", host().Call(ffgl::kGetShortName), 0},
      // An instance's own table still answers.
      {"31 by instance", host().Call(ffgl::kGetNumElements, p::kMode, instance_), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << "code " << c.what;
  // The buffer was zeroed before the group query, so a zero first byte shows that no part of the
  // group name was copied.
  EXPECT_EQ(buffer[0], 0);
  // Parameter values still flow without a prototype: the instance knows its own types.
  EXPECT_EQ(host().SetText(instance_, p::kCaption, "still here"), 0u);
  EXPECT_EQ(host().GetText(instance_, p::kCaption), "still here");
  SetFailMode(p::kFailNone);
}

TEST_F(PlugMain, InitialiseHookAnswerIsPassedOn) {
  // The hook now answers 0x1234, a value that is neither success nor kFail, so the test can see
  // which codes pass it on unchanged.
  SetFailMode(p::kFailInitHook);
  EXPECT_EQ(host().Call(ffgl::kInitialise), 0x1234u);
  // 0x1234 is 4660 and would look like a large number of parameters, so this code replaces the
  // hook's answer with kFail.
  EXPECT_EQ(host().Call(ffgl::kGetNumParameters), kFail) << "never mistaken for a count";
  SetFailMode(p::kFailNone);
  // The failure is not remembered: once the hook succeeds, the next query gets its prototype and
  // the real count.
  EXPECT_EQ(host().Call(ffgl::kGetNumParameters), Answer{p::kParamCount});
}

}  // namespace
