#pragma once
// KyrAvPlayerObject: one movie read through the asset reader (platform/media) over time
// ranges: video samples become images (BGRA uploads, or Hap planes uploaded as compressed
// textures; on a software renderer, Hap colour planes decompressed and uploaded as BGRA),
// audio becomes 512-sample buffers per channel at 48 kHz, decoded frames wait in a queue,
// pictures that have fallen behind the sound are dropped before they are converted,
// and seeking and backward play make a new reader over a new range. The sound is read by a
// reader of its own (KyrAvAudioReader), which a seek at rate 1 starts at the new position.
//
// Used by one thread at a time (the asset-reader decoder's serial queue), beside its own
// loading, which runs on a thread of its own and hands its state over when it ends, and beside
// nextAudioFrame, which any thread may call meanwhile and never waits for pictures. Reference
// counted: the loading holds a reference of its own, so that letting the object go never
// waits for it.

#include "node/kyr.video/KyrAvAudioReader.h"
#include "platform/media/KyrMediaAsset.h"
#include "platform/media/KyrMediaHap.h"
#include "type/KyrAudioFrame.h"
#include "type/KyrVideoFrame.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Floats of the audio buffer at first; it only grows.
extern const uint64_t AUDIO_BUFFER_SIZE;

/// A picture read from a video track, before its image is made.
struct KyrAvPicture {
  KyrMediaAssetReader::VideoSample sample;
  uint32_t hapSubType = 0;  ///< as the track output's
  /// A Hap frame's planes, and its colours decompressed for the upload where the GL renders
  /// on the CPU: both kept from frame to frame, since fresh memory of that size costs more to
  /// touch than to fill.
  std::vector<KyrHapPlane> hapPlanes;
  std::vector<uint8_t> hapPixels;
  /// A band of a decoded picture's rows in BGRA, on its way to the texture.
  std::vector<uint8_t> bandPixels;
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
  /// at the end of the range. A picture read for a caller lets the output's own buffer go.
  bool readNextPicture(KyrAvPicture *picture);
  /// Bytes of the buffers copyNextFrame reads and converts into, kept from frame to frame.
  size_t bufferedPictureBytes() const {
    return picture.sample.data.capacity() + picture.hapPixels.capacity() +
           picture.bandPixels.capacity();
  }
  /// The image of a picture read (one reference for the caller); NULL, logged, when it can't
  /// be made. Waits for the GL; touches no reader, only the picture's own buffers.
  static KyrImage makeImage(KyrAvPicture &picture);

  uint32_t hapSubType = 0;  ///< 'Hap1', 'Hap5', 'HapY' or 'HapM'; 0 for other tracks

 private:
  KyrMediaAssetReader *reader = nullptr;
  /// The picture the reader reads into, its buffers reused from frame to frame: GL copies
  /// their pixels during the upload, so no image keeps them. It serves the frames read at a
  /// load or a seek; once the caller reads pictures into its own it goes, so that its buffers
  /// don't stay resident (a Hap frame's 16 MB of colours at 2048x2048) through the play.
  KyrAvPicture picture;
};

/// The image of a Hap frame's planes (Hap1 and Hap5: the colour plane turned upright; HapY
/// and HapM: the YCoCg planes rendered to RGB(A)); NULL, logged, when it can't be made.
KyrImage KyrAvPlayerObject_makeHapImage(const std::vector<struct KyrHapPlane> &planes, int width,
                                        int height, uint32_t subType);

/// Told once when loading has ended: the target given with it, and whether the movie plays.
typedef void (*KyrAvPlayerReadyCallback)(void *target, bool isReady);

class KyrAvPlayerObject {
 public:
  /// One reference, the caller's.
  KyrAvPlayerObject();
  void retain();
  /// Gives a reference up; the last one deletes the object.
  void release();
  /// Gives up the owner's reference: the movie is let go, and every read of it, its loading's
  /// included, stops at its next one.
  void abandon();
  /// Every read of the movie stops at its next one, failing. Any thread; never waits.
  void stopReading();

  /// Opens the movie at the URL and starts loading it on a thread of its own, which holds one
  /// of the file's opening places (KyrMovieFile_takeOpeningPlace); false when there is no
  /// movie file there that FFmpeg reads, or (then isRefused) its pictures are too large to
  /// take or its earlier openings hold every place. The outcome of the loading comes by the ready callback. Without
  /// `picturesWanted` (a player asked only about the movie) a header that states the
  /// movie's duration is the whole loading, ended at once; otherwise the loading reads its
  /// first pictures but makes no images of them: no GL wait, no upload. Every read, the
  /// header's included, fails once `left` (when given) answers true; a movie left before its
  /// file is opened never opens it, and one left while it waits for a place of its file is
  /// named by nobody. A read of the opening or the loading that has hung
  /// KyrVideoPlayer::readSeconds names the movie (stopped answering), left or not.
  bool setURL(const char *url, bool picturesWanted = true, const std::function<bool()> &left = {});
  bool isRefused() const { return refused; }
  /// Whether the loading has ended, whatever its outcome. Any thread.
  bool hasLoadingEnded() const { return loadingEnded.load(std::memory_order_acquire); }
  /// The callback that loading calls once with its outcome; NULL detaches it. Once this
  /// returns, a callback detached is neither running nor called again. One set after the
  /// loading ended unannounced is called at once.
  void setPlayerCallback(KyrAvPlayerReadyCallback callback, void *target);

