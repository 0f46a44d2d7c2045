// The mixer: per-sender queues with a pre-roll and one-block fades, pulled into each block
// frame by frame across lists. The mixing side only moves list nodes (std::list splices) and
// writes into storage the queuing side made, so it never allocates or frees.

#include "node/kyr.audio/KyrAudioMixer.h"

#include "common/KyrLog.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The fade position of frame i of n, in single precision as the ramps are: 0 to (n − 1)/n.
float rampAt(uint64_t i, uint64_t n) {
  return float(i) / float(n);
}

// The list's buffers at the device's rate, through the sender's converters.
KyrAudioMixerChunk makeChunk(KyrAudioMixerSender &sender, KyrList_KyrAudioSamples channels,
                             double sampleRate) {
  KyrAudioMixerChunk chunk;
  uint64_t count = KyrListGetCount_KyrAudioSamples(channels);
  if (sender.resamplers.size() < count)
    sender.resamplers.resize(count);
  chunk.channels.resize(count);
  for (uint64_t c = 0; c < count; ++c) {
    KyrAudioSamples samples = KyrListGetValue_KyrAudioSamples(channels, c + 1);
    if (!samples.samples || samples.sampleCount == 0)
      continue;  // an empty buffer: silent, and its channel's state stays as it is
    KyrAudioResampler_convert(sender.resamplers[c], samples.samples, samples.sampleCount,
                              samples.samplesPerSecond, sampleRate, chunk.channels[c]);
    chunk.frameCount = std::max<uint64_t>(chunk.frameCount, chunk.channels[c].size());
  }
  return chunk;
}

constexpr double silent = std::numeric_limits<double>::quiet_NaN();

bool isSounding(const KyrAudioMixerSender &sender, uint64_t c) {
  return !std::isnan(sender.lastSamples[c]);
}

bool isAnySounding(const KyrAudioMixerSender &sender) {
  return std::any_of(sender.lastSamples.begin(), sender.lastSamples.end(),
                     [](double last) { return !std::isnan(last); });
}

uint64_t queuedFrames(const KyrAudioMixerSender &sender) {
  uint64_t frames = 0;
  for (const KyrAudioMixerChunk &chunk : sender.pending)
    frames += chunk.frameCount;
  return frames - sender.playedFrames;
}

// Moves the front list to `into` (no freeing here).
void dropFront(KyrAudioMixerSender &sender, KyrAudioMixerChunks &into) {
  into.splice(into.end(), sender.pending, sender.pending.begin());
  sender.playedFrames = 0;
}

// Mixes the sender's next `frames` frames into device channel c of the block (n frames, from
// its start), fading in over the block when the channel is not sounding yet.
void mixChannel(KyrAudioMixerSender &sender, double *channel, uint64_t c, uint64_t frames,
                uint64_t n) {
  bool fadeIn = !isSounding(sender, c);
  uint64_t at = 0, from = sender.playedFrames;
  for (auto chunk = sender.pending.begin(); at < frames; ++chunk, from = 0) {
    uint64_t count = std::min(frames - at, chunk->frameCount - from);
    if (!chunk->channels.empty()) {
      // Past the list's end the last buffer repeats: a mono list plays on every channel.
      const std::vector<double> &samples =
          chunk->channels[std::min<uint64_t>(c, chunk->channels.size() - 1)];
      uint64_t held = samples.size() > from ? std::min(count, samples.size() - from) : 0;
      for (uint64_t i = 0; i < held; ++i)
        channel[at + i] += (fadeIn ? double(rampAt(at + i, n)) : 1.0) * samples[from + i];
      if (held)
        sender.lastSamples[c] = samples[from + held - 1];
    }
    at += count;
  }
}

// Takes `frames` played frames off the front of the queue, into `played`.
void advance(KyrAudioMixerSender &sender, uint64_t frames, KyrAudioMixerChunks &played) {
  frames += sender.playedFrames;
  sender.playedFrames = 0;
  while (!sender.pending.empty() && frames >= sender.pending.front().frameCount) {
    frames -= sender.pending.front().frameCount;
    dropFront(sender, played);
  }
  sender.playedFrames = frames;
}

// Fades every sounding channel from its last sample to silence over frames `from` to n − 1
// of the block; the sender then is silent, and its converters start anew with its next sound.
void fadeOut(KyrAudioMixerSender &sender, double *out, uint64_t channelCount, uint64_t from,
             uint64_t n) {
  uint64_t length = n - from;
  for (uint64_t c = 0; c < channelCount; ++c) {
    if (!isSounding(sender, c))
      continue;
    double *channel = out + c * n + from;
    for (uint64_t i = 0; i < length; ++i)
      channel[i] += sender.lastSamples[c] * double(1.0f - rampAt(i, length));
  }
  std::fill(sender.lastSamples.begin(), sender.lastSamples.end(), silent);
  sender.restartsConverters = true;
}

void restartCheck(KyrAudioMixerSender &sender) {
  sender.fewestQueued = UINT64_MAX;
  sender.checkedFrames = 0;
}

// After each block a sender played: once a second, a queue that never came down to the
// steady bound in that second is cut back to the pre-roll.
void checkQueue(KyrAudioMixer &mixer, KyrAudioMixerSender &sender, uint64_t frames) {
  sender.fewestQueued = std::min(sender.fewestQueued, queuedFrames(sender));
  sender.checkedFrames += frames;
  if (sender.checkedFrames < mixer.checkFrames)
    return;
  if (sender.fewestQueued > mixer.steadyQueuedFrames) {
    uint64_t excess = sender.fewestQueued - mixer.preRollFrames;
    while (!sender.pending.empty() &&
           sender.pending.front().frameCount - sender.playedFrames <= excess) {
      excess -= sender.pending.front().frameCount - sender.playedFrames;
      dropFront(sender, mixer.played);
      ++sender.skippedCount;
      ++mixer.skippedCount;
    }
  }
  restartCheck(sender);
}

