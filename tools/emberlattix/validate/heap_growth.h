// Whether a plugin keeps heap memory per create/frame/destroy cycle, judged from the bytes in use
// sampled after every cycle of the validator's lifetimes check.
//
// The heap of a process running a GL driver is noisy. llvmpipe's worker threads and the C
// library's per-thread caches hold blocks for a while and give them back: the bytes in use jump
// up by a hundred KiB or more, for a few cycles or for dozens. And early in a process's life the
// driver grows (or trims) its pools now and then, which moves the level for good, a few times
// over a hundred cycles. What a plugin keeps per cycle shows underneath all that, and everywhere.
//
// So the samples are cut into blocks of a few cycles, and each block gets a floor: the lowest
// sample from that block to the end. Memory held for a while and given back later does not
// raise it; memory kept for good raises every floor over the one before by the same amount. A
// level the driver moves once raises one floor. A leak is found when at least
// kHeapClimbingShare of the floors climb over the one before by more than kHeapBytesPerCycle for
// each cycle of a block, and the last floor lies above the first by more than
// kHeapGrowthFloorBytes (the few KiB the allocator's own bookkeeping moves by).
#pragma once

#include <cstdint>
#include <vector>

namespace qor::cli {

inline constexpr double kHeapBytesPerCycle = 256.0;
inline constexpr double kHeapGrowthFloorBytes = 16.0 * 1024.0;
inline constexpr double kHeapClimbingShare = 0.6;
// Blocks are about this many cycles long, and there are from kMinHeapBlocks to kMaxHeapBlocks.
inline constexpr std::size_t kHeapBlockCycles = 6;
inline constexpr std::size_t kMinHeapBlocks = 4;
inline constexpr std::size_t kMaxHeapBlocks = 16;
// Fewer samples than this say nothing.
inline constexpr std::size_t kMinHeapSamples = 2 * kMinHeapBlocks;

struct HeapGrowth {
  bool judged = false;  // enough samples
  bool keeps = false;   // memory kept per cycle: a finding
  std::vector<double> floors;
  int climbs = 0;            // floors above the one before by the rate over a block
  double growthBytes = 0;    // last floor minus first
  double bytesPerCycle = 0;  // that growth over the cycles between the first and last floor
  double noiseBytes = 0;     // the largest sample above its floor: what was ridden out
};

// `samples`: bytes in use after each cycle, in order, the warm-up cycles left out.
HeapGrowth JudgeHeapGrowth(const std::vector<std::uint64_t>& samples);

}  // namespace qor::cli
