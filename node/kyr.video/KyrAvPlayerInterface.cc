// The asset-reader player object behind plain functions.

#include "node/kyr.video/KyrAvPlayerInterface.h"

#include "node/kyr.video/KyrAvPlayerObject.h"

namespace {
// The cast is unchecked, so a handle must be a pointer that KyrAvPlayer_make returned and that has
// not been released.
KyrAvPlayerObject *object(void *player) { return static_cast<KyrAvPlayerObject *>(player); }
}  // namespace

void *KyrAvPlayer_make(const char *url, bool *refused, bool picturesWanted,
                       const std::function<bool()> &left) {
  auto *player = new KyrAvPlayerObject();
  if (player->setURL(url, picturesWanted, left))
    return player;
  // Read before abandon, which may delete the player; on success the caller's flag stays as it
  // was.
  if (refused)
    *refused = player->isRefused();
  player->abandon();
  return nullptr;
}

// A loading thread holds a reference of its own, so the player is deleted by whichever lets go
// last.
void KyrAvPlayer_release(void *player) { object(player)->abandon(); }

void KyrAvPlayer_stopReading(void *player) { object(player)->stopReading(); }

// Also applies a rate kept while the movie loaded, so it changes state.
bool KyrAvPlayer_isReady(void *player) { return object(player)->canBeginPlayback(); }

void KyrAvPlayer_setPlaybackRate(void *player, double rate) {
  object(player)->setPlaybackRate(rate);
}

double KyrAvPlayer_getFrameRate(void *player) { return object(player)->getFrameRate(); }

bool KyrAvPlayer_seekToSecond(void *player, double second, KyrVideoFrame *frame) {
  // The range of -1 reads to the movie's end and restarts sound that is on; ranges from 0 up serve
  // the backward windows.
  return object(player)->seekToSecond(float(second), -1, frame);
}

void KyrAvPlayer_setOnPlaybackReadyCallbackObject(void *player,
                                                  void (*callback)(void *target, bool isReady),
                                                  void *target) {
  // If loading has already ended untold, the callback runs inside this call, under the callback
  // mutex, so it must not call back in here.
  object(player)->setPlayerCallback(callback, target);
}

bool KyrAvPlayer_nextVideoFrame(void *player, KyrVideoFrame *frame) {
  return object(player)->nextVideoFrame(frame);
}

bool KyrAvPlayer_nextVideoPicture(void *player, KyrVideoFrame *frame, KyrAvPicture *picture) {
  return object(player)->nextVideoFrame(frame, picture);
}

bool KyrAvPlayer_nextAudioFrame(void *player, KyrAudioFrame *frame) {
  return object(player)->nextAudioFrame(frame);
}

double KyrAvPlayer_getCurrentTimestamp(void *player) {
  return object(player)->getCurrentTimestamp();
}

double KyrAvPlayer_getDuration(void *player) { return object(player)->getDuration(); }

// True until the movie has loaded, whereas the channel count is 0 until then.
bool KyrAvPlayer_canPlayAudio(void *player) { return object(player)->canPlayAudio(); }

bool KyrAvPlayer_readsSlowerThanItPlays(void *player) { return object(player)->readsSlowerThanItPlays(); }

uint32_t KyrAvPlayer_audioChannelCount(void *player) { return object(player)->audioChannels(); }

uint64_t KyrAvPlayer_getReaderCount(void *player) { return object(player)->readerCount(); }
