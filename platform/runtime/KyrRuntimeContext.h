#pragma once
// Compositions as the dataflow runtime knows them: their nodes and ports registered by name,
// the node and port contexts that hold the ports' data slots and event flags, the node
// contexts that stand for subcomposition instances in their parents, instance data, and the
// set-up and tear-down of the contexts of a top-level composition and of every subcomposition
// instance registered beneath it.
//
// A composition is named by the identifier of its composition state within that state's
// runtime state: "Top" for the top level, "Top/<instance>" for a subcomposition instance.
// Nodes are numbered in the order of kyrAddNodeMetadata, ports within a node in the order of
// kyrAddPortMetadata (port 0 is refresh).
//
// Registration and context set-up run on the thread that sets the composition up, before any
// trigger fires. The accessors may be called from any thread; what they return (slots, event
// flags, instance data) is protected by the node locks (KyrRuntimeNodeLocks.h).
//
// Unknown compositions, nodes and port identifiers, and NULL texts, are answered with NULL,
// 0 or an index outside every table (KyrRuntimeContext_noIndex), and change nothing.

#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrCompositionState.h"

#include <cstdint>

struct KyrNodeContext;
struct KyrPortContext;
struct json_object;

/// The node index, port index or type index answered for what no table holds.
constexpr uint64_t KyrRuntimeContext_noIndex = UINT64_MAX;

/// The functions a composition registers with each of its nodes (the same five for every
/// node of one composition).
typedef KyrNodeContext *(*KyrCreateContextForNodeFunction)(uint64_t nodeIndex);
typedef void (*KyrSetPortValueFunction)(KyrCompositionState *compositionState, const char *portIdentifier,
                                        const char *valueAsJson, int isThreadSafe, int shouldUpdateTriggers,
                                        int shouldSendTelemetry, int hasOldValue, int hasNewValue);
typedef char *(*KyrGetPortValueFunction)(KyrCompositionState *compositionState, const char *portIdentifier,
                                         int serializationType, int isThreadSafe);
typedef void (*KyrFireTriggerPortEventFunction)(KyrCompositionState *compositionState,
                                                const char *portIdentifier);
typedef void (*KyrReleasePortDataFunction)(void *portData, uint64_t typeIndex);

