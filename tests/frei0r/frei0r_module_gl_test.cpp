// The built frei0r module driven in this process the way ffmpeg, MLT and GStreamer drive it: its
// identity and parameters, values as frei0r hands them over, frames of a picture with bright fuel,
// what happens on an opaque frame with the defaults, contexts borrowed from the calling thread and
// given back, instances on several threads, new picture sizes, and memory over a thousand frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/frei0r/burn_measure.h"
#include "tests/frei0r/frei0r_api.h"
#include "tests/frei0r/process_memory.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/gl_state.h"

namespace {

using qortest::BarPicture;
using qortest::Frei0rApi;
using qortest::Picture;

const Frei0rApi& Api() {
  static std::unique_ptr<Frei0rApi> api = [] {
    std::string error;
    auto loaded = Frei0rApi::Load(QOR_FREI0R_MODULE_PATH, &error);
    if (!loaded) ADD_FAILURE() << error;
    return loaded;
  }();
  if (!api) std::abort();
  return *api;
}

// An instance, destroyed at the end of the scope.
class Instance {
 public:
  Instance(int width, int height) : width_(width), height_(height) {
    handle_ = Api().construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  ~Instance() {
    if (handle_) Api().destruct(handle_);
  }
  f0r_instance_t get() const { return handle_; }
  // frames frames of the picture at 30 per second, from time first/30; the last output.
  Picture Run(const Picture& in, int frames, int first = 0) {
    Picture out(width_, height_);
    for (int i = 0; i < frames; ++i)
      Api().update(handle_, (first + i) / 30.0, reinterpret_cast<const uint32_t*>(in.rgba.data()),
                   reinterpret_cast<uint32_t*>(out.rgba.data()));
    return out;
  }

 private:
  int width_, height_;
  f0r_instance_t handle_ = nullptr;
};

TEST(Frei0rModule, IdentityAndParameters) {
  f0r_plugin_info_t info{};
  Api().getPluginInfo(&info);
  EXPECT_STREQ(info.name, "Emberlattix");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  ASSERT_EQ(info.num_params, 31);  // the plugin's thirty and the module's Background
  std::set<std::string> names;
  int doubles = 0, bools = 0, strings = 0;
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t p{};
    Api().getParamInfo(&p, i);
    ASSERT_NE(p.name, nullptr);
    ASSERT_NE(p.explanation, nullptr);
    EXPECT_GT(std::strlen(p.explanation), 10u) << p.name;
    names.insert(p.name);
    doubles += p.type == F0R_PARAM_DOUBLE;
    bools += p.type == F0R_PARAM_BOOL;
    strings += p.type == F0R_PARAM_STRING;
  }
  EXPECT_EQ(names.size(), 31u);
  // 24 standard parameters, the motion switch, and Material, Scope, Mask_Source, Render_Scale,
  // Background.
  EXPECT_EQ(doubles, 25);
  EXPECT_EQ(bools, 1);
  EXPECT_EQ(strings, 5);
  f0r_param_info_t last{};
  Api().getParamInfo(&last, 30);
  EXPECT_STREQ(last.name, "Background");
  f0r_param_info_t first{};
  Api().getParamInfo(&first, 0);
  EXPECT_STREQ(first.name, "Mask_Source");
  EXPECT_EQ(first.type, F0R_PARAM_STRING);
}

TEST(Frei0rModule, ValuesAsTheApplicationSetsThem) {
  Instance instance(64, 48);  // no frame: no GL is made for it
  ASSERT_NE(instance.get(), nullptr);
  const Frei0rApi& api = Api();
  // Defaults of the effect, on frei0r's scales.
  EXPECT_DOUBLE_EQ(api.GetDouble(instance.get(), "Source"), 1.0);
  EXPECT_NEAR(api.GetDouble(instance.get(), "Angle"), 0.525, 1e-6);  // 0.05 on -1..1
  EXPECT_NEAR(api.GetDouble(instance.get(), "Inertia"), 0.5, 1e-6);  // 1 on 0..2
  EXPECT_NEAR(api.GetDouble(instance.get(), "Luma_Key"), 0.12, 1e-6);
  EXPECT_EQ(api.GetDouble(instance.get(), "Motion_Mode"), 0.0);
  EXPECT_EQ(api.GetString(instance.get(), "Mask_Source"), "Alpha (QorAlpha)");
  EXPECT_EQ(api.GetString(instance.get(), "Scope"), "Person");
  EXPECT_EQ(api.GetString(instance.get(), "Background"), "Like Input");

  struct Row {
    const char* name;
    double set;
    double read;
  };
  const Row doubles[] = {{"Angle", 0.8, 0.8},
                         {"Angle", 3.0, 1.0},
                         {"Glow", -2.0, 0.0},
                         {"Motion_Mode", 0.7, 1.0},
                         {"Motion_Mode", 0.2, 0.0}};
  for (const auto& row : doubles) {
    api.SetDouble(instance.get(), row.name, row.set);
    EXPECT_DOUBLE_EQ(api.GetDouble(instance.get(), row.name), row.read)
        << row.name << " " << row.set;
  }
  api.SetDouble(instance.get(), "Glow", 0.25);
  api.SetDouble(instance.get(), "Glow", std::nan(""));
  EXPECT_DOUBLE_EQ(api.GetDouble(instance.get(), "Glow"), 0.25);  // not a number: kept

  struct TextRow {
    const char* name;
    const char* set;
    const char* read;
  };
  const TextRow texts[] = {
      {"Mask_Source", "luma key", "Luma Key"},  {"Mask_Source", "no such key", "Luma Key"},  // kept
      {"Mask_Source", "0", "Alpha (QorAlpha)"}, {"Render_Scale", "50", "50%"},
      {"Material", "sparks", "Sparks"},         {"Scope", "Full Frame", "Full Frame"},
      {"Background", "keep", "Keep Alpha"},     {"Background", "no such thing", "Keep Alpha"}};
  for (const auto& row : texts) {
    api.SetString(instance.get(), row.name, row.set);
    EXPECT_EQ(api.GetString(instance.get(), row.name), row.read) << row.name << " " << row.set;
  }
  // An index past the list changes nothing and does not crash.
  double v = 0.5;
  api.setParamValue(instance.get(), &v, 31);
  api.setParamValue(instance.get(), &v, -1);
}

// The fire alone (Source 0) over a picture with a white bar: flames above the bar, next to
// nothing far from it.
TEST(Frei0rModule, BurnsWhereThePictureIsBright) {
  const Picture in = BarPicture(96, 64);
  Instance instance(96, 64);
  Api().SetDouble(instance.get(), "Source", 0.0);
  Api().SetString(instance.get(), "Background", "Keep Alpha");  // the fire's own alpha
  const Picture out = instance.Run(in, 20);
  const auto burn = qortest::MeasureBurn(in, out, 0.5, 3, 8);
  EXPECT_GT(burn.nearBright, 0.25) << qortest::Describe(burn);
  EXPECT_LT(burn.farFromBright, 0.03) << qortest::Describe(burn);
  EXPECT_GT(burn.farCount, 500) << qortest::Describe(burn);
  // Rows above the bar hold flames; the top-right corner, above only dark picture, is empty.
  int flamesAbove = 0;
  for (int y = 64 * 6 / 10 - 8; y < 64 * 6 / 10; ++y)
    for (int x = 96 * 2 / 10; x < 96 * 6 / 10; ++x) flamesAbove += out.At(x, y)[3] > 64;
  EXPECT_GT(flamesAbove, 8 * 38 / 2);
  // Black burns too, faintly: the fuel rises from luma + 0.3, so an opaque black picture feeds
  // a little heat everywhere; its glow is barely visible over black.
  EXPECT_LT(out.At(90, 2)[3], 16);
  EXPECT_LT(qortest::WarmthOverBlack(out.At(90, 2)), 0.03);
}

// With the defaults an opaque picture stays on top of its own fire: the output is the picture,
// opaque, except for the white-hot tint along its bright edges.
TEST(Frei0rModule, AnOpaqueFrameWithTheDefaultsShowsThePicture) {
  const Picture in = BarPicture(96, 64);
  Instance instance(96, 64);
  const Picture out = instance.Run(in, 20);
  int opaque = 0;
  for (size_t i = 3; i < out.rgba.size(); i += 4) opaque += out.rgba[i] == 255;
  EXPECT_EQ(opaque, 96 * 64);
  // Inside the black area and inside the bar the picture is unchanged.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {48, 10}, {40, 41}}) {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(out.At(x, y)[c], in.At(x, y)[c], 2) << x << "," << y << " channel " << c;
  }
  // Along the bar's upper edge the picture is tinted warm.
  const std::uint8_t* edge = out.At(40, 64 * 6 / 10 - 1);
  EXPECT_GT(qortest::Warmth(edge), 0.1)
      << int(edge[0]) << " " << int(edge[1]) << " " << int(edge[2]);
}

