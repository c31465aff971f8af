// The shipped plugin module, driven only through plugMain as a host drives it: its identity,
// its capabilities, the answers of the codes it does not handle, and the parameter list it
// shows. The checks hold for any effect registered under the plugin's identity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/host/host_test_support.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"

namespace {

using ffgl::Answer;
using ffgl::kFail;
using qor::test::Host;

// The cases only query and make instances of their own: one module serves the suite.
class ShippedModule : public qortest::SharedPluginTest<qortest::BuiltPluginPath> {
 protected:
  // A fatal failure inside the base SetUp only returns from that function, so it has to be checked
  // here before SharedPlugin() is asked for. On that path plugin_ stays null, and googletest skips
  // the test body, so host() is not reached.
  void SetUp() override {
    SharedPluginTest::SetUp();
    if (HasFatalFailure()) return;
    plugin_ = &SharedPlugin();
  }
  // Runs even when SetUp failed, hence the null test. The host state is compared before the base
  // class tears down, while the plugin pointer is still in use.
  void TearDown() override {
    if (plugin_) {
      EXPECT_HOST_STATE_KEPT(*plugin_);
    }
    SharedPluginTest::TearDown();
  }
  // Builds a fresh Host around the shared plugin on each call, so a test keeps no state in it. It
  // dereferences plugin_ and therefore needs a SetUp that succeeded.
  Host host() const { return Host(*plugin_); }
  host_emulator::PluginHost* plugin_ = nullptr;
};

TEST_F(ShippedModule, InformationRecordsCarryTheIdentity) {
  const Answer info = host().Call(ffgl::kGetInfo);
  // Both kFail and 0 must be ruled out, fatally, because the answer is turned into a pointer and
  // read right after.
  ASSERT_NE(info, kFail);
  ASSERT_NE(info, 0u);
  const auto* record = ffgl::PointerFromValue<const ffgl::PluginInfoRecord>(info);
  EXPECT_EQ(record->apiMajorVersion, 2u);
  EXPECT_EQ(record->apiMinorVersion, 1u);
  // The identity is compared as exactly four bytes, so no terminator is expected behind it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->uniqueId), 4), "K3T8");
  // The name has 15 characters, and the explicit length of 16 takes the closing zero into the
  // comparison too. Without that length the expected string would end at the zero and have only 15
  // characters.
  EXPECT_EQ(std::string(record->pluginName, 16), std::string("Qor Emberlattix\0", 16));
  EXPECT_EQ(record->pluginType, ffgl::kTypeEffect);

  const Answer extended = host().Call(ffgl::kGetExtendedInfo);
  EXPECT_EQ(extended, info + 32) << "the extended record sits directly behind";
  const auto* ext = ffgl::PointerFromValue<const ffgl::PluginExtendedInfoRecord>(extended);
  EXPECT_EQ(ext->pluginMajorVersion, 1u);
  EXPECT_EQ(ext->pluginMinorVersion, 0u);
  // Both texts must be present but empty: a null pointer does not count as an empty text.
  ASSERT_NE(ext->description, nullptr);
  ASSERT_NE(ext->about, nullptr);
  EXPECT_STREQ(ext->description, "");
  EXPECT_STREQ(ext->about, "");
  EXPECT_EQ(ext->extendedDataSize, 0u);
  EXPECT_EQ(ext->extendedData, nullptr);
}

TEST_F(ShippedModule, Capabilities) {
  // Minimum and maximum inputs are both 1, so the effect takes exactly one input. The rows with
  // bare numbers must answer 0, a plain "no", and not kFail.
  const struct {
    std::uint64_t capability;
    Answer expected;
  } cases[] = {{ffgl::kCapSetTime, 1},
               {ffgl::kCapMinInputs, 1},
               {ffgl::kCapMaxInputs, 1},
               {ffgl::kCapTopLeftTextureOrientation, 0},
               {0, 0},
               {1, 0},
               {12, 0},
               {17, 0},
               {0xFFFFFFFFu, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(host().Call(ffgl::kGetPluginCaps, c.capability), c.expected)
        << "capability " << c.capability;
}

TEST_F(ShippedModule, UnhandledCodesFailWithAndWithoutAnInstance) {
  const ffgl::InstanceHandle instance = host().Create(32, 24);
  ASSERT_NE(instance, 0u);
  const std::uint32_t codes[] = {1,  3,  11, 12, 14, 24, 25,  26,   27,         28,
                                 29, 30, 52, 53, 60, 99, 100, 1000, 0xFFFFFFFFu};
  // Gives the second call a non-null value to go with a live instance, so a failure there cannot
  // be put down to a null value or a missing handle.
  ffgl::ViewportRecord viewport{0, 0, 8, 8};
  for (std::uint32_t code : codes) {
    EXPECT_EQ(host().Call(code, std::uint64_t{0}), kFail) << "code " << code;
    EXPECT_EQ(host().Call(code, &viewport, instance), kFail) << "code " << code;
  }
  // An answer of 0 shows that none of the codes above has already destroyed the instance.
  EXPECT_EQ(host().Destroy(instance), 0u);
}

TEST_F(ShippedModule, InstanceCodesWithHandleZeroFail) {
  // Each code gets a well-formed value, so only the missing instance can make it fail.
  ffgl::SetParameterRecord set{0, 0, ffgl::AnswerFromFloat(0.5f)};
  ffgl::TextureRecord texture{8, 8, 8, 8, 1};
  ffgl::TextureRecord* textures[] = {&texture};
  ffgl::FrameRecord frame{1, 0, textures, 0, 0};
  double seconds = 1.0;
  ffgl::ViewportRecord viewport{0, 0, 8, 8};
  ffgl::ElementValueRecord element{0, 0, 0.5f};
  ffgl::BeatRecord beat{120.0f, 0.5f};
  ffgl::HostInfoRecord hostInfo{"host", "1.0"};
  ffgl::ParamEventListRecord events{0, 0, nullptr};
  // Zeroed so that the check after the loop can tell whether the display name query wrote its
  // first character.
  char buffer[16] = {};
  ffgl::TextQueryRecord query{0, 0, buffer, sizeof buffer, 0};
  // Turns a record's address into the integer form a call carries, so that one table can hold
  // pointers and plain numbers. The records are locals that outlive the loop.
  auto address = [](const auto* p) { return ffgl::AnswerFromPointer(p); };
  const struct {
    std::uint32_t code;
    std::uint64_t value;
  } cases[] = {{ffgl::kGetParameterDisplay, 0},
               {ffgl::kSetParameter, address(&set)},
               {ffgl::kGetParameter, 0},
               {ffgl::kGetInputStatus, 0},
               {ffgl::kProcessOpenGL, address(&frame)},
               {ffgl::kDeinstantiateGL, 0},
               {ffgl::kSetTime, address(&seconds)},
               {ffgl::kConnect, 0},
               {ffgl::kDisconnect, 0},
               {ffgl::kResize, address(&viewport)},
               {ffgl::kSetElementValue, address(&element)},
               {ffgl::kSetBeatInfo, address(&beat)},
               {ffgl::kSetHostInfo, address(&hostInfo)},
               {ffgl::kSetSampleRate, 44100},
               {ffgl::kGetParamEvents, address(&events)},
               {ffgl::kEnablePluginCap, ffgl::kCapTopLeftTextureOrientation},
               {ffgl::kGetParamDisplayName, address(&query)}};
  for (const auto& c : cases)
    EXPECT_EQ(host().Call(c.code, c.value, 0), kFail) << "code " << c.code;
  EXPECT_EQ(buffer[0], 0) << "code 51 without an instance wrote into the buffer";
}

TEST_F(ShippedModule, NullViewportCreatesNothing) {
  EXPECT_EQ(host().Call(ffgl::kInstantiateGL, std::uint64_t{0}), kFail);
}

// Works on its own copy and swaps characters one for one, so the length stays the same: "a_b"
// becomes "a b". The caller relies on that length to find the first byte behind the copied name.
std::string Underscoreless(std::string name) {
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

TEST_F(ShippedModule, ParameterListIsConsistent) {
  const Answer count = host().Call(ffgl::kGetNumParameters);
  ASSERT_NE(count, kFail);
  // With a count of 0 the loop would check nothing and the test would still pass.
  ASSERT_GT(count, 0u);
  const ffgl::InstanceHandle instance = host().Create(32, 24);
  ASSERT_NE(instance, 0u);

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string name = Host::TextOf(host().Call(ffgl::kGetParameterName, i));
    // Adds the parameter's name to each failure reported in this pass of the loop.
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    const Answer type = host().Call(ffgl::kGetParameterType, i);
    EXPECT_TRUE(type == ffgl::kParamStandard || type == ffgl::kParamOption) << type;

    // The display name is the name with blanks, copied without a terminator.
    char shown[64];
    // The filler marks bytes the plugin has not touched. 0x7F fits in a signed char, so the later
    // comparison holds whether char is signed or not.
    std::memset(shown, 0x7F, sizeof shown);
    ffgl::TextQueryRecord query{i, 0, shown, sizeof shown, 0};
    EXPECT_EQ(host().Call(ffgl::kGetParamDisplayName, &query, instance), 0u);
    const std::string expected = Underscoreless(name);
    EXPECT_EQ(std::string(shown, expected.size()), expected);
    // For a five-character name this looks at shown[5]: a terminator would have replaced the
    // filler with 0.
    EXPECT_EQ(shown[expected.size()], 0x7F);

    // Equal start values make an unwritten record fail the minimum-below-maximum check.
    ffgl::RangeRecord range{i, -99.0f, -99.0f};
    EXPECT_EQ(host().Call(ffgl::kGetRange, &range), 0u);
    EXPECT_LT(range.minimum, range.maximum);
    const float defaultValue = ffgl::FloatFromAnswer(host().Call(ffgl::kGetParameterDefault, i));
    EXPECT_TRUE(std::isfinite(defaultValue));

    const Answer elements = host().Call(ffgl::kGetNumElements, i);
    // A standard parameter has one unnamed element, and its default lies within the range. An
    // option has at least two named elements whose values are their own indices, so with three
    // elements the values are 0, 1 and 2 and the default must be at least 0 and below 3.
    if (type == ffgl::kParamStandard) {
      EXPECT_EQ(elements, 1u);
      ffgl::ElementAddress first{i, 0};
      EXPECT_EQ(Host::TextOf(host().Call(ffgl::kGetElementName, &first)), "");
      EXPECT_GE(defaultValue, range.minimum);
      EXPECT_LE(defaultValue, range.maximum);
    } else {
      ASSERT_GE(elements, 2u);
      for (std::uint32_t e = 0; e < elements; ++e) {
        ffgl::ElementAddress address{i, e};
        EXPECT_FALSE(Host::TextOf(host().Call(ffgl::kGetElementName, &address)).empty());
        EXPECT_EQ(ffgl::FloatFromAnswer(host().Call(ffgl::kGetElementValue, &address)),
                  static_cast<float>(e));
      }
      EXPECT_GE(defaultValue, 0.0f);
      EXPECT_LT(defaultValue, static_cast<float>(elements));
    }
    EXPECT_EQ(host().Call(ffgl::kGetParameterUsage, i), 0u);
    EXPECT_EQ(host().Call(ffgl::kGetParamVisibility, i), 1u);
    EXPECT_EQ(host().Call(ffgl::kGetNumFileExtensions, i), 0u);

    // A new instance starts from the defaults, and shows them formatted with "%f".
    EXPECT_EQ(host().GetFloat(instance, i), defaultValue);
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%f", static_cast<double>(defaultValue));
    std::string display(formatted);
    // Pads with zeros to the 16 bytes compared below: 0.5 gives "0.500000", eight characters and
    // then eight zeros. A longer text would be cut to 16.
    display.resize(16, '\0');
    const Answer shownValue = host().Call(ffgl::kGetParameterDisplay, i, instance);
    // Fatal, because the answer is read as a pointer to 16 characters next.
    ASSERT_NE(shownValue, kFail);
    EXPECT_EQ(std::string(ffgl::PointerFromValue<const char>(shownValue), 16), display);
  }

  // One past the end.
  EXPECT_EQ(host().Call(ffgl::kGetParameterName, count), 0u);
  // Valid indices end at count - 1, so count is the first bad one. The answers differ by code: the
  // name query gives 0, while type, default and element count give kFail.
  EXPECT_EQ(host().Call(ffgl::kGetParameterType, count), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetParameterDefault, count), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetNumElements, count), kFail);
  // The range query succeeds even for a bad index and reports 0 to 1. Starting from -5 proves that
  // both fields were written. The cast is needed because braces do not allow narrowing.
  ffgl::RangeRecord missing{static_cast<std::uint32_t>(count), -5.0f, -5.0f};
  EXPECT_EQ(host().Call(ffgl::kGetRange, &missing), 0u);
  EXPECT_EQ(missing.minimum, 0.0f);
  EXPECT_EQ(missing.maximum, 1.0f);
  EXPECT_EQ(host().SetFloat(instance, static_cast<std::uint32_t>(count), 0.5f), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetParameterDisplay, count, instance), kFail);
  EXPECT_EQ(host().Destroy(instance), 0u);
}

