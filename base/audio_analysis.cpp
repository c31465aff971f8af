/*
 * Turns a spectrum into four smoothed levels: Update copies the bins, takes a gain-weighted root
 * mean square for each band and blends it into the level held from the call before. SetSampleRate
 * divides by the number of bins stored at that moment, so it has to follow an Update to give a bin
 * width.
 */
#include "base/audio_analysis.h"

#include <cmath>

namespace ffglqs {
namespace {
float BandLevel(const std::vector<float>& bins, std::size_t begin, std::size_t end, float gain) {
  // Short spectra leave bands empty: 3 bins give t = 1 and a middle range of [2, 2), which would
  // otherwise divide by zero.
  if (begin >= end || end > bins.size()) return 0.0f;
  double power = 0.0;
  for (std::size_t i = begin; i < end; ++i) power += static_cast<double>(bins[i]) * bins[i] * gain;
  return static_cast<float>(std::sqrt(power / static_cast<double>(end - begin)));
}
}  // namespace

void AudioAnalysis::Reset() { *this = AudioAnalysis{}; }

void AudioAnalysis::Update(const std::vector<float>& spectrum) {
  bins = spectrum;
  const std::size_t n = bins.size();
  const std::size_t t = n / 3;
  const float fresh[kBandCount] = {BandLevel(bins, 0, n, gain), BandLevel(bins, 0, t, gain),
                                   BandLevel(bins, t + 1, 2 * t, gain),
                                   BandLevel(bins, 2 * t + 1, n, gain)};
  // The smoothing factor is the share of the old level kept: at 0.8 a level of 0 with a steady
  // input of 1 goes to 0.2, then 0.36.
  for (int b = 0; b < kBandCount; ++b)
    levels[b] = levels[b] * smoothing[b] + fresh[b] * (1.0f - smoothing[b]);
}

void AudioAnalysis::SetSampleRate(std::int32_t rate) {
  sampleRate = rate;
  nyquist = static_cast<float>(rate) * 0.5f;
  binWidth = bins.empty() ? 0.0f : nyquist / static_cast<float>(bins.size());
}

}  // namespace ffglqs
