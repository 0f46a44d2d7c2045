// Node class kyr.video.play: a movie played into the graph.

#include "node/kyr.video/kyr.video.play.h"

#include "common/KyrLog.h"
#include "library/KyrMovieShow.h"
#include "platform/runtime/KyrHeap.h"

#include <cstdlib>
#include <cstring>

const char *kyr_video_play__moduleDetails =
    "{\"title\":\"Play Movie\","
    "\"description\":\"Plays a movie, firing an event with each decoded video frame and each "
    "buffer of decoded audio, and one when playback reaches an end of the movie.\","
    "\"keywords\":[\"record\",\"cinema\",\"animation\",\"avi\",\"dv\",\"dvc\",\"h264\","
    "\"h.264\",\"mjpeg\",\"mpeg\",\"m4v\",\"mp4\",\"quicktime\",\"qt\",\"aic\",\"prores\","
    "\"video\",\"gif\"],"
    "\"version\":\"2.0.3\",\"dependencies\":[\"KyrVideo\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

struct Instance {
  KyrVideo video;  ///< one reference; may be NULL
  KyrLoopType currentLoop;
  KyrText currentUrl;  ///< one reference
  bool playRequested;
  KyrReal lastSetTime;
  KyrReal currentRate;
  KyrVideoOptimization currentOptimization;
  bool triggersEnabled;
};

typedef void (*VideoTrigger)(KyrVideoFrame);
typedef void (*AudioTrigger)(KyrList_KyrAudioSamples);
typedef void (*FinishedTrigger)(void);

// Whether the URL is the one playing: the same bytes (a file name that is not UTF-8 is
// still a name) or the same text.
bool isCurrentUrl(Instance *instance, KyrText url) {
  return (url && instance->currentUrl && !strcmp(url, instance->currentUrl)) ||
         KyrText_areEqual(url, instance->currentUrl);
}

bool hasFailed(void *video) { return KyrVideo_hasFailed(static_cast<KyrVideo>(video)); }

// Opens the URL with a new player; false (changing nothing) for an empty URL. A URL that is
// not UTF-8 (a file name in another encoding) is opened as it stands.
bool setVideoPath(Instance *instance, KyrText url) {
  if (KyrText_isEmpty(url))
    return false;
  KyrText_retain(url);
  KyrText_release(instance->currentUrl);
  instance->currentUrl = url;
  // A movie chosen in place of another shows its first picture when it opens paused, so that
  // the picture of the movie before never stays under its name; the run's first stays dark.
  bool replacing = instance->video != nullptr;
  KyrMovieShow_showPlayer(nullptr, nullptr);  // before the player goes
  KyrRelease(instance->video);
  instance->video = nullptr;

  KyrVideoOptimization optimization = instance->currentOptimization;
  if (optimization == KyrVideoOptimization_Auto)
    optimization = instance->currentRate < 0 || instance->currentLoop == KyrLoopType_Mirror
                       ? KyrVideoOptimization_Random
                       : KyrVideoOptimization_Forward;
  // The movie opens on its own thread: the node (and the frames and keys that need it) never
  // waits for a file that is slow to answer.
  instance->video = KyrVideo_make(url, optimization, true, false);
  // Whether the movie on show still is, the player that shows it tells (a late listing asks).
  KyrMovieShow_showPlayer(instance->video, hasFailed);
  if (!instance->video)
    return false;
  KyrRetain(instance->video);
  if (replacing)
    KyrVideo_showPictureOpenedPaused(instance->video);
  KyrVideo_setPlaybackLooping(instance->video, instance->currentLoop);
  KyrVideo_setPlaybackRate(instance->video, instance->currentRate);
  return true;
}

// A seek asked while the movie still opens is kept for its opening: only one that an open
// movie refuses is an error.
void seekOrLog(KyrVideo video, double second, const char *function) {
  bool opened = KyrVideo_isReady(video);
  if (!KyrVideo_seekToSecond(video, second) && opened)
    KyrLog(KyrLog_moduleName, __FILE__, __LINE__, function, "Error: Couldn't seek.");
}

