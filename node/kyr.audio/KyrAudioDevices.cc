// The audio device side of the audio module: device lists, device-change notifications and
// the matching of a requested device against the devices present.

#include "common/KyrLog.h"
#include "library/KyrOsStatus.h"
#include "library/KyrTriggerSet.h"
#include "node/kyr.audio/KyrAudio.h"
#include "node/kyr.audio/KyrAudioDeviceMatch.h"
#include "platform/app/KyrApp.h"
#include "platform/audio/KyrAudioDeviceWatch.h"
#include "platform/audio/KyrAudioHardware.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrAudioInputDevice.h"
#include "type/list/KyrList_KyrAudioOutputDevice.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Uses not yet undone; the listener is registered on the step from 0 to 1 and removed on the step
// from 1 to 0. The callback sets below don't touch this count, so a trigger added without a
// KyrAudio_use hears of no later change.
std::atomic<int32_t> KyrAudio_useCount{0};

// The device-change callbacks of each side: made by KyrAudio_init at load, or by an earlier
// static initialiser's first use, so that none finds them unmade.
KyrTriggerSet<KyrList_KyrAudioInputDevice> &KyrAudio_inputDeviceCallbacks() {
  // Allocated and never deleted, so no destructor runs on the set at exit. The local static is
  // made once, even if two threads get here first together.
  static auto *callbacks = new KyrTriggerSet<KyrList_KyrAudioInputDevice>;
  return *callbacks;
}

KyrTriggerSet<KyrList_KyrAudioOutputDevice> &KyrAudio_outputDeviceCallbacks() {
  static auto *callbacks = new KyrTriggerSet<KyrList_KyrAudioOutputDevice>;
  return *callbacks;
}

// What differs between the input and the output side.
struct InputSide {
  typedef KyrAudioInputDevice Device;
  typedef KyrList_KyrAudioInputDevice List;
  static unsigned int channels(const RtAudio::DeviceInfo &info) { return info.inputChannels; }
  static unsigned int defaultDevice(RtAudio &audio) { return audio.getDefaultInputDevice(); }
  static List create() { return KyrListCreate_KyrAudioInputDevice(); }
  static void append(List list, Device device) {
    KyrListAppendValue_KyrAudioInputDevice(list, device);
  }
  static uint64_t count(List list) { return KyrListGetCount_KyrAudioInputDevice(list); }
  static Device at(List list, uint64_t index) {
    // List indexes start at 1, here and in the output side.
    return KyrListGetValue_KyrAudioInputDevice(list, index);
  }
  static char *string(Device device) { return KyrAudioInputDevice_getString(device); }
  static List list() { return KyrAudio_getInputDevices(); }
  static constexpr const char *noMatch = "No matching device found.";
};

// The templates below reach both sides by member name, so a member added or renamed here needs its
// counterpart in InputSide.
struct OutputSide {
  typedef KyrAudioOutputDevice Device;
  typedef KyrList_KyrAudioOutputDevice List;
  static unsigned int channels(const RtAudio::DeviceInfo &info) { return info.outputChannels; }
  static unsigned int defaultDevice(RtAudio &audio) { return audio.getDefaultOutputDevice(); }
  static List create() { return KyrListCreate_KyrAudioOutputDevice(); }
  static void append(List list, Device device) {
    KyrListAppendValue_KyrAudioOutputDevice(list, device);
  }
  static uint64_t count(List list) { return KyrListGetCount_KyrAudioOutputDevice(list); }
  static Device at(List list, uint64_t index) {
    return KyrListGetValue_KyrAudioOutputDevice(list, index);
  }
  static char *string(Device device) { return KyrAudioOutputDevice_getString(device); }
  static List list() { return KyrAudio_getOutputDevices(); }
  static constexpr const char *noMatch =
      "No matching device found: there will be no sound until one appears.";
};

