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
#include <functional>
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

/// The URL the decoders open (one reference): an absolute local path as it stands (a link is
/// opened through, and resolving it would cost a slow share a call for each of its folders),
/// anything else normalised.
KyrText resolvedUrl(const std::string &listed) {
  std::string path = KyrMovieFile_localPath(listed.c_str());
  KyrText resolved;
  if (!path.empty() && path[0] == '/') {
    resolved = KyrMovieFile_urlOfPath(path.c_str());
  } else {
    KyrText text = KyrText_make(listed.c_str());
    KyrText_retain(text);
    resolved = KyrUrl_normalize(text, 0);
    KyrText_release(text);
  }
  KyrText_retain(resolved);
  return resolved;
}

/// `left`: whether the movie was left meanwhile, when its reads end.
KyrVideoDecoder *createDecoder(bool ffmpeg, KyrText path, bool *refused, bool picturesWanted,
                               const std::function<bool()> &left) {
  if (KyrVideoPlayer::decoderFactory)
    return KyrVideoPlayer::decoderFactory(ffmpeg, path, refused);
  if (ffmpeg)
    return KyrFfmpegDecoder::Create(path, refused, left);
  return KyrAvDecoder::Create(path, refused, picturesWanted, left);
}

/// Whether the movie of an opening was left: `left` as its decoders ask it. A stop leaves every
/// movie: what it interrupts is no failure, and is named by nobody.
std::function<bool()> leftWhen(const KyrMovieFileLeftMark &left) {
  return [left] { return left->load() || KyrEventLoop_isTerminationRequested(); };
}
}  // namespace

KyrVideoDecoder *(*KyrVideoPlayer::decoderFactory)(bool, KyrText, bool *) = nullptr;
double KyrVideoPlayer::openingSeconds = KyrMovieFile_openSeconds;
double KyrVideoPlayer::readSeconds = KyrMovieFile_answerSeconds;

namespace {
dispatch_queue_t timerQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0); }

/// Runs `call` on the player of `link`, unless the player is gone.
template <class Call>
void withPlayer(const std::shared_ptr<KyrVideoPlayerLink> &link, Call call) {
  std::shared_lock<std::shared_mutex> lock(link->mutex);
  if (link->player)
    call(link->player);
}

/// Whether a read that has waited `waited` has stopped answering: it has waited its while, and
/// no reader of the movie's file had bytes meanwhile (one that waits behind other reads of a
/// share still delivering is slow).
bool hasStoppedAnswering(const char *url, std::chrono::steady_clock::duration waited) {
  return waited >= std::chrono::duration<double>(KyrVideoPlayer::readSeconds) &&
         !KyrMovieFile_isDelivering(url, KyrVideoPlayer::readSeconds);
}

/// Names the movie of `url` as stopped answering, once per movie until its file answers.
void tellStopped(const char *url) { KyrMovieFile_logStoppedAnswering(url, KyrVideoPlayer::readSeconds); }
}  // namespace

void KyrVideoPlayer::WatchOpeningReads(std::string url, OpeningReads reads) {
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 4), timerQueue(), [url, reads] {
    std::optional<std::chrono::steady_clock::duration> waited = reads();
    if (!waited || KyrEventLoop_isTerminationRequested())
      return;
    if (hasStoppedAnswering(url.c_str(), *waited)) {
      tellStopped(url.c_str());
      return;
    }
    WatchOpeningReads(url, reads);
  });
}

namespace {

/// How long the longer of a movie's two reads under way has run.
std::chrono::steady_clock::duration longestRead(KyrMovieReader &pictures, KyrMovieReader &sound) {
  return std::max(pictures.BusyFor(), sound.BusyFor());
}

/// Goes on looking at the readers of a movie left while a read was under way, four times a
/// second until the read returns: one that has hung readSeconds names the movie. The operator
/// needs that line most when the share under a movie just left is failing.
void watchLeftReads(std::shared_ptr<KyrMovieReader> pictures, std::shared_ptr<KyrMovieReader> sound,
                    std::string url) {
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 4), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                 [pictures, sound, url] {
                   auto waited = longestRead(*pictures, *sound);
                   if (waited == std::chrono::steady_clock::duration::zero() || KyrEventLoop_isTerminationRequested())
                     return;  // the read returned (the readers end), or the process stops
                   if (hasStoppedAnswering(url.c_str(), waited)) {
                     tellStopped(url.c_str());
                     return;
                   }
                   watchLeftReads(pictures, sound, url);
                 });
}
}  // namespace

KyrVideoPlayer::Facts KyrVideoPlayer::Facts::Of(KyrVideoDecoder *decoder) {
  Facts facts;
  if (!decoder)
    return facts;
  facts.duration = decoder->GetDuration();
  facts.frameRate = decoder->GetFrameRate();
  facts.audioChannels = decoder->GetAudioChannelCount();
  facts.canPlayAudio = decoder->CanPlayAudio();
  facts.lastTimestamp = decoder->GetLastDecodedVideoTimeStamp();
  return facts;
}

// ---------------------------------------------------------------------------------------
// Life.

