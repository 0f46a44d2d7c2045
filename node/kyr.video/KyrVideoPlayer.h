#pragma once
// KyrVideoPlayer: plays one movie through a decoder (FFmpeg, or the asset reader's), handing
// decoded frames and 512-sample audio buffers to delegate functions at their presentation
// times from two one-shot timers on the high-priority global queue.
//
// Timing: when playback (re)starts at dispatch time S with the decoder's last decoded video
// timestamp T0, a frame or audio buffer of timestamp t is due at S + (t − T0) / r, r being the
// signed effective rate. The next frame and the next audio buffer are always decoded ahead.
//
// decoderMutex guards the public operations and the end-of-movie step. Operations that move
// the position or change the rate stop the timers (cancel and wait) before they touch the
// decoder; the end-of-movie step gives way to such an operation rather than wait for it.

#include "node/kyr.video/KyrVideoDecoder.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/gl/KyrGlPool.h"
#include "type/KyrText.h"
#include "type/KyrVideoOptimization.h"
#include "type/KyrLoopType.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>

struct KyrVideoPlayerOpening;

typedef void (*KyrVideoFrameDelegate)(KyrVideoFrame frame);
typedef void (*KyrAudioFrameDelegate)(KyrList_KyrAudioSamples channels);
typedef void (*KyrPlaybackFinishedDelegate)(void);

class KyrVideoPlayer {
 public:
  /// A player for the URL, or NULL when no decoder can open it. Without `picturesWanted` (a
  /// player asked only about the movie, never played) the asset reader's loading makes no
  /// images of the first pictures, so it neither waits for the GL nor uploads.
  ///
  /// The movie opens on a thread of its own, after its file has answered (KyrMovieFile.h). It is
  /// given up, with a line that says so, when its file has not answered within the answer's
  /// bound, or has answered but the movie has not opened within 30 seconds.
  /// With `waitForOpening` Create waits for the opening (never past that bound, nor past a
  /// termination request); without, it hands the player back at once, still opening: what is
  /// asked meanwhile applies once it has opened, and a movie that can't open never plays.
  static KyrVideoPlayer *Create(KyrText url, KyrVideoOptimization optimization,
                                bool picturesWanted = true, bool waitForOpening = true);
  /// Deletes the player at once, whether or not it is ready.
  void Destroy();

  bool IsReady() { return isReady; }
  void Play();
  void Pause();
  void SetPlaybackRate(double rate);
  bool Seek(double second);
  /// Seeks to `second` mapped into the movie by the loop type (KyrVideo_validateTimestamp), at
  /// `rate` turned by the direction of the pass it falls in. Asked while the movie opens, it
  /// waits for nothing: the time and rate apply once the movie has opened.
  void SeekLooped(double second, double rate);
  double GetDuration();
  unsigned int GetAudioChannels();
  double GetLastFrameDelta() { return lastFrameDelta; }
  double GetCurrentTimestamp() { return currentTimestamp; }
  bool GetVideoFrameAtSecond(double second, KyrVideoFrame *frame);
  bool NextVideoFrame(KyrVideoFrame *frame);
  bool NextAudioFrame(KyrAudioFrame *frame);
  bool GetCurrentVideoFrame(KyrVideoFrame *frame);
  bool IsPlaying() { return isPlaying; }

  /// The decoder's readiness report (an asynchronous decoder's outcome).
  void OnDecoderPlaybackReady(bool canPlay);
  /// A report relayed from `from`; reports of decoders no longer in use are dropped.
  void OnDecoderReport(KyrVideoDecoder *from, bool canPlay);

  std::atomic<KyrVideoFrameDelegate> videoDelegate{nullptr};
  std::atomic<KyrAudioFrameDelegate> audioDelegate{nullptr};
  std::atomic<KyrPlaybackFinishedDelegate> playbackFinishedDelegate{nullptr};
  std::atomic<KyrLoopType> loopType{KyrLoopType_None};

  /// The clock of the timing model (dispatch time now, by default). Tests put a fixed time
  /// here: every due time then lies in the past of the timers' own clock, so frames come at
  /// once, and `videoDueTime` tells when each should have come.
  std::function<dispatch_time_t()> clock;
  /// The due time of the video timer firing in progress (read in the video delegate).
  std::atomic<dispatch_time_t> videoDueTime{0};
  /// Which decoder plays the movie: "FFmpeg" or "AVFoundation" (tests and logs).
  const char *DecoderName();
  /// Makes the first choice of decoder and its alternative in place of the FFmpeg and the
  /// asset-reader decoders, when set (tests put a fake decoder here).
  static KyrVideoDecoder *(*decoderFactory)(bool ffmpeg, KyrText url, bool *refused);
  /// Seconds a movie whose file has answered has to open: its decoders read the file and decode
  /// its first pictures, which takes seconds for a large master on a slow machine, and a file
  /// that stalls after its first bytes is given up then. 30 unless a test says otherwise.
  static double openingSeconds;