TEST_F(ShippedModule, EnablingTopLeftOrientationChangesNothing) {
  const ffgl::InstanceHandle instance = host().Create(16, 16);
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(host().Call(ffgl::kEnablePluginCap, ffgl::kCapTopLeftTextureOrientation, instance),
            kFail);
  // Enabling is refused even for a capability that the plugin reports as present.
  EXPECT_EQ(host().Call(ffgl::kEnablePluginCap, ffgl::kCapSetTime, instance), kFail);
  EXPECT_EQ(host().Call(ffgl::kGetPluginCaps, ffgl::kCapTopLeftTextureOrientation), 0u);
  EXPECT_EQ(host().Destroy(instance), 0u);
}

TEST_F(ShippedModule, NoThumbnail) {
  // The non-zero size makes it visible that the call clears width and height although it answers
  // kFail.
  ffgl::ThumbnailRecord thumbnail{64, 48, nullptr};
  EXPECT_EQ(host().Call(ffgl::kGetThumbnail, &thumbnail), kFail);
  EXPECT_EQ(thumbnail.width, 0u);
  EXPECT_EQ(thumbnail.height, 0u);
  EXPECT_EQ(host().Call(ffgl::kGetThumbnail, std::uint64_t{0}), kFail);
}

TEST_F(ShippedModule, NoShortNameAndNoEvents) {
  EXPECT_EQ(host().Call(ffgl::kGetShortName), 0u);
  const ffgl::InstanceHandle instance = host().Create(16, 16);
  ASSERT_NE(instance, 0u);
  // The count starts at 77, so reading 0 afterwards means the plugin wrote it. With a live
  // instance the call succeeds, whereas handle zero makes the same code fail.
  ffgl::ParamEventListRecord list{77, 0, nullptr};
  EXPECT_EQ(host().Call(ffgl::kGetParamEvents, &list, instance), 0u);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(host().Destroy(instance), 0u);
}

}  // namespace