// Builds the list from a temporary audio object that lives only for this call, so nothing is
// cached between calls. If the library throws midway, the error is logged and the devices gathered
// so far are returned, possibly none.
template <typename Side>
typename Side::List listDevices() {
  typename Side::List list = Side::create();
  try {
    std::unique_ptr<RtAudio> audio = KyrAudioHardware_makeDefault();
    unsigned int count = audio->getDeviceCount();
    for (unsigned int i = 0; i < count; ++i) {
      RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
      unsigned int channels = Side::channels(info);
      // Skipped devices still use up an index, so ids can have gaps: with an input-only device at
      // 0 and an output device at 1, the output list holds one device, with id 1.
      if (channels == 0)
        continue;
      typename Side::Device device = {
          int64_t(i),
          KyrText_make(KyrAudioHardware_getModelUid(audio->getCurrentApi(), info.name).c_str()),
          KyrText_make(info.name.c_str()), int64_t(channels)};
      Side::append(list, device);  // the list retains the new texts
    }
  } catch (const RtAudioError &error) {
    KYR_LOG("Error: Couldn't enumerate audio devices: %s", error.getMessage().c_str());
  }
  return list;
}

// A copy with texts of its own (NULL texts stay NULL).
template <typename Device>
Device copyDevice(Device device) {
  // Realized devices are copied because the list owns the texts of its own and may be released
  // before the caller reads the result.
  return {device.id, device.modelUid ? KyrText_make(device.modelUid) : nullptr,
          device.name ? KyrText_make(device.name) : nullptr, device.channelCount};
}

bool contains(KyrText text, KyrText pattern) {
  // The device's text has to contain the requested one, not the other way round: a request for
  // "USB" matches a device named "USB Audio".
  return KyrText_compare(text, {KyrTextMatchKind_Contains, true}, pattern);
}

// The device's JSON text, for the log.
template <typename Side>
std::string deviceText(typename Side::Device device) {
  // The JSON text belongs to this function, which frees it once copied. A std::string can't be
  // built from NULL, hence the fallback to an empty text.
  char *json = Side::string(device);
  std::string text = json ? json : "";
  free(json);
  return text;
}

// Runs the passes from the most to the least specific and stops at the first that finds a device.
// The result is written only when true is returned.
template <typename Side>
bool realizeInList(typename Side::Device requested, typename Side::List devices,
                   const KyrAudioDeviceMatch_DefaultId &getDefaultId,
                   typename Side::Device *realized) {
  typedef typename Side::Device Device;
  // Such a device is taken without looking at the list, which may therefore be NULL on this path.
  if (requested.channelCount >= 1) {
    *realized = copyDevice(requested);
    return true;
  }
  KYR_LOG("Requested device:          %s", deviceText<Side>(requested).c_str());

  bool hasModel = !KyrText_isEmpty(requested.modelUid);
  bool hasName = !KyrText_isEmpty(requested.name);
  // Copies the first device in list order that satisfies the predicate, so the lowest index wins
  // when several match.
  auto find = [&](auto &&matches, const char *label) {
    for (uint64_t i = 1; i <= Side::count(devices); ++i) {
      Device device = Side::at(devices, i);
      if (matches(device)) {
        *realized = copyDevice(device);
        KYR_LOG("%s%s", label, deviceText<Side>(device).c_str());
        return true;
      }
    }
    return false;
  };

  bool found = false;
  // An id of -1 stands for no id requested.
  if (requested.id != -1)
    found = find([&](Device d) { return d.id == requested.id; }, "Matched by ID:             ");
  // Skipped when an id was given: if id 5 is gone, a request with both texts goes straight to the
  // looser pass below.
  if (!found && requested.id == -1 && hasModel && hasName)
    found = find(
        [&](Device d) {
          return contains(d.modelUid, requested.modelUid) && contains(d.name, requested.name);
        },
        "Matched by model and name: ");
  // The flags keep a text that wasn't requested out of the comparison, so a request with only a
  // name is matched by name alone.
  if (!found && (hasModel || hasName))
    found = find(
        [&](Device d) {
          return (hasModel && contains(d.modelUid, requested.modelUid)) ||
                 (hasName && contains(d.name, requested.name));
        },
        "Matched by model or name:  ");
  // Reached only by a request that names nothing at all. A request for a missing id or an unknown
  // name fails instead of falling back to the default.
  if (!found && requested.id == -1 && !hasModel && !hasName) {
    int64_t defaultId;
    // The default id is looked up in the list like any other, so a default device that isn't
    // listed for this side gives no match.
    if (getDefaultId(&defaultId))
      found = find([&](Device d) { return d.id == defaultId; }, "Using default device:      ");
  }
  if (!found)
    KYR_LOG("%s", Side::noMatch);
  return found;
}

