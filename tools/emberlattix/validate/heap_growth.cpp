#include "tools/emberlattix/validate/heap_growth.h"

#include <algorithm>
#include <cmath>

namespace qor::cli {

HeapGrowth JudgeHeapGrowth(const std::vector<std::uint64_t>& samples) {
  HeapGrowth g;
  if (samples.size() < kMinHeapSamples) return g;
  g.judged = true;
  // Equal blocks; the few samples that do not divide evenly belong to the last one's end.
  const std::size_t blocks =
      std::clamp(samples.size() / kHeapBlockCycles, kMinHeapBlocks, kMaxHeapBlocks);
  const std::size_t length = samples.size() / blocks;
  g.floors.assign(blocks, 0.0);
  double lowest = static_cast<double>(samples.back());
  for (std::size_t i = samples.size(); i-- > 0;) {
    lowest = std::min(lowest, static_cast<double>(samples[i]));
    const std::size_t block = std::min(i / length, blocks - 1);
    g.floors[block] = lowest;  // the last write is at the block's first sample
    g.noiseBytes = std::max(g.noiseBytes, static_cast<double>(samples[i]) - lowest);
  }
  const double blockRate = kHeapBytesPerCycle * static_cast<double>(length);
  for (std::size_t b = 1; b < blocks; ++b)
    if (g.floors[b] - g.floors[b - 1] > blockRate) ++g.climbs;
  g.growthBytes = g.floors.back() - g.floors.front();
  g.bytesPerCycle = g.growthBytes / static_cast<double>((blocks - 1) * length);
  const int needed =
      static_cast<int>(std::ceil(kHeapClimbingShare * static_cast<double>(blocks - 1)));
  g.keeps = g.climbs >= needed && g.growthBytes > kHeapGrowthFloorBytes;
  return g;
}

}  // namespace qor::cli
