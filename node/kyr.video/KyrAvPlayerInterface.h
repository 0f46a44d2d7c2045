#pragma once
// The asset-reader player object (KyrAvPlayerObject) behind plain functions over an untyped
// handle: what the asset-reader decoder calls, from its own serial queue (the sound, which
// has a reader of its own, from any thread). Making a
// player starts loading the movie and returns at once; the outcome comes by the callback.

#include "type/KyrAudioFrame.h"
#include "type/KyrVideoFrame.h"

#include <cstdint>
#include <functional>

struct KyrAvPicture;

extern "C" {

/// A player that has started loading the movie at the URL (a file URL or a path), or NULL
/// when there is no movie there that it reads; then `refused`, when given, tells whether
/// the movie's pictures were too large to take (KyrVideoLimits.h), or its file's earlier
/// openings hold every opening place (KyrMovieFile.h). Without `picturesWanted`
/// the header's duration answers, when it states one: nothing more is read (KyrAvPlayerObject::setURL).
/// Every read of the movie, the header's included, fails once `left` (when given) answers
/// true: its movie was left while it opened. The caller holds the player's one reference.
void *KyrAvPlayer_make(const char *url, bool *refused = nullptr, bool picturesWanted = true,
                       const std::function<bool()> &left = {});
/// Gives the caller's reference up; a loading under way ends on its own, telling no one, at
/// its next read of the file.
void KyrAvPlayer_release(void *player);
/// Every read of the movie stops at its next one, failing: nothing more is wanted of it. Any
/// thread; never waits.
void KyrAvPlayer_stopReading(void *player);
bool KyrAvPlayer_isReady(void *player);
void KyrAvPlayer_setPlaybackRate(void *player, double rate);
double KyrAvPlayer_getFrameRate(void *player);
/// Seeks to the second, in single precision, reading on to the end of the movie; with
/// `frame` the frame there is handed out.
bool KyrAvPlayer_seekToSecond(void *player, double second, KyrVideoFrame *frame);
/// The function that the loading calls once with `target` and whether the movie plays;
/// NULL detaches it. When this returns, a callback detached runs no more.
void KyrAvPlayer_setOnPlaybackReadyCallbackObject(void *player,
                                                  void (*callback)(void *target, bool isReady),
                                                  void *target);
bool KyrAvPlayer_nextVideoFrame(void *player, KyrVideoFrame *frame);
/// As KyrAvPlayer_nextVideoFrame, but a frame that must first be read from the movie comes
/// without its image, its pixels in `picture` (KyrAvTrackOutput::makeImage makes it): the
/// image waits for the GL, which the caller's queue need not wait for.
bool KyrAvPlayer_nextVideoPicture(void *player, KyrVideoFrame *frame, KyrAvPicture *picture);
/// Any thread: the sound is read apart from the pictures, and never waits for them.
bool KyrAvPlayer_nextAudioFrame(void *player, KyrAudioFrame *frame);
double KyrAvPlayer_getCurrentTimestamp(void *player);
double KyrAvPlayer_getDuration(void *player);
bool KyrAvPlayer_canPlayAudio(void *player);
/// Whether the movie's file gives its pictures slower than the movie plays. Any thread.
bool KyrAvPlayer_readsSlowerThanItPlays(void *player);
uint32_t KyrAvPlayer_audioChannelCount(void *player);
/// How many readers the movie has had (KyrAvPlayerObject::readerCount).
uint64_t KyrAvPlayer_getReaderCount(void *player);

}  // extern "C"
