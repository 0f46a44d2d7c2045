#pragma once
// KyrAvAudioReader: the sound of a movie read through an asset reader of its own (platform/media),
// cut into 512-sample buffers per channel at 48 kHz. The pictures have their reader, on the
// asset-reader decoder's queue: decoding a picture takes long under load, and the sound must not
// wait behind it.
//
// One lock guards it, so that the sound's timer and the decoder's queue may call at once; the
// lock is never held while anything else is waited for.

#include "platform/media/KyrMediaAsset.h"
#include "type/KyrAudioFrame.h"

#include <memory>
#include <mutex>
#include <vector>

class KyrAvAudioReader {
 public:
  KyrAvAudioReader();
  ~KyrAvAudioReader();

  /// Reads the movie's sound from `second` on, with a new reader on the first audio track that
  /// gives an output, and reads its first sample buffer, so that the first buffer asked for is
  /// ready. A reader at that second from which nothing was handed out yet is kept.
  void readFrom(const std::shared_ptr<KyrMediaAsset> &asset, double second);
  /// The movie has audio tracks, but none gave an output.
  bool containsUnplayableAudio() const;
  /// The channels of the audio track in use; 0 when there is none.
  unsigned channels() const;
  /// The time of the sound last handed out; -1 when none was since the last readFrom.
  double lastTimestamp() const;
  /// Appends one buffer of 512 samples per channel to the frame's channel list; its timestamp
  /// is that of the sample buffer read last. False at the end of the sound, or without one.
  bool nextAudioFrame(KyrAudioFrame *frame);

 private:
  static std::unique_ptr<KyrMediaAssetReader> makeReader(
      const std::shared_ptr<KyrMediaAsset> &asset, double second, unsigned *channels,
      bool *unplayable);
  bool copyNextAudioSampleBuffer();

  mutable std::mutex mutex;
  std::unique_ptr<KyrMediaAssetReader> reader;
  double readerStart = -1;  ///< the second the reader reads from
  bool handedOut = false;   ///< a buffer was handed out since the reader was made
  std::vector<float> audioBuffer;
  float audioTimestamp = 0;
  double lastAudioTimestamp = -1;
  uint32_t audioBufferChannelCount = 0;
  uint32_t audioBufferSamplesPerChannel = 0;
  uint32_t audioBufferSampleIndex = 0;
  uint32_t audioChannelCount = 0;
  bool unplayable = false;
};
