// What an effect tells the framework about where its main draws nothing, so that the main pass
// can leave those parts of the output alone (FXBase::DescribeEmptyOutput).
#pragma once

namespace qor::fx {

// The effect's main gives transparent black at a pixel (or a colour far below the last bit of an
// 8-bit colour) when the input holds nothing (every channel 0) within inputReachPixels of it and
// channel stateChannel of the state is at most stateFloor within stateReachTexels of it. The
// reaches are the farthest the main reads each from a pixel, as its text reads them, before the
// framework's own parts (relief, reveal, inertia), which the framework adds.
struct EmptyOutputRule {
  float inputReachPixels = 0.0f;  // in pixels of the target the main pass draws
  float stateReachTexels = 0.0f;  // in texels of the state
  int stateChannel = 0;           // 0..3: r, g, b, a
  float stateFloor = 0.0f;
};

}  // namespace qor::fx
