// Registration of nodes and ports, node and port contexts, and the set-up and tear-down of a
// top-level composition's contexts.

#include "platform/runtime/KyrRuntimeContext.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrRuntimeDataflow.h"
#include "platform/runtime/KyrRuntimeNodeLocks.h"
#include "platform/runtime/KyrRuntimeState.h"

#include <cstdlib>
#include <cstring>

// Registration

void kyrAddNodeMetadata(KyrCompositionState *compositionState, const char *nodeIdentifier,
                        KyrCreateContextForNodeFunction createContextForNode, KyrSetPortValueFunction setPortValue,
                        KyrGetPortValueFunction getPortValue, KyrFireTriggerPortEventFunction fireTriggerPortEvent,
                        KyrReleasePortDataFunction releasePortData) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow || !compositionState->compositionIdentifier) {
    KYR_LOG("The node %s has no runtime state to join.", nodeIdentifier ? nodeIdentifier : "(none)");
    return;
  }
  // The node is filled in completely before it is handed to the composition, which owns it from
  // then on. A missing identifier becomes an empty string, while the functions are stored as given
  // and may be null, as the check in kyrGetInputPortString allows for.
  auto node = std::make_unique<KyrNodeMetadata>();
  node->identifier = nodeIdentifier ? nodeIdentifier : "";
  node->createContextForNode = createContextForNode;
  node->setPortValue = setPortValue;
  node->getPortValue = getPortValue;
  node->fireTriggerPortEvent = fireTriggerPortEvent;
  node->releasePortData = releasePortData;
  dataflow->findOrAdd(compositionState->compositionIdentifier)->addNode(std::move(node));
}

void kyrAddPortMetadata(KyrCompositionState *compositionState, const char *portIdentifier, const char *portName,
                        uint64_t typeIndex, const char *initialValue) {
  // The composition is only looked up here, not added as it is for a node, so it must have been
  // registered before its ports are.
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  if (!composition) {
    KYR_LOG("The port %s belongs to no registered composition.", portIdentifier ? portIdentifier : "(none)");
    return;
  }
  composition->addPort(portIdentifier, portName, typeIndex, initialValue);
}

void kyrInitContextForTopLevelComposition(KyrCompositionState *compositionState, bool hasInstanceData,
                                          uint64_t publishedOutputCount) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow || !compositionState->compositionIdentifier) {
    KYR_LOG("The composition has no runtime state; its contexts can't be made.");
    return;
  }
  KyrRuntimeComposition *top = dataflow->findOrAdd(compositionState->compositionIdentifier);
  // A repeated call stops here, before a second context is made, and leaves the existing contexts
  // and the port values as they are.
  if (top->hasContexts()) {
    KYR_LOG("The contexts of the composition %s are made already.", top->identifier().c_str());
    return;
  }
  // The top-level composition's own context is made here rather than by a create-context function.
  // It is made as a composition, so it has an executing group and output events, but it has no
  // port contexts: asking it for a port gives null.
  KyrNodeContext *own = kyrCreateNodeContext(hasInstanceData, true, publishedOutputCount);
  kyrSetNodeContextPortContexts(own, nullptr, 0);
  top->setOwnCompositionContext(own);

  std::vector<KyrRuntimeComposition *> compositions = dataflow->compositionsUnder(top->identifier());
  // Two passes: contexts are built for each composition in the list that lacks them, and only then
  // are initial values applied. Merging the loops would apply values while later compositions
  // still had no contexts.
  for (KyrRuntimeComposition *composition : compositions)
    if (!composition->hasContexts())
      composition->buildContexts();
  for (KyrRuntimeComposition *composition : compositions)
    composition->applyInitialValues(compositionState->runtimeState);
}

void kyrFiniContextForTopLevelComposition(KyrCompositionState *compositionState) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow || !compositionState->compositionIdentifier)
    return;
  // The order matters: workers may still be using the contexts, so they are waited for first. The
  // compositions are then detached from the dataflow, and their contexts are destroyed last.
  dataflow->waitForWorkers();
  auto compositions = dataflow->detachCompositionsUnder(compositionState->compositionIdentifier);
  for (auto &composition : compositions)
    composition->destroyContexts();
}

// Contexts, made by a composition's create-context function

KyrNodeContext *kyrCreateNodeContext(bool hasInstanceData, bool isComposition, uint64_t outputEventCount) {
  auto *context = new KyrNodeContext;
  context->hasInstanceData = hasInstanceData;
  // Only a composition gets the executing part; for an ordinary node the output event count is
  // ignored. The getters for the group and the output events therefore test for its absence.
  if (isComposition) {
    context->executing = std::make_unique<KyrExecutingEvents>(outputEventCount);
    context->executing->group = dispatch_group_create();
  }
  return context;
}

