// Per-segment GPU timing of the frame chain (the FX_PASS_TIMES print).
//
// NOT YET BUILT: both calls do nothing for now. RenderFrame already calls them at the points
// where the timed segments begin and end, so the print can be added here without touching the
// frame.
#pragma once

namespace qor::fx {

// The timed segments, in frame order.
enum TimingSegment : int { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris };

// Opens timing segment `segment` (closing the open one). Not yet built: does nothing.
void BeginPassTiming(int segment);

// Closes the open segment and prints the averages every 30 frames. Not yet built: does nothing.
void ReportPassTimes();

}  // namespace qor::fx
