#pragma once
// The main thread's event loop and the process set-up around it.
//
// The main thread runs KyrEventLoop_processEvent until its composition has stopped. One
// step waits for one event and handles it: a block queued on the dispatch main queue, or,
// once the window layer has installed its pump, a window-system event. SIGINT and SIGTERM
// ask for termination: the request is handled on the main thread, never in the signal
// handler, and stops every running composition (unless termination is disabled; then it
// waits until termination is enabled again).

#include "platform/dispatch/KyrDispatch.h"

#include <cstdint>
#include <functional>
#include <string>

/// Raises the soft limit of open files to the hard limit (movies, fonts and pools keep many
/// files open), keeps malloc to two arenas unless MALLOC_ARENA_MAX says otherwise, and maps
/// blocks of a megabyte and more on their own unless MALLOC_MMAP_THRESHOLD_ says otherwise.
/// Once, at start.
void KyrEventLoop_setLimits(void);
/// Installs the SIGINT and SIGTERM handlers and ignores SIGPIPE (a vanished peer is a failed
/// write, never the process's end). Once, at start; later calls do nothing.
void KyrEventLoop_installSignalHandlers(void);
/// Sleep and wake notifications from systemd-logind (KyrSleepWatch.h): logged, and handed to
/// the sleep watch's observers. Without a system bus, one log line and none.
void KyrEventLoop_installSleepHandlers(void);
/// Application napping: none on Linux.
void KyrEventLoop_disableAppNap(void);

/// Main thread. mode 0: waits for one event and handles it (at most about a second, so
/// callers re-check their stop condition), then returns.
void KyrEventLoop_processEvent(int mode);

/// A serial-queue attribute of user-interactive priority.
dispatch_queue_attr_t KyrEventLoop_getDispatchInteractiveAttribute(void);

/// The window layer's event pump: waits up to `maxWaitSeconds` for one window-system event
/// (or a main-queue wakeup, see KyrDispatch_setMainQueueWakeup) and handles it. After each
/// pump the event loop runs whatever the main queue holds. Empty function: the event loop
/// waits on the main queue alone. Main thread.
void KyrEventLoop_setEventPump(std::function<void(double maxWaitSeconds)> pump);

/// Asks for the process to end in an orderly way, as SIGINT, SIGTERM and the Quit shortcut do:
/// every running composition is stopped, from the main queue, within the termination grace
/// (KyrEventLoop_setTerminationGrace). Any thread.
void KyrEventLoop_requestTermination(void);
/// True from a termination request on, also once the stop it asked for has run (the process
/// then ends): work that waits on something outside the process (a file that does not
/// answer) gives up, so that neither the stop nor the exit is held behind it. Any thread.
bool KyrEventLoop_isTerminationRequested(void);
/// True from when the stop a termination request asked for begins (its handler is called) until
/// it has run. Any thread.
bool KyrEventLoop_isStopping(void);
/// Says that the stop a termination request asked for has run (a request still stands). The
/// runtime state calls it when its composition has stopped. Any thread.
void KyrEventLoop_terminationHasRun(void);
/// Takes back a request and its stop, for a process that goes on after its stop has run
/// (tests that stop more than once). Any thread.
void KyrEventLoop_forgetTermination(void);
/// Adds work that must be done however the process ends, with an orderly stop (at exit) or
/// without one (after the termination grace): closing the display connections, so that the
/// windows leave the screen even while a thread stuck on a file system keeps the dying process
/// alive. Runs once, in the order added; `beforeOthers`: before those added so far (work that
/// must not wait for the display connections' end, which may end the process). Any thread.
void KyrEventLoop_addExitAction(std::function<void()> action, bool beforeOthers = false);
/// The status the process is ending with, once its exit actions have begun (0 before): a
/// thread that finds the process ending under it ends it with this status, not another.
int KyrEventLoop_endingStatus(void);
/// After a termination request (SIGINT, SIGTERM, Quit), the process ends with status 0 when the
/// orderly stop has not ended it within `seconds`, counted from the request, or in full again
/// from the last enable when termination was disabled meanwhile; its line says what the stop
/// waited for, and the exit actions run. 0, the default: no limit. For a process that the stop
/// is meant to end. Set before the first request. Any thread.
void KyrEventLoop_setTerminationGrace(double seconds);
/// The function that a termination request runs on the main thread (the runtime state sets
/// it to stop its compositions). Empty function: none.
void KyrEventLoop_setTerminationHandler(std::function<void()> handler);
/// Says what a stop that is running waits for, in words, for the line of a forced end (the
/// runtime state sets it). Called on the grace's watcher thread; empty: the stop's own work.
void KyrEventLoop_setStopProgress(std::function<std::string()> progress);
/// Work done on the main thread as a stop begins, before the termination handler (the window
/// layer finishes its recordings there). Empty function: none.
void KyrEventLoop_setStopBeginAction(std::function<void()> action);

/// Between a disable and its matching enable, termination requests wait; the last enable
/// carries out a request that came meanwhile. Calls nest. Any thread.
void KyrEventLoop_disableTermination(void);
void KyrEventLoop_enableTermination(void);
/// A disable with a name, `what`, that the line of a stop waiting for it gives, and a bound:
/// with `seconds` above 0, a stop waits for it at most that long, counted from the termination
/// request (or from the hold, when a request already stands); then `givenUp` runs, on a thread
/// of the event loop's, and the hold ends as by its enable, whatever its owner still waits for.
/// Returns the hold, for KyrEventLoop_endHold. Any thread.
uint64_t KyrEventLoop_holdTermination(std::string what, double seconds, std::function<void()> givenUp = nullptr);
/// Ends a hold made by KyrEventLoop_holdTermination: true when it ended here, false when its
/// bound had passed before (its givenUp has run, or runs now). Any thread.
bool KyrEventLoop_endHold(uint64_t hold);
/// True while at least one disable is in force.
bool KyrEventLoop_isTerminationDisabled(void);
