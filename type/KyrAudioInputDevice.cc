// The audio input device type.

#include "type/KyrAudioInputDevice.h"

#include "type/KyrAudioDeviceInternal.h"

// Forwards every operation on an input device to KyrAudioDeviceForm, a template instantiated here
// for this struct. JSON, the full string and the HTML summary are called on the constant form,
// which carries the word "input"; the short summary, comparisons, retain and release are static
// calls that use no instance.
const char *KyrAudioInputDevice__moduleDetails =
    "{\"title\":\"Audio Input Device\",\"description\":\"Information about an audio input "
    "device.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrInteger\",\"KyrText\"]}";

namespace {
using Form = KyrAudioDeviceForm<KyrAudioInputDevice>;
// Constant, so the wrappers below share this one object and keep no state between calls.
const Form form = {"input"};
}  // namespace

KyrAudioInputDevice KyrAudioInputDevice_makeFromJson(json_object *js) {
  return form.makeFromJson(js);
}

json_object *KyrAudioInputDevice_getJson(KyrAudioInputDevice device) {
  return form.getJson(device);
}

char *KyrAudioInputDevice_getString(KyrAudioInputDevice device) {
  return form.getString(device);
}

char *KyrAudioInputDevice_getSummary(KyrAudioInputDevice device) {
  return form.getSummary(device);
}

char *KyrAudioInputDevice_getShortSummary(KyrAudioInputDevice device) {
  return Form::getShortSummary(device);
}

bool KyrAudioInputDevice_areEqual(KyrAudioInputDevice a, KyrAudioInputDevice b) {
  return Form::areEqual(a, b);
}

bool KyrAudioInputDevice_isLessThan(KyrAudioInputDevice a, KyrAudioInputDevice b) {
  return Form::isLessThan(a, b);
}

void KyrAudioInputDevice_retain(KyrAudioInputDevice device) { Form::retain(device); }

void KyrAudioInputDevice_release(KyrAudioInputDevice device) { Form::release(device); }
