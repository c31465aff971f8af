// Settings of the memory features; an effect chooses them in its constructor (FXBase::EnableState,
// EnablePre, EnableHistory).
#pragma once

#include "fx/fx_sizes.h"

namespace qor::fx {

struct StateFeature {
  bool enabled = false;
  float scale = 1.0f;
  int iterations = 1;
};

struct PreFeature {
  bool enabled = false;
  PreSettings settings;
};

struct HistoryFeature {
  static constexpr int kMaxCount = 4;
  int count = 0;
  float scale = 0.5f;
  double captureInterval = 0.1;
};

}  // namespace qor::fx
