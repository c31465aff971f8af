// The performance log of an FXBase instance (FX_PERF, or the "perf_on" marker file).
//
// NOT YET BUILT: FrameBegin and FrameEnd do nothing and no query object is ever made, so Release
// has nothing to delete. RenderFrame calls the first right after it has read the viewport and the
// second last, with the viewport size and the render scale.
#pragma once

namespace qor::fx {

class PerfLog {
 public:
  void FrameBegin() {}
  void FrameEnd(int /*viewportWidth*/, int /*viewportHeight*/, float /*renderScale*/) {}
  void Release() {}
};

}  // namespace qor::fx
