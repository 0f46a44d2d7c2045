// The asset-reader decoder's sound, on a reader of its own.

#include "node/kyr.video/KyrAvAudioReader.h"

#include "common/KyrLog.h"
#include "node/kyr.video/KyrAvPlayerObject.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <algorithm>

// Turns a movie's interleaved sound into fixed-size buffers per channel. readFrom installs a new
// reader and fills audioBuffer once; nextAudioFrame then drains that buffer and refills it through
// copyNextAudioSampleBuffer as often as a frame needs. The refill takes no lock itself and counts
// on its caller holding the mutex, while makeReader touches no members and so can run without it.
KyrAvAudioReader::KyrAvAudioReader() : audioBuffer(AUDIO_BUFFER_SIZE) {}

KyrAvAudioReader::~KyrAvAudioReader() {
  if (reader)
    KyrAvPlayerObject::releaseAssetReader(std::move(reader));
}

// Keeping the reader depends on the second alone, not on the asset, so calls are expected to name
// the same movie. Two calls for second 5 with no frame between them open it once; after a frame
// was handed out, the second call starts afresh.
void KyrAvAudioReader::readFrom(const std::shared_ptr<KyrMediaAsset> &asset, double second) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (reader && readerStart == second && !handedOut)
      return;
  }
  // The file is opened outside the lock.
  unsigned trackChannels = 0;
  bool trackUnplayable = false;
  std::unique_ptr<KyrMediaAssetReader> fresh =
      makeReader(asset, second, &trackChannels, &trackUnplayable);
  std::lock_guard<std::mutex> guard(mutex);
  if (reader)
    KyrAvPlayerObject::releaseAssetReader(std::move(reader));
  // May be null; the resets below still apply, so that no sound from the old position is left to
  // play.
  reader = std::move(fresh);
  readerStart = second;
  handedOut = false;
  audioChannelCount = trackChannels;
  unplayable = trackUnplayable;
  lastAudioTimestamp = -1;
  audioBufferSampleIndex = 0;
  audioBufferSamplesPerChannel = 0;
  // Must follow the channel count's assignment, which it corrects if the decoded sound differs.
  copyNextAudioSampleBuffer();
}

// A reader of the first audio track that gives an output, reading from `second`; NULL when
// there is none. `channels` is the channel count of the track taken (0 when none), and
// `unplayable` whether the movie has audio tracks but none of them gave an output.
std::unique_ptr<KyrMediaAssetReader> KyrAvAudioReader::makeReader(
    const std::shared_ptr<KyrMediaAsset> &asset, double second, unsigned *channels,
    bool *unplayable) {
  std::vector<KyrMediaTrack> tracks = asset->tracks(false);
  // No tracks isn't unplayable sound: the caller's 0 and false stand.
  if (tracks.empty())
    return nullptr;
  std::string error;
  std::unique_ptr<KyrMediaAssetReader> made = KyrMediaAssetReader::make(asset, &error);
  if (!made) {
    if (!asset->isStopped())  // a movie let go meanwhile
      KYR_LOG("AVAssetReader failed initialization: %s", error.c_str());
    return nullptr;
  }
  made->setTimeRange(second, -1);
  bool hasOutput = false;
  // A later track can clear the flag: if the first has 0 channels and the second gives an output,
  // unplayable ends false and channels is the second's.
  for (const KyrMediaTrack &track : tracks) {
    *channels = track.channels;
    if (*channels == 0) {
      *unplayable = true;
      continue;
    }
    if (track.decodable && made->addAudioOutput(track.index)) {
      hasOutput = true;
      *unplayable = false;
      break;
    }
    KYR_LOG("AVFoundation Video Decoder: AssetReaderAudioTrackOutput cannot be added to "
            "assetReader.");
    *channels = 0;
    *unplayable = true;
  }
  if (!hasOutput)
    return nullptr;
  if (!made->startReading()) {
    KYR_LOG("Error: AVAssetReader failed: %s. %s.", made->error().c_str(), "");
    return nullptr;
  }
  return made;
}

