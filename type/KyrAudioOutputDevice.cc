// The audio output device type.

#include "type/KyrAudioOutputDevice.h"

#include "type/KyrAudioDeviceInternal.h"

// Binds the shared device template to the output device struct and exposes it as plain functions.
// Each function hands its arguments on and returns any result unaltered, so behaviour is changed
// in the template, and a change there reaches the other structs it is instantiated for.
const char *KyrAudioOutputDevice__moduleDetails =
    "{\"title\":\"Audio Output Device\",\"description\":\"Information about an audio output "
    "device.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrInteger\",\"KyrText\"]}";

namespace {
using Form = KyrAudioDeviceForm<KyrAudioOutputDevice>;
// The word "output" reaches the JSON, string and summary functions through this object; calls
// written with Form:: are static and do without it.
const Form form = {"output"};
}  // namespace

KyrAudioOutputDevice KyrAudioOutputDevice_makeFromJson(json_object *js) {
  return form.makeFromJson(js);
}

json_object *KyrAudioOutputDevice_getJson(KyrAudioOutputDevice device) {
  return form.getJson(device);
}

char *KyrAudioOutputDevice_getString(KyrAudioOutputDevice device) {
  return form.getString(device);
}

char *KyrAudioOutputDevice_getSummary(KyrAudioOutputDevice device) {
  return form.getSummary(device);
}

char *KyrAudioOutputDevice_getShortSummary(KyrAudioOutputDevice device) {
  return Form::getShortSummary(device);
}

bool KyrAudioOutputDevice_areEqual(KyrAudioOutputDevice a, KyrAudioOutputDevice b) {
  return Form::areEqual(a, b);
}

bool KyrAudioOutputDevice_isLessThan(KyrAudioOutputDevice a, KyrAudioOutputDevice b) {
  return Form::isLessThan(a, b);
}

void KyrAudioOutputDevice_retain(KyrAudioOutputDevice device) { Form::retain(device); }

void KyrAudioOutputDevice_release(KyrAudioOutputDevice device) { Form::release(device); }