void mixSender(KyrAudioMixer &mixer, KyrAudioMixerSender &sender, double *out,
               uint64_t channelCount, uint64_t n) {
  uint64_t queued = queuedFrames(sender);
  if (!isAnySounding(sender) && queued < mixer.preRollFrames)
    return;
  // Only the channels the sender has storage for, that is the device's.
  channelCount = std::min<uint64_t>(channelCount, sender.lastSamples.size());
  uint64_t frames = std::min(queued, n);
  for (uint64_t c = 0; c < channelCount; ++c)
    mixChannel(sender, out + c * n, c, frames, n);
  advance(sender, frames, mixer.played);
  if (frames < n) {
    fadeOut(sender, out, channelCount, frames, n);
    restartCheck(sender);
  } else {
    checkQueue(mixer, sender, frames);
  }
}

// The sender of the key, made (outside the lock: making it allocates) when it is new. Runs on
// the queuing side, the only one that adds senders, with the lock held; it may let go of the
// lock for a while.
KyrAudioMixerSender &senderOf(KyrAudioMixer &mixer, uintptr_t key,
                              std::unique_lock<std::mutex> &locked) {
  auto found = mixer.senders.find(key);
  if (found != mixer.senders.end())
    return found->second;
  locked.unlock();
  decltype(mixer.senders) made;
  made[key].lastSamples.assign(mixer.channelCount, silent);
  auto node = made.extract(key);
  locked.lock();
  return mixer.senders.insert(std::move(node)).position->second;
}

}  // namespace

void KyrAudioMixer_setDevice(KyrAudioMixer &mixer, double sampleRate, uint64_t periodFrames,
                             uint64_t channelCount) {
  std::lock_guard<std::mutex> locked(mixer.lock);
  mixer.sampleRate = sampleRate;
  mixer.channelCount = channelCount;
  auto preRoll = uint64_t(std::llround(KyrAudioMixer_preRollSeconds * sampleRate));
  // A period longer than half the pre-roll would drain the queue before the next list is due.
  mixer.preRollFrames = std::max(preRoll, 2 * periodFrames);
  mixer.steadyQueuedFrames = mixer.preRollFrames + preRoll;
  mixer.checkFrames = uint64_t(std::llround(sampleRate));
  mixer.maximumQueuedFrames = mixer.steadyQueuedFrames + mixer.checkFrames;
}

void KyrAudioMixer_enqueue(KyrAudioMixer &mixer, const void *senderKey,
                           KyrList_KyrAudioSamples channels) {
  std::unique_lock<std::mutex> locked(mixer.lock);
  KyrAudioMixerSender &sender = senderOf(mixer, reinterpret_cast<uintptr_t>(senderKey), locked);
  bool restartsConverters = std::exchange(sender.restartsConverters, false);
  double sampleRate = mixer.sampleRate;
  locked.unlock();

  // Made and converted outside the lock; the mix never touches the converters.
  if (restartsConverters)
    sender.resamplers.clear();
  KyrAudioMixerChunks chunk;
  chunk.push_back(makeChunk(sender, channels, sampleRate));
  KyrList_KyrAudioSamples_release(channels);

  KyrAudioMixerChunks freed;  // the lists played and dropped, freed when this returns
  uint64_t dropped = 0;
  locked.lock();
  sender.pending.splice(sender.pending.end(), chunk);
  while (sender.pending.size() > 1 && queuedFrames(sender) > mixer.maximumQueuedFrames) {
    dropFront(sender, freed);
    ++dropped;
  }
  freed.splice(freed.end(), mixer.played);
  mixer.droppedCount += dropped;
  bool skipped = sender.skippedCount != 0;
  locked.unlock();
  if (skipped && !sender.hasReportedSkip) {
    sender.hasReportedSkip = true;
    KYR_LOG("The device (%s) played less than the time that passed (its audio server lost "
            "time), or the sound came faster than that: skipping the oldest queued audio to "
            "stay in step (reported once).",
            mixer.deviceName.c_str());
  }
  if (dropped && !sender.hasReportedDrop) {
    sender.hasReportedDrop = true;
    KYR_LOG("Audio arrives faster than the device (%s) plays it: dropping the oldest queued "
            "buffers beyond %.0f ms (reported once).",
            mixer.deviceName.c_str(),
            1000.0 * double(mixer.maximumQueuedFrames) / mixer.sampleRate);
  }
}

uint64_t KyrAudioMixer_mix(KyrAudioMixer &mixer, double *out, uint64_t channelCount,
                           uint64_t frameCount) {
  std::lock_guard<std::mutex> locked(mixer.lock);
  if (!out) {
    uint64_t dropped = 0;
    for (auto &[key, sender] : mixer.senders) {
      dropped += sender.pending.size();
      mixer.played.splice(mixer.played.end(), sender.pending);
      sender.playedFrames = 0;
    }
    return dropped;
  }
  if (frameCount == 0)
    return 0;
  for (auto &[key, sender] : mixer.senders)
    mixSender(mixer, sender, out, channelCount, frameCount);
  return 0;
}

void KyrAudioMixer_clear(KyrAudioMixer &mixer) {
  decltype(mixer.senders) senders;  // freed when this returns, outside the lock
  KyrAudioMixerChunks played;
  std::lock_guard<std::mutex> locked(mixer.lock);
  senders.swap(mixer.senders);
  played.swap(mixer.played);
}
