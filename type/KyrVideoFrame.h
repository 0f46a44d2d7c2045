#pragma once
// KyrVideoFrame: one decoded picture of a movie with its place in time: the image, the time
// in seconds from the start of the movie at which it is shown, and how long it stays.
//
// A structure with one counted member, the image, which retain and release act on; a frame
// value holds no reference by itself: whoever stores one retains it.
//
// JSON: {"image": image, "timestamp": 1.5, "duration": 0.04}; missing members give no image
// and times of 0.

#include "type/KyrImage.h"
#include "type/KyrReal.h"

struct json_object;

typedef struct KyrVideoFrame {
  KyrImage image;  ///< may be NULL
  KyrReal timestamp;
  KyrReal duration;
} KyrVideoFrame;

extern const char *KyrVideoFrame__moduleDetails;

KyrVideoFrame KyrVideoFrame_makeFromJson(struct json_object *js);
struct json_object *KyrVideoFrame_getJson(KyrVideoFrame frame);
/// The same with the image in its form for other processes.
struct json_object *KyrVideoFrame_getInterprocessJson(KyrVideoFrame frame);
struct json_object *KyrVideoFrame_getJsonInternal(bool isInterprocess, KyrVideoFrame frame);
/// The image's summary, then the timestamp and the duration with three decimals (HTML).
char *KyrVideoFrame_getSummary(KyrVideoFrame frame);
char *KyrVideoFrame_getString(KyrVideoFrame frame);
char *KyrVideoFrame_getInterprocessString(KyrVideoFrame frame);
/// Timestamps and durations equal as reals (within 1e-5), and the images pixel-identical.
bool KyrVideoFrame_areEqual(KyrVideoFrame a, KyrVideoFrame b);
/// By timestamp, then duration, then image.
bool KyrVideoFrame_isLessThan(KyrVideoFrame a, KyrVideoFrame b);
void KyrVideoFrame_retain(KyrVideoFrame frame);
void KyrVideoFrame_release(KyrVideoFrame frame);
