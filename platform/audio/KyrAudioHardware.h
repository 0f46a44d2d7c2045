#pragma once
// The audio library (RtAudio) as the audio module opens it: on the interface it would pick
// by itself, quietly, and with a model identifier for every device it lists.

#include <rtaudio/RtAudio.h>

#include <memory>
#include <string>

/// A new audio library object on the interface the library picks when none is named: the
/// first compiled one (JACK, PulseAudio, ALSA) that lists a device, else the last one. Its
/// warnings are off, so that probing writes nothing to standard error (the ALSA library's
/// own messages are silenced too); errors still throw RtAudioError. Any thread.
std::unique_ptr<RtAudio> KyrAudioHardware_makeDefault(void);

/// The model identifier of a listed device: the interface's short name, a colon and the
/// device's name ("jack:system"). The library has no model of its own; this one is stable
/// across runs on one machine.
std::string KyrAudioHardware_getModelUid(RtAudio::Api api, const std::string &deviceName);
