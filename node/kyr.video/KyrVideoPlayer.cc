// The video player: decoder choice and fallback, the two frame timers, play, pause, seek,
// rate, the end of the movie, and frames at a given second.

#include "node/kyr.video/KyrVideoPlayer.h"

#include "common/KyrLog.h"
#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrVideo.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "library/KyrMovieFile.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/gl/KyrGlPool.h"
#include "type/KyrReal.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
constexpr useconds_t readinessPoll = 41666;
constexpr double readinessTimeout = 10;
constexpr double minimumRate = 1e-5;


// Nanoseconds as a signed 64-bit count, kept inside its range.
int64_t toNanoseconds(double seconds) {
  double ns = seconds * 1e9;
  if (std::isnan(ns))
    return 0;
  return int64_t(std::clamp(ns, -9.0e18, 9.0e18));
}

dispatch_time_t offsetTime(dispatch_time_t start, int64_t delta) {
  if (delta < 0 && uint64_t(-delta) >= start)
    return 1;  // long past
  if (delta > 0 && start + uint64_t(delta) < start)
    return DISPATCH_TIME_FOREVER - 1;
  return start + uint64_t(delta);
}

double clampedRate(double rate) {
  if (std::isnan(rate))
    return minimumRate;
  return rate < 0 ? std::min(rate, -minimumRate) : std::max(rate, minimumRate);
}

KyrVideoDecoder *createDecoder(bool ffmpeg, KyrText path, bool *refused = nullptr,
                               bool picturesWanted = true) {
  if (KyrVideoPlayer::decoderFactory)
    return KyrVideoPlayer::decoderFactory(ffmpeg, path, refused);
  if (ffmpeg)
    return KyrFfmpegDecoder::Create(path, refused);
  return KyrAvDecoder::Create(path, refused, picturesWanted);
}
}  // namespace

KyrVideoDecoder *(*KyrVideoPlayer::decoderFactory)(bool, KyrText, bool *) = nullptr;
double KyrVideoPlayer::openingSeconds = KyrMovieFile_openSeconds;

// ---------------------------------------------------------------------------------------
// Life.

KyrVideoPlayer::KyrVideoPlayer(KyrText url, KyrVideoOptimization optimization)
    : clock([] { return dispatch_time(DISPATCH_TIME_NOW, 0); }),
      poolAtStart(KyrGlPool_getStatistics()),
      preferFfmpeg(optimization == KyrVideoOptimization_Random),
      link(std::make_shared<KyrVideoPlayerLink>()) {
  // The URL as the list shows it: the lines name the movie so. Its resolved form (which asks
  // the file system, and so may wait for a share) is made on the opening's thread.
  listedUrl = KyrText_make(url ? url : "");
  KyrText_retain(listedUrl);
  pthread_mutex_init(&decoderMutex, nullptr);
  videoTimer.canceled = dispatch_semaphore_create(0);
  audioTimer.canceled = dispatch_semaphore_create(0);
  link->player = this;
}

namespace {

/// The decoders one opening chose: the first choice, its alternative, or none.
struct Choice {
  KyrVideoDecoder *decoder = nullptr;
  bool isFfmpeg = false;
};

/// Opens the movie with the decoder of first choice and, when that one can't play the movie's
/// sound or can't open it, with the other. Runs on the opening's own thread.
Choice chooseDecoder(KyrText path, bool firstIsFfmpeg, bool picturesWanted) {
  Choice choice{nullptr, firstIsFfmpeg};
  bool refused = false;
  KyrVideoDecoder *first = createDecoder(firstIsFfmpeg, path, &refused, picturesWanted);
  if (first && first->CanPlayAudio()) {
    choice.decoder = first;
    KYR_LOG("Using first choice video decoder %s", firstIsFfmpeg ? "FFmpeg" : "AVFoundation");
    return choice;
  }
  if (refused)  // pictures too large for one decoder are so for the other
    return choice;
  KyrVideoDecoder *second = createDecoder(!firstIsFfmpeg, path, nullptr, picturesWanted);
  if (!first && !second) {
    if (KyrMovieFile_isNewToSay(path, "no decoder opens it"))
      KYR_LOG("AVFoundation and FFmpeg video decoders failed to open the movie.");
  } else if (first && !second) {
    choice.decoder = first;
  } else if (!first || second->CanPlayAudio()) {
    delete first;
    choice = {second, !firstIsFfmpeg};
    if (firstIsFfmpeg)
      KYR_LOG("Using AvFoundation video decoder despite optimization preference.");
    else
      KYR_LOG("Using FFmpeg video decoder despite optimization preference.");
  } else {
    delete second;
    choice.decoder = first;
  }
  return choice;
}

}  // namespace