void seekTo(Instance *instance, KyrReal t, const char *function) {
  // A time that the loop maps needs the movie's length. While the movie opens it has none yet,
  // and the event waits in nobody's lock for it: the player keeps the time for its opening.
  if (KyrVideo_timestampNeedsDuration(t, instance->currentLoop) && !KyrVideo_isReady(instance->video)) {
    instance->lastSetTime = t;
    KyrVideo_setPlaybackLooping(instance->video, instance->currentLoop);
    KyrVideo_seekLooped(instance->video, t, instance->currentRate);
    return;
  }
  // A movie chosen anew starts at its beginning at once, while it opens: no event waits
  // behind the opening for a length that the start doesn't need.
  double duration = KyrVideo_timestampNeedsDuration(t, instance->currentLoop)
                        ? KyrVideo_getDuration(instance->video)
                        : 0;
  int direction = 1;
  double time = KyrVideo_validateTimestamp(t, duration, instance->currentLoop, &direction);
  instance->lastSetTime = time;
  seekOrLog(instance->video, time, function);
  KyrVideo_setPlaybackRate(instance->video, instance->currentRate * direction);
}

void kyr_video_play_setTime(Instance *instance, KyrReal t) {
  // Without a movie there is nothing to seek, and nothing worth a message.
  if (!instance->video)
    return;
  seekTo(instance, t, "kyr_video_play_setTime");
}

void kyr_video_play_resume(Instance *instance, VideoTrigger decodedVideo,
                           AudioTrigger decodedAudio, FinishedTrigger finishedPlayback) {
  KyrVideo_setVideoDelegate(instance->video, decodedVideo);
  KyrVideo_setAudioDelegate(instance->video, decodedAudio);
  KyrVideo_setPlaybackFinishedDelegate(instance->video, finishedPlayback);
  if (instance->playRequested)
    KyrVideo_play(instance->video);
}

// A new optimization reopens the movie where the old player stood.
void reopenForOptimization(Instance *instance, KyrText url, KyrVideoOptimization optimization,
                           const char *function, VideoTrigger decodedVideo,
                           AudioTrigger decodedAudio, FinishedTrigger finishedPlayback) {
  double ts = KyrVideo_getLastDecodedVideoTimestamp(instance->video);
  instance->currentOptimization = optimization;
  setVideoPath(instance, url);
  if (instance->video)
    seekOrLog(instance->video, ts, function);
  kyr_video_play_resume(instance, decodedVideo, decodedAudio, finishedPlayback);
}

void applyRate(Instance *instance, KyrReal playbackRate) {
  if (!KyrReal_areEqual(instance->currentRate, playbackRate)) {
    instance->currentRate = playbackRate;
    KyrVideo_setPlaybackRate(instance->video, playbackRate);
  }
}

}  // namespace

void *kyr_video_play__nodeInstanceInit(KyrText url, KyrLoopType loop, KyrReal playbackRate,
                                       KyrVideoOptimization optimization, KyrReal setTime) {
  auto *instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "instance");
  instance->playRequested = false;
  instance->currentRate = playbackRate;
  instance->currentOptimization = optimization;
  instance->currentLoop = loop;
  setVideoPath(instance, url);
  kyr_video_play_setTime(instance, setTime);
  return instance;
}

void kyr_video_play__nodeInstanceTriggerStart(void **instanceData, VideoTrigger decodedVideo,
                                              AudioTrigger decodedAudio,
                                              FinishedTrigger finishedPlayback) {
  auto *instance = static_cast<Instance *>(*instanceData);
  instance->triggersEnabled = true;
  kyr_video_play_resume(instance, decodedVideo, decodedAudio, finishedPlayback);
}