// The fire alone (Source 0) over each Background. An opaque picture: Like Input gives opaque
// frames, the same as Black, and both are the fire's premultiplied colour (what Keep Alpha gives,
// times its alpha). A picture whose right half is transparent: Like Input keeps the fire's own
// alpha there and is opaque on the left.
TEST(Frei0rModule, TheBackgroundFollowsTheInputsAlpha) {
  Picture opaque = BarPicture(96, 64);
  Picture halfClear = opaque;
  for (int y = 0; y < 64; ++y)
    for (int x = 48; x < 96; ++x) halfClear.At(x, y)[3] = 0;
  for (const Picture* in : {&opaque, &halfClear}) {
    SCOPED_TRACE(in == &opaque ? "opaque picture" : "right half transparent");
    std::vector<Picture> outs;
    for (const char* background : {"Like Input", "Keep Alpha", "Black"}) {
      Instance instance(96, 64);
      Api().SetDouble(instance.get(), "Source", 0.0);
      Api().SetString(instance.get(), "Background", background);
      outs.push_back(instance.Run(*in, 20));
    }
    const Picture &like = outs[0], &keep = outs[1], &black = outs[2];
    int keepTransparent = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const bool clear = in->At(x, y)[3] == 0;
        keepTransparent += keep.At(x, y)[3] < 128;
        EXPECT_EQ(black.At(x, y)[3], 255);
        EXPECT_EQ(like.At(x, y)[3], clear ? keep.At(x, y)[3] : 255) << x << "," << y;
        for (int c = 0; c < 3; ++c) {
          // The fire's premultiplied colour, whatever it is laid over (rounding of 8 bits).
          const double premultiplied = keep.At(x, y)[c] * keep.At(x, y)[3] / 255.0;
          EXPECT_NEAR(black.At(x, y)[c], premultiplied, 1.5) << x << "," << y;
          if (!clear) {
            EXPECT_NEAR(like.At(x, y)[c], premultiplied, 1.5) << x << "," << y;
          }
        }
      }
    // The fire alone is mostly transparent: the choice matters.
    EXPECT_GT(keepTransparent, 96 * 64 / 4);
  }
}

