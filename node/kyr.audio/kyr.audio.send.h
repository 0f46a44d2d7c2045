#pragma once
// Node class kyr.audio.send: queues every list of channel buffers it receives on the shared
// audio output of its device (one sender per node, with its own pre-roll and fades) and fires
// requestedChannels with the stream time each time that device asks for a block.
//
// Ports, after refresh: device (which output device; the default one when it names none),
// sendChannels (data and event); output trigger requestedChannels. Between trigger start and
// trigger stop it applies device changes and sends; otherwise events change nothing. A device
// that matches nothing leaves the node silent (logged once, when the device is applied).

#include "type/KyrAudioOutputDevice.h"
#include "type/KyrList.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_audio_send__moduleDetails;

typedef void (*kyr_audio_send_RequestedChannels)(KyrReal streamTime);

/// The instance data (a heap record, freed with free by its last release) holding the device
/// and its shared output.
void *kyr_audio_send__nodeInstanceInit(KyrAudioOutputDevice device);

void kyr_audio_send__nodeInstanceTriggerStart(void **instanceData,
                                              kyr_audio_send_RequestedChannels requestedChannels);

/// Moves the trigger to the new device's output when the device changed.
void kyr_audio_send__nodeInstanceTriggerUpdate(void **instanceData,
                                               kyr_audio_send_RequestedChannels requestedChannels,
                                               KyrAudioOutputDevice device);

void kyr_audio_send__nodeInstanceEvent(void **instanceData, KyrAudioOutputDevice device,
                                       KyrList_KyrAudioSamples sendChannels,
                                       bool sendChannelsEvent,
                                       kyr_audio_send_RequestedChannels requestedChannels);

void kyr_audio_send__nodeInstanceTriggerStop(void **instanceData,
                                             kyr_audio_send_RequestedChannels requestedChannels);

/// Releases the device and the shared output (the last holder's release closes the stream).
void kyr_audio_send__nodeInstanceFini(void **instanceData);

}  // extern "C"
