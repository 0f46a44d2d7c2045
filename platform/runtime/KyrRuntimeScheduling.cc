// Trigger and chain workers: their queues, their upstream chains and their accounts.

#include "platform/runtime/KyrRuntimeScheduling.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrRuntimeDataflow.h"
#include "platform/runtime/KyrRuntimeState.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Hands an event's trigger and chain workers to dispatch queues and holds a chain back until its
// upstream chains have returned. Both sides meet in the event's KyrEventRecord, guarded by the
// composition's eventsMutex: scheduling adds a worker to the account, returning takes it off, and
// settle then picks the chains that may start or drops the record. finishReturn launches those
// chains after the mutex is released. Apart from this account, the dataflow is told of each worker
// function by workerScheduled and workerEnded. The thread-local currentWorker tells which event
// and chain a calling worker belongs to.
constexpr uint64_t noChain = KyrEventRecord::noChain;

// One worker on its way to a queue, allocated by the scheduling functions and by settle. run
// deletes it once the worker has returned, so it mustn't be touched after it has been passed to
// launch.
struct Launch {
  KyrRuntimeDataflow *dataflow;
  KyrRuntimeComposition *composition;
  uint64_t eventId;
  uint64_t chainIndex;  // noChain for a trigger worker
  dispatch_function_t worker;
  void *context;
  dispatch_queue_t queue;
};

// The worker the calling thread is running, so that kyrFinishedExecutingEvent knows who asks,
// and the chain it released to run next on this thread.
struct CurrentWorker {
  KyrRuntimeComposition *composition;
  uint64_t eventId;
  uint64_t chainIndex;  // noChain for a trigger worker that runs no chain itself
  dispatch_queue_t queue;
  Launch *next = nullptr;
};
thread_local CurrentWorker *currentWorker = nullptr;

bool isGlobalQueue(dispatch_queue_t queue) {
  for (long priority : {long(DISPATCH_QUEUE_PRIORITY_HIGH), long(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                        long(DISPATCH_QUEUE_PRIORITY_LOW), long(DISPATCH_QUEUE_PRIORITY_BACKGROUND)})
    if (queue == dispatch_get_global_queue(priority, 0))
      return true;
  return false;
}

// Runs the launched worker and then, in a loop instead of by recursion, the chain that runNext
// left in current.next meanwhile. A line of chains each releasing the next stays on one thread
// without the stack growing.
void run(void *argument) {
  for (auto *launch = static_cast<Launch *>(argument); launch;) {
    CurrentWorker current{launch->composition, launch->eventId, launch->chainIndex, launch->queue};
    CurrentWorker *outer = currentWorker;
    currentWorker = &current;
    launch->worker(launch->context);
    currentWorker = outer;
    // Read before the delete, since workerEnded is called on it afterwards. A chain in
    // current.next was announced by workerScheduled when it was scheduled, so ending this worker
    // first doesn't leave that chain uncounted.
    KyrRuntimeDataflow *dataflow = launch->dataflow;
    delete launch;
    dataflow->workerEnded();
    launch = current.next;
  }
}

void launch(Launch *launch) {
  if (!launch->queue)
    launch->queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  dispatch_async_f(launch->queue, launch, run);
}

// A chain released by a worker running on a global queue, for the same queue, runs next on
// that worker's thread as soon as the worker has returned: it would only wake another thread
// to run it meanwhile. (A trigger worker's serial queue is never lent to a chain.)
bool runNext(Launch *launch) {
  // On false the Launch stays with the caller, which must pass it to launch. There is room for one
  // chain: if a return releases three for the worker's global queue, the first is kept for this
  // thread and the other two go to the queue.
  if (!currentWorker || currentWorker->next || currentWorker->queue != launch->queue ||
      !isGlobalQueue(launch->queue))
    return false;
  currentWorker->next = launch;
  return true;
}

bool contains(const std::vector<uint64_t> &values, uint64_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

void removeValue(std::vector<uint64_t> &values, uint64_t value) {
  auto it = std::find(values.begin(), values.end(), value);
  if (it != values.end())
    values.erase(it);
}

// What a returning worker leaves to do once the events mutex is released.
struct AfterReturn {
  std::vector<Launch *> launches;
  bool eventEnded = false;
};

// Called with the events mutex held, after a worker of the event returned: moves the chains
// whose upstream chains have all returned out of waiting, and drops the record when every
// worker has returned.
void settle(KyrRuntimeComposition *composition, uint64_t eventId, KyrEventRecord &record, AfterReturn &after) {
  for (auto it = record.pending.begin(); it != record.pending.end();) {
    bool ready = std::all_of(it->upstream.begin(), it->upstream.end(),
                             [&record](uint64_t chain) { return record.hasReturned(chain); });
    if (ready) {
      after.launches.push_back(new Launch{composition->dataflow(), composition, eventId, it->chainIndex, it->worker,
                                          it->context, it->queue});
      it = record.pending.erase(it);
    } else {
      ++it;
    }
  }
  // A chain counts in activeWorkers even while it waits, so the record outlasts its waiting
  // chains. The erase destroys `record`, which callers mustn't use after settle.
  if (record.activeWorkers <= 0) {
    composition->events.erase(eventId);
    after.eventEnded = true;
  }
}

void finishReturn(KyrRuntimeComposition *composition, uint64_t eventId, AfterReturn &after) {
  for (Launch *released : after.launches) {
    // Read now because launch gives the Launch away: another thread may have run and deleted it
    // before the call returns. The release can follow directly, since dispatch_async_f keeps the
    // queue alive for the work it was given.
    dispatch_queue_t queue = released->queue;  // retained while the chain waited
    if (!runNext(released))
      launch(released);
    dispatch_release(queue);
  }
  if (after.eventEnded)
    KyrRuntimeEvents_end(composition, eventId, true);
}

}  // namespace

dispatch_group_t kyrGetTriggerWorkersScheduled(KyrCompositionState *compositionState) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  return dataflow ? dataflow->triggerWorkersScheduled() : nullptr;
}

