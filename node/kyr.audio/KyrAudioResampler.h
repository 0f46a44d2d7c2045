#pragma once
// One channel's sound converted to the device's sample rate, buffer after buffer: the
// converter keeps its filter's state from one buffer to the next, so that a run of buffers
// stays one continuous sound. Built on libswresample.
//
// Not thread-safe: its owner (the mixer) runs every call on one serial queue.

#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

struct KyrAudioResamplerContextFree {
  void operator()(SwrContext *context) const;
};

struct KyrAudioResampler {
  std::unique_ptr<SwrContext, KyrAudioResamplerContextFree> context;  ///< NULL: rates alike
  int fromRate = 0;
  int toRate = 0;
};

/// Sets `out` to the `count` samples at `fromRate` converted to `toRate` (samples per
/// second); the filter's delay holds the last few back until the next call. A change of
/// either rate starts the filter anew. Equal rates, or a rate that is not a positive number
/// below a million, copy the samples as they are, as does a converter that can't be made
/// (logged once per rate change).
void KyrAudioResampler_convert(KyrAudioResampler &resampler, const double *in, uint64_t count,
                               double fromRate, double toRate, std::vector<double> &out);
