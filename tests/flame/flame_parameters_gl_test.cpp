// The thirty parameters of the built module as a host reads them: the fifteen flame parameters,
// then the framework's standard ones, each with its name, display name, type, default, range and
// option labels - asked of the prototype (no instance) and of an instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"

namespace {

// Checks the module's parameter answers against one hand-written table whose row number is the
// parameter index. The fixture borrows the shared plugin host in SetUp; a test then reads the
// parameter list, with or without an instance, and ExpectTable compares it row by row. A last test
// puts raw calls to each index and to the first one past the end. TearDown destroys whatever
// instances a test left and checks the host state, so the tests do no cleanup of their own.
constexpr std::uint32_t kStandard = ffgl::kParamStandard;  // 10
constexpr std::uint32_t kOption = ffgl::kParamOption;      // 11

// The table fills these fields by position, so reordering them means reordering each row. Labels
// stay empty for a standard parameter.
struct Expected {
  const char* name;
  const char* displayName;
  std::uint32_t type;
  float defaultValue;
  float minimum;
  float maximum;
  std::vector<const char*> labels;
};

// Options report the table's plain 0..1 range; a host takes their choices from the elements.
const std::vector<Expected>& ExpectedParameters() {
  // Built on the first call and kept, so references into it stay valid. Inserting a row shifts the
  // index of every later one: Mix is 14 and Motion_Mode 15, and a new row before them makes that
  // 15 and 16.
  static const std::vector<Expected> table = {
      {"Flame_Hue", "Flame Hue", kStandard, 0.0f, 0.0f, 1.0f, {}},
      {"Saturations", "Saturations", kStandard, 1.0f, 0.0f, 1.0f, {}},
      {"Contrast", "Contrast", kStandard, 0.0f, 0.0f, 1.0f, {}},
      {"Glow", "Glow", kStandard, 1.0f, 0.0f, 1.0f, {}},
      {"Size", "Size", kStandard, 0.955f, 0.0f, 1.0f, {}},
      {"Speed", "Speed", kStandard, 0.34f, 0.0f, 1.0f, {}},
      {"Decay", "Decay", kStandard, 0.0615f, 0.0f, 1.0f, {}},
      {"Smoothness", "Smoothness", kStandard, 0.335f, 0.0f, 1.0f, {}},
      {"Angle", "Angle", kStandard, 0.05f, -1.0f, 1.0f, {}},
      {"Turbulance", "Turbulance", kStandard, 0.486f, 0.0f, 1.0f, {}},
      {"Complexity", "Complexity", kStandard, 0.229f, 0.0f, 1.0f, {}},
      {"Small_Detail", "Small Detail", kStandard, 0.857f, 0.0f, 1.0f, {}},
      {"Source", "Source", kStandard, 1.0f, 0.0f, 1.0f, {}},
      {"Volume_3D", "Volume 3D", kStandard, 0.0f, 0.0f, 1.0f, {}},
      {"Mix", "Mix", kStandard, 1.0f, 0.0f, 1.0f, {}},
      {"Motion_Mode", "Motion Mode", kOption, 0.0f, 0.0f, 1.0f, {"No Motion", "Motion"}},
      {"Motion", "Motion", kStandard, 1.0f, 0.0f, 1.0f, {}},
      {"Motion_Sens", "Motion Sens", kStandard, 0.6f, 0.0f, 1.0f, {}},
      {"Motion_Decay", "Motion Decay", kStandard, 0.92f, 0.0f, 0.99f, {}},
      {"Studio_3D", "Studio 3D", kStandard, 0.0f, 0.0f, 1.0f, {}},
      {"Debris", "Debris", kStandard, 0.35f, 0.0f, 1.0f, {}},
      {"Collide", "Collide", kStandard, 1.0f, 0.0f, 1.0f, {}},
      {"Ground", "Ground", kStandard, 1.0f, 0.0f, 1.0f, {}},
      {"Material",
       "Material",
       kOption,
       0.0f,
       0.0f,
       1.0f,
       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
        "Sparks", "Sand Dust", "Digital"}},
      {"Edge_Smooth", "Edge Smooth", kStandard, 0.8f, 0.0f, 1.0f, {}},
      {"Inertia", "Inertia", kStandard, 1.0f, 0.0f, 2.0f, {}},
      {"Scope", "Scope", kOption, 1.0f, 0.0f, 1.0f, {"Full Frame", "Person"}},
      {"Mask_Source", "Mask Source", kOption, 0.0f, 0.0f, 1.0f, {"Alpha (QorAlpha)", "Luma Key"}},
      {"Luma_Key", "Luma Key", kStandard, 0.12f, 0.0f, 1.0f, {}},
      {"Render_Scale", "Render Scale", kOption, 0.0f, 0.0f, 1.0f, {"Auto", "Full", "75%", "50%"}},
  };
  return table;
}

