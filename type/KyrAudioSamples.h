#pragma once
// KyrAudioSamples: one buffer of one audio channel: the sample count, the amplitudes (nominally
// -1 to 1) and the sample rate. A structure with one counted member, the sample array, which
// retain and release act on; the heap frees the array with its last release.
//
// JSON: {"samples": [0.5, -0.5], "samplesPerSecond": 48000}.

#include "type/KyrList.h"

#include <cstdint>

struct json_object;

typedef struct KyrAudioSamples {
  uint64_t sampleCount;
  double *samples;          ///< registered with the heap; NULL when there are none
  double samplesPerSecond;  ///< 0 when not set
} KyrAudioSamples;

/// Samples per buffer that audio producers use.
extern const uint64_t KyrAudioSamples_bufferSize;
/// The sample rate they use.
extern const double KyrAudioSamples_sampleRate;

extern const char *KyrAudioSamples__moduleDetails;

/// A zeroed, heap-registered (count 0) array of `sampleCount` samples and rate 0; the
/// caller fills it, and whoever keeps the samples retains them. A count too large to allocate
/// gives no samples (logged).
KyrAudioSamples KyrAudioSamples_alloc(uint64_t sampleCount);
/// True when there are no samples or all are silence (below 0.0001 in magnitude).
bool KyrAudioSamples_isEmpty(KyrAudioSamples samples);
/// True when there is at least one sample.
bool KyrAudioSamples_isPopulated(KyrAudioSamples samples);

KyrAudioSamples KyrAudioSamples_makeFromJson(struct json_object *js);
struct json_object *KyrAudioSamples_getJson(KyrAudioSamples samples);
/// "512 samples @ 48 kHz".
char *KyrAudioSamples_getSummary(KyrAudioSamples samples);
char *KyrAudioSamples_getString(KyrAudioSamples samples);
void KyrAudioSamples_retain(KyrAudioSamples samples);
void KyrAudioSamples_release(KyrAudioSamples samples);
