// The audio-frame type.

#include "type/KyrAudioFrame.h"

#include "type/KyrJsonText.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>

const char *KyrAudioFrame__moduleDetails =
    "{\"title\":\"Audio Frame\",\"description\":\"KyrAudioSamples and timestamp for a single "
    "frame of audio.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrAudioSamples\",\"KyrReal\"]}";

namespace {

// Gives NULL for a missing key and also when js is no object, so the callers can pass the result
// straight to the member types' readers.
json_object *member(json_object *js, const char *key) {
  json_object *value = nullptr;
  json_object_object_get_ex(js, key, &value);
  return value;
}

}  // namespace

KyrAudioFrame KyrAudioFrame_makeFromJson(json_object *js) {
  KyrAudioFrame frame = {nullptr, 0};
  frame.channels = KyrList_KyrAudioSamples_makeFromJson(member(js, "channels"));
  frame.timestamp = KyrReal_makeFromJson(member(js, "timestamp"));
  return frame;
}

json_object *KyrAudioFrame_getJson(KyrAudioFrame frame) {
  json_object *js = json_object_new_object();
  // The add takes over the reference to the new member, so freeing js frees both members too.
  json_object_object_add(js, "channels", KyrList_KyrAudioSamples_getJson(frame.channels));
  json_object_object_add(js, "timestamp", KyrReal_getJson(frame.timestamp));
  return js;
}

char *KyrAudioFrame_getSummary(KyrAudioFrame frame) {
  char *channels = KyrList_KyrAudioSamples_getSummary(frame.channels);
  // The list's summary may be NULL, which %s must not be given; free accepts it. A timestamp of
  // 1.5 shows as 1.500.
  char *summary = KyrText_format("%s<br />Timestamp: <tt>%.3f</tt> seconds",
                                 channels ? channels : "", frame.timestamp);
  free(channels);
  return summary;
}

char *KyrAudioFrame_getString(KyrAudioFrame frame) {
  return KyrJsonText_take(KyrAudioFrame_getJson(frame));
}

bool KyrAudioFrame_areEqual(KyrAudioFrame a, KyrAudioFrame b) {
  // The tolerance means that equality doesn't carry over: 0 equals 0.0006 and 0.0006 equals
  // 0.0012, but 0 and 0.0012 differ.
  return fabs(a.timestamp - b.timestamp) < 0.001;
}

bool KyrAudioFrame_isLessThan(KyrAudioFrame a, KyrAudioFrame b) {
  return a.timestamp < b.timestamp;
}

// The timestamp is a plain number, so the channel list is all there is to count.
void KyrAudioFrame_retain(KyrAudioFrame frame) { KyrList_KyrAudioSamples_retain(frame.channels); }

void KyrAudioFrame_release(KyrAudioFrame frame) {
  KyrList_KyrAudioSamples_release(frame.channels);
}