// The audio library's default device of the side, asked of a temporary object made on the
// main thread.
template <typename Side>
bool getDefaultId(int64_t *defaultId) {
  std::unique_ptr<RtAudio> audio;
  std::string failure;
  // The block writes to locals of this function, which are read right after, so it must have
  // finished when this call returns. Exceptions are caught inside it and carried out as text, so
  // none passes through the main thread's dispatch.
  KyrApp_executeOnMainThread([&] {
    try {
      audio = KyrAudioHardware_makeDefault();
    } catch (const RtAudioError &error) {
      failure = error.getMessage();
    }
  });
  try {
    if (audio) {
      *defaultId = int64_t(Side::defaultDevice(*audio));
      return true;
    }
  } catch (const RtAudioError &error) {
    failure = error.getMessage();
  }
  KYR_LOG("Error: Couldn't enumerate audio devices: %s", failure.c_str());
  return false;
}

// Matches against a fresh list of the present devices. A request with a channel count skips the
// listing, since realizeInList returns before it uses the list.
template <typename Side>
bool realize(typename Side::Device requested, typename Side::Device *realized) {
  if (requested.channelCount >= 1)
    return realizeInList<Side>(requested, nullptr, getDefaultId<Side>, realized);
  typename Side::List devices = Side::list();
  // The list arrives unretained; this reference keeps it alive during the matching and the release
  // below gives it up. The result has its own texts and outlives it.
  KyrRetain(devices);
  bool found = realizeInList<Side>(requested, devices, getDefaultId<Side>, realized);
  KyrRelease(devices);
  return found;
}

// Lists the devices afresh for the callbacks of both sides; the lists live while they run.
void KyrAudio_reconfigurationCallback(void) {
  // Each side is listed and fired in turn, inputs first, so output callbacks run only after the
  // input callbacks have returned.
  KyrList_KyrAudioInputDevice inputs = KyrAudio_getInputDevices();
  KyrRetain(inputs);
  KyrAudio_inputDeviceCallbacks().fire(inputs);
  KyrRelease(inputs);
  KyrList_KyrAudioOutputDevice outputs = KyrAudio_getOutputDevices();
  KyrRetain(outputs);
  KyrAudio_outputDeviceCallbacks().fire(outputs);
  KyrRelease(outputs);
}

}  // namespace

/// Makes the device-change callbacks of both sides at load, before any thread can reach them.
/// They are kept to the end of the process: the device watch may still fire them while it
/// exits. Its listeners already run on a thread of its own, so nothing else is set up here.
static void KyrAudio_init(void) {
  KyrAudio_inputDeviceCallbacks();
  KyrAudio_outputDeviceCallbacks();
}

namespace {
// The constructor of this one static object is what runs KyrAudio_init at load.
struct AudioInitialiser {
  AudioInitialiser() { KyrAudio_init(); }
} audioInitialiser;
}  // namespace

// Each call asks the audio library again, so two calls can differ, and an id is only meaningful
// against the list it came from.
KyrList_KyrAudioInputDevice KyrAudio_getInputDevices(void) {
  return listDevices<InputSide>();
}

KyrList_KyrAudioOutputDevice KyrAudio_getOutputDevices(void) {
  return listDevices<OutputSide>();
}

void KyrAudio_use(void) {
  // fetch_add returns the count before the addition: 0 means this is the first use, while a second
  // use gets 1 and leaves the listener alone.
  if (KyrAudio_useCount.fetch_add(1) != 0)
    return;
  int32_t status = KyrAudioDeviceWatch_addListener(KyrAudio_reconfigurationCallback);
  if (status != 0) {
    // The status text is this function's to free, as in KyrAudio_disuse.
    char *text = KyrOsStatus_getText(status);
    KYR_LOG("Error: Couldn't register device change listener: %s", text);
    free(text);
  }
}

