#pragma once
// KyrVideo: a video player as a reference-counted heap object, for the movie node classes.
// Every function accepts NULL and then does nothing and answers false, 0 or 0.0.
//
// Delegates are called on the player's timer threads with borrowed values: the player
// releases the frame's image (or the channel list) when the delegate returns.
//
// Play, pause, seeks, rates and the release never wait for the movie's file: its reads run on
// the player's own readers (KyrVideoPlayer.h).

#include "node/kyr.video/KyrVideoPlayer.h"

typedef KyrVideoPlayer *KyrVideo;

/// NULL for an empty URL or one no decoder can open; else a player registered with the heap
/// (the caller retains it). Without `waitForOpening` the player comes back at once, perhaps
/// still opening (KyrVideoPlayer::Create). Its release waits for nothing. A player made without
/// `picturesWanted` is only asked about the movie (its duration), never played.
KyrVideo KyrVideo_make(KyrText url, KyrVideoOptimization optimization,
                       bool picturesWanted = true, bool waitForOpening = true);
void KyrVideo_free(void *video);
void KyrVideo_setVideoDelegate(KyrVideo video, KyrVideoFrameDelegate delegate);
void KyrVideo_setAudioDelegate(KyrVideo video, KyrAudioFrameDelegate delegate);
void KyrVideo_setPlaybackFinishedDelegate(KyrVideo video, KyrPlaybackFinishedDelegate delegate);
void KyrVideo_play(KyrVideo video);
void KyrVideo_pause(KyrVideo video);
bool KyrVideo_seekToSecond(KyrVideo video, double second);
/// KyrVideoPlayer::SeekLooped: waits for nothing, even while the movie opens.
void KyrVideo_seekLooped(KyrVideo video, double second, double rate);
/// Waits for the movie to become ready (a movie still opening is given up within the answer's
/// bound, one still loading after 10 seconds, and none is waited for once the process stops);
/// 0 when it fails or doesn't.
double KyrVideo_getDuration(KyrVideo video);
void KyrVideo_setPlaybackLooping(KyrVideo video, KyrLoopType loop);
/// The movie, chosen in place of another, shows the picture its seek finds when it opens paused.
void KyrVideo_showPictureOpenedPaused(KyrVideo video);
void KyrVideo_setPlaybackRate(KyrVideo video, double rate);
double KyrVideo_getLastDecodedVideoTimestamp(KyrVideo video);
bool KyrVideo_isPlaying(KyrVideo video);
double KyrVideo_getLastFrameDelta(KyrVideo video);
/// For a paused player only (tests, benchmarks): these wait for the reader, within a bound.
bool KyrVideo_getFrameAtSecond(KyrVideo video, double second, KyrVideoFrame *frame);
bool KyrVideo_nextVideoFrame(KyrVideo video, KyrVideoFrame *frame);
bool KyrVideo_nextAudioFrame(KyrVideo video, KyrAudioFrame *frame);
unsigned int KyrVideo_getAudioChannels(KyrVideo video);
bool KyrVideo_isReady(KyrVideo video);
/// Whether the movie was given up or could not be opened (a file that opens but holds no
/// pictures, such as a text that FFmpeg takes for lyrics, included): it never plays.
bool KyrVideo_hasFailed(KyrVideo video);
bool KyrVideo_getCurrentVideoFrame(KyrVideo video, KyrVideoFrame *frame);

/// Maps a time into a movie of duration `duration` by loop type: loop wraps it round, mirror
/// folds it back and forth (and sets `direction` to -1 in a backward pass, the end of the
/// movie included, else +1), none leaves it. A duration that is not above 0 gives 0 (none:
/// the time unchanged).
double KyrVideo_validateTimestamp(double timestamp, double duration, KyrLoopType loop,
                                  int *direction);
/// Whether KyrVideo_validateTimestamp needs the movie's duration for this time: not for the
/// start, nor for any time of a movie that doesn't loop, which map where they are (forward)
/// whatever the movie's length. A movie still opening has no length yet; asking for it waits.
bool KyrVideo_timestampNeedsDuration(double timestamp, KyrLoopType loop);