KyrVideoPlayer::KyrVideoPlayer(KyrText url, KyrVideoOptimization optimization)
    : clock([] { return dispatch_time(DISPATCH_TIME_NOW, 0); }),
      pictureReader(KyrMovieReader::Start("movie pictures")),
      soundReader(KyrMovieReader::Start("movie sound")),
      poolAtStart(KyrGlPool_getStatistics()),
      preferFfmpeg(optimization == KyrVideoOptimization_Random),
      link(std::make_shared<KyrVideoPlayerLink>()) {
  // The URL as the list shows it: the lines name the movie so. Its resolved form (which asks
  // the file system, and so may wait for a share) is made on the opening's thread.
  listedUrl = KyrText_make(url ? url : "");
  KyrText_retain(listedUrl);
  link->player = this;
}

namespace {

/// The decoders one opening chose: the first choice, its alternative, or none.
struct Choice {
  KyrVideoDecoder *decoder = nullptr;
  bool isFfmpeg = false;
};

/// Opens the movie with the decoder of first choice and, when that one can't play the movie's
/// sound or can't open it, with the other. Runs on the opening's own thread. A movie left
/// meanwhile is opened no further, nor named.
Choice chooseDecoder(KyrText path, bool firstIsFfmpeg, bool picturesWanted,
                     const std::function<bool()> &left) {
  Choice choice{nullptr, firstIsFfmpeg};
  if (left())
    return choice;
  bool refused = false;
  KyrVideoDecoder *first = createDecoder(firstIsFfmpeg, path, &refused, picturesWanted, left);
  if (first && first->CanPlayAudio()) {
    choice.decoder = first;
    KYR_LOG("Using first choice video decoder %s", firstIsFfmpeg ? "FFmpeg" : "AVFoundation");
    return choice;
  }
  if (refused)  // pictures too large for one decoder are so for the other
    return choice;
  if (left())
    return {first, firstIsFfmpeg};
  KyrVideoDecoder *second = createDecoder(!firstIsFfmpeg, path, nullptr, picturesWanted, left);
  if (left()) {
    delete second;
    return {first, firstIsFfmpeg};
  }
  if (!first && !second) {
    // Once per movie within 2 s: the two players of one choice (the duration read-out's and
    // the movie node's) both open it.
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
  bool ready = false;            ///< the decoder chosen was ready at once: `facts` are its
  KyrVideoPlayer::Facts facts;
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
  std::function<bool()> left = leftWhen(player->openingsLeft);
  // Detached: a file that never answers keeps this thread, never the caller.
  std::thread([opening, link, listed, firstIsFfmpeg, picturesWanted, left] {
    std::string why;
    Choice choice{nullptr, firstIsFfmpeg};
    KyrText resolved = nullptr;
    bool ready = false;
    Facts facts;
    // A movie left before its opening began (its choice's event came after a newer act) asks
    // its file nothing.
    KyrMovieFileAnswer answer =
        left() ? KyrMovieFile_stopping : KyrMovieFile_ask(listed.c_str(), opening->answerBy, &why, left);
    if (answer == KyrMovieFile_readable) {
      {
        std::lock_guard<std::mutex> lock(opening->mutex);
        opening->answered = true;
      }
      if (!KyrMovieFile_awaitOpeningPlace(listed.c_str(), left)) {
        // Earlier openings of the file still hang in its reads: this one would only join them.
        if (!left())
          KyrMovieFile_logGivenUp(listed.c_str(), "its earlier openings still wait for its file");
      } else if (left()) {
        KyrMovieFile_giveOpeningPlace(listed.c_str());  // left while its file answered: never opened
      } else {
        resolved = resolvedUrl(listed);
        if (resolved)
          choice = chooseDecoder(resolved, firstIsFfmpeg, picturesWanted, left);
        // What the player asks of a ready decoder is asked here, where a wait harms nobody.
        ready = choice.decoder && choice.decoder->IsReady();
        if (ready)
          facts = Facts::Of(choice.decoder);
        KyrMovieFile_giveOpeningPlace(listed.c_str());
      }
    } else if (answer != KyrMovieFile_stopping) {
      KyrMovieFile_logGivenUp(listed.c_str(), why);
    }
    std::unique_lock<std::mutex> lock(opening->mutex);
    opening->done = true;
    if (!opening->handedOver) {
      opening->choice = choice;
      opening->ready = ready;
      opening->facts = facts;
      opening->resolved = resolved;
      opening->ended.notify_all();
      return;
    }
    lock.unlock();
    bool taken = false;
    withPlayer(link, [&](KyrVideoPlayer *player) {
      taken = true;
      player->OnOpened(choice.decoder, choice.isFfmpeg, resolved, ready ? &facts : nullptr);
    });
    if (!taken)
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
  std::lock_guard<std::mutex> lock(player->stateMutex);
  player->videoPath = resolved;
  player->AdoptDecoder(chosen.decoder, chosen.isFfmpeg, opening->ready ? &opening->facts : nullptr);
  // Nothing was asked of the player yet: a decoder ready at once makes it ready, unless it
  // turns out unable to play the sound, when the other decoder opens first.
  if (opening->ready && !player->OpenedTheOtherForSound())
    player->isReady = true;
  return player;
}

void KyrVideoPlayer::OnOpened(KyrVideoDecoder *chosen, bool isFfmpeg, KyrText resolved, const Facts *ready) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (!chosen || failedLoading) {
    CloseOnReader(chosen);  // given up meanwhile: what opened late is closed
    failedLoading = true;
    return;
  }
  KyrText_retain(resolved);
  KyrText_release(videoPath);
  videoPath = resolved;
  AdoptDecoder(chosen, isFfmpeg, ready);
  if (ready)
    _OnDecoderPlaybackReady(true);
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
                   withPlayer(link, [&](KyrVideoPlayer *player) {
                     std::lock_guard<std::mutex> lock(player->stateMutex);
                     if (!player->isReady && !player->failedLoading) {
                       // Named before anyone waiting can see the movie given up.
                       if (!KyrEventLoop_isTerminationRequested())
                         KyrMovieFile_logGivenUp(player->listedUrl, overdue);
                       player->failedLoading = true;
                       *player->openingsLeft = true;  // what it still reads is for nobody
                     }
                   });
                 });
}

void KyrVideoPlayer::AdoptDecoder(KyrVideoDecoder *newDecoder, bool isFfmpeg, const Facts *ready) {
  RetireDecoder();
  decoder.reset(newDecoder);
  decoderIsFfmpeg = isFfmpeg;
  factsKnown = ready != nullptr;
  facts = ready ? *ready : Facts();
  lastDecodedTimestamp = facts.lastTimestamp;
  ++generation;  // what the readers read of another decoder is dropped
  if (newDecoder)
    newDecoder->Adopt(link);
}

void KyrVideoPlayer::RetireDecoder() {
  if (!decoder)
    return;
  decoder->Abandon();
  // The job holds the last reference: the decoder is closed (its file too) on the reader,
  // after the reads under way, never here under stateMutex.
  pictureReader->Post([retired = std::move(decoder)] {});
}

void KyrVideoPlayer::CloseOnReader(KyrVideoDecoder *unused) {
  if (!unused)
    return;
  // Closed on the reader, after the reads under way: closing a file may wait for it too.
  unused->Abandon();
  pictureReader->Post([closing = std::shared_ptr<KyrVideoDecoder>(unused)] {});
}

const char *KyrVideoPlayer::DecoderName() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return decoder ? (decoderIsFfmpeg ? "FFmpeg" : "AVFoundation") : "none";
}