  // Until loading has ended these answer as a movie not yet loaded: not ready, audio
  // playable, no frames, no seek, times and counts 0; a rate set meanwhile applies then.
  bool canBeginPlayback();
  bool canPlayAudio();
  /// Whether its file gave the video slower than the movie plays. Any thread.
  bool readsSlowerThanItPlays() const { return readsSlowly; }
  double getFrameRate();
  void setPlaybackRate(double rate);
  unsigned audioChannels();
  /// Forward, a seek to the frame the queue starts with keeps the reader (a movie just
  /// loaded, asked for its start): only a seek elsewhere reads the movie anew.
  bool seekToSecond(float second, float range, KyrVideoFrame *frame);
  /// How many readers the movie has had: the loading's and one for each seek that read anew.
  uint64_t readerCount() const { return readersMade.load(std::memory_order_relaxed); }
  double getCurrentTimestamp();
  bool nextVideoFrame(KyrVideoFrame *frame);
  /// As nextVideoFrame, but a frame that must first be read from the movie comes without
  /// its image (frame->image NULL), its pixels in `picture`: the caller makes the image
  /// (KyrAvTrackOutput::makeImage) outside the decoder's queue, since that waits for the GL
  /// and the sound must not wait behind it.
  bool nextVideoFrame(KyrVideoFrame *frame, KyrAvPicture *picture);
  double getDuration();
  /// One buffer of sound at rate 1 (KyrAvAudioReader::nextAudioFrame); any thread.
  bool nextAudioFrame(KyrAudioFrame *frame);
  /// Cancels and frees a reader 200 ms from now, off the caller's path.
  static void releaseAssetReader(std::unique_ptr<KyrMediaAssetReader> reader);

 private:
  ~KyrAvPlayerObject();
  /// The loading: reads the tracks, sets up the first reader, decodes the first three
  /// frames, and tells the callback.
  void completeLoading();
  /// Whether loading has ended, after which its state is the caller's queue's; applies a
  /// rate set before.
  bool hasLoaded();
  bool setAssetReaderTimeRange(double start, double duration);
  /// Whether the first frame queued is the one shown at `second`.
  bool queueStartsAt(double second) const;
  bool audioEnabled() const;
  void clearFrameQueue();
  bool decodePreceedingVideoSamples();
  bool copyNextVideoSampleBuffer();
  /// Reads the next picture and lets it go, without an image.
  bool skipNextVideoSample();
  /// Takes the asset reader's word on the file's pace into readsSlowly.
  void noteReadPace();
  void skipPictureBehindAudio();
  bool isReading() const;
  void setFrameTimes(KyrVideoFrame *frame, double time, double duration) const;

  std::atomic<int> references{1};
  /// Its file gave the video slower than the movie plays (the queue sets it, anyone reads).
  std::atomic<bool> readsSlowly{false};
  std::atomic<bool> loadingEnded{false};
  /// Whether the loading still runs, for its reads' stop condition, which may outlive this.
  std::shared_ptr<std::atomic<bool>> stillLoading = std::make_shared<std::atomic<bool>>(true);
  std::mutex callbackMutex;  ///< guards the callback, its target and whether it was told
  KyrAvPlayerReadyCallback readyToPlayCallback = nullptr;
  void *avDecoderCppObject = nullptr;
  bool readinessTold = false;
  bool loadedReady = false;     ///< the outcome of the loading, for a late callback
  bool hasPendingRate = false;  ///< a rate set before loading ended, kept in pendingRate
  double pendingRate = 0;

  std::shared_ptr<KyrMediaAsset> asset;
  float videoTimestamp = 0;
  std::unique_ptr<KyrMediaAssetReader> assetReader;
  std::unique_ptr<KyrAvTrackOutput> assetReaderVideoTrackOutput;
  bool isReady = false;
  std::atomic<float> playbackRate{0};  ///< read by nextAudioFrame too
  float nominalFrameRate = 0;
  std::deque<KyrVideoFrame> videoQueue;
  std::atomic<uint64_t> readersMade{0};
  KyrAvAudioReader audio;
  bool hasAlpha = false;
  bool refused = false;
  bool picturesWanted = true;  ///< set before the loading starts
};
