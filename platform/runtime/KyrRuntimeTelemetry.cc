// Telemetry reports, handed to the runtime state's subscriber when there is one.

#include "platform/runtime/KyrRuntimeTelemetry.h"

#include "platform/runtime/KyrRuntimeDataflow.h"

#include <atomic>

namespace {

// Runtime states with a subscriber; while 0, reports return before any lookup.
std::atomic<int> subscribedRuntimeStates{0};

// Returns an owning reference, so the subscriber lives until the report is over even when
// setSubscriber replaces it meanwhile.
std::shared_ptr<KyrRuntimeTelemetrySubscriber> subscriberOf(KyrCompositionState *compositionState) {
  // The count covers all runtime states: with two states and one subscriber it is 1, so reports of
  // the other state pass this test and get NULL from the lookup. Relaxed order is enough because
  // the count only decides whether to look; the pointer itself is read under subscriberMutex_.
  if (subscribedRuntimeStates.load(std::memory_order_relaxed) == 0)
    return nullptr;
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  return dataflow ? dataflow->subscriber() : nullptr;
}

// Keeps NULL identifiers and port names away from subscribers. Summaries don't pass through here,
// since NULL is a valid value for them.
const char *text(const char *value) {
  return value ? value : "";
}

}  // namespace

std::shared_ptr<KyrRuntimeTelemetrySubscriber> KyrRuntimeDataflow::subscriber() {
  std::lock_guard<std::mutex> lock(subscriberMutex_);
  // The copy is made under the lock and used after its release, so a slow subscriber doesn't hold
  // up setSubscriber.
  return subscriber_;
}

void KyrRuntimeDataflow::setSubscriber(std::shared_ptr<KyrRuntimeTelemetrySubscriber> subscriber) {
  std::lock_guard<std::mutex> lock(subscriberMutex_);
  // Only a change between none and some counts: NULL to A turns 0 into 1, A to B leaves 1, B to
  // NULL gives 0 again. The test needs the old subscriber_, so it must come before the assignment.
  if (!subscriber_ && subscriber)
    ++subscribedRuntimeStates;
  else if (subscriber_ && !subscriber)
    --subscribedRuntimeStates;
  subscriber_ = std::move(subscriber);
}

void KyrRuntimeTelemetry_setSubscriber(KyrRuntimeState *runtimeState,
                                       std::shared_ptr<KyrRuntimeTelemetrySubscriber> subscriber) {
  if (KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(runtimeState))
    dataflow->setSubscriber(std::move(subscriber));
}

int kyrShouldSendPortDataTelemetry(KyrCompositionState *compositionState, const char *portIdentifier) {
  auto subscriber = subscriberOf(compositionState);
  return subscriber && subscriber->wantsPortData(compositionState->compositionIdentifier, text(portIdentifier));
}

void kyrSendOutputPortsUpdated(KyrCompositionState *compositionState, const char *portIdentifier, bool sentEvent,
                               bool sentData, const char *dataSummary) {
  // compositionState is dereferenced only once a subscriber is found.
  if (auto subscriber = subscriberOf(compositionState))
    subscriber->outputPortUpdated(compositionState->compositionIdentifier, text(portIdentifier), sentEvent, sentData,
                                  dataSummary);
}

void kyrSendInputPortsUpdated(KyrCompositionState *compositionState, const char *portIdentifier,
                              bool receivedEvent, bool receivedData, const char *dataSummary) {
  if (auto subscriber = subscriberOf(compositionState))
    subscriber->inputPortUpdated(compositionState->compositionIdentifier, text(portIdentifier), receivedEvent,
                                 receivedData, dataSummary);
}

void kyrSendNodeExecutionStarted(KyrCompositionState *compositionState, const char *nodeIdentifier) {
  if (auto subscriber = subscriberOf(compositionState))
    subscriber->nodeExecutionStarted(compositionState->compositionIdentifier, text(nodeIdentifier));
}

void kyrSendNodeExecutionFinished(KyrCompositionState *compositionState, const char *nodeIdentifier) {
  if (auto subscriber = subscriberOf(compositionState))
    subscriber->nodeExecutionFinished(compositionState->compositionIdentifier, text(nodeIdentifier));
}

void kyrSendEventFinished(KyrCompositionState *compositionState, uint64_t eventId) {
  // Stands outside the test below, because the event must end whether or not anyone subscribes. It
  // comes first, so the subscriber hears of an event that has already been ended.
  KyrRuntimeEvents_endReported(compositionState, eventId);
  if (auto subscriber = subscriberOf(compositionState))
    subscriber->eventFinished(compositionState->compositionIdentifier, eventId);
}

void kyrSendEventDropped(KyrCompositionState *compositionState, const char *portIdentifier) {
  if (auto subscriber = subscriberOf(compositionState))
    subscriber->eventDropped(compositionState->compositionIdentifier, text(portIdentifier));
}

void kyrSendPublishedOutputPortsUpdated(KyrCompositionState *compositionState, const char *portName,
                                        bool sentData, const char *dataSummary) {
  if (auto subscriber = subscriberOf(compositionState))
    subscriber->publishedOutputPortUpdated(compositionState->compositionIdentifier, text(portName), sentData,
                                           dataSummary);
}
