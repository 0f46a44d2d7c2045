// Adapters of the kyr.video node classes.

#include "common/KyrLog.h"
#include "composition/KyrCompositionAdapters.h"

#include <cmath>

#if __has_include("node/kyr.video/kyr.video.play.h")
#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "node/kyr.video/kyr.video.play.h"
using KyrDecodedVideo = void (*)(KyrVideoFrame);
using KyrDecodedAudio = void (*)(KyrList_KyrAudioSamples);
using KyrFinishedPlayback = void (*)(void);
// Ports: 1 play, 2 pause, 3 setTime, 4 url, 5 loop, 6 playbackRate, 7 optimization; the
// triggers 8 decodedVideo, 9 decodedAudio, 10 finishedPlayback.
static void playInit(KyrCompositionCall &c) {
  c.result = kyr_video_play__nodeInstanceInit(c.kyrInputData<KyrText>(4), c.kyrInputData<KyrLoopType>(5),
                                              c.kyrInputData<KyrReal>(6), c.kyrInputData<KyrVideoOptimization>(7),
                                              c.kyrInputData<KyrReal>(3));
}
// The movie a choice selects is put on show here, unless a newer act of the operator's put
// one there first (KyrMovieShow.h); a listing whose late files join the list brings the movie
// on show again, and it stays as it is. Every URL the node is brought is told, an empty one
// (a list without movies) too.
static void playEvent(KyrCompositionCall &c) {
  KyrText url = c.kyrInputData<KyrText>(4);
  bool urlEvent = c.kyrInputEvent(4);
  if (urlEvent && !KyrMovieShow_take(KyrMovieFile_currentChoice(), url) && !KyrText_isEmpty(url))
    urlEvent = false;
  kyr_video_play__nodeInstanceEvent(
      c.instanceData, c.kyrInputEvent(1), c.kyrInputEvent(2), c.kyrInputData<KyrReal>(3), c.kyrInputEvent(3),
      url, urlEvent, c.kyrInputData<KyrLoopType>(5), c.kyrInputData<KyrReal>(6),
      c.kyrInputData<KyrVideoOptimization>(7), c.kyrInputEvent(7), reinterpret_cast<KyrDecodedVideo>(c.trigger(8)),
      reinterpret_cast<KyrDecodedAudio>(c.trigger(9)), reinterpret_cast<KyrFinishedPlayback>(c.trigger(10)));
}
static void playTriggerStart(KyrCompositionCall &c) {
  kyr_video_play__nodeInstanceTriggerStart(c.instanceData, reinterpret_cast<KyrDecodedVideo>(c.trigger(8)),
                                           reinterpret_cast<KyrDecodedAudio>(c.trigger(9)),
                                           reinterpret_cast<KyrFinishedPlayback>(c.trigger(10)));
}
static void playTriggerUpdate(KyrCompositionCall &c) {
  kyr_video_play__nodeInstanceTriggerUpdate(
      c.instanceData, c.kyrInputData<KyrText>(4), c.kyrInputData<KyrLoopType>(5), c.kyrInputData<KyrReal>(6),
      c.kyrInputData<KyrReal>(3), c.kyrInputData<KyrVideoOptimization>(7),
      reinterpret_cast<KyrDecodedVideo>(c.trigger(8)), reinterpret_cast<KyrDecodedAudio>(c.trigger(9)),
      reinterpret_cast<KyrFinishedPlayback>(c.trigger(10)));
}
static void playTriggerStop(KyrCompositionCall &c) { kyr_video_play__nodeInstanceTriggerStop(c.instanceData); }
static void playFini(KyrCompositionCall &c) { kyr_video_play__nodeInstanceFini(c.instanceData); }
#define KYR_PLAY                                                         \
  {"kyr_video_play__nodeInstanceInit", playInit},                        \
      {"kyr_video_play__nodeInstanceEvent", playEvent},                  \
      {"kyr_video_play__nodeInstanceTriggerStart", playTriggerStart},    \
      {"kyr_video_play__nodeInstanceTriggerUpdate", playTriggerUpdate},  \
      {"kyr_video_play__nodeInstanceTriggerStop", playTriggerStop},      \
      {"kyr_video_play__nodeInstanceFini", playFini},
#else
#define KYR_PLAY
#endif

#if __has_include("node/kyr.video/kyr.video.get.videoframe.h")
#include "node/kyr.video/kyr.video.get.videoframe.h"
static void getVideoFrame(KyrCompositionCall &c) {
  kyr_video_get_videoframe__nodeEvent(c.kyrInputData<KyrVideoFrame>(1), c.kyrOutputData<KyrImage>(2),
                                      c.kyrOutputData<KyrReal>(3));
}
#define KYR_GET_VIDEOFRAME {"kyr_video_get_videoframe__nodeEvent", getVideoFrame},
#else
#define KYR_GET_VIDEOFRAME
#endif

#if __has_include("node/kyr.video/kyr.video.info.h")
#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "node/kyr.video/kyr.video.info.h"
#include "platform/runtime/KyrEventLoop.h"
// A movie that does not open shows a duration of 0, not the one of the movie before it, and
// is named once in the log. With no URL at all (no movie in the list) the duration stays.
static void info(KyrCompositionCall &c) {
  KyrText url = c.kyrInputData<KyrText>(1);
  KyrReal *duration = c.kyrOutputData<KyrReal>(2);
  uint64_t choice = KyrMovieFile_currentChoice();
  if (!KyrMovieShow_changesMovie(choice))
    return;  // the movie on show stays, and its duration was read already
  KyrReal before = *duration;
  *duration = NAN;
  kyr_video_info__nodeEvent(url, duration);
  if (!std::isnan(*duration))
    return;
  if (!url || !*url) {
    *duration = before;
    return;
  }
  *duration = 0;
  // A movie the operator has stepped past meanwhile is not worth a line, nor one whose opening
  // a stop interrupted: it is not broken.
  if (!KyrMovieFile_wasGivenUp(url) && !KyrMovieFile_isLeft(choice) && !KyrEventLoop_isTerminationRequested())
    KYR_LOG("Error: Couldn't open the movie %s: nothing plays until another movie is chosen.", url);
}
#define KYR_INFO {"kyr_video_info__nodeEvent", info},
#else
#define KYR_INFO
#endif

KYR_ADAPTER_GROUP(KyrAdaptersVideo, KYR_PLAY KYR_GET_VIDEOFRAME KYR_INFO{nullptr, nullptr});