// Values the module cannot take as given are said once per parameter, however often an
// application sets them (MLT sets every parameter before every frame), and what the message
// says is what happened.
TEST(Frei0rModule, RefusedValuesAreSaidOncePerParameter) {
  Instance instance(64, 48);
  const Frei0rApi& api = Api();
  // The module writes its messages to the process's standard error (file descriptor 2).
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    api.SetDouble(instance.get(), "Luma_Key", 5.0 + frame);
    api.SetDouble(instance.get(), "Source", -1.0);
    api.SetString(instance.get(), "Scope", "Everything");
    api.SetDouble(instance.get(), "Speed", std::nan(""));  // (Glow's was said above)
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("emberlattix frei0r: Luma_Key: 5 is outside 0..1 and is taken as 1"), 1u) << said;
  EXPECT_EQ(count("Luma_Key:"), 1u) << said;
  EXPECT_EQ(count("emberlattix frei0r: Source: -1 is outside 0..1 and is taken as 0"), 1u) << said;
  EXPECT_EQ(count("emberlattix frei0r: Scope: \"Everything\" names none of its choices"), 1u)
      << said;
  EXPECT_EQ(count("it keeps Person"), 1u) << said;
  EXPECT_EQ(count("emberlattix frei0r: Speed: a value that is not a number was ignored"), 1u)
      << said;
  EXPECT_DOUBLE_EQ(api.GetDouble(instance.get(), "Luma_Key"), 1.0);
  EXPECT_DOUBLE_EQ(api.GetDouble(instance.get(), "Source"), 0.0);
  EXPECT_EQ(api.GetString(instance.get(), "Scope"), "Person");
}