void KyrVideoPlayer::Destroy() {
  // Nothing is waited for: an opening still under way finds the player gone and closes what it
  // opened, a decoder still loading is let go of by its own release, and the readers close the
  // movie once their reads under way return, if ever.
  delete this;
}

KyrVideoPlayer::~KyrVideoPlayer() {
  {
    // No report, timer or reader reaches the player from now on (one under way, always brief,
    // finishes first).
    std::unique_lock<std::shared_mutex> guard(link->mutex);
    link->player = nullptr;
  }
  std::lock_guard<std::mutex> lock(stateMutex);
  isPlaying = false;
  // An opening still under way reads no more: the movie was left.
  *openingsLeft = true;
  bool stuck = pictureReader->BusyFor() > std::chrono::seconds(1) || soundReader->BusyFor() > std::chrono::seconds(1);
  // A reader that hangs in a read keeps one of its file's places until the read returns: a
  // file that stopped answering keeps only a few such threads.
  // The place goes back once both readers have ended.
  std::shared_ptr<void> place;
  if (stuck && KyrMovieFile_holdOpeningPlace(listedUrl)) {
    std::string url = listedUrl;
    place = std::shared_ptr<void>(nullptr, [url](void *) { KyrMovieFile_giveOpeningPlace(url.c_str()); });
  }
  // A read under way that has not been named yet is named once it has hung its while, though
  // the movie is left.
  if (!stallTold && longestRead(*pictureReader, *soundReader) > std::chrono::steady_clock::duration::zero())
    watchLeftReads(pictureReader, soundReader, listedUrl);
  if (decoder)
    decoder->Abandon();  // a read under way ends at its next chance: leaving a movie stops its reading
  // The reader's last job holds the last reference: the movie is closed there.
  pictureReader->Release([closing = std::move(decoder), place] {});
  soundReader->Release([place = std::move(place)] {});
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
  KyrList_KyrAudioSamples_release(heldAudioFrame.channels);
  heldAudioFrame.channels = nullptr;
}

KyrVideoPlayer::FrameCounts KyrVideoPlayer::GetFrameCounts() {
  std::lock_guard<std::mutex> guard(countsMutex);
  return counts;
}

// ---------------------------------------------------------------------------------------
// Readiness.

void KyrVideoPlayer::OnDecoderPlaybackReady(bool canPlay) {
  std::lock_guard<std::mutex> lock(stateMutex);
  _OnDecoderPlaybackReady(canPlay);
}

void KyrVideoPlayer::OnDecoderReport(KyrVideoDecoder *from, bool canPlay) {
  std::lock_guard<std::mutex> lock(stateMutex);
  // While the other decoder opens, a report of this one's (a late copy of one already
  // answered) starts nothing more.
  if (from == decoder.get() && !isReady && !failedLoading && !alternativeOpening)
    _OnDecoderPlaybackReady(canPlay);
}

void KyrVideoPlayer::ApplyPendingSettings() {
  uint64_t before = generation;
  _SetPlaybackRate(rateOnReady);
  if (loopedSeekOnReady) {
    loopedSeekOnReady = false;
    _SeekLooped(seekOnReady, rateOnReady);
  } else if (seekOnReady > -1) {
    _Seek(seekOnReady);
  }
  // A movie paused while it opened shows the picture its seek finds, paused: else the picture
  // of the movie before would stay under its name.
  if (showsPictureOpenedPaused && !playOnReady && generation != before)
    stillFor = generation;
  if (playOnReady)
    _Play(now());
}

