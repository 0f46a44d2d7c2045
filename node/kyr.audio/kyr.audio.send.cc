// Node class kyr.audio.send: plays lists of channel buffers on an output device.

#include "node/kyr.audio/kyr.audio.send.h"

#include "common/KyrLog.h"
#include "node/kyr.audio/KyrAudio.h"
#include "platform/runtime/KyrHeap.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

const char *kyr_audio_send__moduleDetails =
    "{\"title\":\"Send Live Audio\","
    "\"keywords\":[\"sound\",\"play\",\"speaker\",\"music\",\"samples\",\"device\"],"
    "\"version\":\"1.0.1\",\"dependencies\":[\"KyrAudio\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":true}}";

namespace {

struct Context {
  KyrAudioOutputDevice device;  ///< the device last applied; its texts retained
  KyrAudioOut audioOut;         ///< its shared output, one reference; NULL: none matched
  bool triggersEnabled;
  bool isWatchingDevices;     ///< while no device matched: KyrAudio_use held
  uint64_t devicesChangesSeen;  ///< devicesChanges when the device was last looked up
};

// Changes of the output device list, counted for the nodes that wait for a device.
std::atomic<uint64_t> devicesChanges{0};

void countDevicesChange(KyrList_KyrAudioOutputDevice) {
  ++devicesChanges;
}

// Starts the count the first time a node waits for a device, so that a player whose device
// is there lists the devices no more than it must; true for that first time.
bool startCountingDevicesChanges() {
  static std::once_flag counting;
  bool started = false;
  std::call_once(counting, [&started] {
    KyrAudio_addDevicesChangedTriggers(nullptr, countDevicesChange);
    started = true;
  });
  return started;
}

// Looks the stored device up anew; while none matches, the device list is watched, so that
// a device that appears later (an audio server started after this program) is taken.
void lookUpDevice(Context *context) {
  context->devicesChangesSeen = devicesChanges;
  context->audioOut = KyrAudioOut_getShared(context->device);  // carries our reference
  bool watch = !context->audioOut;
  if (watch == context->isWatchingDevices)
    return;
  context->isWatchingDevices = watch;
  if (watch) {
    if (startCountingDevicesChanges())
      context->devicesChangesSeen = devicesChanges;  // the list handed at the start is no change
    KyrAudio_use();
  } else {
    KyrAudio_disuse();
  }
}

// Applies a device: keeps the value and takes its shared output in place of the old one.
void updateDevice(Context *context, KyrAudioOutputDevice device) {
  KyrAudioOutputDevice_release(context->device);
  context->device = device;
  KyrAudioOutputDevice_retain(context->device);
  KyrRelease(context->audioOut);
  lookUpDevice(context);
}

// Without an output, tries the device again once the device list has changed.
void retryDevice(Context *context, kyr_audio_send_RequestedChannels requestedChannels) {
  if (context->audioOut || devicesChanges == context->devicesChangesSeen)
    return;
  lookUpDevice(context);
  KyrAudioOut_addTrigger(context->audioOut, requestedChannels);
}

void changeDevice(Context *context, kyr_audio_send_RequestedChannels requestedChannels,
                  KyrAudioOutputDevice device) {
  if (KyrAudioOutputDevice_areEqual(device, context->device))
    return;
  KyrAudioOut_removeTrigger(context->audioOut, requestedChannels);
  updateDevice(context, device);
  KyrAudioOut_addTrigger(context->audioOut, requestedChannels);
}

}  // namespace

void *kyr_audio_send__nodeInstanceInit(KyrAudioOutputDevice device) {
  auto *context = static_cast<Context *>(calloc(1, sizeof(Context)));
  KyrRegisterF(context, free, __FILE__, __LINE__, __func__, "context");
  updateDevice(context, device);
  return context;
}

void kyr_audio_send__nodeInstanceTriggerStart(void **instanceData,
                                              kyr_audio_send_RequestedChannels requestedChannels) {
  auto *context = static_cast<Context *>(*instanceData);
  context->triggersEnabled = true;
  KyrAudioOut_addTrigger(context->audioOut, requestedChannels);
}

void kyr_audio_send__nodeInstanceTriggerUpdate(void **instanceData,
                                               kyr_audio_send_RequestedChannels requestedChannels,
                                               KyrAudioOutputDevice device) {
  changeDevice(static_cast<Context *>(*instanceData), requestedChannels, device);
}

void kyr_audio_send__nodeInstanceEvent(void **instanceData, KyrAudioOutputDevice device,
                                       KyrList_KyrAudioSamples sendChannels,
                                       bool sendChannelsEvent,
                                       kyr_audio_send_RequestedChannels requestedChannels) {
  auto *context = static_cast<Context *>(*instanceData);
  if (!context->triggersEnabled)
    return;
  changeDevice(context, requestedChannels, device);
  retryDevice(context, requestedChannels);
  if (sendChannelsEvent)
    KyrAudioOut_sendChannels(context->audioOut, sendChannels, context);
}

void kyr_audio_send__nodeInstanceTriggerStop(void **instanceData,
                                             kyr_audio_send_RequestedChannels requestedChannels) {
  auto *context = static_cast<Context *>(*instanceData);
  KyrAudioOut_removeTrigger(context->audioOut, requestedChannels);
  context->triggersEnabled = false;
}

void kyr_audio_send__nodeInstanceFini(void **instanceData) {
  auto *context = static_cast<Context *>(*instanceData);
  KyrAudioOutputDevice_release(context->device);
  context->device = {-1, nullptr, nullptr, 0};
  KyrRelease(context->audioOut);
  context->audioOut = nullptr;
  if (context->isWatchingDevices)
    KyrAudio_disuse();
  context->isWatchingDevices = false;
}
