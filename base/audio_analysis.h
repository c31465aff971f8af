// Per-frame analysis of an audio spectrum parameter: overall, low, middle and high levels,
// smoothed over frames. Kept by the plugin base for each spectrum parameter; an effect may read
// the levels, none of the shipped ones does.
#pragma once

#include <cstdint>
#include <vector>

namespace ffglqs {

struct AudioAnalysis {
  enum Band { kWhole = 0, kLow = 1, kMid = 2, kHigh = 3, kBandCount = 4 };

  std::vector<float> bins;  // copy of the spectrum as of the last frame
  std::int32_t sampleRate = 0;
  float nyquist = 0.0f;
  float binWidth = 0.0f;
  float levels[kBandCount] = {};
  float smoothing[kBandCount] = {0.8f, 0.85f, 0.8f, 0.85f};
  float gain = 0.0f;

  // Back to the state at declaration: no bins, no rate, levels 0, gain 0.
  void Reset();
  // Takes a new spectrum and moves the smoothed levels towards it. Per-bin power is
  // bin^2 x gain; a level is the root of the mean power of its bins. With t = bins / 3 the
  // low band is bins [0, t), the middle band (t, 2t), the high band (2t, end); bins t and 2t
  // count only for the whole spectrum. A band without bins has level 0.
  void Update(const std::vector<float>& spectrum);
  // Nyquist and bin width from a sample rate; a bin width of 0 while there are no bins.
  void SetSampleRate(std::int32_t rate);
};

}  // namespace ffglqs