void KyrVideoPlayer::_OnDecoderPlaybackReady(bool canPlay) {
  if (canPlay) {
    if (!factsKnown && decoder) {
      // The decoder's facts are asked on its reader: a file may keep the asker waiting.
      std::shared_ptr<KyrVideoDecoder> asked = decoder;
      std::shared_ptr<KyrVideoPlayerLink> link = this->link;
      uint64_t forGeneration = generation;
      pictureReader->Post([asked = std::move(asked), link = std::move(link), forGeneration] {
        Facts facts = Facts::Of(asked.get());
        withPlayer(link, [&](KyrVideoPlayer *player) { player->OnPrimed(forGeneration, facts); });
      });
      return;
    }
    BecomeReady();
    return;
  }
  // A movie left meanwhile (its reads cut short) is tried no further, and named by nobody.
  if (leftWhen(openingsLeft)()) {
    failedLoading = true;
    return;
  }
  if (preferFfmpeg) {
    KYR_LOG("Both AvFoundation and FFmpeg failed to load this video.  Try using a different "
            "video or audio codec.");
    failedLoading = true;
    return;
  }
  RetireDecoder();
  OpenAlternative(true, true);
}

void KyrVideoPlayer::OnPrimed(uint64_t forGeneration, const Facts &primed) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (forGeneration != generation || isReady || failedLoading || alternativeOpening)
    return;
  facts = primed;
  factsKnown = true;
  lastDecodedTimestamp = primed.lastTimestamp;
  BecomeReady();
}

void KyrVideoPlayer::BecomeReady() {
  if (OpenedTheOtherForSound())
    return;
  ApplyPendingSettings();
  isReady = true;
}

bool KyrVideoPlayer::OpenedTheOtherForSound() {
  if (!decoder || facts.canPlayAudio)
    return false;
  // The other decoder may play the sound: it opens off every lock (it reads the file).
  OpenAlternative(!decoderIsFfmpeg, false);
  return true;
}

void KyrVideoPlayer::OpenAlternative(bool isFfmpeg, bool isFallback) {
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  std::string path = videoPath ? videoPath : "";
  std::string listed = listedUrl;
  std::function<bool()> left = leftWhen(openingsLeft);
  alternativeOpening = true;
  // Detached: a file that stalls keeps this thread; Play, Pause and the player's release never
  // wait for it. It takes one of the file's places, as an opening does.
  std::thread([link, path, listed, isFfmpeg, isFallback, left] {
    KyrVideoDecoder *alternative = nullptr;
    bool ready = false;
    Facts facts;
    if (left()) {
      // Left (or given up) meanwhile: its file is opened no more.
    } else if (KyrMovieFile_takeOpeningPlace(listed.c_str())) {
      KyrText text = KyrText_make(path.c_str());
      KyrText_retain(text);
      alternative = createDecoder(isFfmpeg, text, nullptr, true, left);
      KyrText_release(text);
      ready = alternative && alternative->IsReady();
      if (ready)
        facts = Facts::Of(alternative);
      else if (alternative)
        facts.canPlayAudio = alternative->CanPlayAudio();
      KyrMovieFile_giveOpeningPlace(listed.c_str());
    } else if (!left()) {
      KyrMovieFile_logGivenUp(listed.c_str(), "its earlier openings still wait for its file");
    }
    bool taken = false;
    withPlayer(link, [&](KyrVideoPlayer *player) {
      taken = true;
      std::lock_guard<std::mutex> lock(player->stateMutex);
      player->OnAlternativeOpened(alternative, isFfmpeg, isFallback, ready, facts);
    });
    if (!taken)
      delete alternative;
  }).detach();
}

void KyrVideoPlayer::OnAlternativeOpened(KyrVideoDecoder *alternative, bool isFfmpeg, bool isFallback,
                                         bool ready, const Facts &alternativeFacts) {
  alternativeOpening = false;
  if (failedLoading) {
    CloseOnReader(alternative);  // given up meanwhile
    return;
  }
  if (isFallback) {
    if (!alternative) {
      KYR_LOG("Both AvFoundation and FFmpeg failed to load this video.  Try using a different "
              "video or audio codec.");
      failedLoading = true;
      return;
    }
    AdoptDecoder(alternative, isFfmpeg, ready ? &alternativeFacts : nullptr);
    if (!ready) {
      // A fallback still loading reports through the same handler.
      return;
    }
    ApplyPendingSettings();
    isReady = true;
    KYR_LOG("On second thought, AVFoundation decided it couldn't play this video.  Fell back "
            "on FFmpeg successfully.");
    return;
  }
  if (alternative && alternativeFacts.canPlayAudio) {
    AdoptDecoder(alternative, isFfmpeg, ready ? &alternativeFacts : nullptr);
    // A replacement still loading reports through the same handler.
    if (!ready)
      return;
  } else {
    CloseOnReader(alternative);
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
  std::lock_guard<std::mutex> lock(stateMutex);
  if (isPlaying)
    return;
  if (isReady)
    _Play(now());
  else
    playOnReady = true;
}

void KyrVideoPlayer::Pause() {
  std::lock_guard<std::mutex> lock(stateMutex);
  playOnReady = false;  // a pause given while the movie opens holds once it has opened
  if (isPlaying)
    _Pause();
}

void KyrVideoPlayer::SetPlaybackRate(double rate) {
  std::lock_guard<std::mutex> lock(stateMutex);
  requestedRate = rate;
  if (isReady)
    _SetPlaybackRate(rate);
  else
    rateOnReady = rate;
}

bool KyrVideoPlayer::Seek(double second) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (!isReady) {
    seekOnReady = second;
    loopedSeekOnReady = false;
    return false;
  }
  if (!decoder)
    return false;
  _Seek(second);
  return true;
}