/// One opening of a movie, on a thread of its own: the question whether its file answers, then
/// the decoders. It outlives the player when the player goes first.
struct KyrVideoPlayerOpening {
  using Clock = std::chrono::steady_clock;

  std::mutex mutex;
  std::condition_variable ended;
  bool answered = false;    ///< the file answered: the decoders are reading it
  bool done = false;
  bool handedOver = false;  ///< the player no longer waits: the outcome goes to it by its link
  Choice choice;
  KyrText resolved = nullptr;  ///< the movie's URL resolved, for a caller that waited (one reference)
  /// The file must answer by the first; the decoders, which decode the first pictures of a
  /// movie that may be large, must be done by the second.
  Clock::time_point answerBy = KyrMovieFile_deadlineFromNow();
  Clock::time_point openBy = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(KyrVideoPlayer::openingSeconds));

  ~KyrVideoPlayerOpening() { KyrText_release(resolved); }

  /// Under `mutex`: the reason to give the movie up at `now`, or empty while it may go on.
  std::string overdue(Clock::time_point now) const {
    if (done)
      return "";
    if (!answered)
      return now >= answerBy ? KyrMovieFile_silence() : "";
    return now >= openBy ? KyrMovieFile_notOpened(KyrVideoPlayer::openingSeconds) : "";
  }
};

KyrVideoPlayer *KyrVideoPlayer::Create(KyrText url, KyrVideoOptimization optimization,
                                       bool picturesWanted, bool waitForOpening) {
  if (!KyrMovieFile_hasValidEscapes(url)) {
    KYR_LOG("Error: Couldn't open \"%s\": it holds a malformed or NUL percent escape.", url);
    return nullptr;
  }
  auto *player = new KyrVideoPlayer(url, optimization);
  auto opening = std::make_shared<KyrVideoPlayerOpening>();
  std::shared_ptr<KyrVideoPlayerLink> link = player->link;
  std::string listed = player->listedUrl;
  bool firstIsFfmpeg = player->preferFfmpeg;
  uint64_t choice = KyrMovieFile_currentChoice();
  // Detached: a file that never answers keeps this thread, never the caller.
  std::thread([opening, link, listed, firstIsFfmpeg, picturesWanted] {
    std::string why;
    Choice choice{nullptr, firstIsFfmpeg};
    KyrText resolved = nullptr;
    KyrMovieFileAnswer answer = KyrMovieFile_ask(listed.c_str(), opening->answerBy, &why);
    if (answer == KyrMovieFile_readable) {
      {
        std::lock_guard<std::mutex> lock(opening->mutex);
        opening->answered = true;
      }
      if (!KyrMovieFile_takeOpeningPlace(listed.c_str())) {
        // Earlier openings of the file still hang in its reads: this one would only join them.
        KyrMovieFile_logGivenUp(listed.c_str(), "its earlier openings still wait for its file");
      } else {
        KyrText text = KyrText_make(listed.c_str());
        KyrText_retain(text);
        resolved = KyrUrl_normalize(text, 0);
        KyrText_retain(resolved);
        KyrText_release(text);
        if (resolved)
          choice = chooseDecoder(resolved, firstIsFfmpeg, picturesWanted);
        KyrMovieFile_giveOpeningPlace(listed.c_str());
      }
    } else if (answer != KyrMovieFile_stopping) {
      KyrMovieFile_logGivenUp(listed.c_str(), why);
    }
    std::unique_lock<std::mutex> lock(opening->mutex);
    opening->done = true;
    if (!opening->handedOver) {
      opening->choice = choice;
      opening->resolved = resolved;
      opening->ended.notify_all();
      return;
    }
    lock.unlock();
    std::lock_guard<std::mutex> linkLock(link->mutex);
    if (link->player)
      link->player->OnOpened(choice.decoder, choice.isFfmpeg, resolved);
    else
      delete choice.decoder;
    KyrText_release(resolved);
  }).detach();

  {
    std::unique_lock<std::mutex> lock(opening->mutex);
    if (!waitForOpening && !opening->done) {
      // The caller goes on; the movie plays (what was asked meanwhile applies) once it opens.
      opening->handedOver = true;
      lock.unlock();
      GiveUpWhenOverdue(link, opening, opening->answerBy);
      return player;
    }
    std::string overdue;
    // A later choice of the operator's, or a stop, ends the wait at once: nobody needs this
    // movie any more.
    auto left = [choice] { return KyrEventLoop_isTerminationRequested() || KyrMovieFile_isLeft(choice); };
    while ((overdue = opening->overdue(std::chrono::steady_clock::now())).empty() && !opening->done && !left())
      opening->ended.wait_for(lock, std::chrono::milliseconds(20));
    if (!opening->done) {
      // Whatever opens late is closed by the opening itself.
      opening->handedOver = true;
      lock.unlock();
      if (!left())
        KyrMovieFile_logGivenUp(player->listedUrl, overdue);
      player->failedLoading = true;
      delete player;
      return nullptr;
    }
  }
  Choice chosen = opening->choice;
  KyrText resolved = opening->resolved;
  opening->resolved = nullptr;
  if (!chosen.decoder) {
    KyrText_release(resolved);
    player->failedLoading = true;
    delete player;
    return nullptr;
  }
  pthread_mutex_lock(&player->decoderMutex);
  player->videoPath = resolved;
  player->AdoptDecoder(chosen.decoder, chosen.isFfmpeg);
  if (chosen.decoder->IsReady())
    player->isReady = true;
  pthread_mutex_unlock(&player->decoderMutex);
  return player;
}

