// Adapters of the kyr.audio node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.audio/kyr.audio.loudness.h")
#include "node/kyr.audio/kyr.audio.loudness.h"
// Each adapter unpacks a KyrCompositionCall by port number into the typed arguments of one node
// function, and the macros pair that function's name, as a string, with its adapter. Init hands
// the new instance back in c.result; the event, trigger and fini adapters pass c.instanceData to
// the node. A node whose header is absent leaves its macro empty, so the group at the end still
// compiles.
static void loudnessInit(KyrCompositionCall &c) { c.result = kyr_audio_loudness__nodeInstanceInit(); }
static void loudnessEvent(KyrCompositionCall &c) {
  // Both inputs travel with their event flags, and the instance comes last; the send functions
  // below take it first.
  kyr_audio_loudness__nodeInstanceEvent(c.kyrInputData<KyrList_KyrAudioSamples>(1), c.kyrInputEvent(1),
                                        c.kyrInputData<KyrReal>(2), c.kyrInputEvent(2),
                                        c.kyrOutputData<KyrList_KyrAudioSamples>(3), c.instanceData);
}
static void loudnessFini(KyrCompositionCall &c) { kyr_audio_loudness__nodeInstanceFini(c.instanceData); }
#define KYR_LOUDNESS                                               \
  {"kyr_audio_loudness__nodeInstanceInit", loudnessInit},          \
      {"kyr_audio_loudness__nodeInstanceEvent", loudnessEvent},    \
      {"kyr_audio_loudness__nodeInstanceFini", loudnessFini},
#else
#define KYR_LOUDNESS
#endif

#if __has_include("node/kyr.audio/kyr.audio.send.h")
#include "node/kyr.audio/kyr.audio.send.h"
// Ports: 1 device, 2 sendChannels; the trigger 3 requestedChannels.
static kyr_audio_send_RequestedChannels requestedChannels(KyrCompositionCall &c) {
  // The cast checks nothing: port 3 must hold a trigger of exactly this type.
  return reinterpret_cast<kyr_audio_send_RequestedChannels>(c.trigger(3));
}
static void sendInit(KyrCompositionCall &c) {
  c.result = kyr_audio_send__nodeInstanceInit(c.kyrInputData<KyrAudioOutputDevice>(1));
}
static void sendEvent(KyrCompositionCall &c) {
  // Only the samples on port 2 bring an event flag; the device is passed as its current value
  // alone.
  kyr_audio_send__nodeInstanceEvent(c.instanceData, c.kyrInputData<KyrAudioOutputDevice>(1),
                                    c.kyrInputData<KyrList_KyrAudioSamples>(2), c.kyrInputEvent(2),
                                    requestedChannels(c));
}
static void sendTriggerStart(KyrCompositionCall &c) {
  kyr_audio_send__nodeInstanceTriggerStart(c.instanceData, requestedChannels(c));
}
static void sendTriggerUpdate(KyrCompositionCall &c) {
  // The trigger precedes the device here, the reverse of sendEvent. Start and stop pass no device.
  kyr_audio_send__nodeInstanceTriggerUpdate(c.instanceData, requestedChannels(c),
                                            c.kyrInputData<KyrAudioOutputDevice>(1));
}
static void sendTriggerStop(KyrCompositionCall &c) {
  kyr_audio_send__nodeInstanceTriggerStop(c.instanceData, requestedChannels(c));
}
static void sendFini(KyrCompositionCall &c) { kyr_audio_send__nodeInstanceFini(c.instanceData); }
#define KYR_SEND                                                         \
  {"kyr_audio_send__nodeInstanceInit", sendInit},                        \
      {"kyr_audio_send__nodeInstanceEvent", sendEvent},                  \
      {"kyr_audio_send__nodeInstanceTriggerStart", sendTriggerStart},    \
      {"kyr_audio_send__nodeInstanceTriggerUpdate", sendTriggerUpdate},  \
      {"kyr_audio_send__nodeInstanceTriggerStop", sendTriggerStop},      \
      {"kyr_audio_send__nodeInstanceFini", sendFini},
#else
#define KYR_SEND
#endif

// The null pair closes the list, and is its only entry when both headers are absent.
KYR_ADAPTER_GROUP(KyrAdaptersAudio, KYR_LOUDNESS KYR_SEND{nullptr, nullptr});