void KyrVideoPlayer::SeekLooped(double second, double rate) {
  std::lock_guard<std::mutex> lock(stateMutex);
  requestedRate = rate;
  if (isReady) {
    _SeekLooped(second, rate);
  } else {
    seekOnReady = second;
    rateOnReady = rate;
    loopedSeekOnReady = true;
  }
}

double KyrVideoPlayer::GetDuration() {
  if (!WaitForReadiness())
    return 0;
  std::lock_guard<std::mutex> lock(stateMutex);
  return failedLoading || !decoder ? 0 : facts.duration;
}

unsigned int KyrVideoPlayer::GetAudioChannels() {
  if (!WaitForReadiness())
    return 0;
  std::lock_guard<std::mutex> lock(stateMutex);
  return failedLoading || !decoder ? 0 : facts.audioChannels;
}

bool KyrVideoPlayer::GetCurrentVideoFrame(KyrVideoFrame *frame) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (!heldVideoFrame.image)
    return false;
  *frame = heldVideoFrame;
  return true;
}

// ---------------------------------------------------------------------------------------
// Waiting operations, for callers that drive a paused player.

bool KyrVideoPlayer::ReadNow(const std::function<void(KyrVideoDecoder *)> &job,
                             const std::function<void()> &abandoned) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool gaveUp = false;
  };
  std::shared_ptr<KyrVideoDecoder> reading;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (isPlaying || !isReady)
      return false;
    reading = decoder;
  }
  if (!reading)
    return false;
  auto waiter = std::make_shared<Waiter>();
  // The job holds the reference: a decoder retired meanwhile is closed on the reader.
  pictureReader->Post([reading = std::move(reading), waiter, job, abandoned] {
    job(reading.get());
    std::lock_guard<std::mutex> lock(waiter->mutex);
    waiter->finished = true;
    waiter->done.notify_all();
    if (waiter->gaveUp && abandoned)
      abandoned();
  });
  std::unique_lock<std::mutex> lock(waiter->mutex);
  if (!waiter->done.wait_for(lock, std::chrono::duration<double>(readSeconds), [&] { return waiter->finished; }))
    waiter->gaveUp = true;
  return waiter->finished;
}

bool KyrVideoPlayer::NextVideoFrame(KyrVideoFrame *frame) {
  auto read = std::make_shared<Read>();
  bool answered = ReadNow(
      [read](KyrVideoDecoder *reading) {
        read->got = reading->NextVideoFrame(&read->frame);
        read->lastTimestamp = reading->GetLastDecodedVideoTimeStamp();
      },
      [read] { KyrImage_release(read->frame.image); });
  if (!answered || !read->got)
    return false;
  std::lock_guard<std::mutex> lock(stateMutex);
  lastDecodedTimestamp = read->lastTimestamp;
  *frame = read->frame;
  return true;
}

bool KyrVideoPlayer::NextAudioFrame(KyrAudioFrame *frame) {
  auto read = std::make_shared<KyrAudioFrame>(KyrAudioFrame{frame->channels, 0});
  auto got = std::make_shared<bool>(false);
  KyrList_KyrAudioSamples_retain(read->channels);  // the reader may outlive the wait
  bool answered = ReadNow([read, got](KyrVideoDecoder *reading) { *got = reading->NextAudioFrame(read.get()); },
                          [read] { KyrList_KyrAudioSamples_release(read->channels); });
  if (!answered)
    return false;
  KyrList_KyrAudioSamples_release(read->channels);
  frame->timestamp = read->timestamp;
  return *got;
}

bool KyrVideoPlayer::SeekNow(double second) {
  std::unique_lock<std::mutex> lock(stateMutex);
  if (!isReady || !decoder || isPlaying)
    return false;
  _Seek(second);
  uint64_t forGeneration = generation;
  bool ended = moved.wait_for(lock, std::chrono::duration<double>(readSeconds),
                              [&] { return pendingMoves == 0 || generation != forGeneration; });
  return ended && generation == forGeneration && lastSeekSucceeded;
}

