#pragma once
// KyrAvPlayerObject: one movie read through the asset reader (platform/media) over time
// ranges: video samples become images (BGRA uploads, or Hap planes uploaded as compressed
// textures), audio becomes 512-sample buffers per channel at 48 kHz, decoded frames wait in a
// queue, pictures that have fallen behind the sound are dropped before they are converted,
// and seeking and backward play make a new reader over a new range.
//
// Used by one thread at a time (the asset-reader decoder's serial queue).

#include "platform/media/KyrMediaAsset.h"
#include "type/KyrAudioFrame.h"
#include "type/KyrVideoFrame.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

/// Floats of the audio buffer at first; it only grows.
extern const uint64_t AUDIO_BUFFER_SIZE;

/// A picture read from a video track, before its image is made.
struct KyrAvPicture {
  KyrMediaAssetReader::VideoSample sample;
  uint32_t hapSubType = 0;  ///< as the track output's
};

/// The video output of a reader: BGRA pictures, or, for a Hap track, Hap frames turned into
/// images from their compressed planes.
class KyrAvTrackOutput {
 public:
  /// Adds the output for the track to the reader; NULL when the reader can't take it.
  static std::unique_ptr<KyrAvTrackOutput> make(KyrMediaAssetReader *reader,
                                                const KyrMediaTrack &track);
  /// A Hap track read as Hap frames.
  bool isHap() const { return hapSubType != 0; }
  /// The next picture as an image (one reference for the caller) with its times; false at
  /// the end of the range or when the picture can't be made.
  bool copyNextFrame(KyrVideoFrame *frame, bool *failed);
  /// The next picture's pixels (converted or stored) into `picture`, without an image; false
  /// at the end of the range.
  bool readNextPicture(KyrAvPicture *picture);
  /// The image of a picture read (one reference for the caller); NULL, logged, when it can't
  /// be made. Waits for the GL; touches no reader.
  static KyrImage makeImage(const KyrAvPicture &picture);

  uint32_t hapSubType = 0;  ///< 'Hap1', 'Hap5', 'HapY' or 'HapM'; 0 for other tracks

 private:
  KyrMediaAssetReader *reader = nullptr;
  /// The picture the reader converts into, reused from frame to frame: GL copies its pixels
  /// during the upload, so no image keeps it.
  KyrAvPicture picture;
};

/// The image of a Hap frame's planes (Hap1 and Hap5: the colour plane turned upright; HapY
/// and HapM: the YCoCg planes rendered to RGB(A)); NULL, logged, when it can't be made.
KyrImage KyrAvPlayerObject_makeHapImage(const std::vector<struct KyrHapPlane> &planes, int width,
                                        int height, uint32_t subType);

class KyrAvPlayerObject {
 public:
  KyrAvPlayerObject();
  ~KyrAvPlayerObject();

  /// Opens the movie at the URL; false when there is no readable movie file there, or its
  /// pictures are too large to take (then isRefused).
  bool setURL(const char *url);
  bool isRefused() const { return refused; }
  /// Loads the tracks, sets up the first reader and decodes the first three frames; whether
  /// the movie can be played (isReady).
  bool completeLoading();

  bool canBeginPlayback() const { return isReady; }
  bool canPlayAudio() const { return !containsUnplayableAudio; }
  double getFrameRate() const { return nominalFrameRate; }
  bool setAssetReaderTimeRange(double start, double duration);
  void setPlaybackRate(double rate);
  bool audioEnabled() const;
  unsigned audioChannels() const { return audioChannelCount; }
  void clearFrameQueue();
  bool seekToSecond(float second, float range, KyrVideoFrame *frame);
  double getCurrentTimestamp() const { return videoTimestamp; }
  bool nextVideoFrame(KyrVideoFrame *frame);
  /// As nextVideoFrame, but a frame that must first be read from the movie comes without
  /// its image (frame->image NULL), its pixels in `picture`: the caller makes the image
  /// (KyrAvTrackOutput::makeImage) outside the decoder's queue, since that waits for the GL
  /// and the sound must not wait behind it.
  bool nextVideoFrame(KyrVideoFrame *frame, KyrAvPicture *picture);
  bool decodePreceedingVideoSamples();
  double getDuration() const;
  bool nextAudioFrame(KyrAudioFrame *frame);
  bool copyNextVideoSampleBuffer();
  bool copyNextAudioSampleBuffer();
  /// Cancels and frees a reader 200 ms from now, off the caller's path.
  static void releaseAssetReader(std::unique_ptr<KyrMediaAssetReader> reader);

 private:
  void skipPictureBehindAudio();
  bool isReading() const;
  void setFrameTimes(KyrVideoFrame *frame, double time, double duration) const;

  std::shared_ptr<KyrMediaAsset> asset;
  float videoTimestamp = 0;
  std::unique_ptr<KyrMediaAssetReader> assetReader;
  std::unique_ptr<KyrAvTrackOutput> assetReaderVideoTrackOutput;
  bool hasAudioOutput = false;
  bool isReady = false;
  float playbackRate = 0;
  float nominalFrameRate = 0;
  std::deque<KyrVideoFrame> videoQueue;
  std::vector<float> audioBuffer;
  float audioTimestamp = 0;
  /// The time of the audio last handed out; -1 when none was since the last seek.
  double lastAudioTimestamp = -1;
  uint32_t audioBufferChannelCount = 0;
  uint32_t audioBufferSamplesPerChannel = 0;
  uint32_t audioBufferSampleIndex = 0;
  uint32_t audioChannelCount = 0;
  bool containsUnplayableAudio = false;
  bool hasAlpha = false;
  bool refused = false;
};
