#pragma once
// KyrDisplayRefresh: fires a requested-frame trigger once per refresh of the main display,
// with the seconds since its first refresh ever, so that a graph can render in step with the
// display. Refreshes come from a thread of the record's own, ticking at the refresh rate of
// the primary screen's mode (60 Hz when it is unknown).
//
// A heap record (destroy function free after stopping its thread), counted by its holder.

#include <cstdint>

typedef void (*KyrDisplayRefreshTrigger)(double seconds);
typedef void (*KyrDisplayRefreshTriggerWithContext)(void *context, double seconds);

typedef struct KyrDisplayRefreshInternal *KyrDisplayRefresh;

/// A new record (count 0) that hands `context` to the context trigger.
KyrDisplayRefresh KyrDisplayRefresh_make(void *context);
/// Stores the triggers (either may be NULL) and starts refreshing; a running refresh is
/// stopped first.
void KyrDisplayRefresh_enableTriggers(KyrDisplayRefresh displayRefresh,
                                      KyrDisplayRefreshTrigger requestedFrameTrigger,
                                      KyrDisplayRefreshTriggerWithContext requestedFrameTriggerWithContext);
/// Stops refreshing; returns once no trigger can fire any more. Nothing when not running.
void KyrDisplayRefresh_disableTriggers(KyrDisplayRefresh displayRefresh);
/// Whether refreshes are running (tests).
bool KyrDisplayRefresh_isRunning(KyrDisplayRefresh displayRefresh);
/// The refresh period in seconds that a new run uses.
double KyrDisplayRefresh_getPeriod(KyrDisplayRefresh displayRefresh);
