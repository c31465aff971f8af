// Per-segment GPU timing of the frame chain (the FX_PASS_TIMES print).
//
// NOT YET BUILT: both calls do nothing for now. RenderFrame already calls them at the points
// where the timed segments begin and end, so the print can be added here without touching the
// frame. The segments, in frame order: 0 stab, 1 fields, 2 hist, 3 pre, 4 state, 5 main, 6 blit,
// 7 debris.
#pragma once

namespace qor::fx {

// Opens timing segment `segment` (closing the open one). Not yet built: does nothing.
void BeginPassTiming(int segment);

// Closes the open segment and prints the averages every 30 frames. Not yet built: does nothing.
void ReportPassTimes();

}  // namespace qor::fx
