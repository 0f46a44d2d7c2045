/*
 * Reads, writes, describes, compares and reference-counts a device value, as a template that works
 * on either device structure. The id -1 means that no numbered device is chosen; the texts then
 * say which device to look for, and without them it is the default one. The JSON reader starts
 * from that default and the writer leaves out what equals it, so the two must agree on the default
 * values. Only the long summary uses the direction word.
 */
#pragma once
// The shared working of the two audio device types, which differ only in the word "input" or
// "output" in their summaries. Included only by type/KyrAudioInputDevice.cc and
// type/KyrAudioOutputDevice.cc.

#include "type/KyrInteger.h"
#include "type/KyrJsonText.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <cstring>

// Device must start with id, modelUid, name and channelCount in this order, because makeFromJson
// fills it by position.
template <typename Device>
struct KyrAudioDeviceForm {
  const char *direction;  ///< "input" or "output"

  Device makeFromJson(json_object *js) const {
    // Input that isn't an object returns these defaults unchanged, and a missing key keeps its own
    // default.
    Device device = {-1, nullptr, nullptr, 0};
    if (json_object_get_type(js) != json_type_object)
      return device;
    json_object *value;
    if (json_object_object_get_ex(js, "id", &value))
      device.id = KyrInteger_makeFromJson(value);
    if (json_object_object_get_ex(js, "modelUid", &value))
      device.modelUid = KyrText_makeFromJson(value);
    if (json_object_object_get_ex(js, "name", &value))
      device.name = KyrText_makeFromJson(value);
    if (json_object_object_get_ex(js, "channelCount", &value))
      device.channelCount = KyrInteger_makeFromJson(value);
    return device;
  }

  json_object *getJson(Device device) const {
    json_object *js = json_object_new_object();
    // Id 0 is written, since only -1 stands for no number. The texts below are tested for NULL, so
    // an empty one is still written.
    if (device.id != -1)
      json_object_object_add(js, "id", KyrInteger_getJson(device.id));
    if (device.modelUid)
      json_object_object_add(js, "modelUid", KyrText_getJson(device.modelUid));
    if (device.name)
      json_object_object_add(js, "name", KyrText_getJson(device.name));
    if (device.channelCount != 0)
      json_object_object_add(js, "channelCount", KyrInteger_getJson(device.channelCount));
    return js;
  }

  char *getString(Device device) const { return KyrJsonText_take(getJson(device)); }

  /// Which device the value names: the default one, one found by name or model, or a
  /// numbered one with its details.
  char *getSummary(Device device) const {
    bool hasModel = !KyrText_isEmpty(device.modelUid), hasName = !KyrText_isEmpty(device.name);
    if (device.id == -1) {
      if (!hasModel && !hasName)
        return KyrText_format("The default audio %s device", direction);
      // At least one text is present from here on, so a missing model means there is a name to
      // show.
      if (!hasModel)
        return KyrText_format("The first audio %s device whose name contains \"%s\"", direction,
                              device.name);
      if (!hasName)
        return KyrText_format("The first audio %s device whose model contains \"%s\"", direction,
                              device.modelUid);
      return KyrText_format("The first audio %s device of the same model as \"%s\"", direction,
                            device.name);
    }
    if (!hasName)
      return KyrText_format("Audio %s device #%lld", direction, (long long)device.id);
    // The name is known to be present here but the model may be NULL, which %s must not be given.
    return KyrText_format("Audio %s device #%lld<br>Name: \"%s\"<br>Model: \"%s\"<br>%lld %s channels",
                          direction, (long long)device.id, device.name,
                          device.modelUid ? device.modelUid : "", (long long)device.channelCount,
                          direction);
  }

  /// The name, the model or "Default"; a numbered device without a name "Device #n".
  static char *getShortSummary(Device device) {
    // The name wins over the id, and the id over the model: id 3 with only a model gives "Device
    // #3", while id -1 with the same model gives the model. The texts are duplicated, so the
    // result is separate from the device's own strings.
    if (!KyrText_isEmpty(device.name))
      return strdup(device.name);
    if (device.id != -1)
      return KyrText_format("Device #%lld", (long long)device.id);
    if (!KyrText_isEmpty(device.modelUid))
      return strdup(device.modelUid);
    return strdup("Default");
  }

  static bool areEqual(Device a, Device b) {
    return a.id == b.id && KyrText_areEqual(a.modelUid, b.modelUid) &&
           KyrText_areEqual(a.name, b.name) && a.channelCount == b.channelCount;
  }

  // Only the id counts, so devices with id -1 tie whatever their texts say.
  static bool isLessThan(Device a, Device b) { return a.id < b.id; }

  // The two texts are the only counted members; release must drop the same two.
  static void retain(Device device) {
    KyrText_retain(device.modelUid);
    KyrText_retain(device.name);
  }

  static void release(Device device) {
    KyrText_release(device.modelUid);
    KyrText_release(device.name);
  }
};