void KyrVideoPlayer::OnOpened(KyrVideoDecoder *chosen, bool isFfmpeg, KyrText resolved) {
  pthread_mutex_lock(&decoderMutex);
  if (!chosen || failedLoading) {
    delete chosen;  // given up meanwhile: what opened late is closed
    failedLoading = true;
  } else {
    KyrText_retain(resolved);
    KyrText_release(videoPath);
    videoPath = resolved;
    AdoptDecoder(chosen, isFfmpeg);
    if (chosen->IsReady())
      _OnDecoderPlaybackReady(true);
  }
  pthread_mutex_unlock(&decoderMutex);
}

void KyrVideoPlayer::GiveUpWhenOverdue(std::shared_ptr<KyrVideoPlayerLink> link,
                                       std::shared_ptr<KyrVideoPlayerOpening> opening,
                                       std::chrono::steady_clock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - std::chrono::steady_clock::now());
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, std::max<int64_t>(left.count(), 0)),
                 dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [link, opening] {
                   std::string overdue;
                   auto now = std::chrono::steady_clock::now();
                   {
                     std::lock_guard<std::mutex> lock(opening->mutex);
                     overdue = opening->done ? (now >= opening->openBy ? KyrMovieFile_notOpened(openingSeconds) : "")
                                             : opening->overdue(now);
                     if (overdue.empty()) {
                       // The file answered in time: its decoders, and a reader that goes on
                       // loading once they have opened it, have until their own bound.
                       GiveUpWhenOverdue(link, opening, opening->openBy);
                       return;
                     }
                   }
                   std::lock_guard<std::mutex> linkLock(link->mutex);
                   KyrVideoPlayer *player = link->player;
                   if (!player)
                     return;
                   pthread_mutex_lock(&player->decoderMutex);
                   if (!player->isReady && !player->failedLoading) {
                     // Named before anyone waiting can see the movie given up.
                     if (!KyrEventLoop_isTerminationRequested())
                       KyrMovieFile_logGivenUp(player->listedUrl, overdue);
                     player->failedLoading = true;
                   }
                   pthread_mutex_unlock(&player->decoderMutex);
                 });
}

void KyrVideoPlayer::AdoptDecoder(KyrVideoDecoder *newDecoder, bool isFfmpeg) {
  decoder = newDecoder;
  decoderIsFfmpeg = isFfmpeg;
  if (decoder)
    decoder->Adopt(link);
}

const char *KyrVideoPlayer::DecoderName() {
  return decoder ? (decoderIsFfmpeg ? "FFmpeg" : "AVFoundation") : "none";
}

void KyrVideoPlayer::Destroy() {
  // Nothing is waited for: an opening still under way finds the player gone and closes what it
  // opened, and a decoder still loading is let go of by its own release.
  delete this;
}

