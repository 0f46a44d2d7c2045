#pragma once
// The mixer of a shared audio output: every sender queues lists of channel buffers (one
// buffer per channel, one list per device block), and each block the device asks for is the
// sum of every sender's next list.
//
// A sender sounds only once it has queued KyrAudioMixer_preRollCount lists: its first list
// fades in over one block, the following ones play as they are, one per block; the block
// after its queue runs dry fades each of its channels from the last sample played to silence,
// and then it must queue the pre-roll again. Nothing is clipped. A sender that queues faster
// than the device plays loses its oldest lists beyond KyrAudioMixer_maximumQueuedCount
// (logged once per sender), so that its delay stays bounded.
//
// Not thread-safe: its owner runs every call on one serial queue.

#include "type/KyrAudioSamples.h"
#include "type/KyrList.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

/// Lists a sender must have queued before it starts sounding.
inline constexpr uint64_t KyrAudioMixer_preRollCount = 8;
/// Lists a sender may have queued; older ones are dropped.
inline constexpr uint64_t KyrAudioMixer_maximumQueuedCount = 16;

struct KyrAudioMixerSender {
  std::deque<KyrList_KyrAudioSamples> pending;  ///< one reference on each
  std::map<int64_t, double> lastSamples;        ///< sounding channel -> last sample mixed
  bool hasReportedDrop = false;
};

struct KyrAudioMixer {
  std::string deviceName;  ///< for the log
  std::map<uintptr_t, KyrAudioMixerSender> senders;  ///< by the sender key's numeric value
  uint64_t droppedCount = 0;  ///< lists dropped beyond the bound, by every sender, ever
};

/// Appends `channels` to the sender's queue, taking over one reference the caller holds.
void KyrAudioMixer_enqueue(KyrAudioMixer &mixer, const void *senderKey,
                           KyrList_KyrAudioSamples channels);

/// Adds every sender's contribution for one block into `out` (channel c in
/// out[c × frameCount] to out[c × frameCount + frameCount − 1]); the caller has zeroed it.
/// Buffers shorter than the block contribute what they hold. `out` NULL (a device without
/// output): every queued list is dropped instead. Returns the number of lists dropped so.
uint64_t KyrAudioMixer_mix(KyrAudioMixer &mixer, double *out, uint64_t channelCount,
                           uint64_t frameCount);

/// Releases every queued list.
void KyrAudioMixer_clear(KyrAudioMixer &mixer);
