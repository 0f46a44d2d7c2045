// The audio-samples type: a heap-registered sample array with its count and rate.

#include "type/KyrAudioSamples.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>

// Builds sample arrays, converts them to and from JSON and text, and tests them for sound. The
// struct is passed by value, so copies share one array, whose lifetime the heap counts through
// retain and release. Reading JSON goes through the same allocation function that producers call.
const uint64_t KyrAudioSamples_bufferSize = 512;
const double KyrAudioSamples_sampleRate = 48000;

const char *KyrAudioSamples__moduleDetails =
    "{\"title\":\"Audio Samples\",\"description\":\"A set of audio amplitudes for a single "
    "channel.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrInteger\",\"KyrReal\",\"KyrText\"]}";

KyrAudioSamples KyrAudioSamples_alloc(uint64_t sampleCount) {
  KyrAudioSamples value = {0, nullptr, 0};
  if (sampleCount == 0)
    return value;
  // A count above SIZE_MAX / sizeof(double) would overflow the byte size, so it skips calloc and
  // ends in the same failure branch as a refused allocation.
  if (sampleCount <= SIZE_MAX / sizeof(double))
    value.samples = static_cast<double *>(calloc(sampleCount, sizeof(double)));
  if (!value.samples) {
    KYR_LOG("Couldn't allocate %llu audio samples.", (unsigned long long)sampleCount);
    return value;
  }
  // Set only once the array exists, so a failed allocation returns count 0 with a null pointer.
  value.sampleCount = sampleCount;
  KyrRegister(value.samples, free);
  return value;
}

bool KyrAudioSamples_isEmpty(KyrAudioSamples samples) {
  if (!samples.samples)
    return true;
  // Stops at the first sample of 0.0001 or more in magnitude; a NaN fails the comparison and
  // counts as silence.
  for (uint64_t i = 0; i < samples.sampleCount; ++i)
    if (fabs(samples.samples[i]) >= 0.0001)
      return false;
  return true;
}

bool KyrAudioSamples_isPopulated(KyrAudioSamples samples) {
  // Looks at the count alone, read as signed, so a count with the top bit set is not populated.
  return int64_t(samples.sampleCount) > 0;
}

KyrAudioSamples KyrAudioSamples_makeFromJson(json_object *js) {
  KyrAudioSamples value = {0, nullptr, 0};
  json_object *member;
  if (json_object_object_get_ex(js, "samples", &member) &&
      json_object_get_type(member) == json_type_array) {
    size_t count = json_object_array_length(member);
    if (count > 0) {
      value = KyrAudioSamples_alloc(count);
      // Bounded by the allocated count, not the JSON length: after a failed allocation it is 0 and
      // nothing is written.
      for (uint64_t i = 0; i < value.sampleCount; ++i)
        value.samples[i] = json_object_get_double(json_object_array_get_idx(member, i));
    }
  }
  if (json_object_object_get_ex(js, "samplesPerSecond", &member))
    value.samplesPerSecond = KyrReal_makeFromJson(member);
  return value;
}

json_object *KyrAudioSamples_getJson(KyrAudioSamples samples) {
  json_object *js = json_object_new_object();
  // A null array is written as an empty list, whatever the count says.
  uint64_t count = samples.samples ? samples.sampleCount : 0;
  // Only the initial capacity, which json-c takes as an int; adding elements grows the array
  // beyond it.
  json_object *array = json_object_new_array_ext(int(std::min<uint64_t>(count, INT32_MAX)));
  for (uint64_t i = 0; i < count; ++i)
    json_object_array_add(array, KyrReal_getJson(samples.samples[i]));
  json_object_object_add(js, "samples", array);
  json_object_object_add(js, "samplesPerSecond", KyrReal_getJson(samples.samplesPerSecond));
  return js;
}

char *KyrAudioSamples_getSummary(KyrAudioSamples samples) {
  return KyrText_format("%lld samples @ %g kHz", (long long)samples.sampleCount,
                        samples.samplesPerSecond / 1000);
}

char *KyrAudioSamples_getString(KyrAudioSamples samples) {
  return KyrJsonText_take(KyrAudioSamples_getJson(samples));
}

void KyrAudioSamples_retain(KyrAudioSamples samples) { KyrRetain(samples.samples); }

void KyrAudioSamples_release(KyrAudioSamples samples) { KyrRelease(samples.samples); }