KyrVideoPlayer::~KyrVideoPlayer() {
  {
    // No report reaches the player from now on (one under way finishes first).
    std::lock_guard<std::mutex> guard(link->mutex);
    link->player = nullptr;
  }
  pthread_mutex_lock(&decoderMutex);
  if (isPlaying)
    _Pause();
  stopTimer(videoTimer);
  stopTimer(audioTimer);
  dispatch_release(videoTimer.canceled);
  dispatch_release(audioTimer.canceled);
  delete decoder;
  decoder = nullptr;
  FrameCounts played = GetFrameCounts();
  if (played.decoded)
    KYR_DEBUG("%s: %llu video frames decoded, %llu handed on (%llu late by more than a frame), "
              "%llu skipped by the decoder; textures of the movie's size held: at most %llu, "
              "%.1f on average",
              listedUrl, (unsigned long long)played.decoded,
              (unsigned long long)played.delivered, (unsigned long long)played.late,
              (unsigned long long)played.skipped, (unsigned long long)played.mostHeld,
              double(played.heldSum) / double(played.decoded));
  if (played.decoded) {
    KyrGlPoolStatistics pool = KyrGlPool_getStatistics();
    KYR_DEBUG("%s: the GL pool made %llu textures and reused %llu meanwhile", listedUrl,
              (unsigned long long)(pool.texturesCreated - poolAtStart.texturesCreated),
              (unsigned long long)(pool.texturesReused - poolAtStart.texturesReused));
  }
  KyrText_release(videoPath);
  KyrText_release(listedUrl);
  KyrImage_release(heldVideoFrame.image);
  heldVideoFrame.image = nullptr;
  heldVideoFrame.timestamp = -1;
  KyrList_KyrAudioSamples_release(heldAudioFrame.channels);
  heldAudioFrame.channels = nullptr;
  heldAudioFrame.timestamp = -1;
  pthread_mutex_unlock(&decoderMutex);
  int error = pthread_mutex_destroy(&decoderMutex);
  if (error)
    KYR_LOG("Error: Couldn't destroy decoder mutex: %s", strerror(error));
}

KyrVideoPlayer::FrameCounts KyrVideoPlayer::GetFrameCounts() {
  std::lock_guard<std::mutex> guard(countsMutex);
  return counts;
}

// ---------------------------------------------------------------------------------------
// Readiness.

void KyrVideoPlayer::OnDecoderPlaybackReady(bool canPlay) {
  pthread_mutex_lock(&decoderMutex);
  _OnDecoderPlaybackReady(canPlay);
  pthread_mutex_unlock(&decoderMutex);
}

void KyrVideoPlayer::OnDecoderReport(KyrVideoDecoder *from, bool canPlay) {
  pthread_mutex_lock(&decoderMutex);
  // While the other decoder opens, a report of this one's (a late copy of one already
  // answered) starts nothing more.
  if (from == decoder && !isReady && !failedLoading && !alternativeOpening)
    _OnDecoderPlaybackReady(canPlay);
  pthread_mutex_unlock(&decoderMutex);
}

void KyrVideoPlayer::ApplyPendingSettings() {
  _SetPlaybackRate(rateOnReady);
  if (loopedSeekOnReady) {
    loopedSeekOnReady = false;
    _SeekLooped(seekOnReady, rateOnReady);
  } else if (seekOnReady > -1 && !_Seek(seekOnReady)) {
    KYR_LOG("Error: Couldn't seek.");
  }
  if (playOnReady)
    _Play(now());
}

void KyrVideoPlayer::_OnDecoderPlaybackReady(bool canPlay) {
  if (canPlay) {
    if (decoder && !decoder->CanPlayAudio()) {
      // The other decoder may play the sound: it opens off every lock (it reads the file).
      OpenAlternative(!decoderIsFfmpeg, false);
      return;
    }
    ApplyPendingSettings();
    isReady = true;
    return;
  }
  if (preferFfmpeg) {
    KYR_LOG("Both AvFoundation and FFmpeg failed to load this video.  Try using a different "
            "video or audio codec.");
    failedLoading = true;
    return;
  }
  delete decoder;
  decoder = nullptr;
  OpenAlternative(true, true);
}

