// The texture memory one instance holds when a 4K clip plays on a 1080p output: the targets that
// follow the input (the input stabiliser and reveal pairs) have no more texels across the picture
// than the output shows, so they are output-sized, not input-sized. The instance has every
// feature that keeps targets on: state and pre memory, two history captures, the motion reveal.
// The total is printed for the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fx/fx_base_inspection.h"
#include "tests/fx/fx_test_effects.h"
#include "tests/support/gl_test.h"

namespace qor::fxtest {
namespace {

using fx::FXBaseSnapshot;
using fx::TargetInfo;

class FxTargetMemory : public FxInstanceTest {};

std::int64_t TargetBytes(const TargetInfo& t) {
  if (!t.Exists()) return 0;
  const std::int64_t texel = t.format == GL_RGBA32F ? 16 : t.format == GL_RGBA16F ? 8 : 4;
  return static_cast<std::int64_t>(t.width) * t.height * texel;
}

// Every target of the instance the snapshot shows (the targets of the size drawn last).
std::vector<TargetInfo> AllTargets(const FXBaseSnapshot& s) {
  std::vector<TargetInfo> all = {s.fieldWork,
                                 s.fieldBlur,
                                 s.maskField.current,
                                 s.maskField.other,
                                 s.motion.current,
                                 s.motion.other,
                                 s.physics.current,
                                 s.physics.other,
                                 s.spring.current,
                                 s.spring.other,
                                 s.inertia,
                                 s.inputStabiliser.current,
                                 s.inputStabiliser.other,
                                 s.reveal.current,
                                 s.reveal.other,
                                 s.pre,
                                 s.state.current,
                                 s.state.other,
                                 s.scaled,
                                 s.debrisBase};
  for (const TargetInfo& t : s.history) all.push_back(t);
  for (const auto& pair : s.debris.state) {
    all.push_back(pair.current);
    all.push_back(pair.other);
  }
  all.push_back(s.debris.atlas.current);
  all.push_back(s.debris.atlas.other);
  return all;
}

TEST_F(FxTargetMemory, A4kClipOnA1080pOutputKeepsTheInputPairsAtTheOutputSize) {
  EffectOptions o;
  o.source = FullEffectSource();
  o.state = true;
  o.stateScale = 0.5f;
  o.pre = true;
  o.historyCount = 2;
  ASSERT_TRUE(Start(o, 3840, 2160, 3840, 2160, 1920, 1080));
  TestEffect& fx = Fx();
  SetParam(fx, "Motion_Mode", 1.0f);
  driver.BindOutput();
  ASSERT_TRUE(FrameKeepsHostState(fx, driver, 1.0));

  const FXBaseSnapshot s = fx::Inspect(fx);
  std::int64_t total = 0, inputPairs = 0;
  for (const TargetInfo& t : AllTargets(s)) total += TargetBytes(t);
  for (const TargetInfo* t :
       {&s.inputStabiliser.current, &s.inputStabiliser.other, &s.reveal.current, &s.reveal.other})
    inputPairs += TargetBytes(*t);
  std::printf(
      "4K input on a 1080p output: the instance's targets hold %.1f MB, of which the input "
      "stabiliser and reveal pairs %.1f MB (%d x %d each)\n",
      static_cast<double>(total) / 1e6, static_cast<double>(inputPairs) / 1e6,
      s.inputStabiliser.current.width, s.inputStabiliser.current.height);

  ASSERT_TRUE(s.inputStabiliser.Exists());
  ASSERT_TRUE(s.reveal.Exists());
  for (const TargetInfo* t :
       {&s.inputStabiliser.current, &s.inputStabiliser.other, &s.reveal.current, &s.reveal.other}) {
    EXPECT_EQ(t->width, 1920);
    EXPECT_EQ(t->height, 1080);
  }
  EXPECT_TRUE(ReleaseKeepsHostState(fx));
}

}  // namespace
}  // namespace qor::fxtest
