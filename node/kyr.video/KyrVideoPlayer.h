#pragma once
// KyrVideoPlayer: plays one movie through a decoder (FFmpeg, or the asset reader's), handing
// decoded frames and 512-sample audio buffers to delegate functions at their presentation
// times from one-shot timers on the high-priority global queue.
//
// Timing: when playback (re)starts at dispatch time S with the decoder's last decoded video
// timestamp T0, a frame or audio buffer of timestamp t is due at S + (t − T0) / r, r being the
// signed effective rate. The next frame and the next audio buffer are always decoded ahead.
//
// Reading: everything that calls the decoder (decoding ahead, the sound, seeks, rate changes,
// a loop's end) runs on the movie's two readers (KyrMovieReader.h), one for the pictures and
// the seeks, one for the sound. Each hands its outcome over under stateMutex, which is never
// held across a decoder call; the timers, the public operations and the release only take
// what the readers handed over. So a file that stops answering freezes its own picture and
// silences its own sound, and nothing else: pause, seek, rate, the release of the player and
// the stop return at once, and a read that has not answered within 5 s is named in one line,
// whether the movie plays, was paused or was left.

#include "library/KyrMovieFile.h"
#include "node/kyr.video/KyrMovieReader.h"
#include "node/kyr.video/KyrVideoDecoder.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/gl/KyrGlPool.h"
#include "type/KyrText.h"
#include "type/KyrVideoOptimization.h"
#include "type/KyrLoopType.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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
  /// Whether the movie was given up or no decoder could open its pictures: it never plays.
  bool HasFailed() { return failedLoading; }
  void Play();
  void Pause();
  void SetPlaybackRate(double rate);
  /// Moves playback to `second`; the frame there is the first one shown after it. Returns at
  /// once (the reader seeks): false only when there is nothing to seek.
  bool Seek(double second);
  /// Seeks to `second` mapped into the movie by the loop type (KyrVideo_validateTimestamp), at
  /// `rate` turned by the direction of the pass it falls in. Asked while the movie opens, it
  /// waits for nothing: the time and rate apply once the movie has opened.
  void SeekLooped(double second, double rate);
  double GetDuration();
  unsigned int GetAudioChannels();
  double GetLastFrameDelta() { return lastFrameDelta; }
  double GetCurrentTimestamp() { return currentTimestamp; }
  bool IsPlaying() { return isPlaying; }
  bool GetCurrentVideoFrame(KyrVideoFrame *frame);

  /// For callers that drive a paused player frame by frame (tests, benchmarks): these wait
  /// for the reader, at most `readSeconds` each, and answer false past it.
  bool GetVideoFrameAtSecond(double second, KyrVideoFrame *frame);
  bool NextVideoFrame(KyrVideoFrame *frame);
  bool NextAudioFrame(KyrAudioFrame *frame);

  /// The decoder's readiness report (an asynchronous decoder's outcome).
  void OnDecoderPlaybackReady(bool canPlay);
  /// A report relayed from `from`; reports of decoders no longer in use are dropped.
  void OnDecoderReport(KyrVideoDecoder *from, bool canPlay);

  std::atomic<KyrVideoFrameDelegate> videoDelegate{nullptr};
  std::atomic<KyrAudioFrameDelegate> audioDelegate{nullptr};
  std::atomic<KyrPlaybackFinishedDelegate> playbackFinishedDelegate{nullptr};
  std::atomic<KyrLoopType> loopType{KyrLoopType_None};
  /// Whether a movie that opens paused shows the picture its seek finds: one chosen in place of
  /// another does (else the picture of the movie before stays under its name); the first movie
  /// of a run does not, and the dome stays dark until Play.
  std::atomic<bool> showsPictureOpenedPaused{false};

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
  /// Seconds a read may go unanswered while the movie plays before the movie is named as
  /// stopped answering (5 unless a test says otherwise); also the bound of the waiting
  /// operations above.
  static double readSeconds;
  /// How long the oldest read of an opening under way has waited (zero: none waits), or
  /// nothing once there is no more to watch (the opening ended, or its decoder is gone).
  using OpeningReads = std::function<std::optional<std::chrono::steady_clock::duration>()>;
  /// Looks at an opening's reads four times a second while `reads` tells of them: one that has
  /// waited readSeconds, while no reader of the file had bytes meanwhile, names the movie of
  /// `url`, whether it is still chosen or was left. Once opened, its readers watch their own.
  static void WatchOpeningReads(std::string url, OpeningReads reads);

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
  friend struct KyrVideoPlayerOpening;
  /// What the player asks of its decoder often: asked once, on a thread that may wait for the
  /// file, when the decoder is ready.
  struct Facts {
    double duration = 0;
    double frameRate = 0;
    unsigned int audioChannels = 0;
    bool canPlayAudio = true;
    double lastTimestamp = 0;  ///< the last decoded video timestamp
    static Facts Of(KyrVideoDecoder *decoder);
  };
  /// What a job on the picture reader leaves for the player.
  struct Read {
    bool got = false;
    KyrVideoFrame frame = {nullptr, 0, 0};
    double lastTimestamp = 0;
    bool slow = false;  ///< the file gives its pictures slower than the movie plays
  };
  /// How a playback resumes once a move on the reader has ended.
  enum class Resume { Now, KeepFrameInterval, AfterEnd };

  KyrVideoPlayer(KyrText url, KyrVideoOptimization optimization);
  ~KyrVideoPlayer();

  /// Takes the decoder into use; `ready`: its facts, when it was ready as it opened.
  void AdoptDecoder(KyrVideoDecoder *newDecoder, bool isFfmpeg, const Facts *ready);
  /// Lets the decoder in use go (it is closed on the reader, after the reads under way).
  void RetireDecoder();
  /// Closes a decoder that is not used on the reader, off every lock: closing a file may wait.
  void CloseOnReader(KyrVideoDecoder *unused);
  /// The outcome of an opening that Create did not wait for (NULL: none could open the movie).
  void OnOpened(KyrVideoDecoder *chosen, bool isFfmpeg, KyrText resolved, const Facts *ready);
  /// Gives the movie of `link` up, with a line, when its opening is overdue at `when` or at
  /// the opening's later bound.
  static void GiveUpWhenOverdue(std::shared_ptr<KyrVideoPlayerLink> link,
                                std::shared_ptr<KyrVideoPlayerOpening> opening,
                                std::chrono::steady_clock::time_point when);
  void _OnDecoderPlaybackReady(bool canPlay);
  /// The decoder's facts, asked on the reader once it reported ready.
  void OnPrimed(uint64_t forGeneration, const Facts &facts);
  void BecomeReady();
  /// Under `stateMutex`, with the decoder's facts known: opens the other decoder when this one
  /// can't play the sound, and says so.
  bool OpenedTheOtherForSound();
  /// Opens the other decoder on a thread of its own, then hands it to OnAlternativeOpened:
  /// one that may play the sound the first can't (`isFallback` false), or FFmpeg in place of a
  /// first choice that turned out unable to play the movie.
  void OpenAlternative(bool isFfmpeg, bool isFallback);
  void OnAlternativeOpened(KyrVideoDecoder *alternative, bool isFfmpeg, bool isFallback,
                           bool ready, const Facts &facts);
  void ApplyPendingSettings();
  void _SetPlaybackRate(double rate);
  void _Seek(double second);
  void _SeekLooped(double second, double rate);
  /// Has the picture reader seek (when `second` is not negative) and set the decoder's rate
  /// (when `rate` is set), then resume playback as `resume` says.
  void Move(double second, const double *rate, Resume resume, bool wantFrame);
  void OnMoved(uint64_t forGeneration, bool sought, KyrVideoFrame frame, double lastTimestamp,
               double second, Resume resume);
  void _Play(dispatch_time_t start);
  /// Starts the timers at `start`, from the decoder's last decoded timestamp.
  void StartTimers(dispatch_time_t start);
  void _Pause();
  void RequestVideoRead();
  void RequestAudioRead();
  void OnVideoRead(uint64_t forGeneration, Read read);
  void OnAudioRead(uint64_t forGeneration, bool got, KyrAudioFrame frame);
  void sendVideoFrame(uint64_t token);
  void sendAudioFrame(uint64_t token);
  /// The end of the movie in the current direction, from the video timer: tells the delegate,
  /// then loops, mirrors or stops.
  void EndOfMovie();
  /// Arms the video timer at `when`; the token of that firing.
  uint64_t ArmVideo(dispatch_time_t when);
  void ArmAudio(dispatch_time_t when);
  /// Four times a second while the movie plays: names a movie whose reads have not answered.
  void ArmReadCheck();
  void CheckReads();
  /// A read answered: a movie named as stopped answering may be named so again.
  void NoteAnswered();
  /// Runs `job` on the picture reader and waits for it, at most readSeconds; false past it
  /// (then `abandoned` runs after the job, whenever it ends).
  bool ReadNow(const std::function<void(KyrVideoDecoder *)> &job, const std::function<void()> &abandoned);
  /// Seeks and waits for the seek, at most readSeconds; whether it succeeded in time.
  bool SeekNow(double second);
  dispatch_time_t dueTime(double timestamp);
  bool WaitForReadiness();
  dispatch_time_t now() { return clock(); }

  std::mutex stateMutex;  ///< guards what follows; never held across a decoder call
  std::condition_variable moved;  ///< a move on the reader ended
  double effectiveRate = 1.0;
  double requestedRate = 1.0;
  std::shared_ptr<KyrVideoDecoder> decoder;
  Facts facts;
  bool factsKnown = false;  ///< `facts` are those of the decoder in use
  std::shared_ptr<KyrMovieReader> pictureReader;
  std::shared_ptr<KyrMovieReader> soundReader;
  /// Bumped when the position or the decoder changes: what a reader read before is dropped.
  uint64_t generation = 1;
  uint64_t pendingMoves = 0;   ///< moves still on the reader: playback resumes after the last
  uint64_t videoReadFor = 0;   ///< the generation of the picture read under way; 0: none
  uint64_t audioReadFor = 0;   ///< the same of the sound read
  bool videoEnded = false;     ///< the picture reader found the end in the current direction
  bool audioEnded = false;
  uint64_t videoToken = 0;     ///< a timer firing armed with an older token does nothing
  uint64_t audioToken = 0;
  dispatch_time_t videoArmedAt = 0;
  /// The sound's timer runs: from a start until a pause or a move. A movie whose pictures
  /// ended without a loop plays its sound to its end (a sound file under a cover picture).
  bool soundRunning = false;
  bool readCheckArmed = false;
  /// A movie that opened paused: the picture found by the seek of generation `stillFor` is
  /// handed over, paused, by the video timer's firing of `stillToken`.
  uint64_t stillFor = 0;
  uint64_t stillToken = 0;
  bool lastSeekSucceeded = false;
  bool stallTold = false;      ///< the movie was named as stopped answering
  dispatch_time_t playbackStartTime = 0;
  double playbackStartTimestamp = 0;
  double lastDecodedTimestamp = 0;  ///< the decoder's, as its reader last saw it
  std::atomic<dispatch_time_t> lastSentVideoTime{DISPATCH_TIME_FOREVER};
  KyrVideoFrame heldVideoFrame = {nullptr, 0, 0};
  KyrAudioFrame heldAudioFrame = {nullptr, 0};
  std::atomic<bool> isPlaying{false};
  std::atomic<bool> isReady{false};
  std::atomic<bool> failedLoading{false};
  bool alternativeOpening = false;  ///< the other decoder opens meanwhile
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
  bool slowReadTold = false;  ///< the line of a file read slower than it plays was logged
  bool decoderIsFfmpeg = false;
  KyrText videoPath = nullptr;  ///< the URL resolved, once the movie has opened
  KyrText listedUrl = nullptr;  ///< the URL as given: what the lines name
  std::shared_ptr<KyrVideoPlayerLink> link;
  /// Set once the movie is left (as the choice of another is fired, or the player goes) or
  /// given up: its openings (the first, and the other decoder's) open nothing more and end
  /// their reads at their next one, so that a movie chosen again has its file to itself.
  /// Shared with them: they outlive the player.
  KyrMovieFileLeftMark openingsLeft = KyrMovieFile_leftMark();
};