void KyrVideoPlayer::OpenAlternative(bool isFfmpeg, bool isFallback) {
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  std::string path = videoPath ? videoPath : "";
  alternativeOpening = true;
  // Detached: a file that stalls keeps this thread; Play, Pause and the player's release never
  // wait for it.
  std::thread([link, path, isFfmpeg, isFallback] {
    KyrText text = KyrText_make(path.c_str());
    KyrText_retain(text);
    KyrVideoDecoder *alternative = createDecoder(isFfmpeg, text);
    KyrText_release(text);
    std::lock_guard<std::mutex> linkLock(link->mutex);
    if (!link->player) {
      delete alternative;
      return;
    }
    pthread_mutex_lock(&link->player->decoderMutex);
    link->player->OnAlternativeOpened(alternative, isFfmpeg, isFallback);
    pthread_mutex_unlock(&link->player->decoderMutex);
  }).detach();
}

void KyrVideoPlayer::OnAlternativeOpened(KyrVideoDecoder *alternative, bool isFfmpeg, bool isFallback) {
  alternativeOpening = false;
  if (failedLoading) {
    delete alternative;  // given up meanwhile
    return;
  }
  if (isFallback) {
    if (!alternative) {
      KYR_LOG("Both AvFoundation and FFmpeg failed to load this video.  Try using a different "
              "video or audio codec.");
      failedLoading = true;
      return;
    }
    AdoptDecoder(alternative, isFfmpeg);
    ApplyPendingSettings();
    isReady = true;
    KYR_LOG("On second thought, AVFoundation decided it couldn't play this video.  Fell back "
            "on FFmpeg successfully.");
    return;
  }
  if (alternative && alternative->CanPlayAudio()) {
    delete decoder;
    AdoptDecoder(alternative, isFfmpeg);
    // A replacement still loading reports through the same handler.
    if (!alternative->IsReady())
      return;
  } else {
    delete alternative;
  }
  ApplyPendingSettings();
  isReady = true;
}

