#pragma once
// Events: their ids, the events executing in a composition context, and the contexts that
// trigger workers and published-input workers receive. Any thread.
//
// Executing events. A parent sends its event into a subcomposition instance by recording it
// in the instance's composition context (kyrStartedExecutingEvent) before it fires the
// instance's published-input trigger, which takes that id (kyrGetOneExecutingEvent). The
// instance's published-outputs node asks kyrFinishedExecutingEvent each time it runs for the
// event; the answer is true exactly once, for the last of the event's workers in the instance
// to ask (the others still running having not yet asked), and the event is then no longer
// executing. An event started inside an instance on its own (kyrSpunOffExecutingEvent) is
// executing until its workers have all returned. kyrSendEventFinished ends an executing event
// too (the top level reports each of its events finished that way).

#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrRuntimeContext.h"

#include <cstdint>

/// The argument of a trigger worker; the worker reads its fields in this order.
struct KyrTriggerWorkerContext {
  KyrCompositionState *compositionState;
  void *dataCopy;      // heap copy of the fired value; NULL for an event-only trigger
  uint64_t *eventIdPtr;  // heap cell holding the event id
};

/// The argument of a published-input worker, freed by the worker with `free`. The state and
/// the two texts stay the caller's.
struct KyrPublishedInputWorkerContext {
  KyrCompositionState *compositionState;
  const char *portIdentifier;
  const char *valueAsJson;
  int isCompositionRunning;
};

extern "C" {

/// A new event id, unique in the process (never 0).
uint64_t kyrGetNextEventId(KyrCompositionState *compositionState);

/// Records that the parent's event `eventId` enters the instance whose composition context
/// this is.
void kyrStartedExecutingEvent(KyrNodeContext *compositionContext, uint64_t eventId);
/// Records an event started inside the instance on its own.
void kyrSpunOffExecutingEvent(KyrNodeContext *compositionContext, uint64_t eventId);
/// The event the parent is running through the instance (the one it started last); failing
/// that the last event spun off; 0 when none is executing.
uint64_t kyrGetOneExecutingEvent(KyrNodeContext *compositionContext);
/// True once, for the last worker of a started event in the instance to ask; false for the
/// others, and for events that are not started events of this context.
bool kyrFinishedExecutingEvent(KyrNodeContext *compositionContext, uint64_t eventId);

/// A new trigger-worker context, which takes over the data copy and the event-id cell (both
/// malloc blocks; the data copy may be NULL).
KyrTriggerWorkerContext *kyrCreateTriggerWorkerContext(KyrCompositionState *compositionState, void *dataCopy,
                                                       uint64_t *eventIdPtr);
/// Frees the context with its data copy and event-id cell; the state stays the caller's.
void kyrFreeTriggerWorkerContext(KyrTriggerWorkerContext *triggerWorkerContext);

/// A new published-input worker context (NULL JSON is taken as "").
KyrPublishedInputWorkerContext *kyrCreatePublishedInputWorkerContext(KyrCompositionState *compositionState,
                                                                     const char *portIdentifier,
                                                                     const char *valueAsJson,
                                                                     int isCompositionRunning);

}  // extern "C"