bool KyrVideoPlayer::GetVideoFrameAtSecond(double second, KyrVideoFrame *out) {
  double frameRate, rate;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!decoder)
      return false;
    frameRate = facts.frameRate;
    rate = effectiveRate;
  }
  double frameDuration = frameRate > 0 && std::isfinite(frameRate) ? 1 / frameRate : 1 / 30.0;
  double duration = GetDuration();
  double t = std::max(std::min(second, duration), 0.0);
  double target = t + 1e-4;
  // Replaces the held frame by the next one; whether there was one.
  auto step = [this] {
    KyrVideoFrame next = {nullptr, 0, 0};
    if (!NextVideoFrame(&next))
      return false;
    std::lock_guard<std::mutex> lock(stateMutex);
    KyrImage_release(heldVideoFrame.image);
    heldVideoFrame = next;
    return true;
  };
  auto held = [this] {
    std::lock_guard<std::mutex> lock(stateMutex);
    return heldVideoFrame;
  };

  KyrVideoFrame current = held();
  if (current.image) {
    double ts = current.timestamp, d = current.duration;
    if ((ts < target && target < ts + d) ||
        (KyrReal_areEqual(ts + d, duration) && KyrReal_areEqual(t, duration))) {
      *out = current;
      return true;
    }
    if (std::fabs(t - ts) < 5 * frameDuration && ((t - ts > 0) == (rate > 0))) {
      for (int attempt = 0; attempt < 5; ++attempt) {
        if (!step())
          continue;
        current = held();
        if (current.timestamp + current.duration > target) {
          *out = current;
          return true;
        }
      }
    }
  }

  bool result;
  if (t > duration - 0.5 && rate > 0) {
    result = SeekNow(duration - 0.5);
    while (target > held().timestamp + held().duration && step()) {
    }
  } else {
    result = SeekNow(t);
  }
  *out = held();
  return result;
}

// ---------------------------------------------------------------------------------------
// Internal operations (stateMutex held).

void KyrVideoPlayer::_SeekLooped(double second, double rate) {
  int direction = 1;
  double time = KyrVideo_validateTimestamp(second, decoder ? facts.duration : 0, loopType, &direction);
  _Seek(time);
  _SetPlaybackRate(rate * direction);
}

void KyrVideoPlayer::_SetPlaybackRate(double rate) {
  effectiveRate = clampedRate(rate);
  if (decoder)
    Move(-1, &rate, Resume::KeepFrameInterval, false);
}

void KyrVideoPlayer::_Seek(double second) {
  if (!decoder)
    return;
  // The frame at the new position is the first one delivered after the seek.
  lastSentVideoTime = DISPATCH_TIME_FOREVER;
  Move(second, nullptr, Resume::Now, true);
}

void KyrVideoPlayer::Move(double second, const double *rate, Resume resume, bool wantFrame) {
  ++pendingMoves;
  // The timers wait for the move: a firing armed before it does nothing.
  ++videoToken;
  ++audioToken;
  soundRunning = false;
  videoEnded = false;  // a new rate may turn the direction
  audioEnded = false;
  if (second >= 0) {
    // What was read at the old position is dropped, and so is what is being read there.
    ++generation;
    KyrImage_release(heldVideoFrame.image);
    heldVideoFrame = {nullptr, 0, 0};
    KyrList_KyrAudioSamples_release(heldAudioFrame.channels);
    heldAudioFrame = {nullptr, -1};
  }
  std::shared_ptr<KyrVideoDecoder> moving = decoder;
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  uint64_t forGeneration = generation;
  bool hasRate = rate != nullptr;
  double newRate = rate ? *rate : 0;
  pictureReader->Post([moving = std::move(moving), link = std::move(link), forGeneration, second, hasRate,
                       newRate, resume, wantFrame] {
    KyrVideoFrame frame = {nullptr, 0, 0};
    bool sought = true;
    if (second >= 0)
      sought = moving->SeekToSecond(second, wantFrame ? &frame : nullptr);
    if (hasRate)
      moving->SetPlaybackRate(newRate);
    double lastTimestamp = moving->GetLastDecodedVideoTimeStamp();
    bool taken = false;
    withPlayer(link, [&](KyrVideoPlayer *player) {
      taken = true;
      player->OnMoved(forGeneration, sought, frame, lastTimestamp, second, resume);
    });
    if (!taken)
      KyrImage_release(frame.image);
  });
  ArmReadCheck();
}

void KyrVideoPlayer::OnMoved(uint64_t forGeneration, bool sought, KyrVideoFrame frame,
                             double lastTimestamp, double second, Resume resume) {
  std::lock_guard<std::mutex> lock(stateMutex);
  --pendingMoves;
  moved.notify_all();
  NoteAnswered();
  if (forGeneration != generation) {
    KyrImage_release(frame.image);  // a later seek, or another decoder, has the word
    return;
  }
  lastDecodedTimestamp = lastTimestamp;
  if (second >= 0) {
    lastSeekSucceeded = sought;
    if (!sought) {
      KyrImage_release(frame.image);
      if (resume != Resume::AfterEnd) {
        KYR_LOG("Error: Couldn't seek.");
        isPlaying = false;  // a seek that fails leaves the player paused
      }
    } else if (frame.image) {
      KyrImage_release(heldVideoFrame.image);
      heldVideoFrame = frame;
      currentTimestamp = frame.timestamp;
    }
  }
  if (forGeneration == stillFor && pendingMoves == 0 && !isPlaying && heldVideoFrame.image) {
    stillFor = 0;
    stillToken = ArmVideo(now());  // the timer hands the picture over, off every lock
  }
  if (pendingMoves > 0 || !isPlaying)
    return;  // the last move resumes playback
  dispatch_time_t start = now();
  double frameRate = facts.frameRate;
  dispatch_time_t lastSent = lastSentVideoTime;
  // A new rate keeps the interval since the frame last shown; without a usable frame rate
  // there is no interval to keep.
  if (resume == Resume::KeepFrameInterval && lastSent != DISPATCH_TIME_FOREVER && frameRate > 0 &&
      std::isfinite(frameRate)) {
    int64_t interval = toNanoseconds(1 / frameRate / effectiveRate);
    uint64_t elapsed = start - lastSent;
    if (interval > 0 && elapsed < uint64_t(interval))
      start += uint64_t(interval) - elapsed;
  }
  StartTimers(start);
}

