#pragma once
// Node class kyr.video.info ("Get Movie Info"): a movie's duration.

#include "type/KyrReal.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_video_info__moduleDetails;

/// The duration in seconds of the movie at the URL (0 when it fails to load); a URL that
/// can't be opened leaves the output as it was.
void kyr_video_info__nodeEvent(KyrText url, KyrReal *duration);

}  // extern "C"