bool KyrVideoPlayer::WaitForReadiness() {
  double start = KyrLogGetElapsedTime();
  uint64_t choice = KyrMovieFile_currentChoice();
  while (!isReady) {
    // A stop waits for nobody's movie, nor does a choice the operator has left.
    if (failedLoading || KyrEventLoop_isTerminationRequested() || KyrMovieFile_isLeft(choice))
      return false;
    if (KyrLogGetElapsedTime() - start >= readinessTimeout)
      return isReady;  // this answer only: a later readiness still counts
    usleep(readinessPoll);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Public operations.

void KyrVideoPlayer::Play() {
  pthread_mutex_lock(&decoderMutex);
  if (!isPlaying) {
    if (isReady)
      _Play(now());
    else
      playOnReady = true;
  }
  pthread_mutex_unlock(&decoderMutex);
}

void KyrVideoPlayer::Pause() {
  pthread_mutex_lock(&decoderMutex);
  playOnReady = false;  // a pause given while the movie opens holds once it has opened
  if (isPlaying)
    _Pause();
  pthread_mutex_unlock(&decoderMutex);
}

void KyrVideoPlayer::SetPlaybackRate(double rate) {
  pthread_mutex_lock(&decoderMutex);
  requestedRate = rate;
  if (isReady)
    _SetPlaybackRate(rate);
  else
    rateOnReady = rate;
  pthread_mutex_unlock(&decoderMutex);
}

bool KyrVideoPlayer::Seek(double second) {
  pthread_mutex_lock(&decoderMutex);
  bool result = false;
  if (isReady) {
    result = _Seek(second);
  } else {
    seekOnReady = second;
    loopedSeekOnReady = false;
  }
  pthread_mutex_unlock(&decoderMutex);
  return result;
}

void KyrVideoPlayer::SeekLooped(double second, double rate) {
  pthread_mutex_lock(&decoderMutex);
  requestedRate = rate;
  if (isReady) {
    _SeekLooped(second, rate);
  } else {
    seekOnReady = second;
    rateOnReady = rate;
    loopedSeekOnReady = true;
  }
  pthread_mutex_unlock(&decoderMutex);
}

void KyrVideoPlayer::_SeekLooped(double second, double rate) {
  double duration = decoder ? decoder->GetDuration() : 0;
  int direction = 1;
  double time = KyrVideo_validateTimestamp(second, duration, loopType, &direction);
  if (!_Seek(time))
    KYR_LOG("Error: Couldn't seek.");
  _SetPlaybackRate(rate * direction);
}

double KyrVideoPlayer::GetDuration() {
  if (!WaitForReadiness())
    return 0;
  pthread_mutex_lock(&decoderMutex);
  double duration = failedLoading || !decoder ? 0 : decoder->GetDuration();
  pthread_mutex_unlock(&decoderMutex);
  return duration;
}

unsigned int KyrVideoPlayer::GetAudioChannels() {
  if (!WaitForReadiness())
    return 0;
  pthread_mutex_lock(&decoderMutex);
  unsigned int channels = failedLoading || !decoder ? 0 : decoder->GetAudioChannelCount();
  pthread_mutex_unlock(&decoderMutex);
  return channels;
}

bool KyrVideoPlayer::NextVideoFrame(KyrVideoFrame *frame) {
  if (isPlaying || !isReady || !decoder)
    return false;
  return decoder->NextVideoFrame(frame);
}

bool KyrVideoPlayer::NextAudioFrame(KyrAudioFrame *frame) {
  if (isPlaying || !isReady || !decoder)
    return false;
  return decoder->NextAudioFrame(frame);
}

bool KyrVideoPlayer::GetCurrentVideoFrame(KyrVideoFrame *frame) {
  if (!heldVideoFrame.image)
    return false;
  *frame = heldVideoFrame;
  return true;
}

bool KyrVideoPlayer::GetVideoFrameAtSecond(double second, KyrVideoFrame *out) {
  if (!decoder)
    return false;
  double frameRate = decoder->GetFrameRate();
  double frameDuration = frameRate > 0 && std::isfinite(frameRate) ? 1 / frameRate : 1 / 30.0;
  double duration = GetDuration();
  double t = std::max(std::min(second, duration), 0.0);
  double target = t + 1e-4;

  if (heldVideoFrame.image) {
    double ts = heldVideoFrame.timestamp, d = heldVideoFrame.duration;
    if ((ts < target && target < ts + d) ||
        (KyrReal_areEqual(ts + d, duration) && KyrReal_areEqual(t, duration))) {
      *out = heldVideoFrame;
      return true;
    }
    if (std::fabs(t - ts) < 5 * frameDuration && ((t - ts > 0) == (effectiveRate > 0))) {
      for (int attempt = 0; attempt < 5; ++attempt) {
        KyrVideoFrame next = {nullptr, 0, 0};
        if (!NextVideoFrame(&next))
          continue;
        KyrImage_release(heldVideoFrame.image);
        heldVideoFrame = next;
        if (next.timestamp + next.duration > target) {
          *out = heldVideoFrame;
          return true;
        }
      }
    }
  }

  bool result;
  if (t > duration - 0.5 && effectiveRate > 0) {
    result = Seek(duration - 0.5);
    KyrVideoFrame next = {nullptr, 0, 0};
    while (target > heldVideoFrame.timestamp + heldVideoFrame.duration && NextVideoFrame(&next)) {
      KyrImage_release(heldVideoFrame.image);
      heldVideoFrame = next;
      next = {nullptr, 0, 0};
    }
  } else {
    result = Seek(t);
  }
  *out = heldVideoFrame;
  return result;
}

// ---------------------------------------------------------------------------------------
// Internal operations (decoderMutex held).

void KyrVideoPlayer::_SetPlaybackRate(double rate) {
  bool wasPlaying = isPlaying;
  if (wasPlaying)
    _Pause();
  effectiveRate = clampedRate(rate);
  if (decoder)
    decoder->SetPlaybackRate(rate);
  if (!wasPlaying)
    return;
  dispatch_time_t lastSent = lastSentVideoTime;
  double frameRate = decoder ? decoder->GetFrameRate() : 0;
  // Without a usable frame rate there is no frame interval to keep: restart at once.
  if (lastSent == DISPATCH_TIME_FOREVER || !(frameRate > 0) || !std::isfinite(frameRate)) {
    _Play(now());
    return;
  }
  int64_t interval = toNanoseconds(1 / frameRate / effectiveRate);
  dispatch_time_t current = now();
  uint64_t elapsed = current - lastSent;
  if (elapsed < uint64_t(interval))
    _Play(current + uint64_t(interval) - elapsed);
  else
    _Play(current);
}

bool KyrVideoPlayer::_Seek(double second) {
  if (!decoder)
    return false;
  KyrVideoFrame frame = {nullptr, 0, 0};
  if (isPlaying) {
    _Pause();
    // The frame at the new position is the first one delivered after the seek.
    bool sought = decoder->SeekToSecond(second, &frame);
    if (!sought) {
      KyrImage_release(frame.image);
      return false;
    }
    KyrImage_release(heldVideoFrame.image);
    heldVideoFrame = frame;
    lastSentVideoTime = DISPATCH_TIME_FOREVER;
    _Play(now());
    return true;
  }
  bool sought = decoder->SeekToSecond(second, &frame);
  if (!sought) {
    KyrImage_release(frame.image);
    return false;
  }
  KyrImage_release(heldVideoFrame.image);
  heldVideoFrame = frame;
  KyrList_KyrAudioSamples_release(heldAudioFrame.channels);
  heldAudioFrame.channels = nullptr;
  heldAudioFrame.timestamp = -1;
  return true;
}

void KyrVideoPlayer::_Play(dispatch_time_t start) {
  if (!decoder)
    return;
  isPlaying = true;
  playbackStartTime = start;
  playbackStartTimestamp = decoder->GetLastDecodedVideoTimeStamp();
  currentTimestamp = playbackStartTimestamp;
  stopTimer(videoTimer);
  stopTimer(audioTimer);
  startTimer(videoTimer, start, &KyrVideoPlayer::sendVideoFrame);
  startTimer(audioTimer, start, &KyrVideoPlayer::sendAudioFrame);
}

void KyrVideoPlayer::_Pause() {
  isPlaying = false;
  stopTimer(videoTimer);
  stopTimer(audioTimer);
}

// ---------------------------------------------------------------------------------------
// Timers.

void KyrVideoPlayer::startTimer(Timer &timer, dispatch_time_t start, Handler handler) {
  dispatch_source_t source =
      dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT,
                             dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0));
  timer.source = source;
  timer.stopping = false;
  timer.armedAt = start;
  dispatch_source_set_timer(source, start, DISPATCH_TIME_FOREVER, 0);
  dispatch_source_set_event_handler(source, [this, handler] { (this->*handler)(); });
  dispatch_semaphore_t canceled = timer.canceled;
  dispatch_source_set_cancel_handler(source, [canceled] { dispatch_semaphore_signal(canceled); });
  dispatch_resume(source);
}