void KyrVideoPlayer::_Play(dispatch_time_t start) {
  if (!decoder)
    return;
  isPlaying = true;
  if (pendingMoves == 0)
    StartTimers(start);  // else the last move starts them
}

void KyrVideoPlayer::StartTimers(dispatch_time_t start) {
  playbackStartTime = start;
  playbackStartTimestamp = lastDecodedTimestamp;
  currentTimestamp = playbackStartTimestamp;
  ArmVideo(start);
  soundRunning = true;
  ArmAudio(start);
  ArmReadCheck();
}

void KyrVideoPlayer::_Pause() {
  isPlaying = false;
  ++videoToken;  // the firings armed before do nothing; the reads under way are kept
  ++audioToken;
  soundRunning = false;
}

// ---------------------------------------------------------------------------------------
// Reads.

void KyrVideoPlayer::RequestVideoRead() {
  if (videoReadFor == generation || videoEnded || !decoder)
    return;
  videoReadFor = generation;
  std::shared_ptr<KyrVideoDecoder> reading = decoder;
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  uint64_t forGeneration = generation;
  pictureReader->Post([reading = std::move(reading), link = std::move(link), forGeneration] {
    Read read;
    read.got = reading->NextVideoFrame(&read.frame);
    read.slow = reading->ReadsSlowerThanItPlays();
    read.lastTimestamp = reading->GetLastDecodedVideoTimeStamp();
    bool taken = false;
    withPlayer(link, [&](KyrVideoPlayer *player) {
      taken = true;
      player->OnVideoRead(forGeneration, read);
    });
    if (!taken)
      KyrImage_release(read.frame.image);
  });
}

void KyrVideoPlayer::OnVideoRead(uint64_t forGeneration, Read read) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (videoReadFor == forGeneration)
    videoReadFor = 0;
  NoteAnswered();
  if (forGeneration != generation) {
    KyrImage_release(read.frame.image);
    return;
  }
  lastDecodedTimestamp = read.lastTimestamp;
  if (read.slow && !slowReadTold) {
    slowReadTold = true;
    KYR_LOG("The movie '%s' is read slower than it plays: its file gives its pictures late, so it "
            "shows as a slideshow.",
            KyrMovieFile_nameInLines(listedUrl).c_str());
  }
  bool running = isPlaying && pendingMoves == 0;
  if (!read.got) {
    videoEnded = true;
    if (running)
      ArmVideo(now());  // the timer tells the end, off every lock
    return;
  }
  double previous = currentTimestamp;
  KyrImage_release(heldVideoFrame.image);
  heldVideoFrame = read.frame;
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
  if (!running || std::fabs(effectiveRate) <= 1e-4)
    return;
  if (t == previous && heldVideoFrame.duration > 0)
    // A frame repeated to wait for the audio shows for its own duration, not at once again.
    ArmVideo(offsetTime(videoArmedAt, toNanoseconds(heldVideoFrame.duration / std::fabs(effectiveRate))));
  else
    ArmVideo(dueTime(t));
}

void KyrVideoPlayer::RequestAudioRead() {
  if (audioReadFor == generation || audioEnded || !decoder)
    return;
  audioReadFor = generation;
  std::shared_ptr<KyrVideoDecoder> reading = decoder;
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  uint64_t forGeneration = generation;
  soundReader->Post([reading = std::move(reading), link = std::move(link), forGeneration] {
    KyrList_KyrAudioSamples channels = KyrListCreate_KyrAudioSamples();
    KyrList_KyrAudioSamples_retain(channels);
    KyrAudioFrame frame = {channels, 0};
    bool got = reading->NextAudioFrame(&frame);
    bool taken = false;
    withPlayer(link, [&](KyrVideoPlayer *player) {
      taken = true;
      player->OnAudioRead(forGeneration, got, frame);
    });
    if (!taken)
      KyrList_KyrAudioSamples_release(channels);
  });
}

void KyrVideoPlayer::OnAudioRead(uint64_t forGeneration, bool got, KyrAudioFrame frame) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (audioReadFor == forGeneration)
    audioReadFor = 0;
  if (forGeneration != generation || !got) {
    KyrList_KyrAudioSamples_release(frame.channels);
    if (forGeneration == generation)
      audioEnded = true;  // no sound (a rate other than 1, or the end) until the next move
    return;
  }
  KyrList_KyrAudioSamples_release(heldAudioFrame.channels);
  heldAudioFrame = frame;
  if (soundRunning)
    ArmAudio(dueTime(frame.timestamp));
}

// ---------------------------------------------------------------------------------------
// Timers.

uint64_t KyrVideoPlayer::ArmVideo(dispatch_time_t when) {
  uint64_t token = ++videoToken;
  videoArmedAt = when;
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  dispatch_after(when, timerQueue(), [link, token] {
    withPlayer(link, [token](KyrVideoPlayer *player) { player->sendVideoFrame(token); });
  });
  return token;
}

