// The wild host of the fuzz check and the fuzzing target, on a small plugin of this test's own
// (linked in, reached through plugMain) that writes past two of the records it is given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "tests/support/gl_test.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/wild_host.h"

namespace host_emulator {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The test plugin: two parameters (a standard one and a text), instances counted, and two
// overruns on purpose - one float too many in the range record, one byte too many in a text
// query buffer.
struct TestPlugin {
  // Raised and lowered with the slots below, so it has to be 0 again once every instance is
  // destroyed.
  int live = 0;
  int maxLive = 0;
  int textsRead = 0;
  // 1 marks a slot in use, 0 a free one. The address of a slot serves as the instance handle, so a
  // live handle is never null.
  int instances[8] = {};
} gPlugin;

// Plays the plugin's entry point: the meaning of value depends on the code, either a plain number
// such as a parameter index or a pointer to a record. Codes without a case fail.
ffgl::Answer TestPlugMain(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle instance) {
  switch (code) {
    case ffgl::kGetNumParameters:
      return 2;
    case ffgl::kGetParameterType: {
      const auto index = static_cast<std::uint32_t>(value);
      if (index == 0) return ffgl::kParamStandard;
      return index == 1 ? ffgl::Answer{ffgl::kParamText} : ffgl::kFail;
    }
    case ffgl::kInstantiateGL: {
      // Fails without a record or with all eight slots taken, so the loop below finds a free slot
      // whenever it is reached.
      if (!value || gPlugin.live >= 8) return ffgl::kFail;
      for (int& slot : gPlugin.instances) {
        if (slot == 0) {
          slot = 1;
          gPlugin.maxLive = std::max(gPlugin.maxLive, ++gPlugin.live);
          return ffgl::AnswerFromPointer(&slot);
        }
      }
      return ffgl::kFail;
    }
    case ffgl::kDeinstantiateGL: {
      auto* slot = ffgl::PointerFromValue<int>(instance);
      // Destroying the same instance twice finds 0 in the slot and fails, so live cannot fall
      // below zero.
      if (!slot || *slot != 1) return ffgl::kFail;
      *slot = 0;
      --gPlugin.live;
      return ffgl::kSuccess;
    }
    case ffgl::kSetParameter: {
      const auto* set = ffgl::PointerFromValue<const ffgl::SetParameterRecord>(value);
      if (instance == 0 || !set) return ffgl::kFail;
      // Parameter 1 is the text one, and its value is a pointer to characters. strlen reads up to
      // the terminating zero, so a text without one would send it past the host's memory.
      if (set->parameterIndex == 1 && set->value != 0) {
        // A text parameter gets a readable text.
        const std::size_t length = std::strlen(ffgl::PointerFromValue<const char>(set->value));
        gPlugin.textsRead += length < (1u << 20) ? 1 : 0;
      }
      return ffgl::kSuccess;
    }
    case ffgl::kGetRange: {
      auto* range = ffgl::PointerFromValue<float>(value);
      if (!range) return ffgl::kFail;
      // The record is three floats, 12 bytes. range[0] stays as the host filled it, 1 and 2 take
      // the answer, and range[3] begins at byte 12, the place the overrun test expects to see
      // named.
      range[1] = 0.0f;
      range[2] = 1.0f;
      range[3] = 2.0f;  // one float past the record
      return ffgl::kSuccess;
    }
    case ffgl::kGetParamDisplayName: {
      auto* query = ffgl::PointerFromValue<ffgl::TextQueryRecord>(value);
      if (!query || !query->buffer || query->bufferSize == 0) return ffgl::kFail;
      // With a size of 16 this fills bytes 0 to 16, which is 17 bytes, and leaves no terminating
      // zero.
      std::memset(query->buffer, 'x', query->bufferSize + 1);  // one byte past the size given
      return ffgl::kSuccess;
    }
    case ffgl::kProcessOpenGL:
      return instance ? ffgl::kSuccess : ffgl::kFail;
    default:
      return ffgl::kFail;
  }
}

// Keeps what a play did as plain text, so that two plays can be compared and each overrun traced
// to its call.
class Recorder : public WildCallObserver {
 public:
  // Noted apart from the finished calls: a call that was announced but never came back would make
  // the two lists differ.
  void BeforeCall(const WildCall& call) override { before.push_back(call.description); }
  void AfterCall(const WildCall& call) override {
    after.push_back(call.description);
    // The call's description goes in front, and the overrun test relies on that to tell which code
    // wrote too far.
    for (const auto& o : call.overruns) overruns.push_back(call.description + ": " + o);
    // Stays set once any call has changed the state, even if later calls keep it.
    if (!call.result.StateKept()) stateChanged = true;
    codes.insert(call.code);
  }
  std::vector<std::string> before, after, overruns;
  std::set<std::uint32_t> codes;
  bool stateChanged = false;
};

class WildHostTest : public qortest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // gPlugin is global and outlives a test, so slots and counts from the test before have to be
    // cleared.
    gPlugin = TestPlugin{};
    std::string error;
    host_ = PluginHost::Attach(PluginModule::FromEntryPoints(&TestPlugMain, nullptr, "test plugin"),
                               &error, HostOptions{true, false});
    ASSERT_TRUE(host_) << error;
    ASSERT_TRUE(output_.Create(16, 9, TexelFormat::kRgba32F, &error)) << error;
    std::vector<std::uint8_t> texels(16 * 9 * 4, 0);
    ASSERT_TRUE(input_.CreateFromBytes(16, 9, 32, 16, texels.data(), &error)) << error;
  }
  // Reverse order of SetUp: the textures and the host go before the base fixture is torn down.
  void TearDown() override {
    input_.Release();
    output_.Release();
    host_.reset();
    GlTest::TearDown();
  }
  // The standard fixes the output of mt19937_64 for a given seed, so a seed stands for the same
  // bytes on every platform.
  std::vector<std::uint8_t> Bytes(std::uint64_t seed, std::size_t n) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
  }
  std::unique_ptr<PluginHost> host_;
  OutputTarget output_;
  InputTexture input_;
};

