// The frei0r side of the effect's parameters, without GL: how plugin parameters become frei0r
// doubles, booleans and strings, how values are scaled onto the effect's ranges, how option texts
// are read, and which unit the application's clock is taken in. Also the rule that picks a GPU
// among EGL devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "tools/frei0r/background.h"
#include "tools/frei0r/host_time.h"
#include "tools/frei0r/parameter_map.h"
#include "tools/host_emulator/egl_device_choice.h"
#include "tools/host_emulator/plugin_host.h"

namespace {

using qor::frei0r::MappedParameter;
using qor::frei0r::ValueKind;
using ::testing::HasSubstr;

host_emulator::ParameterInfo Standard(std::uint32_t index, const std::string& name, float minimum,
                                      float maximum, float defaultValue) {
  host_emulator::ParameterInfo p;
  p.index = index;
  p.name = name;
  p.type = ffgl::kParamStandard;
  p.minimum = minimum;
  p.maximum = maximum;
  p.defaultValue = defaultValue;
  return p;
}

host_emulator::ParameterInfo Option(std::uint32_t index, const std::string& name,
                                    std::vector<std::string> labels, float defaultValue) {
  host_emulator::ParameterInfo p;
  p.index = index;
  p.name = name;
  p.type = ffgl::kParamOption;
  p.defaultValue = defaultValue;
  for (size_t i = 0; i < labels.size(); ++i) p.optionValues.push_back(static_cast<float>(i));
  p.optionLabels = std::move(labels);
  return p;
}

const MappedParameter* Find(const std::vector<MappedParameter>& list, const std::string& name) {
  for (const auto& p : list)
    if (p.name == name) return &p;
  return nullptr;
}

// A small list in the plugin's order, with one of each kind and the names that move to the front.
std::vector<host_emulator::ParameterInfo> SmallList() {
  std::vector<host_emulator::ParameterInfo> list;
  list.push_back(Standard(0, "Flame_Hue", 0, 1, 0));
  list.push_back(Standard(1, "Angle", -1, 1, 0.05f));
  list.push_back(Standard(2, "Source", 0, 1, 1));
  list.push_back(Option(3, "Motion_Mode", {"No Motion", "Motion"}, 0));
  list.push_back(Standard(4, "Inertia", 0, 2, 1));
  list.push_back(Option(5, "Scope", {"Full Frame", "Person"}, 1));
  list.push_back(Option(6, "Mask_Source", {"Alpha (QorAlpha)", "Luma Key"}, 0));
  list.push_back(Standard(7, "Luma_Key", 0, 1, 0.12f));
  list.push_back(Option(8, "Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));
  host_emulator::ParameterInfo text;
  text.index = 9;
  text.name = "Caption";
  text.type = ffgl::kParamText;
  list.push_back(text);
  return list;
}

TEST(Frei0rMapping, KindsOrderAndDefaults) {
  const auto mapped = qor::frei0r::MapParameters(SmallList());
  std::vector<std::string> names;
  for (const auto& p : mapped) names.push_back(p.name);
  // The keying and the picture's opacity first (Mix is absent here), then the plugin's order;
  // the text parameter has no frei0r kind and is left out. The module's own Background comes
  // last, after every position ffmpeg's lists had before it.
  EXPECT_THAT(names, ::testing::ElementsAre("Mask_Source", "Luma_Key", "Scope", "Source",
                                            "Flame_Hue", "Angle", "Motion_Mode", "Inertia",
                                            "Render_Scale", "Background"));
  const MappedParameter& background = mapped.back();
  EXPECT_TRUE(background.ownedByModule);
  EXPECT_EQ(background.kind, ValueKind::kString);
  EXPECT_THAT(background.labels, ::testing::ElementsAre("Like Input", "Keep Alpha", "Black"));
  EXPECT_EQ(background.defaultValue, 0.0);  // Like Input
  EXPECT_EQ(qor::frei0r::ParseChoice(background, "keep"), 1u);
  EXPECT_EQ(qor::frei0r::ParseChoice(background, "black"), 2u);
  for (const auto& p : mapped) {
    if (&p != &background) {
      EXPECT_FALSE(p.ownedByModule) << p.name;
    }
  }
  struct Row {
    const char* name;
    ValueKind kind;
    std::uint32_t pluginIndex;
    double frei0rDefault;
  };
  const Row rows[] = {
      {"Flame_Hue", ValueKind::kDouble, 0, 0.0},
      {"Angle", ValueKind::kDouble, 1, 0.525},  // 0.05 on -1..1
      {"Source", ValueKind::kDouble, 2, 1.0},
      {"Motion_Mode", ValueKind::kBool, 3, 0.0},
      {"Inertia", ValueKind::kDouble, 4, 0.5},  // 1 on 0..2
      {"Scope", ValueKind::kString, 5, 1.0},    // "Person"
      {"Mask_Source", ValueKind::kString, 6, 0.0},
      {"Luma_Key", ValueKind::kDouble, 7, 0.12},
      {"Render_Scale", ValueKind::kString, 8, 0.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const MappedParameter* p = Find(mapped, row.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, row.kind);
    EXPECT_EQ(p->pluginIndex, row.pluginIndex);
    EXPECT_NEAR(p->defaultValue, row.frei0rDefault, 1e-6);
    EXPECT_FALSE(p->explanation.empty());
  }
}

TEST(Frei0rMapping, ExplanationsSayHowValuesMap) {
  const auto mapped = qor::frei0r::MapParameters(SmallList());
  EXPECT_THAT(Find(mapped, "Angle")->explanation, HasSubstr("0..1 spans the effect's -1..1"));
  EXPECT_THAT(Find(mapped, "Inertia")->explanation, HasSubstr("0..1 spans the effect's 0..2"));
  EXPECT_THAT(Find(mapped, "Flame_Hue")->explanation, ::testing::Not(HasSubstr("spans")));
  EXPECT_THAT(Find(mapped, "Motion_Mode")->explanation, HasSubstr("on: Motion, off: No Motion"));
  EXPECT_THAT(Find(mapped, "Render_Scale")->explanation, HasSubstr("One of: Auto, Full, 75%, 50%"));
  EXPECT_THAT(Find(mapped, "Mask_Source")->explanation, HasSubstr("choose Luma Key"));
}

TEST(Frei0rMapping, DoublesScaleOntoTheRangeAndClamp) {
  MappedParameter angle;
  angle.kind = ValueKind::kDouble;
  angle.minimum = -1.0f;
  angle.maximum = 1.0f;
  MappedParameter decay;
  decay.kind = ValueKind::kDouble;
  decay.minimum = 0.0f;
  decay.maximum = 0.99f;
  struct Row {
    const MappedParameter* p;
    double in;
    float out;
  };
  const Row rows[] = {
      {&angle, 0.0, -1.0f},  {&angle, 0.5, 0.0f}, {&angle, 1.0, 1.0f},  {&angle, 0.75, 0.5f},
      {&angle, -3.0, -1.0f}, {&angle, 7.0, 1.0f}, {&decay, 1.0, 0.99f}, {&decay, 0.5, 0.495f},
  };
  for (const auto& row : rows) {
    const auto value = qor::frei0r::PluginValue(*row.p, row.in);
    ASSERT_TRUE(value.has_value()) << row.in;
    EXPECT_FLOAT_EQ(*value, row.out) << row.in;
  }
  EXPECT_FALSE(qor::frei0r::PluginValue(angle, std::numeric_limits<double>::quiet_NaN()));
  // The range's ends exactly, so a maximum is reachable.
  EXPECT_EQ(*qor::frei0r::PluginValue(decay, 1.0), 0.99f);
}

TEST(Frei0rMapping, SwitchesAndChoicesSendTheChoiceValue) {
  const auto mapped = qor::frei0r::MapParameters(SmallList());
  const MappedParameter& motion = *Find(mapped, "Motion_Mode");
  EXPECT_EQ(*qor::frei0r::PluginValue(motion, 0.0), 0.0f);
  EXPECT_EQ(*qor::frei0r::PluginValue(motion, 0.49), 0.0f);
  EXPECT_EQ(*qor::frei0r::PluginValue(motion, 0.5), 1.0f);  // frei0r: [0.5, 1] is true
  EXPECT_EQ(*qor::frei0r::PluginValue(motion, 1.0), 1.0f);
  const MappedParameter& scale = *Find(mapped, "Render_Scale");
  EXPECT_EQ(qor::frei0r::PluginValueOfChoice(scale, 3), 3.0f);
  EXPECT_EQ(qor::frei0r::PluginValueOfChoice(scale, 9), 3.0f);  // past the end: the last one
}

TEST(Frei0rMapping, OptionTexts) {
  const auto mapped = qor::frei0r::MapParameters(SmallList());
  const MappedParameter& mask = *Find(mapped, "Mask_Source");
  const MappedParameter& scale = *Find(mapped, "Render_Scale");
  const MappedParameter& scope = *Find(mapped, "Scope");
  struct Row {
    const MappedParameter* p;
    const char* text;
    int choice;  // -1: names no choice
  };
  const Row rows[] = {
      {&mask, "Luma Key", 1},
      {&mask, "luma_key", 1},
      {&mask, "LUMAKEY", 1},
      {&mask, " Luma-Key ", 1},
      {&mask, "Alpha (QorAlpha)", 0},
      {&mask, "alpha", 0},  // the one label starting so
      {&mask, "1", 1},      // a position
      {&mask, "2", -1},     // past the end
      {&mask, "", -1},
      {&mask, "chroma", -1},
      {&scale, "75%", 2},
      {&scale, "75", 2},  // no position 75: the label starting so
      {&scale, "0", 0},
      {&scale, "full", 1},
      {&scope, "person", 1},
      {&scope, "f", 0},
  };
  for (const auto& row : rows) {
    const auto choice = qor::frei0r::ParseChoice(*row.p, row.text);
    if (row.choice < 0) {
      EXPECT_FALSE(choice.has_value()) << '"' << row.text << '"';
    } else {
      ASSERT_TRUE(choice.has_value()) << '"' << row.text << '"';
      EXPECT_EQ(*choice, static_cast<size_t>(row.choice)) << '"' << row.text << '"';
    }
  }
  // Two labels starting alike: ambiguous, so nothing.
  MappedParameter twins;
  twins.kind = ValueKind::kString;
  twins.labels = {"Sand Dust", "Sparks"};
  twins.choiceValues = {0, 1};
  EXPECT_FALSE(qor::frei0r::ParseChoice(twins, "s").has_value());
  EXPECT_EQ(qor::frei0r::ParseChoice(twins, "sp"), 1u);
}

// The real effect's list, read from the built FFGL module without any GL context.
TEST(Frei0rMapping, TheEffectsOwnList) {
  host_emulator::HostOptions options;
  options.checkGlState = false;
  std::string error;
  auto host = host_emulator::PluginHost::Load(QOR_PLUGIN_PATH, &error, options);
  ASSERT_NE(host, nullptr) << error;
  std::vector<host_emulator::ParameterInfo> parameters;
  ASSERT_TRUE(host->ReadParameters(&parameters)) << host->LastError();
  auto mapped = qor::frei0r::MapParameters(parameters);
  // Every one has a frei0r kind; the module's own Background follows them.
  ASSERT_EQ(mapped.size(), parameters.size() + 1);
  EXPECT_EQ(mapped.back().name, "Background");
  mapped.pop_back();
  EXPECT_EQ(mapped[0].name, "Mask_Source");
  EXPECT_EQ(mapped[1].name, "Luma_Key");
  EXPECT_EQ(mapped[2].name, "Scope");
  EXPECT_EQ(mapped[3].name, "Source");
  EXPECT_EQ(mapped[4].name, "Mix");
  EXPECT_EQ(mapped[5].name, "Flame_Hue");
  for (const auto& p : mapped) {
    SCOPED_TRACE(p.name);
    // A standard parameter's default is its plugin default, scaled.
    const auto& info = parameters[p.pluginIndex];
    EXPECT_EQ(info.name, p.name);
    if (p.kind == ValueKind::kDouble) {
      EXPECT_NEAR(*qor::frei0r::PluginValue(p, p.defaultValue), info.defaultValue, 1e-6);
    } else {
      EXPECT_EQ(qor::frei0r::PluginValueOfChoice(p, static_cast<size_t>(p.defaultValue)),
                info.defaultValue);
    }
  }
  EXPECT_EQ(Find(mapped, "Motion_Mode")->kind, ValueKind::kBool);
  EXPECT_EQ(Find(mapped, "Material")->kind, ValueKind::kString);
}

// The output laid over its background, per pixel, against the formula: premultiplied colour
// stays, alpha becomes a + (1 - a) b with b the input's opacity (Like Input), 1 (Black) or 0
// (Keep Alpha). Input rows run top first, the host's bottom first.
TEST(Frei0rBackground, AlphaOverTheInputsOpacity) {
  using qor::frei0r::Background;
  constexpr int kW = 3, kH = 2;
  // The input (straight, top row first): only its alpha matters.
  const std::uint8_t input[kW * kH * 4] = {9, 9, 9, 255, 9, 9, 9, 0,   9, 9, 9, 128,  // top row
                                           9, 9, 9, 0,   9, 9, 9, 255, 9, 9, 9, 64};  // bottom row
  // The effect's output (premultiplied, bottom row first).
  const std::uint8_t output[kW * kH * 4] = {
      10, 5,  0,  20, 0,  0,  0,  0,  200, 100, 50, 200,  // bottom row
      40, 20, 10, 60, 30, 30, 30, 30, 0,   0,   0,  0};   // top row
  const auto expectedAlpha = [&](Background b, int x, int hostRow) {
    const int inputRow = kH - 1 - hostRow;
    const double a = output[(hostRow * kW + x) * 4 + 3] / 255.0;
    const double over = b == Background::kBlack       ? 1.0
                        : b == Background::kKeepAlpha ? 0.0
                                                      : input[(inputRow * kW + x) * 4 + 3] / 255.0;
    return 255.0 * (a + (1.0 - a) * over);
  };
  for (Background b : {Background::kLikeInput, Background::kKeepAlpha, Background::kBlack}) {
    SCOPED_TRACE(static_cast<int>(b));
    std::uint8_t host[kW * kH * 4];
    std::copy(std::begin(output), std::end(output), host);
    qor::frei0r::LayOverBackground(b, input, kW, kH, host);
    for (int row = 0; row < kH; ++row)
      for (int x = 0; x < kW; ++x) {
        const int at = (row * kW + x) * 4;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(host[at + c], output[at + c]) << x << "," << row;
        EXPECT_NEAR(host[at + 3], expectedAlpha(b, x, row), 0.5) << x << "," << row;
        // Still valid premultiplied colour.
        for (int c = 0; c < 3; ++c) EXPECT_LE(host[at + c], host[at + 3]);
      }
  }
}

TEST(Frei0rClock, UnitByTheCallingModule) {
  struct Row {
    const char* path;
    double secondsPerUnit;
  };
  const Row rows[] = {
      {"/usr/lib/x86_64-linux-gnu/libavfilter.so.8", 0.001},
      {"/usr/lib/x86_64-linux-gnu/libavfilter.so.8.44.100", 0.001},
      {"C:\\ffmpeg\\bin\\avfilter-8.dll", 0.001},
      {"/opt/static/ffmpeg", 0.001},
      {"ffmpeg.exe", 0.001},
      {"/usr/bin/ffplay", 0.001},
      {"/usr/lib/x86_64-linux-gnu/mlt-7/libmltfrei0r.so", 1.0},
      {"/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstfrei0r.so", 1.0},
      {"/usr/bin/melt", 1.0},
      {"/home/user/ffmpeg-tools/libmyhost.so", 1.0},
      {"/usr/bin/ffmpegthumbnailer", 1.0},
      {"", 1.0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(qor::frei0r::SecondsPerTimeUnit(row.path), row.secondsPerUnit) << row.path;
}

TEST(EglDeviceChoice, TheFirstDeviceThatIsNotSoftware) {
  struct Row {
    std::vector<std::string> devices;
    int chosen;
  };
  const Row rows[] = {
      {{}, -1},
      {{"EGL_MESA_device_software EGL_EXT_device_drm_render_node"}, -1},
      {{"EGL_MESA_device_software", "EGL_NV_device_cuda EGL_EXT_device_drm"}, 1},
      {{"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", "EGL_MESA_device_software"}, 0},
      {{""}, 0},  // a driver that names no extensions is not Mesa's software device
      {{"EGL_MESA_device_softwareX"}, 0},  // whole names only
  };
  for (const auto& row : rows) EXPECT_EQ(host_emulator::ChooseGpuDevice(row.devices), row.chosen);
}

}  // namespace
