// The performance log of an FXBase instance (FX_PERF, or the "perf_on" marker file).
//
// NOT YET BUILT: PerfFrameBegin and PerfFrameEnd do nothing and no query object is ever made, so
// ReleasePerf has nothing to delete. RenderFrame calls the first right after it has read the
// viewport and the second last, with the viewport size and the render scale.
#include "fx/fx_base.h"

void FXBase::PerfFrameBegin() {}
void FXBase::PerfFrameEnd(int, int, float) {}
void FXBase::ReleasePerf() {}