TEST(Frei0rModule, TheApplicationsContextIsGivenBack) {
  QOR_REQUIRE_GL();
  const Picture in = BarPicture(64, 48);
  Instance instance(64, 48);
  void* mine = qor::platform::CurrentGLContext();
  ASSERT_NE(mine, nullptr);
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  instance.Run(in, 2);
  EXPECT_EQ(qor::platform::CurrentGLContext(), mine);
  EXPECT_THAT(
      host_emulator::DescribeHostGlStateChanges(before, host_emulator::CaptureHostGlState()),
      ::testing::IsEmpty());
  // And with no context current before, none is current after.
  host_emulator::GlContext::ClearCurrent();
  instance.Run(in, 1, 2);
  EXPECT_EQ(qor::platform::CurrentGLContext(), nullptr);
}

// One instance used from two threads in turn, and two instances drawing on two threads at the
// same time, give the frames one thread gives.
TEST(Frei0rModule, InstancesOnSeveralThreads) {
  const Picture in = BarPicture(64, 48);
  Picture reference;
  {
    Instance one(64, 48);
    Api().SetDouble(one.get(), "Source", 0.0);
    reference = one.Run(in, 6);
  }
  Instance turns(64, 48);
  Api().SetDouble(turns.get(), "Source", 0.0);
  Picture turnsOut;
  for (int i = 0; i < 6; ++i) {
    std::thread t([&] { turnsOut = turns.Run(in, 1, i); });
    t.join();
  }
  EXPECT_LE(qortest::MeanDifference(turnsOut, reference), 0.5);

  Instance a(64, 48), b(64, 48);
  Api().SetDouble(a.get(), "Source", 0.0);
  Api().SetDouble(b.get(), "Source", 0.0);
  Picture outA, outB;
  std::thread ta([&] { outA = a.Run(in, 6); });
  std::thread tb([&] { outB = b.Run(in, 6); });
  ta.join();
  tb.join();
  EXPECT_LE(qortest::MeanDifference(outA, reference), 0.5);
  EXPECT_LE(qortest::MeanDifference(outB, reference), 0.5);
}

// A new picture size is a new instance (frei0r fixes the size at construction); sizes that are
// not multiples of 8 work too.
TEST(Frei0rModule, PictureSizesInTurn) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{64, 48}, {101, 37}, {64, 48}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Picture in = BarPicture(w, h);
    Instance instance(w, h);
    ASSERT_NE(instance.get(), nullptr);
    Api().SetDouble(instance.get(), "Source", 0.0);
    const auto burn = qortest::MeasureBurn(in, instance.Run(in, 12), 0.5, 2, 6);
    EXPECT_GT(burn.nearBright, 0.2) << qortest::Describe(burn);
  }
  EXPECT_EQ(Api().construct(0, 48), nullptr);
}

// A thousand frames: the heap in use after the last frame is what it was after the first
// hundred (when every target and program exists and the temporal passes are warm). A wide, low
// picture keeps the effect's analysis grid small (480 texels wide, as many high as the picture's
// shape gives, at least 16), so the thousand frames take seconds, not minutes, on llvmpipe; the
// module's own work per frame is the same at any size.
TEST(Frei0rModule, MemoryStaysFlatOverAThousandFrames) {
  const int width = 256, height = 8;
  const Picture in = BarPicture(width, height);
  Instance instance(width, height);
  Api().SetDouble(instance.get(), "Source", 0.3);
  instance.Run(in, 100);
  const qortest::MemoryUse before = qortest::CurrentMemoryUse();
  instance.Run(in, 900, 100);
  const qortest::MemoryUse after = qortest::CurrentMemoryUse();
  std::printf("heap in use: %lld -> %lld bytes; resident: %lld -> %lld kB (%s)\n",
              static_cast<long long>(before.heapBytes), static_cast<long long>(after.heapBytes),
              static_cast<long long>(before.residentKb), static_cast<long long>(after.residentKb),
              qortest::MemoryUseSource());
  // 16 kB over 900 frames is 18 bytes a frame: a leak of any per-frame buffer (the picture alone
  // is 8 kB), string or GL object record shows far above it.
  EXPECT_LT(after.heapBytes - before.heapBytes, 16 * 1024);
}

}  // namespace