int kyrIsPaused(KyrCompositionState *compositionState) {
  return compositionState && compositionState->runtimeState && compositionState->runtimeState->isPaused();
}

void kyrSetTriggersStopping(KyrCompositionState *compositionState, int stopping) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow)
    return;
  // Cleared before the flag is raised, so that a drop counted by another thread as soon as it sees
  // the flag isn't wiped out by the reset.
  if (stopping)
    dataflow->droppedAtStop = 0;
  dataflow->triggersStopping = stopping != 0;
}

// Asking has an effect: each call during a stop adds one to droppedAtStop, so a caller must ask
// just once per waiting event.
int kyrDropsEventAtStop(KyrCompositionState *compositionState) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow || !dataflow->triggersStopping.load())
    return 0;
  dataflow->droppedAtStop.fetch_add(1);
  return 1;
}

uint64_t kyrGetEventsDroppedAtStop(KyrCompositionState *compositionState) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  return dataflow ? dataflow->droppedAtStop.load() : 0;
}

void kyrScheduleTriggerWorker(KyrCompositionState *compositionState, dispatch_queue_t queue, void *context,
                              dispatch_function_t worker, int minThreadsNeeded, int maxThreadsNeeded,
                              uint64_t eventId, int chainCount) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow || !worker) {
    KYR_LOG("A trigger worker can't be scheduled without %s.", dataflow ? "a worker" : "a runtime state");
    return;
  }
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  if (composition) {
    std::lock_guard<std::mutex> lock(composition->eventsMutex);
    KyrEventRecord &record = composition->events[eventId];
    // kyrGrantThreadsToChain may have entered the trigger worker already; the flag keeps it from
    // being counted twice.
    if (!record.triggerWorkerActive) {
      record.triggerWorkerActive = true;
      ++record.activeWorkers;
    }
    record.minThreads = minThreadsNeeded;
    record.maxThreads = maxThreadsNeeded;
    record.chainCount = chainCount;
  } else {
    KYR_LOG("The composition %s isn't registered; its trigger worker runs without chain records.",
            compositionState->compositionIdentifier ? compositionState->compositionIdentifier : "(none)");
  }
  dataflow->workerScheduled();
  launch(new Launch{dataflow, composition, eventId, noChain, worker, context, queue});
}

// Ties the trigger worker's account to a chain. The chain isn't put in scheduledChains, so
// kyrReturnThreadsForChainWorker recognises it by grantedChain and takes the trigger worker off
// the account; no separate trigger worker return is needed.
void kyrGrantThreadsToChain(KyrCompositionState *compositionState, int minThreadsNeeded, int maxThreadsNeeded,
                            uint64_t eventId, uint64_t chainIndex) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  if (!composition)
    return;
  {
    std::lock_guard<std::mutex> lock(composition->eventsMutex);
    KyrEventRecord &record = composition->events[eventId];
    if (!record.triggerWorkerActive) {
      // Granted by a caller that wasn't scheduled as a trigger worker: it stands for one.
      record.triggerWorkerActive = true;
      ++record.activeWorkers;
      record.minThreads = minThreadsNeeded;
      record.maxThreads = maxThreadsNeeded;
    }
    record.grantedChain = chainIndex;
  }
  if (currentWorker && currentWorker->composition == composition && currentWorker->eventId == eventId)
    currentWorker->chainIndex = chainIndex;
}