KyrPortContext *kyrCreatePortContext(void *data, bool isTrigger, const char *triggerQueueName) {
  auto *port = new KyrPortContext;
  port->data = data;
  port->isTrigger = isTrigger;
  if (isTrigger) {
    // Only trigger ports get these two. The serial queue runs its blocks one after another, and
    // the semaphore starts at 1, so one wait passes at once and the next blocks until a signal.
    port->triggerQueue = dispatch_queue_create(triggerQueueName ? triggerQueueName : "", DISPATCH_QUEUE_SERIAL);
    port->triggerSemaphore = dispatch_semaphore_create(1);
  }
  return port;
}

// Attaches the array itself, without copying it, so it must stay valid as long as the context uses
// it. The first array that isn't null stays: a different one given later is logged and not stored.
// A null array doesn't count as given, so a later call can still attach a real one.
void kyrSetNodeContextPortContexts(KyrNodeContext *nodeContext, KyrPortContext **portContexts,
                                   uint64_t portContextCount) {
  if (!nodeContext)
    return;
  if (nodeContext->portContexts && nodeContext->portContexts != portContexts)
    KYR_LOG("A node context was given its port contexts twice; the first ones are kept with it.");
  if (nodeContext->portContexts)
    return;
  nodeContext->portContexts = portContexts;
  // Without an array the count is forced to 0, whatever was passed, so the range check in
  // kyrGetNodeContextPortContext rejects each index before null is indexed.
  nodeContext->portCount = portContexts ? portContextCount : 0;
}

// Contexts, reached by the composition's code

KyrNodeContext *kyrGetNodeContext(KyrCompositionState *compositionState, uint64_t nodeIndex) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  return composition ? composition->nodeContext(nodeIndex) : nullptr;
}

KyrNodeContext *kyrGetCompositionContext(KyrCompositionState *compositionState) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  return composition ? composition->compositionContext() : nullptr;
}

// Valid indexes run from 0 to portCount - 1. An entry within the range can itself be null, so
// callers have to check the result either way.
KyrPortContext *kyrGetNodeContextPortContext(KyrNodeContext *nodeContext, uint64_t portIndex) {
  if (!nodeContext || portIndex >= nodeContext->portCount)
    return nullptr;
  return nodeContext->portContexts[portIndex];
}

void *kyrGetPortContextData(KyrPortContext *portContext) {
  return portContext ? portContext->data : nullptr;
}

bool kyrGetPortContextEvent(KyrPortContext *portContext) {
  // Relaxed order covers the flag alone. Seeing the event doesn't guarantee that another thread's
  // write to the port's data is visible; that needs synchronisation elsewhere.
  return portContext && portContext->event.load(std::memory_order_relaxed);
}

void kyrSetPortContextEvent(KyrPortContext *portContext, bool event) {
  if (portContext)
    portContext->event.store(event, std::memory_order_relaxed);
}

// Clears the event flags of the node's ports, skipping empty entries. The output events of a
// composition are kept apart in its executing part and aren't touched.
void kyrResetNodeContextEvents(KyrNodeContext *nodeContext) {
  if (!nodeContext)
    return;
  for (size_t i = 0; i < nodeContext->portCount; ++i)
    if (nodeContext->portContexts[i])
      nodeContext->portContexts[i]->event.store(false, std::memory_order_relaxed);
}

void *kyrGetPortContextTriggerFunction(KyrPortContext *portContext) {
  // Pairs with the release store in kyrSetPortContextTriggerFunction: a thread that sees the
  // function also sees what the setting thread wrote before storing it.
  return portContext ? portContext->triggerFunction.load(std::memory_order_acquire) : nullptr;
}

void kyrSetPortContextTriggerFunction(KyrPortContext *portContext, void *triggerFunction) {
  if (portContext)
    portContext->triggerFunction.store(triggerFunction, std::memory_order_release);
}

dispatch_queue_t kyrGetPortContextTriggerQueue(KyrPortContext *portContext) {
  return portContext ? portContext->triggerQueue : nullptr;
}

dispatch_semaphore_t kyrGetPortContextTriggerSemaphore(KyrPortContext *portContext) {
  return portContext ? portContext->triggerSemaphore : nullptr;
}

void *kyrGetNodeContextInstanceData(KyrNodeContext *nodeContext) {
  return nodeContext ? nodeContext->instanceData : nullptr;
}

// The context takes over the data and releases the previous block with free, so it must come from
// malloc or its relatives. Passing null frees the old data and leaves none.
void kyrSetNodeContextInstanceData(KyrNodeContext *nodeContext, void *instanceData) {
  if (!nodeContext)
    return;
  if (!nodeContext->hasInstanceData)
    KYR_LOG("Instance data given to a node context made without it; kept all the same.");
  // Setting the same pointer again must not free it, or the context would be left holding freed
  // memory.
  if (nodeContext->instanceData != instanceData)
    free(nodeContext->instanceData);
  nodeContext->instanceData = instanceData;
}