bool KyrAvAudioReader::containsUnplayableAudio() const {
  std::lock_guard<std::mutex> guard(mutex);
  return unplayable;
}

unsigned KyrAvAudioReader::channels() const {
  std::lock_guard<std::mutex> guard(mutex);
  return audioChannelCount;
}

double KyrAvAudioReader::lastTimestamp() const {
  std::lock_guard<std::mutex> guard(mutex);
  return handedOut ? lastAudioTimestamp : -1;
}

// Call with the mutex held. On failure the buffer counts as drained, so a later call can't replay
// old samples.
bool KyrAvAudioReader::copyNextAudioSampleBuffer() {
  if (!reader || reader->status() != KyrMediaAssetReader::Reading)
    return false;
  KyrMediaAssetReader::AudioSample sample;
  audioBufferSampleIndex = 0;
  if (!reader->copyNextAudioSample(&sample) || sample.channels == 0) {
    audioBufferSamplesPerChannel = 0;
    return false;
  }
  audioTimestamp = float(sample.time);
  audioBufferChannelCount = sample.channels;
  // Samples are counted over all channels: 2048 values in 2 channels give 1024 each.
  audioBufferSamplesPerChannel = uint32_t(sample.samples.size() / sample.channels);
  // The buffer only grows, so its size doesn't tell how many samples are valid.
  if (audioBuffer.size() < sample.samples.size())
    audioBuffer.resize(sample.samples.size());
  std::copy(sample.samples.begin(), sample.samples.end(), audioBuffer.begin());
  if (audioChannelCount != audioBufferChannelCount) {
    KYR_LOG("Warning: AVFoundation reported %d audio channel%s, but actually decoded %d channel%s.",
            int(audioChannelCount), audioChannelCount == 1 ? "" : "s",
            int(audioBufferChannelCount), audioBufferChannelCount == 1 ? "" : "s");
    audioChannelCount = audioBufferChannelCount;
  }
  return true;
}

bool KyrAvAudioReader::nextAudioFrame(KyrAudioFrame *frame) {
  std::lock_guard<std::mutex> guard(mutex);
  // Copied because a refill may change audioChannelCount midway, while outputs keeps this many
  // entries.
  uint32_t channels = audioChannelCount;
  std::vector<double *> outputs;
  for (uint32_t c = 0; c < channels; ++c) {
    KyrAudioSamples samples = KyrAudioSamples_alloc(KyrAudioSamples_bufferSize);
    samples.samplesPerSecond = KyrAudioSamples_sampleRate;
    KyrListAppendValue_KyrAudioSamples(frame->channels, samples);
    outputs.push_back(samples.samples);
  }
  uint32_t written = 0;
  while (written < KyrAudioSamples_bufferSize) {
    if (audioBufferSampleIndex >= audioBufferSamplesPerChannel && !copyNextAudioSampleBuffer())
      return false;
    // Takes what both sides allow. With 700 samples buffered, one frame takes 512; the next takes
    // the remaining 188, then 324 after a refill.
    uint32_t n = std::min(uint32_t(KyrAudioSamples_bufferSize) - written,
                          audioBufferSamplesPerChannel - audioBufferSampleIndex);
    // The buffer is interleaved by its own channel count.
    uint32_t stride = audioBufferChannelCount;
    // The smaller count keeps the index within both outputs and the interleaved data. With a
    // stride of 2, sample 3 of channel 1 is element 7.
    for (uint32_t c = 0; c < std::min(channels, stride); ++c)
      if (outputs[c])
        for (uint32_t j = 0; j < n; ++j)
          outputs[c][written + j] = audioBuffer[size_t(audioBufferSampleIndex + j) * stride + c];
    audioBufferSampleIndex += n;
    written += n;
  }
  frame->timestamp = audioTimestamp;
  lastAudioTimestamp = audioTimestamp;
  handedOut = true;
  return true;
}
