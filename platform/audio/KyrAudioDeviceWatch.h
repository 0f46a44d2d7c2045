#pragma once
// Notifications of changes of the audio device list. The audio library has none, so while
// anyone listens a thread of its own lists the devices about once a second and calls the
// listeners when the list differs from the one before (a device added, removed or renamed,
// its channel count or the default device changed) and two listings in a row agree on the new
// one, so that a server caught half-way through starting or stopping is not told. Listeners
// run on that thread, never on the main thread.

#include <cstdint>

typedef void (*KyrAudioDeviceWatch_Listener)(void);

/// Status of a failed call: "The requested operation couldn't be completed." ('nope').
extern const int32_t KyrAudioDeviceWatch_failed;

/// Adds the listener; the first one starts the watching thread, which takes the current list
/// as the one to compare with before this returns. 0, or KyrAudioDeviceWatch_failed when the
/// listener is there already or the thread can't start. Any thread.
int32_t KyrAudioDeviceWatch_addListener(KyrAudioDeviceWatch_Listener listener);

/// Removes the listener; the last one stops the thread and waits for it (unless called from
/// a listener, which the thread runs). 0, or KyrAudioDeviceWatch_failed when it was not
/// there. Any thread.
int32_t KyrAudioDeviceWatch_removeListener(KyrAudioDeviceWatch_Listener listener);

/// Seconds between two listings (1 unless changed); applies from the next wait.
void KyrAudioDeviceWatch_setPollInterval(double seconds);
