// Node class kyr.audio.send: plays lists of channel buffers on an output device.

#include "node/kyr.audio/kyr.audio.send.h"

#include "common/KyrLog.h"
#include "node/kyr.audio/KyrAudio.h"
#include "platform/runtime/KyrHeap.h"

#include <cstdlib>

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
};

// Applies a device: keeps the value and takes its shared output in place of the old one.
void updateDevice(Context *context, KyrAudioOutputDevice device) {
  KyrAudioOutputDevice_release(context->device);
  context->device = device;
  KyrAudioOutputDevice_retain(context->device);
  KyrRelease(context->audioOut);
  context->audioOut = KyrAudioOut_getShared(device);  // carries our reference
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
}
