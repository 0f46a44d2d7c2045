#pragma once
// The audio module: one shared, reference-counted audio object per device, owning one duplex
// stream on it (64-bit float, non-interleaved, at 48000 Hz when the device offers it and at
// its own rate otherwise, in blocks of as many frames as the device grants; 512 are asked
// for), the device lists with their change notifications, and the matching of a requested
// device against the devices present.
//
// Output: any number of senders queue lists of channel buffers (KyrAudioOut_sendChannels),
// which the stream's callback mixes at the device's rate and period
// (node/kyr.audio/KyrAudioMixer.h); output triggers are told
// the stream time of every block the device asks for. Input: input triggers receive the
// captured channels of every block. Errors of the audio library are logged here and never
// reach the callers; a NULL shared object (no matching device, a stream that failed to open)
// makes every operation a no-op.

#include "type/KyrAudioInputDevice.h"
#include "type/KyrAudioOutputDevice.h"
#include "type/KyrAudioSamples.h"
#include "type/KyrList.h"
#include "type/KyrReal.h"

typedef struct _KyrAudio_internal *KyrAudioIn;
typedef struct _KyrAudio_internal *KyrAudioOut;

typedef void (*KyrAudioOut_Trigger)(KyrReal streamTime);
typedef void (*KyrAudioIn_Trigger)(KyrList_KyrAudioSamples channels);
typedef void (*KyrAudio_InputDevicesTrigger)(KyrList_KyrAudioInputDevice devices);
typedef void (*KyrAudio_OutputDevicesTrigger)(KyrList_KyrAudioOutputDevice devices);

// Shared objects.

/// The shared object of the device that the request matches, holding one reference for the
/// caller, who releases it (KyrRelease) when done; NULL when no device matches or its stream
/// failed to open. Input and output users of one device share one object and one stream.
/// A stream that stops (its audio server went away or dropped this program) is reopened
/// when its device is listed again; the object stays the holders' meanwhile, silent.
KyrAudioOut KyrAudioOut_getShared(KyrAudioOutputDevice device);
KyrAudioIn KyrAudioIn_getShared(KyrAudioInputDevice device);

/// Adds or removes a callback told the stream time (seconds) of every block the device asks
/// for, on the stream's thread. Nothing for a NULL object.
void KyrAudioOut_addTrigger(KyrAudioOut audio, KyrAudioOut_Trigger trigger);
void KyrAudioOut_removeTrigger(KyrAudioOut audio, KyrAudioOut_Trigger trigger);
/// Adds or removes a callback given the captured input of every block, one buffer per input
/// channel (an empty list for a device without input); it borrows the list. Nothing for NULL.
void KyrAudioIn_addTrigger(KyrAudioIn audio, KyrAudioIn_Trigger trigger);
void KyrAudioIn_removeTrigger(KyrAudioIn audio, KyrAudioIn_Trigger trigger);

/// Queues the list for mixing under the sender's key (the same key with every list of one
/// sender); the list is retained until played or dropped. Any thread; returns at once.
/// Nothing for a NULL object or list.
void KyrAudioOut_sendChannels(KyrAudioOut audio, KyrList_KyrAudioSamples channels,
                              const void *senderKey);

// Device lists.

/// New lists (not retained) of the devices with at least one input (output) channel; each
/// device's id is its index in the audio library's device list.
KyrList_KyrAudioInputDevice KyrAudio_getInputDevices(void);
KyrList_KyrAudioOutputDevice KyrAudio_getOutputDevices(void);

/// Counts users of the device-change notifications: the first use starts watching the device
/// list, the last disuse stops it.
void KyrAudio_use(void);
void KyrAudio_disuse(void);

/// Registers both callbacks, then calls each once, on the calling thread, with the current
/// list. While watching, both are called with new lists (off the main thread) whenever the
/// device list changes. The callbacks borrow the lists.
void KyrAudio_addDevicesChangedTriggers(KyrAudio_InputDevicesTrigger inputDevicesChanged,
                                        KyrAudio_OutputDevicesTrigger outputDevicesChanged);
void KyrAudio_removeDevicesChangedTriggers(KyrAudio_InputDevicesTrigger inputDevicesChanged,
                                           KyrAudio_OutputDevicesTrigger outputDevicesChanged);

/// Turns a requested device into one of the current list: a device with a channel count of
/// 1 or more is taken as it is; otherwise the first device matching by id, by model and name,
/// by model or name, or the default device. True and the device (with new texts, not
/// retained), or false ("No matching device found.", for an output device with "there will be
/// no sound until one appears").
bool KyrAudioInputDevice_realize(KyrAudioInputDevice requested, KyrAudioInputDevice *realized);
bool KyrAudioOutputDevice_realize(KyrAudioOutputDevice requested,
                                  KyrAudioOutputDevice *realized);