void kyrGrantThreadsToSubcomposition(KyrCompositionState *compositionState, uint64_t eventId, uint64_t chainIndex,
                                     const char *subcompositionIdentifier) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  if (!composition || !subcompositionIdentifier)
    return;
  std::lock_guard<std::mutex> lock(composition->eventsMutex);
  // Looks the record up without creating one, unlike a grant to a chain: a record made here would
  // have no worker on its account whose return could drop it.
  auto it = composition->events.find(eventId);
  if (it == composition->events.end())
    return;
  it->second.grantedSubcompositions.push_back(subcompositionIdentifier);
  KYR_DEBUG("Chain %llu of event %llu in %s serves %s.", static_cast<unsigned long long>(chainIndex),
            static_cast<unsigned long long>(eventId), composition->identifier().c_str(), subcompositionIdentifier);
}

// Puts the chain on the event's account and either launches it or parks it in pending until settle
// finds its upstream chains returned. A worker must schedule its follow-up chains before it
// returns its own threads: if the account reached zero first, the record would go with its
// returned flags, and a new record would hold the chain back for upstream chains already finished.
void kyrScheduleChainWorker(KyrCompositionState *compositionState, dispatch_queue_t queue, void *context,
                            dispatch_function_t worker, int minThreadsNeeded, int maxThreadsNeeded, uint64_t eventId,
                            uint64_t chainIndex, uint64_t *upstreamChainIndices, uint64_t upstreamChainIndicesCount) {
  (void)minThreadsNeeded;
  (void)maxThreadsNeeded;
  // The array is copied and freed before the first early return, so that no path leaks it. With a
  // null array the count is ignored, and the empty list makes the chain ready at once.
  std::vector<uint64_t> upstream;
  if (upstreamChainIndices)
    upstream.assign(upstreamChainIndices, upstreamChainIndices + upstreamChainIndicesCount);
  free(upstreamChainIndices);

  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow || !worker) {
    KYR_LOG("A chain worker can't be scheduled without %s.", dataflow ? "a worker" : "a runtime state");
    return;
  }
  if (!queue)
    queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  // Announced now and not at launch, so that a wait for the workers also covers chains still held
  // back by their upstream chains.
  dataflow->workerScheduled();
  if (!composition) {
    KYR_LOG("The composition %s isn't registered; its chain %llu runs at once.",
            compositionState->compositionIdentifier ? compositionState->compositionIdentifier : "(none)",
            static_cast<unsigned long long>(chainIndex));
    launch(new Launch{dataflow, nullptr, eventId, chainIndex, worker, context, queue});
    return;
  }
  {
    std::lock_guard<std::mutex> lock(composition->eventsMutex);
    KyrEventRecord &record = composition->events[eventId];
    ++record.activeWorkers;
    if (contains(record.scheduledChains, chainIndex) || record.hasReturned(chainIndex))
      KYR_LOG("Chain %llu of event %llu in %s is scheduled a second time.", static_cast<unsigned long long>(chainIndex),
              static_cast<unsigned long long>(eventId), composition->identifier().c_str());
    record.scheduledChains.push_back(chainIndex);
    // Checked under the same lock that kyrReturnThreadsForChainWorker holds while it marks a chain
    // returned. An upstream chain has thus either returned already and is seen here, or returns
    // later and finds this chain in pending.
    bool ready = std::all_of(upstream.begin(), upstream.end(),
                             [&record](uint64_t chain) { return record.hasReturned(chain); });
    if (!ready) {
      dispatch_retain(queue);
      record.pending.push_back({chainIndex, queue, context, worker, std::move(upstream)});
      return;
    }
  }
  launch(new Launch{dataflow, composition, eventId, chainIndex, worker, context, queue});
}

