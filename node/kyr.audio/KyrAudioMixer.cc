// The mixer: per-sender queues with a pre-roll and one-block fades, summed into the block.

#include "node/kyr.audio/KyrAudioMixer.h"

#include "common/KyrLog.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <algorithm>

namespace {

// The fade position of frame i of n, in single precision as the ramps are: 0 to (n − 1)/n.
float rampAt(uint64_t i, uint64_t n) {
  return float(i) / float(n);
}

// Mixes one sender's front list. Returns false when a channel that is not yet sounding found
// the pre-roll incomplete: the list stays queued (channels before it stay mixed).
bool mixFront(KyrAudioMixerSender &sender, double *out, uint64_t channelCount,
              uint64_t frameCount) {
  KyrList_KyrAudioSamples front = sender.pending.front();
  for (uint64_t c = 0; c < channelCount; ++c) {
    // Past the list's end the last buffer repeats: a mono list plays on every channel.
    KyrAudioSamples samples = KyrListGetValue_KyrAudioSamples(front, c + 1);
    if (!samples.samples || samples.sampleCount == 0)
      continue;
    uint64_t count = std::min(samples.sampleCount, frameCount);
    double *channel = out + c * frameCount;
    auto last = sender.lastSamples.find(int64_t(c));
    if (last == sender.lastSamples.end()) {
      if (sender.pending.size() < KyrAudioMixer_preRollCount)
        return false;
      for (uint64_t i = 0; i < count; ++i)
        channel[i] += double(rampAt(i, frameCount)) * samples.samples[i];
    } else {
      for (uint64_t i = 0; i < count; ++i)
        channel[i] += samples.samples[i];
    }
    sender.lastSamples[int64_t(c)] = samples.samples[count - 1];
  }
  sender.pending.pop_front();
  KyrList_KyrAudioSamples_release(front);
  return true;
}

// Fades every sounding channel from its last sample to silence over one block.
void fadeOut(KyrAudioMixerSender &sender, double *out, uint64_t channelCount,
             uint64_t frameCount) {
  for (auto last = sender.lastSamples.begin(); last != sender.lastSamples.end();) {
    if (last->first < 0 || uint64_t(last->first) >= channelCount) {
      ++last;
      continue;
    }
    double *channel = out + uint64_t(last->first) * frameCount;
    for (uint64_t i = 0; i < frameCount; ++i)
      channel[i] += last->second * double(1.0f - rampAt(i, frameCount));
    last = sender.lastSamples.erase(last);
  }
}

}  // namespace

void KyrAudioMixer_enqueue(KyrAudioMixer &mixer, const void *senderKey,
                           KyrList_KyrAudioSamples channels) {
  KyrAudioMixerSender &sender = mixer.senders[reinterpret_cast<uintptr_t>(senderKey)];
  sender.pending.push_back(channels);
  uint64_t dropped = 0;
  while (sender.pending.size() > KyrAudioMixer_maximumQueuedCount) {
    KyrList_KyrAudioSamples_release(sender.pending.front());
    sender.pending.pop_front();
    ++dropped;
  }
  mixer.droppedCount += dropped;
  if (dropped && !sender.hasReportedDrop) {
    sender.hasReportedDrop = true;
    KYR_LOG("Audio arrives faster than the device (%s) plays it: dropping the oldest queued "
            "buffers beyond %llu (reported once).",
            mixer.deviceName.c_str(), (unsigned long long)KyrAudioMixer_maximumQueuedCount);
  }
}

uint64_t KyrAudioMixer_mix(KyrAudioMixer &mixer, double *out, uint64_t channelCount,
                           uint64_t frameCount) {
  if (!out) {
    uint64_t dropped = 0;
    for (auto &[key, sender] : mixer.senders) {
      dropped += sender.pending.size();
      for (KyrList_KyrAudioSamples list : sender.pending)
        KyrList_KyrAudioSamples_release(list);
      sender.pending.clear();
    }
    return dropped;
  }
  if (frameCount == 0)
    return 0;
  for (auto &[key, sender] : mixer.senders) {
    if (!sender.pending.empty())
      mixFront(sender, out, channelCount, frameCount);
    else if (!sender.lastSamples.empty())
      fadeOut(sender, out, channelCount, frameCount);
  }
  return 0;
}

void KyrAudioMixer_clear(KyrAudioMixer &mixer) {
  KyrAudioMixer_mix(mixer, nullptr, 0, 0);
  mixer.senders.clear();
}
