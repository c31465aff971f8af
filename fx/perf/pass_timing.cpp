#include "fx/perf/pass_timing.h"

namespace qor::fx {

// Not yet built: the FX_PASS_TIMES print (GL_TIME_ELAPSED queries per segment) goes here.
void BeginPassTiming(int) {}
void ReportPassTimes() {}

}  // namespace qor::fx
