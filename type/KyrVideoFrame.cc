// The video-frame type.

#include "type/KyrVideoFrame.h"

#include "type/KyrJsonText.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <cstdlib>

// Converts a video frame to and from JSON, describes it as HTML, and compares frames. Both JSON
// forms go through KyrVideoFrame_getJsonInternal and differ only in how the image is written. The
// image is the one counted part, so retain and release pass straight to it while the two times are
// simply copied.
const char *KyrVideoFrame__moduleDetails =
    "{\"title\":\"Video Frame\",\"description\":\"An image and timestamp for a single frame of "
    "video.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrImage\",\"KyrReal\"]}";

namespace {

// Gives a borrowed reference that the parent object still owns, so callers must not release it.
// The result is null when the key is absent, its value is JSON null, or js is not an object.
json_object *member(json_object *js, const char *key) {
  json_object *value = nullptr;
  json_object_object_get_ex(js, key, &value);
  return value;
}

}  // namespace

KyrVideoFrame KyrVideoFrame_makeFromJson(json_object *js) {
  KyrVideoFrame frame = {nullptr, 0, 0};
  // Without an image member the pointer stays null, and KyrImage_makeFromJson is not called.
  if (json_object *image = member(js, "image"))
    frame.image = KyrImage_makeFromJson(image);
  frame.timestamp = KyrReal_makeFromJson(member(js, "timestamp"));
  frame.duration = KyrReal_makeFromJson(member(js, "duration"));
  return frame;
}

json_object *KyrVideoFrame_getJsonInternal(bool isInterprocess, KyrVideoFrame frame) {
  json_object *js = json_object_new_object();
  // Adding a member hands its reference to js, so releasing js frees the whole tree.
  json_object_object_add(js, "image",
                         isInterprocess ? KyrImage_getInterprocessJson(frame.image)
                                        : KyrImage_getJson(frame.image));
  json_object_object_add(js, "timestamp", KyrReal_getJson(frame.timestamp));
  json_object_object_add(js, "duration", KyrReal_getJson(frame.duration));
  return js;
}

json_object *KyrVideoFrame_getJson(KyrVideoFrame frame) {
  return KyrVideoFrame_getJsonInternal(false, frame);
}

json_object *KyrVideoFrame_getInterprocessJson(KyrVideoFrame frame) {
  return KyrVideoFrame_getJsonInternal(true, frame);
}

char *KyrVideoFrame_getSummary(KyrVideoFrame frame) {
  char *image = KyrImage_getSummary(frame.image);
  char *summary = KyrText_format(
      "%s<br />Timestamp: <tt>%.3f</tt> seconds<br />Frame duration: <tt>%.3f</tt> seconds",
      image ? image : "", frame.timestamp, frame.duration);
  free(image);
  return summary;
}

char *KyrVideoFrame_getString(KyrVideoFrame frame) {
  return KyrJsonText_take(KyrVideoFrame_getJson(frame));
}

char *KyrVideoFrame_getInterprocessString(KyrVideoFrame frame) {
  return KyrJsonText_take(KyrVideoFrame_getInterprocessJson(frame));
}

bool KyrVideoFrame_areEqual(KyrVideoFrame a, KyrVideoFrame b) {
  // The cheap number comparisons come first, so the images are compared only when both times
  // match.
  return KyrReal_areEqual(a.timestamp, b.timestamp) && KyrReal_areEqual(a.duration, b.duration) &&
         KyrImage_areEqual(a.image, b.image);
}

bool KyrVideoFrame_isLessThan(KyrVideoFrame a, KyrVideoFrame b) {
  // Each time is tested in both directions, and only a tie moves on to the next key. For (1.5,
  // 0.04) against (1.5, 0.05) the timestamps tie, and the shorter duration then gives true.
  if (KyrReal_isLessThan(a.timestamp, b.timestamp))
    return true;
  if (KyrReal_isLessThan(b.timestamp, a.timestamp))
    return false;
  if (KyrReal_isLessThan(a.duration, b.duration))
    return true;
  if (KyrReal_isLessThan(b.duration, a.duration))
    return false;
  return KyrImage_isLessThan(a.image, b.image);
}

void KyrVideoFrame_retain(KyrVideoFrame frame) { KyrImage_retain(frame.image); }

void KyrVideoFrame_release(KyrVideoFrame frame) { KyrImage_release(frame.image); }