void KyrAudio_disuse(void) {
  // A surplus call must not lower the count: at -1 the next use would not see 0 and would not
  // register the listener.
  if (KyrAudio_useCount.load() == 0) {
    KYR_LOG("Error: Unbalanced KyrAudio_use() / _disuse() calls.");
    return;
  }
  // fetch_sub returns the count before the subtraction, so 1 means the last use has just ended;
  // from 2 the listener stays.
  if (KyrAudio_useCount.fetch_sub(1) != 1)
    return;
  // The same function that KyrAudio_use registered has to be named here.
  int32_t status = KyrAudioDeviceWatch_removeListener(KyrAudio_reconfigurationCallback);
  if (status != 0) {
    char *text = KyrOsStatus_getText(status);
    KYR_LOG("Error: Couldn't unregister device change listener: %s", text);
    free(text);
  }
}

void KyrAudio_addDevicesChangedTriggers(KyrAudio_InputDevicesTrigger inputDevicesChanged,
                                        KyrAudio_OutputDevicesTrigger outputDevicesChanged) {
  // Both callbacks are registered before the current lists are taken, so a change in between is
  // still reported while watching. The price is that a callback may run on the watch's thread
  // before or during its first call here.
  if (inputDevicesChanged)
    KyrAudio_inputDeviceCallbacks().addTrigger(inputDevicesChanged);
  if (outputDevicesChanged)
    KyrAudio_outputDeviceCallbacks().addTrigger(outputDevicesChanged);
  if (inputDevicesChanged) {
    KyrList_KyrAudioInputDevice inputs = KyrAudio_getInputDevices();
    // The reference lasts only for the call, so a callback that wants to keep the list has to
    // retain it.
    KyrRetain(inputs);
    inputDevicesChanged(inputs);
    KyrRelease(inputs);
  }
  if (outputDevicesChanged) {
    KyrList_KyrAudioOutputDevice outputs = KyrAudio_getOutputDevices();
    KyrRetain(outputs);
    outputDevicesChanged(outputs);
    KyrRelease(outputs);
  }
}

// Callbacks are identified by the function pointers given when adding. The use count is untouched,
// so a caller that also called KyrAudio_use still owes its KyrAudio_disuse.
void KyrAudio_removeDevicesChangedTriggers(KyrAudio_InputDevicesTrigger inputDevicesChanged,
                                           KyrAudio_OutputDevicesTrigger outputDevicesChanged) {
  KyrAudio_inputDeviceCallbacks().removeTrigger(inputDevicesChanged);
  KyrAudio_outputDeviceCallbacks().removeTrigger(outputDevicesChanged);
}

// The list and the default device lookup come from the caller, so the matching itself asks nothing
// of the audio hardware. The caller keeps the list alive during the call.
bool KyrAudioInputDevice_realizeInList(KyrAudioInputDevice requested,
                                       KyrList_KyrAudioInputDevice devices,
                                       const KyrAudioDeviceMatch_DefaultId &getDefaultId,
                                       KyrAudioInputDevice *realized) {
  return realizeInList<InputSide>(requested, devices, getDefaultId, realized);
}

bool KyrAudioOutputDevice_realizeInList(KyrAudioOutputDevice requested,
                                        KyrList_KyrAudioOutputDevice devices,
                                        const KyrAudioDeviceMatch_DefaultId &getDefaultId,
                                        KyrAudioOutputDevice *realized) {
  return realizeInList<OutputSide>(requested, devices, getDefaultId, realized);
}

// Unlike the variant with a list, this enumerates the devices itself, and for an empty request it
// also asks for the default device through the main thread, so it can wait on that thread.
bool KyrAudioInputDevice_realize(KyrAudioInputDevice requested, KyrAudioInputDevice *realized) {
  return realize<InputSide>(requested, realized);
}

bool KyrAudioOutputDevice_realize(KyrAudioOutputDevice requested,
                                  KyrAudioOutputDevice *realized) {
  return realize<OutputSide>(requested, realized);
}
