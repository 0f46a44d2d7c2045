#pragma once
// KyrVideoDecoder: what the video player drives of one open movie. Two implementations: the
// FFmpeg decoder (opens synchronously, ready at once) and the asset-reader decoder (opens
// asynchronously and reports its readiness later).
//
// A decoder keeps its own operations from overlapping: the player calls it from its two timer
// threads and from the threads of its public operations.
//
// Readiness reports: an asynchronous decoder reports the outcome of its opening once, through
// ReportPlaybackReady. A report made before the player adopts the decoder is kept and handed
// over at adoption, so none is lost; reports always reach the player on the high-priority
// global queue, never on the reporting thread.

#include "type/KyrAudioFrame.h"
#include "type/KyrVideoFrame.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>

class KyrVideoPlayer;
class KyrVideoDecoder;

/// The player's side of readiness reports; shared with its decoders so that a report still
/// under way when the player goes reaches no one.
struct KyrVideoPlayerLink {
  /// Shared by whoever calls into the player through the link (reports, timers, the readers'
  /// hand-overs: all brief, none reads a file); taken alone by the player's destruction.
  std::shared_mutex mutex;
  KyrVideoPlayer *player = nullptr;  ///< cleared when the player is destroyed
  /// Calls the player's readiness handler with a report of `from`, unless the player is gone.
  void Deliver(KyrVideoDecoder *from, bool canPlay);
};

class KyrVideoDecoder {
 public:
  KyrVideoDecoder() = default;
  KyrVideoDecoder(const KyrVideoDecoder &) = delete;
  KyrVideoDecoder &operator=(const KyrVideoDecoder &) = delete;
  virtual ~KyrVideoDecoder();

  virtual bool IsReady() = 0;
  /// The next frame in the direction of play (its image's reference is the caller's);
  /// false, leaving `frame` as it was, at the end (or start, going backward).
  virtual bool NextVideoFrame(KyrVideoFrame *frame) = 0;
  /// Appends one buffer of 512 samples at 48 kHz per channel to the frame's (new, empty)
  /// channel list; false when no audio is delivered (rate other than 1, no audio, end).
  virtual bool NextAudioFrame(KyrAudioFrame *frame) = 0;
  /// Positions decoding at the frame shown at `second`; with `frame` that frame is handed
  /// out and the next NextVideoFrame gives the one after it. False when the seek failed.
  virtual bool SeekToSecond(double second, KyrVideoFrame *frame) = 0;
  virtual double GetDuration() = 0;
  /// The signed rate: its sign is the direction of play; audio only at 1.
  virtual void SetPlaybackRate(double rate) = 0;
  virtual double GetLastDecodedVideoTimeStamp() = 0;
  /// True unless the movie has audio that this decoder can't deliver.
  virtual bool CanPlayAudio() = 0;
  virtual unsigned int GetAudioChannelCount() = 0;
  virtual double GetFrameRate() = 0;
  /// Whether the movie's file gives its pictures slower than the movie plays (a share that
  /// trickles): it can only show as a slideshow. Any thread.
  virtual bool ReadsSlowerThanItPlays() { return false; }
  /// Nothing more is wanted of the decoder (it is about to be closed): a read under way may
  /// end at its next chance, failing. Any thread; never waits.
  virtual void Abandon() {}

  /// The player takes the decoder over; a report made before is handed over now.
  void Adopt(std::shared_ptr<KyrVideoPlayerLink> link);
  /// An asynchronous decoder reports once whether the movie can be played.
  void ReportPlaybackReady(bool canPlay);
  /// Waits, at most `seconds`, until the decoder is ready or has reported that it can't
  /// play the movie; whether it is ready. For callers that drive a decoder without a player
  /// (benchmarks, tests).
  bool WaitForOpening(double seconds);

 protected:
  /// No further report reaches the player (asynchronous decoders call it first thing in
  /// their destructors).
  void Detach();

 private:
  std::mutex reportMutex;
  std::shared_ptr<KyrVideoPlayerLink> videoPlayer;  ///< null until adopted
  bool hasPendingReport = false;
  bool pendingReport = false;
  bool hasReported = false;  ///< the outcome, whoever it reached
  std::condition_variable reported;
};
