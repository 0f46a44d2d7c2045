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
// and then it must queue the pre-roll again. Nothing is clipped.
//
// A sender's delay stays bounded without losing sound to a device that only stalls: a device
// that falls behind for a while (a late audio server) and then catches up drains the queue
// again. Only a queue that stays longer than the pre-roll and as much again through a whole
// second (the device lost that time, or plays slower than the sound comes) is cut back to the
// pre-roll, its oldest lists skipped; and a queue past that and a second more (a device that
// has stopped) loses its oldest lists at once. Both are counted and logged once per sender.
//
// Two threads use it: the device's thread mixes, and one other thread (or serial queue)
// queues, sizes and clears. Mixing allocates, frees and logs nothing, and waits only while
// the other side moves lists in or out under the mixer's lock: lists are made, converted and
// freed outside it. The lists played go to `played`, freed by the next queuing or clearing.

#include "node/kyr.audio/KyrAudioResampler.h"
#include "type/KyrAudioSamples.h"
#include "type/KyrList.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

/// The pre-roll, in seconds: eight of the decoders' buffers of 512 frames at 48 kHz.
inline constexpr double KyrAudioMixer_preRollSeconds = 8 * 512 / 48000.0;

/// One queued list at the device's rate: a buffer per channel of the list.
struct KyrAudioMixerChunk {
  std::vector<std::vector<double>> channels;
  uint64_t frameCount = 0;  ///< the longest buffer's; shorter ones are silent past their end
};

typedef std::list<KyrAudioMixerChunk> KyrAudioMixerChunks;

struct KyrAudioMixerSender {
  KyrAudioMixerChunks pending;
  uint64_t playedFrames = 0;  ///< of the front chunk
  uint64_t fewestQueued = UINT64_MAX;  ///< frames left after a block, the fewest this second
  uint64_t checkedFrames = 0;          ///< frames played since this second began
  uint64_t skippedCount = 0;           ///< lists skipped by the checks
  /// Per device channel: the last sample mixed while it sounds, NaN while it is silent.
  std::vector<double> lastSamples;
  bool restartsConverters = false;  ///< set by a fade-out, acted on by the next queuing
  // The queuing side's own.
  std::vector<KyrAudioResampler> resamplers;  ///< one per channel of the lists
  bool hasReportedDrop = false;
  bool hasReportedSkip = false;
};

struct KyrAudioMixer {
  std::string deviceName;  ///< for the log
  double sampleRate = 48000;            ///< the device's
  uint64_t channelCount = 2;            ///< the device's output channels
  uint64_t preRollFrames = 4096;        ///< queued before a sender sounds
  uint64_t steadyQueuedFrames = 8192;   ///< queued at most through a whole check
  uint64_t checkFrames = 48000;         ///< frames played between checks: a second
  uint64_t maximumQueuedFrames = 56192;  ///< queued at most; older lists are dropped
  std::mutex lock;  ///< held by the mix, and by the queuing side while it moves lists
  std::map<uintptr_t, KyrAudioMixerSender> senders;  ///< by the sender key's numeric value
  KyrAudioMixerChunks played;  ///< played or dropped by the mix, to be freed by the other side
  uint64_t droppedCount = 0;  ///< lists dropped beyond the maximum, by every sender, ever
  uint64_t skippedCount = 0;  ///< lists skipped by the checks, by every sender, ever
};

/// Sizes the mixer for the stream the device granted: its sample rate, its period (frames
/// per block) and its output channel count. Lists queued from then on are resampled to that
/// rate. Call it while the mixer holds no sender (after KyrAudioMixer_clear).
void KyrAudioMixer_setDevice(KyrAudioMixer &mixer, double sampleRate, uint64_t periodFrames,
                             uint64_t channelCount);

/// Appends `channels` to the sender's queue, taking over one reference the caller holds (the
/// list is released once its samples are copied).
void KyrAudioMixer_enqueue(KyrAudioMixer &mixer, const void *senderKey,
                           KyrList_KyrAudioSamples channels);

/// Adds every sender's contribution for one block into `out` (channel c in
/// out[c × frameCount] to out[c × frameCount + frameCount − 1]); the caller has zeroed it.
/// Channels past the device's channel count stay silent. `out` NULL (a device without
/// output): every queued list is dropped instead. Returns the number of lists dropped so.
/// Safe on the device's thread: see above.
uint64_t KyrAudioMixer_mix(KyrAudioMixer &mixer, double *out, uint64_t channelCount,
                           uint64_t frameCount);

/// Drops every queued list and every sender's state.
void KyrAudioMixer_clear(KyrAudioMixer &mixer);
