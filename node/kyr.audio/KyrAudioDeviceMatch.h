#pragma once
// Realizing a requested audio device against a given device list: the passes by id, by model
// and name, by model or name, and the default device, each logged. KyrAudio*Device_realize
// run these on the current list.

#include "type/KyrAudioInputDevice.h"
#include "type/KyrAudioOutputDevice.h"
#include "type/KyrList.h"

#include <cstdint>
#include <functional>

/// Asked only when the default device is wanted: writes the default device's id and
/// returns true, or returns false when it can't be had.
typedef std::function<bool(int64_t *defaultId)> KyrAudioDeviceMatch_DefaultId;

bool KyrAudioInputDevice_realizeInList(KyrAudioInputDevice requested,
                                       KyrList_KyrAudioInputDevice devices,
                                       const KyrAudioDeviceMatch_DefaultId &getDefaultId,
                                       KyrAudioInputDevice *realized);
bool KyrAudioOutputDevice_realizeInList(KyrAudioOutputDevice requested,
                                        KyrList_KyrAudioOutputDevice devices,
                                        const KyrAudioDeviceMatch_DefaultId &getDefaultId,
                                        KyrAudioOutputDevice *realized);