// Each play gets its own WildHost on the same plugin. DestroyAll ends the first one, so the second
// does not start with instances left over.
TEST_F(WildHostTest, TheSameBytesPlayTheSameCalls) {
  const auto bytes = Bytes(11, 20000);
  Recorder first, second;
  {
    WildHost wild(*host_, output_, {&input_});
    wild.Play(bytes, 300, first);
    wild.DestroyAll(first);
  }
  {
    WildHost wild(*host_, output_, {&input_});
    wild.Play(bytes, 300, second);
    wild.DestroyAll(second);
  }
  // Two empty recordings would be equal too; this makes sure that most of the 300 calls took
  // place.
  EXPECT_GT(first.after.size(), 250u);
  EXPECT_EQ(first.after, second.after);
  EXPECT_EQ(first.before, first.after);
  EXPECT_FALSE(first.stateChanged);
}

TEST_F(WildHostTest, ReachesTheTableAndBeyondAndLeavesNoInstance) {
  Recorder r;
  WildHost wild(*host_, output_, {&input_});
  wild.Play(Bytes(5, 200000), 3000, r);
  wild.DestroyAll(r);
  // The literal numbers are call codes; 41 and 51, for instance, are GetRange and
  // GetParamDisplayName. A code above 60 has to turn up as well.
  for (std::uint32_t code : {0u, 8u, 17u, 18u, 19u, 20u, 23u, 37u, 41u, 46u, 50u, 51u})
    EXPECT_THAT(r.codes, Contains(code)) << code;
  EXPECT_TRUE(std::any_of(r.codes.begin(), r.codes.end(), [](std::uint32_t c) { return c > 60; }));
  EXPECT_EQ(gPlugin.live, 0);
  // The plugin itself would allow eight instances, so a maximum of three shows that the wild host
  // keeps its own limit.
  EXPECT_LE(gPlugin.maxLive, 3);
  EXPECT_GT(gPlugin.textsRead, 0);
  EXPECT_EQ(wild.LiveInstances(), 0);
}

TEST_F(WildHostTest, WritesPastARecordOrABufferSizeAreCaught) {
  Recorder r;
  WildHost wild(*host_, output_, {&input_});
  wild.Play(Bytes(3, 200000), 3000, r);
  wild.DestroyAll(r);
  EXPECT_THAT(r.overruns, Contains(HasSubstr("wrote byte 12 of the range record, past the 12 "
                                             "bytes it may write")));
  EXPECT_THAT(r.overruns, Contains(HasSubstr("of the text buffer, past the")));
  // Nothing else overran: only those two codes.
  for (const auto& o : r.overruns)
    EXPECT_TRUE(o.find("GetRange (41)") == 0 || o.find("GetParamDisplayName (51)") == 0) << o;
}

// The 100 is only an upper limit: when the bytes run out, the play ends, here before its first
// call.
TEST_F(WildHostTest, NoBytesPlayNothing) {
  Recorder r;
  WildHost wild(*host_, output_, {&input_});
  wild.Play({}, 100, r);
  EXPECT_TRUE(r.after.empty());
}

}  // namespace
}  // namespace host_emulator
