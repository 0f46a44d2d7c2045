#pragma once
// KyrAudioOutputDevice: how the graph names an audio output device: exactly, by its id in the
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

typedef struct KyrAudioOutputDevice {
  KyrInteger id;  ///< index in the current device list; -1: not specified
  KyrText modelUid;
  KyrText name;
  KyrInteger channelCount;  ///< output channels; below 1: not realized
} KyrAudioOutputDevice;

extern const char *KyrAudioOutputDevice__moduleDetails;

/// The keys that are there (id -1, no texts, 0 channels otherwise); anything but an object
/// gives {-1, none, none, 0}.
KyrAudioOutputDevice KyrAudioOutputDevice_makeFromJson(struct json_object *js);
struct json_object *KyrAudioOutputDevice_getJson(KyrAudioOutputDevice device);
char *KyrAudioOutputDevice_getString(KyrAudioOutputDevice device);
/// Which device the value names, in HTML ("The default audio output device", "Audio output
/// device #2<br>Name: ...").
char *KyrAudioOutputDevice_getSummary(KyrAudioOutputDevice device);
/// The name, the model UID, "Device #2" or "Default".
char *KyrAudioOutputDevice_getShortSummary(KyrAudioOutputDevice device);
/// Ids, model UIDs and names (as texts: an empty text is not none) and channel counts equal.
bool KyrAudioOutputDevice_areEqual(KyrAudioOutputDevice a, KyrAudioOutputDevice b);
/// By id alone.
bool KyrAudioOutputDevice_isLessThan(KyrAudioOutputDevice a, KyrAudioOutputDevice b);
void KyrAudioOutputDevice_retain(KyrAudioOutputDevice device);
void KyrAudioOutputDevice_release(KyrAudioOutputDevice device);
