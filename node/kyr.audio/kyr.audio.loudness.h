#pragma once
// Node class kyr.audio.loudness: scales each list of channel buffers by a loudness through a
// fourth-power gain curve (loudness⁴, and 10 × loudness⁵ below 0.1; a negative loudness is
// 0) and spreads every change of loudness linearly across one buffer.
//
// Ports, after refresh: samples (a list of channel buffers, data and event), loudness (data
// and event); output adjustedSamples. Only an event at samples produces output; a new
// loudness alone is used from the next buffer on.

#include "type/KyrList.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_audio_loudness__moduleDetails;

/// The instance data: a heap-registered real (freed with free by its last release), the
/// loudness applied at the end of the last buffer; 0 at first, so the first buffer rises from
/// silence.
void *kyr_audio_loudness__nodeInstanceInit(void);

void kyr_audio_loudness__nodeInstanceEvent(KyrList_KyrAudioSamples samples, bool samplesEvent,
                                           KyrReal loudness, bool loudnessEvent,
                                           KyrList_KyrAudioSamples *adjustedSamples,
                                           void **instanceData);

/// Nothing: the heap frees the real.
void kyr_audio_loudness__nodeInstanceFini(void **instanceData);

}  // extern "C"
