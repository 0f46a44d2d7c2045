#pragma once
// The mixer of a shared audio output: every sender queues lists of channel buffers (one
// buffer per channel, at any length and sample rate), and each block the device asks for is
// the sum of every sender's next frames, as many as the block holds, taken across lists.
// Lists at another rate than the device's are resampled to it as they are queued.
//
// A sender sounds only once it has queued the pre-roll (KyrAudioMixer_preRollSeconds, or two
// device periods when those are longer): its first block fades in, the following frames play
// as they are; when its queue runs dry each of its channels fades from the last sample played
// to silence over the rest of the block (a whole block when it was dry at the block's start),
// and then it must queue the pre-roll again. Nothing is clipped. A sender that queues faster
// than the device plays loses its oldest lists beyond the pre-roll and as much again (logged
// once per sender), so that its delay stays bounded.
//
// Not thread-safe: its owner runs every call on one serial queue.

#include "node/kyr.audio/KyrAudioResampler.h"
#include "type/KyrAudioSamples.h"
#include "type/KyrList.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

/// The pre-roll, in seconds: eight of the decoders' buffers of 512 frames at 48 kHz.
inline constexpr double KyrAudioMixer_preRollSeconds = 8 * 512 / 48000.0;

/// One queued list at the device's rate: a buffer per channel of the list.
struct KyrAudioMixerChunk {
  std::vector<std::vector<double>> channels;
  uint64_t frameCount = 0;  ///< the longest buffer's; shorter ones are silent past their end
};

struct KyrAudioMixerSender {
  std::deque<KyrAudioMixerChunk> pending;
  uint64_t playedFrames = 0;                ///< of the front chunk
  std::map<int64_t, double> lastSamples;    ///< sounding channel -> last sample mixed
  std::vector<KyrAudioResampler> resamplers;  ///< one per channel of the lists
  bool hasReportedDrop = false;
};

struct KyrAudioMixer {
  std::string deviceName;  ///< for the log
  double sampleRate = 48000;            ///< the device's
  uint64_t preRollFrames = 4096;        ///< queued before a sender sounds
  uint64_t maximumQueuedFrames = 8192;  ///< queued at most; older lists are dropped
  std::map<uintptr_t, KyrAudioMixerSender> senders;  ///< by the sender key's numeric value
  uint64_t droppedCount = 0;  ///< lists dropped beyond the bound, by every sender, ever
};

/// Sizes the mixer for the stream the device granted: its sample rate and its period
/// (frames per block). Lists queued from then on are resampled to that rate.
void KyrAudioMixer_setDevice(KyrAudioMixer &mixer, double sampleRate, uint64_t periodFrames);

/// Appends `channels` to the sender's queue, taking over one reference the caller holds (the
/// list is released once its samples are copied).
void KyrAudioMixer_enqueue(KyrAudioMixer &mixer, const void *senderKey,
                           KyrList_KyrAudioSamples channels);

/// Adds every sender's contribution for one block into `out` (channel c in
/// out[c × frameCount] to out[c × frameCount + frameCount − 1]); the caller has zeroed it.
/// `out` NULL (a device without output): every queued list is dropped instead. Returns the
/// number of lists dropped so.
uint64_t KyrAudioMixer_mix(KyrAudioMixer &mixer, double *out, uint64_t channelCount,
                           uint64_t frameCount);

/// Drops every queued list and every sender's state.
void KyrAudioMixer_clear(KyrAudioMixer &mixer);