void KyrVideoPlayer::stopTimer(Timer &timer) {
  if (!timer.source)
    return;
  timer.stopping = true;
  dispatch_source_cancel(timer.source);
  dispatch_semaphore_wait(timer.canceled, DISPATCH_TIME_FOREVER);
  dispatch_release(timer.source);
  timer.source = nullptr;
}

void KyrVideoPlayer::rearm(Timer &timer, dispatch_time_t when) {
  timer.armedAt = when;
  dispatch_source_set_timer(timer.source, when, DISPATCH_TIME_FOREVER, 0);
}

dispatch_time_t KyrVideoPlayer::dueTime(double timestamp) {
  return offsetTime(playbackStartTime,
                    toNanoseconds((timestamp - playbackStartTimestamp) / effectiveRate));
}

void KyrVideoPlayer::sendVideoFrame() {
  if (heldVideoFrame.image) {
    KyrVideoFrameDelegate delegate = videoDelegate;
    if (delegate) {
      dispatch_time_t sent = now();
      lastSentVideoTime = sent;
      videoDueTime = videoTimer.armedAt;
      delegate(heldVideoFrame);
      int64_t allowed = toNanoseconds(heldVideoFrame.duration / std::fabs(effectiveRate));
      std::lock_guard<std::mutex> guard(countsMutex);
      ++counts.delivered;
      if (sent > videoTimer.armedAt && sent - videoTimer.armedAt > uint64_t(std::max<int64_t>(allowed, 0)))
        ++counts.late;
    }
    KyrImage_release(heldVideoFrame.image);
    heldVideoFrame.image = nullptr;
  }

  dispatch_time_t due;
  double previous = currentTimestamp;
  bool gotFrame = decoder->NextVideoFrame(&heldVideoFrame);
  if (!slowReadTold && decoder->ReadsSlowerThanItPlays()) {
    slowReadTold = true;
    KYR_LOG("The movie '%s' is read slower than it plays: its file gives its pictures late, so it "
            "shows as a slideshow.",
            KyrMovieFile_nameInLines(listedUrl).c_str());
  }
  if (gotFrame) {
    double t = heldVideoFrame.timestamp;
    lastFrameDelta = t - previous;
    currentTimestamp = t;
    {
      // A step of n frame durations in the playing direction passes over n - 1 frames.
      double d = heldVideoFrame.duration;
      double steps = d > 0 ? (effectiveRate < 0 ? previous - t : t - previous) / d : 0;
      // Only the debug line at the end tells it: the pool's lock is not taken for nothing.
      uint64_t held = heldVideoFrame.image && KyrIsDebugEnabled()
                          ? KyrGlTexturePool_getHeldCount(heldVideoFrame.image->pixelsWide,
                                                          heldVideoFrame.image->pixelsHigh)
                                .now
                          : 0;
      std::lock_guard<std::mutex> guard(countsMutex);
      ++counts.decoded;
      if (steps > 1.5 && steps < 1e6)
        counts.skipped += uint64_t(std::lround(steps)) - 1;
      counts.mostHeld = std::max(counts.mostHeld, held);
      counts.heldSum += held;
    }
    if (t == previous && heldVideoFrame.duration > 0)
      // A frame repeated to wait for the audio shows for its own duration, not at once again.
      due = offsetTime(videoTimer.armedAt,
                       toNanoseconds(heldVideoFrame.duration / std::fabs(effectiveRate)));
    else
      due = dueTime(t);
  } else {
    heldVideoFrame.image = nullptr;
    if (!isPlaying)
      return;
    // The start of the next run is read under the lock: a Play from another thread may be
    // setting it now.
    if (!EndOfMovie(&due) || !due)
      return;
  }
  if (isPlaying && std::fabs(effectiveRate) > 1e-4)
    rearm(videoTimer, due);
}