void KyrVideoPlayer::ArmAudio(dispatch_time_t when) {
  uint64_t token = ++audioToken;
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  dispatch_after(when, timerQueue(), [link, token] {
    withPlayer(link, [token](KyrVideoPlayer *player) { player->sendAudioFrame(token); });
  });
}

dispatch_time_t KyrVideoPlayer::dueTime(double timestamp) {
  return offsetTime(playbackStartTime,
                    toNanoseconds((timestamp - playbackStartTimestamp) / effectiveRate));
}

void KyrVideoPlayer::sendVideoFrame(uint64_t token) {
  KyrVideoFrame frame;
  dispatch_time_t armedAt;
  double rate;
  bool ended;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (token != videoToken)
      return;
    frame = heldVideoFrame;
    if (!isPlaying) {
      // Paused, only the picture of a movie that opened paused is handed over; it stays held,
      // for the start.
      if (token != stillToken || !frame.image)
        return;
      KyrImage_retain(frame.image);
    } else {
      heldVideoFrame.image = nullptr;
    }
    ended = !frame.image && videoEnded;
    armedAt = videoArmedAt;
    rate = effectiveRate;
  }
  if (frame.image) {
    KyrVideoFrameDelegate delegate = videoDelegate;
    if (delegate) {
      dispatch_time_t sent = now();
      lastSentVideoTime = sent;
      videoDueTime = armedAt;
      delegate(frame);
      int64_t allowed = toNanoseconds(frame.duration / std::fabs(rate));
      std::lock_guard<std::mutex> guard(countsMutex);
      ++counts.delivered;
      if (sent > armedAt && sent - armedAt > uint64_t(std::max<int64_t>(allowed, 0)))
        ++counts.late;
    }
    KyrImage_release(frame.image);
  }
  if (ended) {
    EndOfMovie();
    return;
  }
  std::lock_guard<std::mutex> lock(stateMutex);
  if (token == videoToken && isPlaying)
    RequestVideoRead();
}

void KyrVideoPlayer::EndOfMovie() {
  bool tell;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    tell = !(effectiveRate < 0 && playbackStartTimestamp == 0);
  }
  KyrPlaybackFinishedDelegate finished = playbackFinishedDelegate;
  if (finished && tell)
    finished();
  std::lock_guard<std::mutex> lock(stateMutex);
  if (!isPlaying || !videoEnded || pendingMoves)
    return;  // a seek, a new rate or a pause came meanwhile, and has the word
  // The loop mode is read once: a change during this end applies at the next one.
  const KyrLoopType loop = loopType;
  switch (loop) {
    case KyrLoopType_Loop: {
      bool newRate = !KyrReal_areEqual(effectiveRate, requestedRate);
      if (newRate)
        effectiveRate = clampedRate(requestedRate);
      double rate = requestedRate;
      Move(effectiveRate > 0 ? 0 : facts.duration, newRate ? &rate : nullptr, Resume::AfterEnd, false);
      break;
    }
    case KyrLoopType_Mirror: {
      effectiveRate = -effectiveRate;
      double rate = effectiveRate;
      Move(-1, &rate, Resume::AfterEnd, false);
      break;
    }
    default:
      isPlaying = false;
      break;
  }
}

void KyrVideoPlayer::sendAudioFrame(uint64_t token) {
  KyrAudioFrame frame;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (token != audioToken || !soundRunning)
      return;
    frame = heldAudioFrame;
    heldAudioFrame.channels = nullptr;
  }
  if (frame.channels) {
    KyrAudioFrameDelegate delegate = audioDelegate;
    if (delegate && KyrListGetCount_KyrAudioSamples(frame.channels) > 0)
      delegate(frame.channels);
    KyrList_KyrAudioSamples_release(frame.channels);
  }
  std::lock_guard<std::mutex> lock(stateMutex);
  if (token == audioToken && soundRunning)
    RequestAudioRead();
}

// ---------------------------------------------------------------------------------------
// A file that stops answering.

void KyrVideoPlayer::ArmReadCheck() {
  if (readCheckArmed)
    return;
  readCheckArmed = true;
  std::shared_ptr<KyrVideoPlayerLink> link = this->link;
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 4), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                 [link] { withPlayer(link, [](KyrVideoPlayer *player) { player->CheckReads(); }); });
}

void KyrVideoPlayer::CheckReads() {
  std::lock_guard<std::mutex> lock(stateMutex);
  readCheckArmed = false;
  auto waited = longestRead(*pictureReader, *soundReader);
  // A movie paused while a read hangs is named all the same; once nothing plays and no read
  // waits unnamed, the next move or start arms the check again.
  bool unnamedRead = !stallTold && waited > std::chrono::steady_clock::duration::zero();
  if (!isPlaying && !soundRunning && pendingMoves == 0 && !unnamedRead)
    return;
  if (!stallTold && hasStoppedAnswering(listedUrl, waited)) {
    // The picture last shown stays and the sound goes quiet; the keys still act.
    stallTold = true;
    tellStopped(listedUrl);
  }
  ArmReadCheck();
}

void KyrVideoPlayer::NoteAnswered() {
  // The file answered only when neither reader still waits for it (the sound may hang alone).
  if (!stallTold || std::max(pictureReader->BusyFor(), soundReader->BusyFor()) >=
                        std::chrono::duration<double>(readSeconds))
    return;
  stallTold = false;
  KyrMovieFile_answered(listedUrl);
}
