// One channel's sound converted to the device's rate through libswresample.

#include "node/kyr.audio/KyrAudioResampler.h"

#include "common/KyrLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace {

// A rate the converter takes, or 0.
int usableRate(double rate) {
  // Range checks come before the rounding: they turn NaN, infinities and rates below 1 into 0, and
  // keep the rounded value well within an int. 44099.7 and 44100 both give 44100, so such a
  // difference makes no converter.
  return std::isfinite(rate) && rate >= 1 && rate < 1e6 ? int(std::lround(rate)) : 0;
}

// A mono converter of doubles between the rates, or NULL (logged).
SwrContext *makeContext(int fromRate, int toRate) {
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext *context = nullptr;
  int error = swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_DBL, toRate, &mono,
                                  AV_SAMPLE_FMT_DBL, fromRate, 0, nullptr);
  if (error >= 0)
    error = swr_init(context);
  // swr_free also sets the pointer to NULL, so a context that was allocated but failed to
  // initialise is returned as NULL too.
  if (error < 0) {
    swr_free(&context);
    KYR_LOG("Error: Couldn't convert sound from %d Hz to the audio device's %d Hz (error %d): "
            "it plays unconverted.",
            fromRate, toRate, error);
  }
  return context;
}

}  // namespace

void KyrAudioResamplerContextFree::operator()(SwrContext *context) const {
  swr_free(&context);
}

void KyrAudioResampler_convert(KyrAudioResampler &resampler, const double *in, uint64_t count,
                               double fromRate, double toRate, std::vector<double> &out) {
  int from = usableRate(fromRate), to = usableRate(toRate);
  // The rates are stored even when no converter results, so a failed pair is neither tried nor
  // logged again for each buffer.
  if (from != resampler.fromRate || to != resampler.toRate) {
    resampler.fromRate = from;
    resampler.toRate = to;
    resampler.context.reset(from && to && from != to ? makeContext(from, to) : nullptr);
  }
  int inCount = int(std::min<uint64_t>(count, INT32_MAX));
  SwrContext *context = resampler.context.get();
  // An upper bound that counts samples still held in the filter; the true count is known only
  // after converting.
  int room = context ? swr_get_out_samples(context, inCount) : 0;
  if (!context || room < 0) {
    out.assign(in, in + count);
    return;
  }
  out.resize(size_t(room));
  auto *to8 = reinterpret_cast<uint8_t *>(out.data());
  auto *from8 = reinterpret_cast<const uint8_t *>(in);
  int converted = swr_convert(context, &to8, room, &from8, inCount);
  // Cuts the buffer to what was written; an error, which is negative, leaves it empty.
  out.resize(converted > 0 ? size_t(converted) : 0);
}
