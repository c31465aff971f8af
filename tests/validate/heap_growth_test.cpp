// The validator's judgement of the heap over create/frame/destroy cycles, on series made here: a
// clean plugin's heap as a GL driver shakes it (swings of a few hundred KiB up for a few cycles,
// long stretches held up, pools grown or trimmed once) is not judged to keep memory; one that
// keeps a block per cycle under the same swings is, from the quick check's 90 cycles on.
#include "tools/emberlattix/validate/heap_growth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qor::cli {
namespace {

constexpr double kKiB = 1024.0;

struct Level {
  double at;     // fraction of the run from which on
  double bytes;  // the level is moved by this much for good
};

struct Series {
  const char* name;
  int cycles;
  double keptPerCycle;        // bytes a cycle keeps for good
  std::vector<Level> levels;  // a driver's pools grown (or trimmed) once each
  double heldFrom = -1;       // swings held up from this fraction of the run...
  double heldTo = -1;         // ...to this one
  bool keeps;                 // what the judgement must say
};

// 20 MiB underneath; on a fifth of the cycles a swing of 64..320 KiB up (the driver's threads and
// the C library's per-thread caches); everything else as the series says.
std::vector<std::uint64_t> Make(const Series& s, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::uint64_t> samples;
  for (int n = 0; n < s.cycles; ++n) {
    const double at = static_cast<double>(n) / s.cycles;
    double bytes = 20.0 * 1024 * kKiB + s.keptPerCycle * n;
    for (const Level& level : s.levels)
      if (at >= level.at) bytes += level.bytes;
    if (at >= s.heldFrom && at < s.heldTo) bytes += 200 * kKiB;
    if (unit(rng) < 0.2) bytes += (64 + 256 * unit(rng)) * kKiB;
    bytes += 64 * unit(rng);  // the allocator's bookkeeping
    samples.push_back(static_cast<std::uint64_t>(bytes));
  }
  return samples;
}

TEST(HeapGrowth, SwingsAndLevelsMovedOnceDoNotCountAndMemoryKeptPerCycleDoes) {
  const Series cases[] = {
      {"flat with swings, level 1", 90, 0, {}, -1, -1, false},
      {"flat with swings, level 5", 900, 0, {}, -1, -1, false},
      {"a pool grown once by 400 KiB", 90, 0, {{0.6, 400 * kKiB}}, -1, -1, false},
      {"pools grown three times",
       90,
       0,
       {{0.2, 200 * kKiB}, {0.5, 250 * kKiB}, {0.8, 190 * kKiB}},
       -1,
       -1,
       false},
      {"a pool trimmed by 150 KiB", 90, 0, {{0.4, -150 * kKiB}}, -1, -1, false},
      {"a stretch held up to the end", 90, 0, {}, 0.7, 1.1, false},
      {"a stretch held up in the middle", 90, 0, {}, 0.3, 0.6, false},
      {"a long stretch held up, level 5", 900, 0, {}, 0.2, 0.45, false},
      {"a slow drift of 64 bytes a cycle", 900, 64, {}, -1, -1, false},
      {"16 KiB kept per cycle, level 1", 90, 16 * kKiB, {}, -1, -1, true},
      {"4 KiB kept per cycle, level 1", 90, 4 * kKiB, {}, -1, -1, true},
      {"512 bytes kept per cycle, level 5", 900, 512, {}, -1, -1, true},
      {"512 bytes kept per cycle and a long stretch held up, level 5",
       900,
       512,
       {},
       0.2,
       0.45,
       true},
      {"4 KiB kept per cycle and a pool grown once",
       90,
       4 * kKiB,
       {{0.5, 400 * kKiB}},
       -1,
       -1,
       true},
  };
  for (const Series& s : cases) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(::testing::Message() << s.name << ", seed " << seed);
      const HeapGrowth g = JudgeHeapGrowth(Make(s, seed));
      ASSERT_TRUE(g.judged);
      EXPECT_EQ(g.keeps, s.keeps) << "floor growth " << g.growthBytes << " bytes, climbing in "
                                  << g.climbs << " of " << g.floors.size() - 1 << " steps";
      if (s.keeps && s.levels.empty()) {
        EXPECT_NEAR(g.bytesPerCycle, s.keptPerCycle, 0.1 * s.keptPerCycle + 64);
      }
      EXPECT_GT(g.noiseBytes, 64 * kKiB) << "the swings are seen, and ridden out";
    }
  }
}

TEST(HeapGrowth, TooFewSamplesAreNotJudged) {
  const std::vector<std::uint64_t> few(kMinHeapSamples - 1, 1000);
  EXPECT_FALSE(JudgeHeapGrowth(few).judged);
  EXPECT_FALSE(JudgeHeapGrowth(few).keeps);
  // The least that is judged: a climb of 32 KiB a sample in each block.
  std::vector<std::uint64_t> climbing;
  for (std::size_t n = 0; n < kMinHeapSamples; ++n) climbing.push_back(1000000 + n * 32768);
  const HeapGrowth g = JudgeHeapGrowth(climbing);
  EXPECT_TRUE(g.judged);
  EXPECT_TRUE(g.keeps);
  EXPECT_EQ(g.floors.size(), kMinHeapBlocks);
  EXPECT_DOUBLE_EQ(g.bytesPerCycle, 32768.0);
}

}  // namespace
}  // namespace qor::cli