class FlameParameters : public qortest::SharedPluginTest<qortest::BuiltPluginPath> {
 protected:
  void SetUp() override {
    SharedPluginTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here. host_ then stays null, and GoogleTest skips the test body but still runs TearDown.
    if (HasFatalFailure()) return;
    host_ = &SharedPlugin();
  }
  void TearDown() override {
    if (host_) {
      // Also covers a test that an ASSERT ended early, with its instance still alive.
      EXPECT_TRUE(host_->DestroyAllInstances()) << host_->LastError();
      EXPECT_HOST_STATE_KEPT(*host_);
    }
    // Comes last, so the base class tears down only after the instances are gone.
    SharedPluginTest::TearDown();
  }

  // Checks the list read through codes 4, 5, 6, 15, 31, 35, 36, 41 (and 51 with an instance).
  void ExpectTable(const std::vector<host_emulator::ParameterInfo>& read, bool withDisplayNames) {
    const auto& expected = ExpectedParameters();
    // Fatal, because the loop below indexes both lists by the same i.
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Expected& e = expected[i];
      const host_emulator::ParameterInfo& p = read[i];
      SCOPED_TRACE("parameter " + std::to_string(i) + " " + e.name);
      EXPECT_EQ(p.name, e.name);
      if (withDisplayNames) {
        EXPECT_EQ(p.displayName, e.displayName);
      }
      EXPECT_EQ(p.type, e.type);
      // Equal within 4 units in the last place, not bit for bit.
      EXPECT_FLOAT_EQ(p.defaultValue, e.defaultValue);
      EXPECT_FLOAT_EQ(p.minimum, e.minimum);
      EXPECT_FLOAT_EQ(p.maximum, e.maximum);
      ASSERT_EQ(p.optionLabels.size(), e.labels.size());
      for (std::size_t k = 0; k < e.labels.size(); ++k) {
        EXPECT_EQ(p.optionLabels[k], e.labels[k]) << "label " << k;
        // An option's value is its position in the list, whatever the reported range: Water in
        // Material is expected to read 5.0, not a fraction of 1.
        EXPECT_EQ(p.optionValues[k], static_cast<float>(k)) << "value of " << e.labels[k];
      }
    }
  }

  // Borrowed from SharedPlugin(), never deleted here; null until SetUp has succeeded.
  host_emulator::PluginHost* host_ = nullptr;
};

TEST_F(FlameParameters, PrototypeReportsTheThirtyParameters) {
  // A literal, so the count is checked independently of the table's size.
  EXPECT_EQ(host_->Call(ffgl::kGetNumParameters).answer, 30u);
  std::vector<host_emulator::ParameterInfo> read;
  ASSERT_TRUE(host_->ReadParameters(&read)) << host_->LastError();
  ExpectTable(read, false);
}

TEST_F(FlameParameters, InstanceReportsTheThirtyParametersWithDisplayNames) {
  const ffgl::InstanceHandle instance = host_->CreateInstance(32, 18);
  ASSERT_NE(instance, 0u) << host_->LastError();
  std::vector<host_emulator::ParameterInfo> read;
  ASSERT_TRUE(host_->ReadParameters(&read, instance)) << host_->LastError();
  ExpectTable(read, true);

  // A new instance starts at the defaults (code 9 reads the live value).
  for (std::uint32_t i = 0; i < read.size(); ++i) {
    // No default in the table is -1, so a call that succeeds without writing the value still fails
    // the comparison.
    float value = -1.0f;
    ASSERT_TRUE(host_->GetParameter(instance, i, &value)) << host_->LastError();
    EXPECT_FLOAT_EQ(value, ExpectedParameters()[i].defaultValue) << read[i].name;
  }
}

TEST_F(FlameParameters, RangesAreAnsweredAndNothingLiesPastTheLast) {
  for (std::uint32_t i = 0; i < 30; ++i) {
    // The -7 fillers lie outside every range in the table; only the return code is checked here,
    // as ExpectTable compares the limits.
    ffgl::RangeRecord range{i, -7.0f, -7.0f};
    EXPECT_EQ(host_->Call(ffgl::kGetRange, &range).answer, ffgl::kSuccess) << i;
    // Standard parameters carry one unnamed element; options one per choice.
    const auto elements = host_->Call(ffgl::kGetNumElements, i).answer;
    const auto& e = ExpectedParameters()[i];
    // For example 2 for Motion_Mode, 12 for Material and 1 for Mix.
    EXPECT_EQ(elements, e.type == kOption ? e.labels.size() : 1u) << e.name;
  }
  // Past the last parameter: no name (a null pointer), no type, no default.
  EXPECT_EQ(host_->Call(ffgl::kGetParameterName, 30).answer, 0u);
  // Valid indices run from 0 to 29, so 30 is the first bad one; type and default report it with
  // the failure code, where the name gives 0.
  EXPECT_EQ(host_->Call(ffgl::kGetParameterType, 30).answer, ffgl::kFail);
  EXPECT_EQ(host_->Call(ffgl::kGetParameterDefault, 30).answer, ffgl::kFail);
}

}  // namespace