extern "C" {

// Registration

/// Registers the next node of the state's composition (its index is the number of nodes
/// registered before it) with its identifier and the composition's five functions.
void kyrAddNodeMetadata(KyrCompositionState *compositionState, const char *nodeIdentifier,
                        KyrCreateContextForNodeFunction createContextForNode, KyrSetPortValueFunction setPortValue,
                        KyrGetPortValueFunction getPortValue, KyrFireTriggerPortEventFunction fireTriggerPortEvent,
                        KyrReleasePortDataFunction releasePortData);
/// Registers the next port of the node registered last: its identifier ("Node:port"), name,
/// type index and initial value as JSON text ("" or NULL: none).
void kyrAddPortMetadata(KyrCompositionState *compositionState, const char *portIdentifier, const char *portName,
                        uint64_t typeIndex, const char *initialValue);

/// Builds the contexts of the state's top-level composition and of every composition
/// registered beneath it ("Top/..."), each node's through its create-context function, then
/// stores every data port's registered initial value through the node's set-port-value
/// function (nothing locked, run, reported or released). Also makes the node context that
/// stands for the top level itself (kyrGetCompositionContext), with the given instance-data
/// flag and published-output event count. Compositions whose contexts exist are left alone.
void kyrInitContextForTopLevelComposition(KyrCompositionState *compositionState, bool hasInstanceData,
                                          uint64_t publishedOutputCount);
/// Waits until every worker scheduled in the runtime state has returned, then ends the
/// contexts built by kyrInitContextForTopLevelComposition: releases each data port's value
/// through the node's release function, frees the slots, port contexts, port-context arrays,
/// instance-data slots and node contexts, and forgets the registrations.
void kyrFiniContextForTopLevelComposition(KyrCompositionState *compositionState);

// Contexts, made by a composition's create-context function

/// A new node context. A composition context (`isComposition`: a subcomposition instance in
/// its parent) also holds an executing group and `outputEventCount` published-output events.
KyrNodeContext *kyrCreateNodeContext(bool hasInstanceData, bool isComposition, uint64_t outputEventCount);
/// A new port context holding `data` (a malloc block the runtime frees; NULL for an event-only
/// port). A trigger port also gets a serial queue labelled `triggerQueueName` and a semaphore
/// with one permit.
KyrPortContext *kyrCreatePortContext(void *data, bool isTrigger, const char *triggerQueueName);
/// Hands the node its port contexts (a malloc array in port order, which the runtime frees).
void kyrSetNodeContextPortContexts(KyrNodeContext *nodeContext, KyrPortContext **portContexts,
                                   uint64_t portContextCount);

// Contexts, reached by the composition's code

/// The node's context; NULL before the contexts are built or for an unknown index.
KyrNodeContext *kyrGetNodeContext(KyrCompositionState *compositionState, uint64_t nodeIndex);
/// The node context standing for the state's composition: for "Top/<instance>" the instance's
/// node context in its parent, for the top level the one made at context set-up.
KyrNodeContext *kyrGetCompositionContext(KyrCompositionState *compositionState);
/// The port's context; NULL for an index outside the node.
KyrPortContext *kyrGetNodeContextPortContext(KyrNodeContext *nodeContext, uint64_t portIndex);
/// The address of the port's data slot (stable while the context lives); NULL: event only.
void *kyrGetPortContextData(KyrPortContext *portContext);
bool kyrGetPortContextEvent(KyrPortContext *portContext);
void kyrSetPortContextEvent(KyrPortContext *portContext, bool event);
/// Clears the event flags of all the node's ports.
void kyrResetNodeContextEvents(KyrNodeContext *nodeContext);
/// The trigger function stored in a trigger port (NULL until stored). Callers cast it to the
/// function's own type: no argument for an event-only trigger, the value for one with data.
void *kyrGetPortContextTriggerFunction(KyrPortContext *portContext);
void kyrSetPortContextTriggerFunction(KyrPortContext *portContext, void *triggerFunction);
/// The trigger port's serial queue, on which its trigger worker runs; NULL for other ports.
dispatch_queue_t kyrGetPortContextTriggerQueue(KyrPortContext *portContext);
/// The trigger port's semaphore (one permit at first), for triggers that drop events while
/// busy; NULL for other ports.
dispatch_semaphore_t kyrGetPortContextTriggerSemaphore(KyrPortContext *portContext);

/// The address of the node's instance-data slot as set below; NULL until set.
void *kyrGetNodeContextInstanceData(KyrNodeContext *nodeContext);
/// Attaches the node's instance-data slot, a malloc block that the runtime frees with the
/// node context (or when another slot replaces it).
void kyrSetNodeContextInstanceData(KyrNodeContext *nodeContext, void *instanceData);
/// The executing group of a composition context: the parent enters it before it sends an
/// event into the instance and waits on it; NULL for other node contexts.
dispatch_group_t kyrGetNodeContextExecutingGroup(KyrNodeContext *nodeContext);
/// A composition context's published-output events, by published-output index; false and
/// ignored outside the count.
bool kyrGetNodeContextOutputEvent(KyrNodeContext *nodeContext, uint64_t outputIndex);
void kyrSetNodeContextOutputEvent(KyrNodeContext *nodeContext, uint64_t outputIndex, bool event);

// Ports by identifier

/// The address of the port's data slot; NULL for an unknown port or one without data.
void *kyrGetDataForPort(KyrCompositionState *compositionState, const char *portIdentifier);
/// The port's registered type index; KyrRuntimeContext_noIndex for an unknown port.
uint64_t kyrGetTypeIndexForPort(KyrCompositionState *compositionState, const char *portIdentifier);
/// The index of the port's node; KyrRuntimeContext_noIndex for an unknown port.
uint64_t kyrGetNodeIndexForPort(KyrCompositionState *compositionState, const char *portIdentifier);
/// The port's value as text through its node's get-port-value function, under the node's
/// lock (`serializationType`: 0 summary, 1 JSON, 2 interprocess); a heap text that the caller
/// frees, or NULL.
char *kyrGetInputPortString(KyrCompositionState *compositionState, const char *portIdentifier,
                            int serializationType);

// Node instances

/// Nonzero when the node's instance data is to be made now: once for each node, from its
/// registration until kyrIsNodeBeingRemovedOrReplaced has answered nonzero for it. Sets
/// `*nodeReplacementJson` (when not NULL) to the replacement JSON: always NULL here, since
/// nodes are never replaced while a composition runs. 0 for an unknown node.
int kyrIsNodeBeingAddedOrReplaced(KyrCompositionState *compositionState, const char *nodeIdentifier,
                                  json_object **nodeReplacementJson);
/// Nonzero when the node's instance data is to be finished now: once after each nonzero
/// answer of kyrIsNodeBeingAddedOrReplaced. The JSON as above.
int kyrIsNodeBeingRemovedOrReplaced(KyrCompositionState *compositionState, const char *nodeIdentifier,
                                    json_object **nodeReplacementJson);

/// A new heap text (freed with `free`): `first` followed by `second`; NULL is taken as "".
char *kyrConcatenateStrings2(const char *first, const char *second);

}  // extern "C"
