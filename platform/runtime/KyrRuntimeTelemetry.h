#pragma once
// Telemetry: reports of what runs in a composition, for a subscriber of the runtime state.
// Any thread.
//
// With no subscriber every call returns at once and answers "no data wanted", so that
// generated code makes no summaries. A subscriber receives each report during the call, with
// texts valid only for the call: it copies what it keeps. The runtime keeps no pointer it was
// given.

#include "platform/runtime/KyrCompositionState.h"

#include <cstdint>
#include <memory>

extern "C" {

/// Nonzero when the subscriber wants the data (summaries) of the port.
int kyrShouldSendPortDataTelemetry(KyrCompositionState *compositionState, const char *portIdentifier);
void kyrSendOutputPortsUpdated(KyrCompositionState *compositionState, const char *portIdentifier, bool sentEvent,
                               bool sentData, const char *dataSummary);
void kyrSendInputPortsUpdated(KyrCompositionState *compositionState, const char *portIdentifier,
                              bool receivedEvent, bool receivedData, const char *dataSummary);
void kyrSendNodeExecutionStarted(KyrCompositionState *compositionState, const char *nodeIdentifier);
void kyrSendNodeExecutionFinished(KyrCompositionState *compositionState, const char *nodeIdentifier);
/// Reports the event finished; it also ends the event as an executing event of the
/// composition's context (KyrRuntimeEvents.h).
void kyrSendEventFinished(KyrCompositionState *compositionState, uint64_t eventId);
/// Reports an event that a trigger port dropped.
void kyrSendEventDropped(KyrCompositionState *compositionState, const char *portIdentifier);
void kyrSendPublishedOutputPortsUpdated(KyrCompositionState *compositionState, const char *portName,
                                        bool sentData, const char *dataSummary);

}  // extern "C"

/// What a telemetry subscriber receives. Each report names the composition by its identifier.
/// Texts are borrowed for the call; summaries may be NULL.
class KyrRuntimeTelemetrySubscriber {
 public:
  virtual ~KyrRuntimeTelemetrySubscriber() = default;
  virtual bool wantsPortData(const char *compositionIdentifier, const char *portIdentifier) = 0;
  virtual void outputPortUpdated(const char *compositionIdentifier, const char *portIdentifier, bool sentEvent,
                                 bool sentData, const char *dataSummary) = 0;
  virtual void inputPortUpdated(const char *compositionIdentifier, const char *portIdentifier,
                                bool receivedEvent, bool receivedData, const char *dataSummary) = 0;
  virtual void nodeExecutionStarted(const char *compositionIdentifier, const char *nodeIdentifier) = 0;
  virtual void nodeExecutionFinished(const char *compositionIdentifier, const char *nodeIdentifier) = 0;
  virtual void eventFinished(const char *compositionIdentifier, uint64_t eventId) = 0;
  virtual void eventDropped(const char *compositionIdentifier, const char *portIdentifier) = 0;
  virtual void publishedOutputPortUpdated(const char *compositionIdentifier, const char *portName, bool sentData,
                                          const char *dataSummary) = 0;
};

class KyrRuntimeState;

/// Makes `subscriber` the runtime state's subscriber (NULL: none). Reports already under way
/// finish with the subscriber they started with.
void KyrRuntimeTelemetry_setSubscriber(KyrRuntimeState *runtimeState,
                                       std::shared_ptr<KyrRuntimeTelemetrySubscriber> subscriber);
