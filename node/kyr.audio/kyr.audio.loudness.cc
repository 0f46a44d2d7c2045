// Node class kyr.audio.loudness: a fourth-power gain with a one-buffer ramp on changes.

#include "node/kyr.audio/kyr.audio.loudness.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrAudioSamples.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <cmath>
#include <cstdlib>

// Scales lists of channel buffers by a loudness curve, with the loudness last applied as the only
// state between events. An event at samples compares the new loudness with that state: an equal
// one takes the constant gain, a different one ramps every channel from the old value to the new.
// Both paths write into new buffers and leave the input as it is.
const char *kyr_audio_loudness__moduleDetails =
    "{\"title\":\"Adjust Loudness\","
    "\"keywords\":[\"sound\",\"music\",\"volume\",\"amplitude\",\"gain\",\"rms\","
    "\"root mean square\",\"decibel\",\"multiply\",\"scale\",\"*\",\"•\",\"×\",\"x\"],"
    "\"version\":\"2.0.0\",\"dependencies\":[],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

// A new buffer with the input's length and rate (samples unset).
KyrAudioSamples allocLike(KyrAudioSamples in) {
  // A buffer without samples gets length 0, so the gain loops never read its NULL pointer.
  KyrAudioSamples out = KyrAudioSamples_alloc(in.samples ? in.sampleCount : 0);
  out.samplesPerSecond = in.samplesPerSecond;
  return out;
}

KyrAudioSamples steadyGain(KyrAudioSamples in, double loudness) {
  KyrAudioSamples out = allocLike(in);
  double gain = pow(loudness, 4);
  for (uint64_t j = 0; j < out.sampleCount; ++j) {
    out.samples[j] = in.samples[j] * gain;
    // The extra factor is 1 at 0.1, so the curve has no jump there. At 0.05 the gain is 0.00000625
    // × 0.5 = 0.000003125.
    if (loudness < 0.1)
      out.samples[j] *= 10 * loudness;
  }
  return out;
}

KyrAudioSamples rampedGain(KyrAudioSamples in, float from, double to) {
  KyrAudioSamples out = allocLike(in);
  uint32_t n = uint32_t(out.sampleCount);
  for (uint64_t j = 0; j < out.sampleCount; ++j) {
    // Runs from 0 to (n − 1) / n, so with 512 samples it ends at 511/512: the target itself is
    // first reached by the next buffer.
    float t = float(j) / float(n);
    // The loudness is interpolated, not the gain: halfway from 0 to 1 it is 0.5, which gives a
    // gain of 0.0625.
    float v = float(KyrReal_lerp(from, to, t));
    out.samples[j] = in.samples[j] * pow(double(v), 4);
    if (v < 0.1)
      out.samples[j] *= double(10.0f * v);
  }
  return out;
}

}  // namespace

void *kyr_audio_loudness__nodeInstanceInit(void) {
  auto *lastLoudness = static_cast<KyrReal *>(calloc(1, sizeof(KyrReal)));
  KyrRegisterF(lastLoudness, free, __FILE__, __LINE__, __func__, "context");
  return lastLoudness;
}

void kyr_audio_loudness__nodeInstanceEvent(KyrList_KyrAudioSamples samples, bool samplesEvent,
                                           KyrReal loudness, bool,
                                           KyrList_KyrAudioSamples *adjustedSamples,
                                           void **instanceData) {
  // Returning before the state is touched lets the next buffer still ramp from the loudness last
  // heard.
  if (!samplesEvent)
    return;
  auto *lastLoudness = static_cast<KyrReal *>(*instanceData);
  KyrList_KyrAudioSamples adjusted = KyrListCreate_KyrAudioSamples();
  *adjustedSamples = adjusted;
  double l = loudness < 0 ? 0 : loudness;
  uint64_t channelCount = KyrListGetCount_KyrAudioSamples(samples);
  if (l == *lastLoudness) {
    for (uint64_t c = 1; c <= channelCount; ++c)
      KyrListAppendValue_KyrAudioSamples(
          adjusted, steadyGain(KyrListGetValue_KyrAudioSamples(samples, c), l));
    return;
  }
  // Read once before the loop and replaced only after it, so that all channels share the same
  // ramp.
  float from = float(*lastLoudness);
  for (uint64_t c = 1; c <= channelCount; ++c)
    KyrListAppendValue_KyrAudioSamples(
        adjusted, rampedGain(KyrListGetValue_KyrAudioSamples(samples, c), from, l));
  *lastLoudness = l;
}

void kyr_audio_loudness__nodeInstanceFini(void **) {}
