// Event ids, the events executing in composition contexts, and worker contexts.

#include "platform/runtime/KyrRuntimeEvents.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrRuntimeDataflow.h"

#include <atomic>
#include <cstdlib>

namespace {

// Hands out event ids and records, per composition context, which events a parent started there
// and which were spun off inside. Each context's lists are guarded by its own mutex, and the
// process-wide executingEventCount rises and falls along with them. An event leaves the lists
// either when a worker's question is answered with true or when its end is reported from outside,
// and both ways go through endLocked. The remaining functions build and free the malloc blocks
// that carry arguments to workers.
std::atomic<uint64_t> lastEventId{0};

// Events started or spun off in any composition context of the process, so that ending an
// event costs nothing when none is executing.
std::atomic<int> executingEventCount{0};

// The caller holds executing.mutex. The count drops by the number of entries that really went: 3
// before and 2 after subtracts 1, and an id that removes nothing leaves it as it was.
void endLocked(KyrExecutingEvents &executing, uint64_t eventId) {
  size_t before = executing.started.size() + executing.spunOff.size();
  executing.end(eventId);
  executingEventCount -= int(before - executing.started.size() - executing.spunOff.size());
}

}  // namespace

uint64_t kyrGetNextEventId(KyrCompositionState *) {
  // The increment comes first, so the first id is 1 and 0 stays free to mean that no event is
  // executing.
  return ++lastEventId;
}

void kyrStartedExecutingEvent(KyrNodeContext *compositionContext, uint64_t eventId) {
  if (!compositionContext || !compositionContext->executing) {
    KYR_LOG("An event was started in a node context that stands for no composition.");
    return;
  }
  KyrExecutingEvents &executing = *compositionContext->executing;
  std::lock_guard<std::mutex> lock(executing.mutex);
  executing.started.push_back(eventId);
  ++executingEventCount;
}

void kyrSpunOffExecutingEvent(KyrNodeContext *compositionContext, uint64_t eventId) {
  if (!compositionContext || !compositionContext->executing) {
    KYR_LOG("An event was spun off in a node context that stands for no composition.");
    return;
  }
  KyrExecutingEvents &executing = *compositionContext->executing;
  std::lock_guard<std::mutex> lock(executing.mutex);
  executing.spunOff.push_back(eventId);
  ++executingEventCount;
}

uint64_t kyrGetOneExecutingEvent(KyrNodeContext *compositionContext) {
  if (!compositionContext || !compositionContext->executing)
    return 0;
  KyrExecutingEvents &executing = *compositionContext->executing;
  std::lock_guard<std::mutex> lock(executing.mutex);
  // With started {4, 7} and spunOff {9} the answer is 7; 9 is returned only once started is empty.
  if (!executing.started.empty())
    return executing.started.back();
  if (!executing.spunOff.empty())
    return executing.spunOff.back();
  return 0;
}

bool kyrFinishedExecutingEvent(KyrNodeContext *compositionContext, uint64_t eventId) {
  if (!compositionContext || !compositionContext->executing)
    return false;
  KyrExecutingEvents &executing = *compositionContext->executing;
  // One hold of the mutex covers the search, the last-worker question and the removal, so workers
  // asking at the same moment are answered one after another.
  std::lock_guard<std::mutex> lock(executing.mutex);
  bool isStarted = false;
  for (uint64_t started : executing.started)
    if (started == eventId)
      isStarted = true;
  if (!isStarted)
    return false;
  KyrRuntimeComposition *instance = executing.instance.load();
  // With a null instance this question is skipped, and the first ask ends the event.
  if (instance && !KyrRuntimeScheduling_isLastToFinish(instance, eventId))
    return false;
  endLocked(executing, eventId);
  return true;
}

void KyrRuntimeEvents_end(KyrRuntimeComposition *composition, uint64_t eventId, bool workersReturned) {
  if (executingEventCount.load(std::memory_order_relaxed) == 0 || !composition)
    return;
  KyrNodeContext *context = composition->compositionContext();
  if (!context || !context->executing)
    return;
  KyrExecutingEvents &executing = *context->executing;
  std::lock_guard<std::mutex> lock(executing.mutex);
  // Must be settled before endLocked takes the id out of the list.
  bool isStarted = false;
  for (uint64_t started : executing.started)
    if (started == eventId)
      isStarted = true;
  endLocked(executing, eventId);
  // Once the workers have returned, none is left to get a true answer from
  // kyrFinishedExecutingEvent, so the group is left here. Spun-off events don't touch the group.
  if (isStarted && workersReturned && !composition->hasOwnCompositionContext()) {
    KYR_LOG("The event %llu ended in %s without reaching its published outputs last; its caller is released.",
            static_cast<unsigned long long>(eventId), composition->identifier().c_str());
    dispatch_group_leave(executing.group);
  }
}

KyrTriggerWorkerContext *kyrCreateTriggerWorkerContext(KyrCompositionState *compositionState, void *dataCopy,
                                                       uint64_t *eventIdPtr) {
  auto *context = static_cast<KyrTriggerWorkerContext *>(malloc(sizeof(KyrTriggerWorkerContext)));
  // On failure nothing has been taken over: the data copy and the event-id cell are still the
  // caller's to free.
  if (!context)
    return nullptr;
  context->compositionState = compositionState;
  context->dataCopy = dataCopy;
  context->eventIdPtr = eventIdPtr;
  return context;
}

void kyrFreeTriggerWorkerContext(KyrTriggerWorkerContext *triggerWorkerContext) {
  if (!triggerWorkerContext)
    return;
  // The data copy is null for an event-only trigger, which free accepts.
  free(triggerWorkerContext->dataCopy);
  free(triggerWorkerContext->eventIdPtr);
  free(triggerWorkerContext);
}

KyrPublishedInputWorkerContext *kyrCreatePublishedInputWorkerContext(KyrCompositionState *compositionState,
                                                                     const char *portIdentifier,
                                                                     const char *valueAsJson,
                                                                     int isCompositionRunning) {
  auto *context = static_cast<KyrPublishedInputWorkerContext *>(malloc(sizeof(KyrPublishedInputWorkerContext)));
  if (!context)
    return nullptr;
  context->compositionState = compositionState;
  // Only the pointers are stored, so both texts must stay alive while the worker uses them.
  context->portIdentifier = portIdentifier ? portIdentifier : "";
  context->valueAsJson = valueAsJson ? valueAsJson : "";
  context->isCompositionRunning = isCompositionRunning;
  return context;
}

void KyrRuntimeEvents_endReported(const KyrCompositionState *compositionState, uint64_t eventId) {
  // Tested before the lookup, so a report while nothing is executing costs one atomic read.
  // Passing false for workersReturned means this path never leaves the group.
  if (executingEventCount.load(std::memory_order_relaxed) != 0)
    KyrRuntimeEvents_end(KyrRuntimeDataflow_findComposition(compositionState), eventId, false);
}
