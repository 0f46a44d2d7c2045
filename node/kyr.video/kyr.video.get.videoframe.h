#pragma once
// Node class kyr.video.get.videoframe ("Get Frame Values (Video)"): a video frame's image and
// timestamp.

#include "type/KyrImage.h"
#include "type/KyrReal.h"
#include "type/KyrVideoFrame.h"

extern "C" {

extern const char *kyr_video_get_videoframe__moduleDetails;

/// The frame's image (not retained: the caller retains outputs) and its timestamp.
void kyr_video_get_videoframe__nodeEvent(KyrVideoFrame videoFrame, KyrImage *image,
                                         KyrReal *timestamp);

}  // extern "C"
