#pragma once
// Sleep and wake of the machine, as systemd-logind announces them: the signal
// PrepareForSleep(true) on the system bus just before the machine sleeps, PrepareForSleep(false)
// once it has woken. A thread of the watch's own listens on the bus (GDBus, its own main
// context); each announcement is logged and handed to the observers on the main queue.
//
// A machine without a system bus (or without logind on it) has no announcements: the watch
// logs that once and the program goes on. The bus is the one $DBUS_SYSTEM_BUS_ADDRESS names,
// else the standard system bus.

#include <cstdint>
#include <functional>

/// Starts the watch; it connects to the bus on its own thread. Any thread; a start while the
/// watch runs does nothing.
void KyrSleepWatch_start(void);
/// Stops the watch and waits for its thread. Any thread but an observer's; a stopped watch
/// may be started again (it connects anew).
void KyrSleepWatch_stop(void);
/// True once the watch listens for the announcements (connected and subscribed), until it
/// stops or the bus goes away. Any thread.
bool KyrSleepWatch_isListening(void);

typedef uint64_t KyrSleepObserverToken;
/// `observer` is called on the main queue with true when the machine is about to sleep and
/// false when it has woken, for as long as it is added. Any thread. Never 0.
KyrSleepObserverToken KyrSleepWatch_addObserver(std::function<void(bool goingToSleep)> observer);
/// An unknown token is ignored. Any thread.
void KyrSleepWatch_removeObserver(KyrSleepObserverToken token);
