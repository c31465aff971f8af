// What an effect tells the framework about where its main draws nothing, so that the main pass
// can leave those parts of the output alone (FXBase::DescribeEmptyOutput).
#pragma once

#include <array>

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

// What an effect tells the framework about its fxState (FXBase::DescribeEmptyState), so that the
// state step can leave alone the texels that only ever hold nothing worth keeping.
//
// fxState gives channel `channel` at most floorValue at a texel when the input holds nothing
// within inputReachTexels of it and that channel of the state is at most floorValue within the box
// it reads from (stateReach, plus stateReachPerSecond times the step). No value of the channel at
// or below floorValue ever shows (in the main pass) or grows into more (in later steps), and no
// other channel of the state is read by anyone: the step may write transparent black there
// instead. fxState reads no framework texture but the input and the state.
struct EmptyStateRule {
  float inputReachTexels = 0.0f;  // in texels of the state
  // The box of the state read around a texel, in uv: below in x and y, above in x and y.
  std::array<float, 4> stateReach{};
  std::array<float, 4> stateReachPerSecond{};
  int channel = 0;  // 0..3: r, g, b, a
  float floorValue = 0.0f;
};

}  // namespace qor::fx