dispatch_group_t kyrGetNodeContextExecutingGroup(KyrNodeContext *nodeContext) {
  return nodeContext && nodeContext->executing ? nodeContext->executing->group : nullptr;
}

// False can mean that no event occurred, that the context isn't a composition's, or that the index
// is out of range: with 2 output events, index 2 reads as false.
bool kyrGetNodeContextOutputEvent(KyrNodeContext *nodeContext, uint64_t outputIndex) {
  if (!nodeContext || !nodeContext->executing || outputIndex >= nodeContext->executing->outputEvents.size())
    return false;
  return nodeContext->executing->outputEvents[outputIndex].load();
}

void kyrSetNodeContextOutputEvent(KyrNodeContext *nodeContext, uint64_t outputIndex, bool event) {
  // An index out of range is ignored without a log line.
  if (!nodeContext || !nodeContext->executing || outputIndex >= nodeContext->executing->outputEvents.size())
    return;
  nodeContext->executing->outputEvents[outputIndex].store(event);
}

// Ports by identifier

void *kyrGetDataForPort(KyrCompositionState *compositionState, const char *portIdentifier) {
  // Goes from the identifier to the port's reference, then to its context and data. Null comes
  // back for an unknown port, a missing context or a port without data, so the caller can't tell
  // these apart. The data isn't retained here.
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  const KyrRuntimeComposition::PortRef *port = composition ? composition->port(portIdentifier) : nullptr;
  if (!port)
    return nullptr;
  KyrPortContext *context = composition->portContext(*port);
  return context ? context->data : nullptr;
}

uint64_t kyrGetTypeIndexForPort(KyrCompositionState *compositionState, const char *portIdentifier) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  const KyrRuntimeComposition::PortRef *port = composition ? composition->port(portIdentifier) : nullptr;
  // An unknown port gives KyrRuntimeContext_noIndex, which callers must test for before using the
  // result as an index; kyrGetNodeIndexForPort answers the same way.
  return port ? port->typeIndex : KyrRuntimeContext_noIndex;
}

uint64_t kyrGetNodeIndexForPort(KyrCompositionState *compositionState, const char *portIdentifier) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  const KyrRuntimeComposition::PortRef *port = composition ? composition->port(portIdentifier) : nullptr;
  return port ? port->nodeIndex : KyrRuntimeContext_noIndex;
}

char *kyrGetInputPortString(KyrCompositionState *compositionState, const char *portIdentifier,
                            int serializationType) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  const KyrRuntimeComposition::PortRef *port = composition ? composition->port(portIdentifier) : nullptr;
  // The port's reference leads to the node that owns it, and that node's own function writes the
  // value. A missing port, node or function gives null.
  KyrNodeMetadata *node = port ? composition->node(port->nodeIndex) : nullptr;
  if (!node || !node->getPortValue)
    return nullptr;
  return node->getPortValue(compositionState, portIdentifier, serializationType, 1);
}

// Node instances

namespace {

// Answers 1 only when the call changes the node's live flag. With the flag false, adding gives 1
// and adding again gives 0; a removal then gives 1. The replacement JSON is set to null in each
// case, even when the node isn't found.
int answerInstanceChange(KyrCompositionState *compositionState, const char *nodeIdentifier,
                         json_object **nodeReplacementJson, bool adding) {
  if (nodeReplacementJson)
    *nodeReplacementJson = nullptr;
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  KyrNodeMetadata *node = composition ? composition->node(nodeIdentifier) : nullptr;
  if (!node)
    return 0;
  // Exchanging reads and sets the flag in one step, so of two threads announcing the same change
  // only one is told 1.
  bool wasLive = node->instanceLive.exchange(adding);
  return wasLive != adding;
}

}  // namespace

int kyrIsNodeBeingAddedOrReplaced(KyrCompositionState *compositionState, const char *nodeIdentifier,
                                  json_object **nodeReplacementJson) {
  return answerInstanceChange(compositionState, nodeIdentifier, nodeReplacementJson, true);
}

int kyrIsNodeBeingRemovedOrReplaced(KyrCompositionState *compositionState, const char *nodeIdentifier,
                                    json_object **nodeReplacementJson) {
  return answerInstanceChange(compositionState, nodeIdentifier, nodeReplacementJson, false);
}

// Null counts as an empty string. The result is a new malloc block that the caller must free, or
// null when memory runs out.
char *kyrConcatenateStrings2(const char *first, const char *second) {
  if (!first)
    first = "";
  if (!second)
    second = "";
  size_t firstLength = strlen(first);
  size_t secondLength = strlen(second);
  auto *text = static_cast<char *>(malloc(firstLength + secondLength + 1));
  if (!text)
    return nullptr;
  memcpy(text, first, firstLength);
  // Copies the terminating zero as well: "ab" and "cd" need 2 + 2 + 1 = 5 bytes, 2 from the first
  // copy and 3 from this one.
  memcpy(text + firstLength, second, secondLength + 1);
  return text;
}
