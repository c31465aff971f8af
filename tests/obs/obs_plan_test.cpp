// The OBS module's logic without libobs or GL: how the plugin's parameters become OBS properties
// (sliders over their ranges, lists of labels, check boxes, groups, hidden ones, what is left out),
// how OBS's stored values become the floats the plugin receives, and the reading of the GL version
// that decides whether the effect can draw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/ffgl_records.h"
#include "tools/obs/gl_requirement.h"
#include "tools/obs/property_plan.h"

namespace {

using qor::obs::PlannedProperty;
using qor::obs::PropertyKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Leaves visibility and the option lists as a new record has them; a caller that needs something
// else changes the returned copy, as the hidden parameter in StandIn does.
host_emulator::ParameterInfo Parameter(std::uint32_t index, const std::string& name,
                                       std::uint32_t type, float minimum, float maximum,
                                       float defaultValue, const std::string& group = "") {
  host_emulator::ParameterInfo p;
  p.index = index;
  p.name = name;
  p.type = type;
  p.minimum = minimum;
  p.maximum = maximum;
  p.defaultValue = defaultValue;
  p.group = group;
  return p;
}

// The default is one of the option values, not a position: 20 among {10, 20, 30} means the second
// choice. The range stays 0 to 1 whatever the values are, so here the values may lie outside it.
host_emulator::ParameterInfo Option(std::uint32_t index, const std::string& name,
                                    std::vector<std::string> labels, std::vector<float> values,
                                    float defaultValue, const std::string& group = "") {
  auto p = Parameter(index, name, ffgl::kParamOption, 0, 1, defaultValue, group);
  p.optionLabels = std::move(labels);
  p.optionValues = std::move(values);
  return p;
}

// One of each kind, with two groups and a hidden parameter; the option values are not the
// positions, as a plugin may choose.
std::vector<host_emulator::ParameterInfo> StandIn() {
  // The tests below share this list and expect its exact order, names and defaults, so a change
  // here has to be followed there. Each index equals the entry's position.
  std::vector<host_emulator::ParameterInfo> list;
  list.push_back(Parameter(0, "Flame_Hue", ffgl::kParamStandard, 0, 1, 0.25f, "Colour"));
  list.push_back(Parameter(1, "Angle", ffgl::kParamStandard, -1, 1, 0.05f));
  list.push_back(Option(2, "Material", {"None", "Auto", "Sparks"}, {10, 20, 30}, 20, "Debris"));
  // Two choices with the values 0 and 1 are expected to turn into a check box, while the three
  // choices of Material stay a list.
  list.push_back(Option(3, "Motion_Mode", {"No Motion", "Motion"}, {0, 1}, 1));
  // Names the first entry's group again after another group has begun, so that the group test sees
  // a repeated name, which must be listed once.
  list.push_back(Parameter(4, "Glow", ffgl::kParamStandard, 0, 1, 1, "Colour"));
  list.push_back(Parameter(5, "Freeze", ffgl::kParamBoolean, 0, 1, 1));
  list.push_back(Parameter(6, "Title", ffgl::kParamText, 0, 1, 0));
  list.push_back(Parameter(7, "Spectrum", ffgl::kParamBuffer, 0, 1, 0));
  list.push_back(Parameter(8, "Flash", ffgl::kParamEvent, 0, 1, 0));
  // The default 5 lies above the maximum 2 on purpose, to show that the plan brings it back to 2.
  auto hidden = Parameter(9, "Secret", ffgl::kParamStandard, 0, 2, 5);
  hidden.visible = false;
  list.push_back(hidden);
  list.push_back(Option(10, "Empty", {}, {}, 0));
  return list;
}

// The result refers into the plan, so the plan must outlive it; keep the plan in a named variable,
// not a temporary. A missing key throws, which ends the test instead of comparing against a
// made-up property.
const PlannedProperty& Find(const std::vector<PlannedProperty>& plan, const std::string& key) {
  for (const auto& p : plan)
    if (p.key == key) return p;
  throw std::runtime_error("no property " + key);
}

TEST(ObsPropertyPlan, EveryKindBecomesItsControlInThePluginsOrder) {
  const auto plan = qor::obs::PlanProperties(StandIn());
  std::vector<std::string> keys;
  for (const auto& p : plan) keys.push_back(p.key);
  // Texts, buffers, events and an option without choices have no property.
  EXPECT_THAT(keys, ElementsAre("Flame_Hue", "Angle", "Material", "Motion_Mode", "Glow", "Freeze",
                                "Secret"));

  const auto& angle = Find(plan, "Angle");
  EXPECT_EQ(angle.kind, PropertyKind::kSlider);
  EXPECT_EQ(angle.label, "Angle");
  EXPECT_EQ(angle.pluginIndex, 1u);
  EXPECT_DOUBLE_EQ(angle.minimum, -1.0);
  EXPECT_DOUBLE_EQ(angle.maximum, 1.0);
  // A thousandth of the range: (1 - -1) / 1000 = 0.002.
  EXPECT_DOUBLE_EQ(angle.step, 0.002);
  // Compared as floats because 0.05f widened to double is not the double 0.05.
  EXPECT_FLOAT_EQ(static_cast<float>(angle.defaultValue), 0.05f);
  // The key keeps the plugin's spelling with its underscore; only the label shown to the user has
  // a space.
  EXPECT_EQ(Find(plan, "Flame_Hue").label, "Flame Hue");

  const auto& material = Find(plan, "Material");
  EXPECT_EQ(material.kind, PropertyKind::kList);
  EXPECT_THAT(material.labels, ElementsAre("None", "Auto", "Sparks"));
  EXPECT_EQ(material.defaultChoice, 1u);  // the choice whose value is the default

  const auto& motion = Find(plan, "Motion_Mode");
  EXPECT_EQ(motion.kind, PropertyKind::kCheck);
  EXPECT_EQ(motion.defaultChoice, 1u);
  EXPECT_EQ(Find(plan, "Freeze").kind, PropertyKind::kCheck);
  // A boolean has no option values, so its default of 1 is itself expected as choice 1, the
  // checked state.
  EXPECT_EQ(Find(plan, "Freeze").defaultChoice, 1u);

  // A default outside the range is shown at the range's end; a hidden parameter stays hidden.
  const auto& secret = Find(plan, "Secret");
  EXPECT_FALSE(secret.visible);
  EXPECT_DOUBLE_EQ(secret.defaultValue, 2.0);
  EXPECT_TRUE(Find(plan, "Angle").visible);
}

TEST(ObsPropertyPlan, GroupsInTheOrderTheyFirstAppear) {
  const auto plan = qor::obs::PlanProperties(StandIn());
  // Parameters without a group add no entry, not even an empty name.
  EXPECT_THAT(qor::obs::PlannedGroups(plan), ElementsAre("Colour", "Debris"));
  EXPECT_EQ(Find(plan, "Glow").group, "Colour");
  EXPECT_EQ(Find(plan, "Angle").group, "");
}

TEST(ObsPropertyPlan, SettingsBecomeThePluginsValues) {
  const auto plan = qor::obs::PlanProperties(StandIn());
  const auto& angle = Find(plan, "Angle");
  struct Case {
    double setting;
    float expected;
  };
  // Angle runs from -1 to 1: 0.3 passes unchanged, 7 and infinity end at 1, and -7 ends at -1.
  for (const Case c : {Case{0.3, 0.3f}, Case{-1.0, -1.0f}, Case{7.0, 1.0f}, Case{-7.0, -1.0f},
                       Case{std::numeric_limits<double>::infinity(), 1.0f}}) {
    const auto value = qor::obs::PluginValueOfNumber(angle, c.setting);
    // Has to stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(value) << c.setting;
    EXPECT_FLOAT_EQ(*value, c.expected) << c.setting;
  }
  // Unlike infinity, NaN has no nearest end of the range, so no value comes back.
  EXPECT_FALSE(qor::obs::PluginValueOfNumber(angle, std::nan("")));

  const auto& material = Find(plan, "Material");
  // The argument is a position in the list and the result is that option's value: 0 gives 10 and 2
  // gives 30. Positions outside the list go to the nearest end, so 9 gives 30 and -4 gives 10.
  EXPECT_FLOAT_EQ(qor::obs::PluginValueOfChoice(material, 0), 10.0f);
  EXPECT_FLOAT_EQ(qor::obs::PluginValueOfChoice(material, 2), 30.0f);
  EXPECT_FLOAT_EQ(qor::obs::PluginValueOfChoice(material, 9), 30.0f);
  EXPECT_FLOAT_EQ(qor::obs::PluginValueOfChoice(material, -4), 10.0f);

  // The same call serves an option shown as a check box and a true boolean such as Freeze.
  EXPECT_FLOAT_EQ(qor::obs::PluginValueOfCheck(Find(plan, "Motion_Mode"), true), 1.0f);
  EXPECT_FLOAT_EQ(qor::obs::PluginValueOfCheck(Find(plan, "Motion_Mode"), false), 0.0f);
  EXPECT_FLOAT_EQ(qor::obs::PluginValueOfCheck(Find(plan, "Freeze"), true), 1.0f);

  EXPECT_DOUBLE_EQ(qor::obs::TempoOfSetting(128.0), 128.0);
  // Numbers outside the tempo's limits go to the nearer limit, while NaN falls back to the
  // default.
  EXPECT_DOUBLE_EQ(qor::obs::TempoOfSetting(0.0), qor::obs::kTempoMinimum);
  EXPECT_DOUBLE_EQ(qor::obs::TempoOfSetting(1e9), qor::obs::kTempoMaximum);
  EXPECT_DOUBLE_EQ(qor::obs::TempoOfSetting(std::nan("")), qor::obs::kTempoDefault);
}

TEST(ObsGlRequirement, VersionsBelow41AndOpenGlEsAreRefusedWithWhatWasFound) {
  struct Case {
    const char* version;
    bool serves;
  };
  // 4.1 is the lowest version accepted. 10.0 shows that the major number is read whole and
  // compared as a number, 3.3 that a higher minor does not make up for a lower major, and "Mesa
  // 4.5" that the number must come first. A null pointer is refused like any unreadable text.
  const Case cases[] = {
      {"4.5 (Core Profile) Mesa 22.3.6", true},
      {"4.1 ATI-4.14.1", true},
      {"4.6.0 NVIDIA 535.54.03", true},
      {"10.0 Future", true},
      {"4.0.0 Some Driver", false},
      {"3.3 (Core Profile) Mesa 22.3.6", false},
      {"2.1 Mesa 22.3.6", false},
      {"OpenGL ES 3.2 Mesa 22.3.6", false},
      {"", false},
      {"Mesa 4.5", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string problem = qor::obs::GlVersionProblem(c.version);
    // Building a std::string from a null pointer is undefined, so null gets a printable name for
    // the failure messages.
    const std::string shown = c.version ? c.version : "(null)";
    // An empty problem text is the sign that the effect can draw.
    EXPECT_EQ(problem.empty(), c.serves) << shown << ": " << problem;
    if (!c.serves) {
      EXPECT_THAT(problem, HasSubstr("passes the source through")) << shown;
      // The message must quote the version as it was found, with "(none)" standing for a null
      // pointer.
      EXPECT_THAT(problem, HasSubstr(c.version ? c.version : "(none)")) << shown;
    }
  }
  const auto parsed = qor::obs::ParseGlVersion("3.3 (Core Profile) Mesa 22.3.6");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->major, 3);
  EXPECT_EQ(parsed->minor, 3);
  EXPECT_FALSE(parsed->embedded);
  // The prefix sets the embedded flag, which tells OpenGL ES apart from desktop OpenGL whatever
  // its version number.
  EXPECT_TRUE(qor::obs::ParseGlVersion("OpenGL ES 3.2 x")->embedded);
  EXPECT_THAT(qor::obs::Direct3DProblem(), HasSubstr("Direct3D"));
}

}  // namespace
