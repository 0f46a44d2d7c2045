#pragma once
// KyrAudioFrame: one block of decoded audio: one buffer of samples per channel, in channel
// order, and the time in seconds from the start of the movie the block was taken from.
//
// A structure with one counted member, the channel list, which retain and release act on; a
// frame value holds no reference by itself: whoever stores one retains it.
//
// JSON: {"channels": [samples, ...], "timestamp": 1.5}; missing members give no list and a
// time of 0.

#include "type/KyrAudioSamples.h"
#include "type/KyrList.h"
#include "type/KyrReal.h"

struct json_object;

typedef struct KyrAudioFrame {
  KyrList_KyrAudioSamples channels;  ///< may be NULL
  KyrReal timestamp;
} KyrAudioFrame;

extern const char *KyrAudioFrame__moduleDetails;

KyrAudioFrame KyrAudioFrame_makeFromJson(struct json_object *js);
struct json_object *KyrAudioFrame_getJson(KyrAudioFrame frame);
/// The channel list's summary, then the timestamp with three decimals (HTML).
char *KyrAudioFrame_getSummary(KyrAudioFrame frame);
char *KyrAudioFrame_getString(KyrAudioFrame frame);
/// Timestamps less than 0.001 s apart; the samples take no part.
bool KyrAudioFrame_areEqual(KyrAudioFrame a, KyrAudioFrame b);
/// By timestamp.
bool KyrAudioFrame_isLessThan(KyrAudioFrame a, KyrAudioFrame b);
void KyrAudioFrame_retain(KyrAudioFrame frame);
void KyrAudioFrame_release(KyrAudioFrame frame);
