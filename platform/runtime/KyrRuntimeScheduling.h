#pragma once
// Scheduling of an event's workers. Any thread.
//
// An event runs in a composition as one trigger worker, scheduled on its trigger port's serial
// queue, and chains: runs of nodes numbered from 0 per trigger. The trigger worker runs one
// chain itself (kyrGrantThreadsToChain) and schedules others; every chain is scheduled once
// (kyrScheduleChainWorker), by the trigger worker or by a chain, with the list of its upstream
// chains, and starts only when each of them has returned (kyrReturnThreadsForChainWorker) for
// the same composition and event, also when it is scheduled before an upstream chain is. The
// records of an event's chains go when its trigger worker and every chain have returned.
//
// Thread counts (minimum and maximum per trigger and chain, -1 for an event that runs on the
// threads its parent granted) are kept as accounts, not enforced: a worker is handed to its
// queue as soon as its upstream chains have returned, so chains that block never starve
// others. The dispatch pool grows while its threads block.
//
// One trigger-workers group per runtime state: every trigger function of every composition
// enters it before scheduling its worker, and the event leaves it with its last chain, so
// that stopping waits for every event a trigger has caused, the events it fires in its parent
// included. KyrRuntimeScheduling_waitForWorkers waits for every worker, chains included.

#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrCompositionState.h"

#include <cstdint>

extern "C" {

/// The runtime state's trigger-workers group.
dispatch_group_t kyrGetTriggerWorkersScheduled(KyrCompositionState *compositionState);
/// Nonzero while the composition is paused (its runtime state was started paused).
int kyrIsPaused(KyrCompositionState *compositionState);
/// With nonzero `stopping`, the top level's trigger stop has begun: from now until the triggers
/// start again (`stopping` 0), the runtime state's events still waiting on trigger queues are
/// dropped. A new stop counts its drops from 0.
void kyrSetTriggersStopping(KyrCompositionState *compositionState, int stopping);
/// Nonzero when the runtime state's triggers are stopping: the waiting event is then dropped,
/// and counted.
int kyrDropsEventAtStop(KyrCompositionState *compositionState);
/// The events dropped since the last stop began.
uint64_t kyrGetEventsDroppedAtStop(KyrCompositionState *compositionState);

/// Runs `worker(context)` once on `queue` (a trigger port's serial queue), for an event of
/// the state's composition with `chainCount` chains.
void kyrScheduleTriggerWorker(KyrCompositionState *compositionState, dispatch_queue_t queue, void *context,
                              dispatch_function_t worker, int minThreadsNeeded, int maxThreadsNeeded,
                              uint64_t eventId, int chainCount);
/// The calling worker runs chain `chainIndex` of the event itself.
void kyrGrantThreadsToChain(KyrCompositionState *compositionState, int minThreadsNeeded, int maxThreadsNeeded,
                            uint64_t eventId, uint64_t chainIndex);
/// The calling chain's threads serve the event inside the subcomposition instance
/// `subcompositionIdentifier` ("Top/<instance>") while the chain waits for it.
void kyrGrantThreadsToSubcomposition(KyrCompositionState *compositionState, uint64_t eventId, uint64_t chainIndex,
                                     const char *subcompositionIdentifier);
/// Runs `worker(context)` on `queue` once every chain in `upstreamChainIndices` (a malloc
/// array that the runtime frees; NULL when the count is 0) has returned for this event.
void kyrScheduleChainWorker(KyrCompositionState *compositionState, dispatch_queue_t queue, void *context,
                            dispatch_function_t worker, int minThreadsNeeded, int maxThreadsNeeded, uint64_t eventId,
                            uint64_t chainIndex, uint64_t *upstreamChainIndices, uint64_t upstreamChainIndicesCount);
/// Marks the chain finished for the event (releasing the chains waiting for it) and gives its
/// threads back.
void kyrReturnThreadsForChainWorker(KyrCompositionState *compositionState, uint64_t eventId, uint64_t chainIndex);
/// Gives back the threads of a trigger worker that runs no chain itself.
void kyrReturnThreadsForTriggerWorker(KyrCompositionState *compositionState, uint64_t eventId);
/// The event whose trigger or chain worker runs on the calling thread; 0 off the workers.
uint64_t kyrGetCurrentEventId(void);

}  // extern "C"

class KyrRuntimeState;

/// Waits until every trigger and chain worker scheduled in the runtime state has returned from
/// its worker function. The runtime state calls it when it stops a composition, after the
/// triggers have stopped, so that the events in flight drain before the instances are finished.
void KyrRuntimeScheduling_waitForWorkers(KyrRuntimeState *runtimeState);
/// The workers of the runtime state that are running or waiting for upstream chains, and the
/// events with chain records (tests and diagnostics).
int KyrRuntimeScheduling_getActiveWorkerCount(KyrRuntimeState *runtimeState);
int KyrRuntimeScheduling_getEventRecordCount(KyrRuntimeState *runtimeState);