// The end of the movie in the current direction. Waits for decoderMutex, unless an operation
// holding it is stopping this timer (it waits for this handler): then it gives way, and the
// operation decides what happens next. Whether the step ran; `restartAt` is when the next run
// starts, or 0 when the movie stops here.
bool KyrVideoPlayer::EndOfMovie(dispatch_time_t *restartAt) {
  while (pthread_mutex_trylock(&decoderMutex) != 0) {
    if (videoTimer.stopping)
      return false;
    usleep(200);
  }
  KyrPlaybackFinishedDelegate finished = playbackFinishedDelegate;
  if (finished && !(effectiveRate < 0 && playbackStartTimestamp == 0))
    finished();
  // The loop mode is read once: another thread may change it while this end is handled (the
  // wait for the audio timer below leaves it time to), and that change applies at the next end.
  const KyrLoopType loop = loopType;
  switch (loop) {
    case KyrLoopType_Loop:
    case KyrLoopType_Mirror:
      stopTimer(audioTimer);
      if (loop == KyrLoopType_Loop) {
        if (!KyrReal_areEqual(effectiveRate, requestedRate)) {
          effectiveRate = clampedRate(requestedRate);
          decoder->SetPlaybackRate(requestedRate);
        }
        decoder->SeekToSecond(effectiveRate > 0 ? 0 : decoder->GetDuration(), nullptr);
      } else {
        effectiveRate = -effectiveRate;
        decoder->SetPlaybackRate(effectiveRate);
      }
      playbackStartTime = now();
      playbackStartTimestamp = decoder->GetLastDecodedVideoTimeStamp();
      currentTimestamp = playbackStartTimestamp;
      startTimer(audioTimer, playbackStartTime, &KyrVideoPlayer::sendAudioFrame);
      break;
    default:
      isPlaying = false;
      break;
  }
  *restartAt = isPlaying && std::fabs(effectiveRate) > 1e-4 ? playbackStartTime : 0;
  pthread_mutex_unlock(&decoderMutex);
  return true;
}

void KyrVideoPlayer::sendAudioFrame() {
  if (heldAudioFrame.channels) {
    KyrAudioFrameDelegate delegate = audioDelegate;
    if (delegate && KyrListGetCount_KyrAudioSamples(heldAudioFrame.channels) > 0)
      delegate(heldAudioFrame.channels);
    KyrList_KyrAudioSamples_release(heldAudioFrame.channels);
    heldAudioFrame.channels = nullptr;
  }
  KyrList_KyrAudioSamples channels = KyrListCreate_KyrAudioSamples();
  KyrList_KyrAudioSamples_retain(channels);
  heldAudioFrame = {channels, 0};
  if (decoder->NextAudioFrame(&heldAudioFrame)) {
    rearm(audioTimer, dueTime(heldAudioFrame.timestamp));
  } else {
    KyrList_KyrAudioSamples_release(heldAudioFrame.channels);
    heldAudioFrame.channels = nullptr;
  }
}
