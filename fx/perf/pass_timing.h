// Per-segment GPU times of the frame chain, one line every 30 frames (the FX_PASS_TIMES print),
// written as the plugin's other lines are: to the host's log function when the host gave one,
// else to standard error (base/gl/log_line.h).
//
// The print is on for the whole process when FX_PASS_TIMES is in the environment when the module
// is loaded (any value, also an empty one); changing the variable later has no effect. Each
// segment of a frame is one GL_TIME_ELAPSED query; only one such query can be active at a time,
// so opening a segment closes the previous one and the segments are contiguous. At the end of the
// frame the results are read with waiting reads - in print mode the CPU waits once per frame for
// the GPU - and every 30 frames one line "passes ms: stab ... debris ..." gives the average of
// each segment over those frames. A segment that ran in only some of the 30 frames shows its
// share of the average. The state is process-wide: several instances mix their frames in it.
//
// With the print off a segment mark costs one flag test; no query object is ever made.
#pragma once

#include <array>
#include <string>

namespace qor::fx {

// The timed segments, in frame order.
enum TimingSegment : int { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris };
inline constexpr int kTimingSegmentCount = 8;
inline constexpr int kPassTimesInterval = 30;  // frames per printed line
// How every printed line begins; programs that read the lines look for it.
inline constexpr const char* kPassTimesPrefix = "passes ms:";

// Whether FX_PASS_TIMES was set when the module was loaded.
bool PassTimesEnabled();

namespace detail {
extern const bool kPassTimesOn;  // decided by static initialisation
void BeginPassTimingOn(int segment);
void ReportPassTimesOn();
}  // namespace detail

// Opens timing segment `segment`, closing the open one.
inline void BeginPassTiming(int segment) {
  if (detail::kPassTimesOn) detail::BeginPassTimingOn(segment);
}

// Closes the open segment, adds the frame's results to the sums and prints the averages every
// 30 frames. Called at the end of every frame that ran the chain.
inline void ReportPassTimes() {
  if (detail::kPassTimesOn) detail::ReportPassTimesOn();
}

// The printed line for the sums of one interval (milliseconds over kPassTimesInterval frames),
// without a line break.
std::string FormatPassTimesLine(const std::array<double, kTimingSegmentCount>& sumsMs);

}  // namespace qor::fx