void kyr_video_play__nodeInstanceEvent(void **instanceData, bool play, bool pause,
                                       KyrReal setTime, bool setTimeEvent, KyrText url,
                                       bool urlEvent, KyrLoopType loop, KyrReal playbackRate,
                                       KyrVideoOptimization optimization, bool optimizationEvent,
                                       VideoTrigger decodedVideo, AudioTrigger decodedAudio,
                                       FinishedTrigger finishedPlayback) {
  auto *instance = static_cast<Instance *>(*instanceData);
  if (!instance->triggersEnabled)
    return;
  // A movie chosen anew starts at its beginning: the scrub position belongs to the movie
  // it was scrubbed in.
  if (urlEvent && setVideoPath(instance, url)) {
    kyr_video_play_setTime(instance, 0);
    kyr_video_play_resume(instance, decodedVideo, decodedAudio, finishedPlayback);
  }
  if (optimizationEvent)
    reopenForOptimization(instance, url, optimization, "nodeInstanceEvent", decodedVideo,
                          decodedAudio, finishedPlayback);
  instance->currentLoop = loop;
  if (setTimeEvent && !urlEvent && instance->video) {
    kyr_video_play_setTime(instance, setTime);
    if (instance->playRequested && !KyrVideo_isPlaying(instance->video))
      KyrVideo_play(instance->video);
  }
  if (play && (!instance->playRequested || !KyrVideo_isPlaying(instance->video))) {
    instance->playRequested = true;
    KyrVideo_play(instance->video);
  }
  if (pause && instance->playRequested) {
    instance->playRequested = false;
    KyrVideo_pause(instance->video);
  }
  KyrVideo_setPlaybackLooping(instance->video, loop);
  applyRate(instance, playbackRate);
}

void kyr_video_play__nodeInstanceTriggerUpdate(void **instanceData, KyrText url,
                                               KyrLoopType loop, KyrReal playbackRate,
                                               KyrReal setTime, KyrVideoOptimization optimization,
                                               VideoTrigger decodedVideo,
                                               AudioTrigger decodedAudio,
                                               FinishedTrigger finishedPlayback) {
  auto *instance = static_cast<Instance *>(*instanceData);
  if (optimization != instance->currentOptimization)
    reopenForOptimization(instance, url, optimization, "nodeInstanceTriggerUpdate",
                          decodedVideo, decodedAudio, finishedPlayback);
  // A URL opens here on the same terms as with an event: any text that is not empty.
  bool urlChanged = false;
  if (!KyrText_isEmpty(url) && !isCurrentUrl(instance, url)) {
    urlChanged = true;
    if (setVideoPath(instance, url)) {
      kyr_video_play_setTime(instance, setTime);
      kyr_video_play_resume(instance, decodedVideo, decodedAudio, finishedPlayback);
    }
  }
  instance->currentLoop = loop;
  KyrVideo_setPlaybackLooping(instance->video, loop);
  applyRate(instance, playbackRate);
  if (!KyrReal_areEqual(instance->lastSetTime, setTime) && !urlChanged)
    kyr_video_play_setTime(instance, setTime);
}

void kyr_video_play__nodeInstanceTriggerStop(void **instanceData) {
  auto *instance = static_cast<Instance *>(*instanceData);
  if (instance->playRequested) {
    KyrVideo_pause(instance->video);
    KyrVideo_setVideoDelegate(instance->video, nullptr);
    KyrVideo_setAudioDelegate(instance->video, nullptr);
    KyrVideo_setPlaybackFinishedDelegate(instance->video, nullptr);
  }
  instance->triggersEnabled = false;
}

void kyr_video_play__nodeInstanceFini(void **instanceData) {
  auto *instance = static_cast<Instance *>(*instanceData);
  KyrMovieShow_forget();
  KyrRelease(instance->video);
  instance->video = nullptr;
  KyrText_release(instance->currentUrl);
  instance->currentUrl = nullptr;
}