  /// What the video timer has done since the player was made; a debug log line tells it when
  /// the player goes.
  struct FrameCounts {
    uint64_t decoded = 0;    ///< frames taken from the decoder while playing
    uint64_t delivered = 0;  ///< frames handed to the video delegate
    uint64_t late = 0;       ///< of those, handed over more than their own duration after due
    uint64_t skipped = 0;    ///< movie frames the decoder passed over (timestamps that jump)
    /// Textures of the movie's size held (frames, and what the graph made of that size),
    /// looked at as each frame is decoded: the most, and their sum over `decoded`.
    uint64_t mostHeld = 0;
    uint64_t heldSum = 0;
  };
  FrameCounts GetFrameCounts();

 private:
  using Handler = void (KyrVideoPlayer::*)();
  struct Timer {
    dispatch_source_t source = nullptr;
    dispatch_semaphore_t canceled = nullptr;
    std::atomic<bool> stopping{false};
    dispatch_time_t armedAt = 0;
  };

  KyrVideoPlayer(KyrText url, KyrVideoOptimization optimization);
  ~KyrVideoPlayer();

  void AdoptDecoder(KyrVideoDecoder *newDecoder, bool isFfmpeg);
  /// The outcome of an opening that Create did not wait for (NULL: none could open the movie).
  void OnOpened(KyrVideoDecoder *chosen, bool isFfmpeg, KyrText resolved);
  /// Gives the movie of `link` up, with a line, when its opening is overdue at `when` or at
  /// the opening's later bound.
  static void GiveUpWhenOverdue(std::shared_ptr<KyrVideoPlayerLink> link,
                                std::shared_ptr<KyrVideoPlayerOpening> opening,
                                std::chrono::steady_clock::time_point when);
  void _OnDecoderPlaybackReady(bool canPlay);
  /// Opens the other decoder on a thread of its own, then hands it to OnAlternativeOpened:
  /// one that may play the sound the first can't (`isFallback` false), or FFmpeg in place of a
  /// first choice that turned out unable to play the movie.
  void OpenAlternative(bool isFfmpeg, bool isFallback);
  void OnAlternativeOpened(KyrVideoDecoder *alternative, bool isFfmpeg, bool isFallback);
  void ApplyPendingSettings();
  void _SetPlaybackRate(double rate);
  bool _Seek(double second);
  void _SeekLooped(double second, double rate);
  void _Play(dispatch_time_t start);
  void _Pause();
  void sendVideoFrame();
  void sendAudioFrame();
  bool EndOfMovie(dispatch_time_t *restartAt);
  void startTimer(Timer &timer, dispatch_time_t start, Handler handler);
  void stopTimer(Timer &timer);
  void rearm(Timer &timer, dispatch_time_t when);
  dispatch_time_t dueTime(double timestamp);
  bool WaitForReadiness();
  dispatch_time_t now() { return clock(); }

  double effectiveRate = 1.0;
  double requestedRate = 1.0;
  KyrVideoDecoder *decoder = nullptr;
  dispatch_time_t playbackStartTime = 0;
  double playbackStartTimestamp = 0;
  Timer videoTimer;
  Timer audioTimer;
  std::atomic<dispatch_time_t> lastSentVideoTime{DISPATCH_TIME_FOREVER};
  KyrVideoFrame heldVideoFrame = {nullptr, 0, 0};
  KyrAudioFrame heldAudioFrame = {nullptr, 0};
  std::atomic<bool> isPlaying{false};
  std::atomic<bool> isReady{false};
  std::atomic<bool> failedLoading{false};
  bool alternativeOpening = false;  ///< under decoderMutex: the other decoder opens meanwhile
  bool playOnReady = false;
  double seekOnReady = -1.0;
  bool loopedSeekOnReady = false;  ///< seekOnReady is a time to map by the loop type
  double rateOnReady = 1.0;
  std::atomic<double> currentTimestamp{0};
  std::atomic<double> lastFrameDelta{0};
  std::mutex countsMutex;  ///< guards counts (the video timer writes, anyone reads)
  FrameCounts counts;
  /// The GL pool's counters when the player was made: its debug line tells how many textures
  /// the pool had to make meanwhile (each a new allocation the driver clears).
  KyrGlPoolStatistics poolAtStart;
  bool preferFfmpeg = false;
  bool slowReadTold = false;  ///< the line of a file read slower than it plays was logged (video timer)
  bool decoderIsFfmpeg = false;
  pthread_mutex_t decoderMutex;
  KyrText videoPath = nullptr;  ///< the URL resolved, once the movie has opened
  KyrText listedUrl = nullptr;  ///< the URL as given: what the lines name
  std::shared_ptr<KyrVideoPlayerLink> link;
};
