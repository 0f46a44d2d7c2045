#pragma once
// KyrAudioInputDevice: how the graph names an audio input device: exactly, by its id in the
// current device list, or loosely, by a model, a name, or nothing at all for the default
// device. A value with a channel count of 1 or more is realized: it came from the device list
// and is used unchanged.
//
// A structure with two counted members, the model UID and the name, which retain and release
// act on.
//
// JSON: {"id": 2, "modelUid": "...", "name": "...", "channelCount": 2}, each key present only
// when set (an id other than -1, texts, a channel count other than 0).

#include "type/KyrInteger.h"
#include "type/KyrList.h"
#include "type/KyrText.h"

struct json_object;

typedef struct KyrAudioInputDevice {
  KyrInteger id;  ///< index in the current device list; -1: not specified
  KyrText modelUid;
  KyrText name;
  KyrInteger channelCount;  ///< input channels; below 1: not realized
} KyrAudioInputDevice;

extern const char *KyrAudioInputDevice__moduleDetails;

/// The keys that are there (id -1, no texts, 0 channels otherwise); anything but an object
/// gives {-1, none, none, 0}.
KyrAudioInputDevice KyrAudioInputDevice_makeFromJson(struct json_object *js);
struct json_object *KyrAudioInputDevice_getJson(KyrAudioInputDevice device);
char *KyrAudioInputDevice_getString(KyrAudioInputDevice device);
/// Which device the value names, in HTML ("The default audio input device", "Audio input
/// device #2<br>Name: ...").
char *KyrAudioInputDevice_getSummary(KyrAudioInputDevice device);
/// The name, the model UID, "Device #2" or "Default".
char *KyrAudioInputDevice_getShortSummary(KyrAudioInputDevice device);
/// Ids, model UIDs and names (as texts: an empty text is not none) and channel counts equal.
bool KyrAudioInputDevice_areEqual(KyrAudioInputDevice a, KyrAudioInputDevice b);
/// By id alone.
bool KyrAudioInputDevice_isLessThan(KyrAudioInputDevice a, KyrAudioInputDevice b);
void KyrAudioInputDevice_retain(KyrAudioInputDevice device);
void KyrAudioInputDevice_release(KyrAudioInputDevice device);
