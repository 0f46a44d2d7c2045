// The video player as a heap object.

#include "node/kyr.video/KyrVideo.h"

#include "platform/runtime/KyrHeap.h"

#include <cmath>

// Gives the node classes plain functions over the player: those that take a player test it for
// NULL first, then forward to one of its methods or set one of its fields, so a node may keep
// calling after a failed make. KyrVideo_make turns an empty URL away before Create starts any
// thread, and registers what Create returns with the heap, which ties the player's end to
// KyrVideo_free. The two timestamp functions at the end touch no player: they are arithmetic on
// the values passed in, and SeekLooped uses the mapping to turn a running time into a position and
// a direction.
KyrVideo KyrVideo_make(KyrText url, KyrVideoOptimization optimization, bool picturesWanted,
                       bool waitForOpening) {
  if (KyrText_isEmpty(url))
    return nullptr;
  KyrVideoPlayer *player = KyrVideoPlayer::Create(url, optimization, picturesWanted, waitForOpening);
  if (!player)
    return nullptr;
  KyrRegister(player, KyrVideo_free);
  return player;
}

void KyrVideo_free(void *video) {
  if (video)
    static_cast<KyrVideoPlayer *>(video)->Destroy();
}

void KyrVideo_setVideoDelegate(KyrVideo video, KyrVideoFrameDelegate delegate) {
  if (video)
    video->videoDelegate = delegate;
}

void KyrVideo_setAudioDelegate(KyrVideo video, KyrAudioFrameDelegate delegate) {
  if (video)
    video->audioDelegate = delegate;
}

void KyrVideo_setPlaybackFinishedDelegate(KyrVideo video, KyrPlaybackFinishedDelegate delegate) {
  if (video)
    video->playbackFinishedDelegate = delegate;
}

void KyrVideo_play(KyrVideo video) {
  if (video)
    video->Play();
}

void KyrVideo_pause(KyrVideo video) {
  if (video)
    video->Pause();
}

// False does not mean that the request is lost: a player still opening remembers the second and
// seeks there once ready. True means only that the seek was queued on the reader.
bool KyrVideo_seekToSecond(KyrVideo video, double second) {
  return video ? video->Seek(second) : false;
}

void KyrVideo_seekLooped(KyrVideo video, double second, double rate) {
  if (video)
    video->SeekLooped(second, rate);
}

double KyrVideo_getDuration(KyrVideo video) { return video ? video->GetDuration() : 0; }

void KyrVideo_setPlaybackLooping(KyrVideo video, KyrLoopType loop) {
  if (video)
    video->loopType = loop;
}

void KyrVideo_showPictureOpenedPaused(KyrVideo video) {
  if (video)
    video->showsPictureOpenedPaused = true;
}

void KyrVideo_setPlaybackRate(KyrVideo video, double rate) {
  if (video)
    video->SetPlaybackRate(rate);
}

double KyrVideo_getLastDecodedVideoTimestamp(KyrVideo video) {
  return video ? video->GetCurrentTimestamp() : 0;
}

bool KyrVideo_isPlaying(KyrVideo video) { return video ? video->IsPlaying() : false; }

double KyrVideo_getLastFrameDelta(KyrVideo video) {
  return video ? video->GetLastFrameDelta() : 0;
}

bool KyrVideo_getFrameAtSecond(KyrVideo video, double second, KyrVideoFrame *frame) {
  return video ? video->GetVideoFrameAtSecond(second, frame) : false;
}

bool KyrVideo_nextVideoFrame(KyrVideo video, KyrVideoFrame *frame) {
  return video ? video->NextVideoFrame(frame) : false;
}

bool KyrVideo_nextAudioFrame(KyrVideo video, KyrAudioFrame *frame) {
  return video ? video->NextAudioFrame(frame) : false;
}

unsigned int KyrVideo_getAudioChannels(KyrVideo video) {
  return video ? video->GetAudioChannels() : 0;
}

bool KyrVideo_isReady(KyrVideo video) { return video ? video->IsReady() : false; }

bool KyrVideo_hasFailed(KyrVideo video) { return video ? video->HasFailed() : false; }

// The image is lent, with no reference added: the player releases it when a later frame or seek
// replaces it. KyrVideo_nextVideoFrame, by contrast, hands its reference to the caller.
bool KyrVideo_getCurrentVideoFrame(KyrVideo video, KyrVideoFrame *frame) {
  return video ? video->GetCurrentVideoFrame(frame) : false;
}

bool KyrVideo_timestampNeedsDuration(double timestamp, KyrLoopType loop) {
  return timestamp != 0 && loop != KyrLoopType_None;
}

double KyrVideo_validateTimestamp(double t, double d, KyrLoopType loop, int *direction) {
  bool hasLength = d > 0 && std::isfinite(d) && !std::isnan(t);
  // Mirroring runs backward through every odd pass, from its first instant: the end of the
  // movie itself (t = d) already turns back.
  double passes = hasLength ? std::floor(std::fabs(t) / d) : 0;
  bool odd = std::fmod(passes, 2) == 1;
  if (direction)
    *direction = loop == KyrLoopType_Mirror && odd ? -1 : 1;
  // The direction is already set here, so a mirrored t = d returns unchanged but with -1. Without
  // looping, even a time outside the movie passes through.
  if (loop == KyrLoopType_None || (0 <= t && t <= d))
    return t;
  // A movie without length (or an unknown one) has no place to map to but its start.
  if (!hasLength)
    return 0;
  // The position within its pass. With d = 10, a looped 23 gives 3 and a looped -3 gives 10 - 3 =
  // 7; a mirrored 13 lies in pass 1, which is odd, and gives 10 - 3 = 7 going backward.
  double m = float(std::fmod(std::fabs(t), d));
  if (loop == KyrLoopType_Loop)
    return t < 0 ? d - m : m;
  if (loop == KyrLoopType_Mirror)
    return odd ? d - m : m;
  return std::fabs(t);
}
