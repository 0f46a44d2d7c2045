#pragma once
// Node class kyr.video.play ("Play Movie"): plays a movie and fires a trigger for every
// decoded video frame, every decoded audio buffer and every end of the movie.
//
// Ports, after refresh: play, pause (events), setTime (seconds, with event), url (with
// event), loop, playbackRate, optimization (with event); triggers decodedVideo
// (KyrVideoFrame), decodedAudio (KyrList_KyrAudioSamples), finishedPlayback.
//
// The triggers become the player's delegates: they are called on the player's timer threads.

#include "node/kyr.video/KyrVideo.h"
#include "type/KyrLoopType.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"
#include "type/KyrVideoFrame.h"
#include "type/KyrVideoOptimization.h"
#include "type/list/KyrList_KyrAudioSamples.h"

extern "C" {

extern const char *kyr_video_play__moduleDetails;

/// The instance (a heap record, freed with free by its last release) with the movie opened
/// (when the URL is not empty) and sought to setTime, not playing.
void *kyr_video_play__nodeInstanceInit(KyrText url, KyrLoopType loop, KyrReal playbackRate,
                                       KyrVideoOptimization optimization, KyrReal setTime);

void kyr_video_play__nodeInstanceTriggerStart(void **instanceData,
                                              void (*decodedVideo)(KyrVideoFrame),
                                              void (*decodedAudio)(KyrList_KyrAudioSamples),
                                              void (*finishedPlayback)(void));

void kyr_video_play__nodeInstanceEvent(void **instanceData, bool play, bool pause,
                                       KyrReal setTime, bool setTimeEvent, KyrText url,
                                       bool urlEvent, KyrLoopType loop, KyrReal playbackRate,
                                       KyrVideoOptimization optimization, bool optimizationEvent,
                                       void (*decodedVideo)(KyrVideoFrame),
                                       void (*decodedAudio)(KyrList_KyrAudioSamples),
                                       void (*finishedPlayback)(void));

void kyr_video_play__nodeInstanceTriggerUpdate(void **instanceData, KyrText url,
                                               KyrLoopType loop, KyrReal playbackRate,
                                               KyrReal setTime, KyrVideoOptimization optimization,
                                               void (*decodedVideo)(KyrVideoFrame),
                                               void (*decodedAudio)(KyrList_KyrAudioSamples),
                                               void (*finishedPlayback)(void));

/// Pauses a playing movie and disconnects the triggers (a later start resumes playing).
void kyr_video_play__nodeInstanceTriggerStop(void **instanceData);

/// Releases the player and the URL.
void kyr_video_play__nodeInstanceFini(void **instanceData);

}  // extern "C"