// Example: the trigger worker is granted chain 0 and schedules 1 and 2, both waiting for 0, so
// activeWorkers is 3. The return of 0 leaves 2 and releases both chains, the return of 1 leaves 1,
// and that of 2 leaves 0, which drops the record and ends the event.
void kyrReturnThreadsForChainWorker(KyrCompositionState *compositionState, uint64_t eventId, uint64_t chainIndex) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  if (!composition)
    return;
  AfterReturn after;
  {
    std::lock_guard<std::mutex> lock(composition->eventsMutex);
    auto it = composition->events.find(eventId);
    if (it == composition->events.end()) {
      KYR_LOG("Chain %llu of event %llu in %s returned, but the event has no workers.",
              static_cast<unsigned long long>(chainIndex), static_cast<unsigned long long>(eventId),
              composition->identifier().c_str());
      return;
    }
    KyrEventRecord &record = it->second;
    if (record.hasReturned(chainIndex)) {
      KYR_LOG("Chain %llu of event %llu in %s returned twice.", static_cast<unsigned long long>(chainIndex),
              static_cast<unsigned long long>(eventId), composition->identifier().c_str());
      return;
    }
    if (chainIndex >= record.returned.size())
      record.returned.resize(chainIndex + 1, false);
    record.returned[chainIndex] = true;
    // Decides whose account ends: a chain with a worker of its own is in scheduledChains, while
    // the chain the trigger worker ran itself ends the trigger worker's. In the last case nothing
    // is taken off, yet the chains waiting for this one can still be released.
    if (contains(record.scheduledChains, chainIndex)) {
      removeValue(record.scheduledChains, chainIndex);
      --record.activeWorkers;
    } else if (record.triggerWorkerActive && (record.grantedChain == chainIndex || record.grantedChain == noChain)) {
      record.triggerWorkerActive = false;
      --record.activeWorkers;
    } else {
      KYR_LOG("Chain %llu of event %llu in %s returned without having been scheduled or granted.",
              static_cast<unsigned long long>(chainIndex), static_cast<unsigned long long>(eventId),
              composition->identifier().c_str());
    }
    // Its worker no longer counts in activeWorkers, so an entry left here would make
    // isLastToFinish subtract it a second time.
    removeValue(record.askedFinished, chainIndex);
    settle(composition, eventId, record, after);
  }
  finishReturn(composition, eventId, after);
}

// Takes the trigger worker off the account without marking any chain returned. If the return of
// its granted chain has already done so, the call is logged and changes nothing.
void kyrReturnThreadsForTriggerWorker(KyrCompositionState *compositionState, uint64_t eventId) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  if (!composition)
    return;
  AfterReturn after;
  {
    std::lock_guard<std::mutex> lock(composition->eventsMutex);
    auto it = composition->events.find(eventId);
    if (it == composition->events.end() || !it->second.triggerWorkerActive) {
      KYR_LOG("The trigger worker of event %llu in %s returned, but isn't running.",
              static_cast<unsigned long long>(eventId), composition->identifier().c_str());
      return;
    }
    KyrEventRecord &record = it->second;
    record.triggerWorkerActive = false;
    --record.activeWorkers;
    removeValue(record.askedFinished, record.grantedChain);
    settle(composition, eventId, record, after);
  }
  finishReturn(composition, eventId, after);
}

uint64_t kyrGetCurrentEventId(void) {
  return currentWorker ? currentWorker->eventId : 0;
}

// Answers true once the other workers on the account have all asked before. Example: with 3 active
// workers, of which chains 0 and 2 have asked, chain 1 gets 3 - 1 - 2 = 0 others and true; had
// only 0 asked, one would be left, and chain 1 would be entered in askedFinished and get false.
bool KyrRuntimeScheduling_isLastToFinish(KyrRuntimeComposition *composition, uint64_t eventId) {
  std::lock_guard<std::mutex> lock(composition->eventsMutex);
  auto it = composition->events.find(eventId);
  if (it == composition->events.end())
    return true;
  KyrEventRecord &record = it->second;
  bool callerIsWorker =
      currentWorker && currentWorker->composition == composition && currentWorker->eventId == eventId;
  uint64_t caller = callerIsWorker ? currentWorker->chainIndex : noChain;
  int askedBefore = 0;
  for (uint64_t asked : record.askedFinished)
    if (!callerIsWorker || asked != caller)
      ++askedBefore;
  int others = record.activeWorkers - (callerIsWorker ? 1 : 0) - askedBefore;
  if (others <= 0)
    return true;
  if (callerIsWorker && !contains(record.askedFinished, caller))
    record.askedFinished.push_back(caller);
  return false;
}

void KyrRuntimeScheduling_waitForWorkers(KyrRuntimeState *runtimeState) {
  if (KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(runtimeState))
    dataflow->waitForWorkers();
}

int KyrRuntimeScheduling_getActiveWorkerCount(KyrRuntimeState *runtimeState) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(runtimeState);
  return dataflow ? dataflow->activeWorkers.load() : 0;
}

int KyrRuntimeScheduling_getEventRecordCount(KyrRuntimeState *runtimeState) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(runtimeState);
  if (!dataflow)
    return 0;
  int count = 0;
  // The compositions are locked one after another, so while events are running the sum isn't a
  // count at one instant.
  for (KyrRuntimeComposition *composition : dataflow->allCompositions()) {
    std::lock_guard<std::mutex> lock(composition->eventsMutex);
    count += int(composition->events.size());
  }
  return count;
}
