#include "composition/KyrCompositionEngine.h"

#include "common/KyrLog.h"
#include "composition/KyrCompositionAdapters.h"

#include <json-c/json.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char *const KyrCompositionEngine_queuePrefix = "org.halcyra.composition.";

namespace {

using Description = KyrCompositionDescription;

/// The value of the running flag by which the published-input setter tells its worker that
/// it holds the PublishedInputs node already.
constexpr int runningWithNodeHeld = 2;

/// The key under which every trigger queue holds itself, so that code can tell whether it
/// runs on a given trigger queue.
char triggerQueueKey;

struct ChainWorkerContext {
  KyrCompositionState *compositionState;
  uint64_t *eventIdPtr;
  /// The event's place among the events of coalescing triggers that reached their first
  /// coalesced node (0: not there yet), and whether it has left the rest of its chains to a
  /// later one.
  uint64_t coalescingPlace;
  bool leftToLater;
};

/// The events of coalescing triggers, of every composition: how many were fired, how many
/// ended without reaching their first coalesced node (dropped or paused), and how many reached
/// it. Their chains all pass that node, one event after another under its lock, and keep that
/// order through the nodes after it; so an event there is followed by a later one exactly when
/// more events are still live than had reached it up to itself.
class CoalescingEvents {
 public:
  void fired() { fired_.fetch_add(1); }
  void gone() { gone_.fetch_add(1); }
  /// The place of an event that reaches its first coalesced node, under that node's lock.
  uint64_t reached() { return reached_.fetch_add(1) + 1; }
  bool isFollowed(uint64_t place) const { return fired_.load() - gone_.load() > place; }

 private:
  std::atomic<uint64_t> fired_{0}, gone_{0}, reached_{0};
};

CoalescingEvents coalescingEvents;

const KyrCompositionPort &portOf(const Description &d, uint64_t node, uint64_t port) {
  return d.ports[d.nodes[node].portBegin + port];
}

KyrPortContext *portContext(KyrNodeContext *nodeContext, uint64_t port) {
  return kyrGetNodeContextPortContext(nodeContext, port);
}

bool isEventType(const Description &d, uint32_t typeIndex) { return typeIndex + 1 >= d.typeCount; }

const KyrCompositionType *typeOf(const Description &d, uint32_t typeIndex) {
  return typeIndex + 1 < d.typeCount ? &d.types[typeIndex] : nullptr;
}

std::vector<uint64_t> allNodes(const Description &d) {
  std::vector<uint64_t> nodes(d.nodeCount);
  for (uint64_t n = 0; n < d.nodeCount; ++n)
    nodes[n] = n;
  return nodes;
}

void lockSet(KyrCompositionState *state, const uint64_t *nodes, uint64_t count, uint64_t eventId) {
  if (count == 1)
    kyrLockNode(state, nodes[0], eventId);
  else if (count > 1)
    kyrLockNodes(state, nodes, count, eventId);
}

KyrCompositionAdapter adapterFor(const KyrCompositionClass &nodeClass, KyrCompositionEntry entry) {
  if (nodeClass.generated[entry])
    return nodeClass.generated[entry];
  if (!nodeClass.entryNames[entry])
    return nullptr;
  std::atomic<KyrCompositionAdapter> *slot = nodeClass.resolved[entry].load(std::memory_order_acquire);
  if (!slot) {
    slot = KyrCompositionAdapters_slot(nodeClass.entryNames[entry]);
    nodeClass.resolved[entry].store(slot, std::memory_order_release);
  }
  return slot->load(std::memory_order_acquire);
}

bool hasEntry(const KyrCompositionClass &nodeClass, KyrCompositionEntry entry) {
  return nodeClass.generated[entry] || nodeClass.entryNames[entry];
}

/// The instance state of a subcomposition node: the parent's identifier, "/" and the node's.
KyrCompositionState *makeInstanceState(KyrCompositionState *state, const char *nodeIdentifier) {
  std::string suffix = std::string("/") + nodeIdentifier;
  char *identifier = kyrConcatenateStrings2(kyrGetCompositionStateCompositionIdentifier(state), suffix.c_str());
  KyrCompositionState *instance = kyrCreateCompositionState(kyrGetCompositionStateRuntimeState(state), identifier);
  free(identifier);
  return instance;
}

/// The node's instance-data cell; NULL (logged) for a stateful node that has none, which
/// happens when the runtime never asked for its instance data to be made.
void **instanceCell(const Description &d, KyrNodeContext *nodeContext, uint64_t node) {
  if (!(d.nodes[node].nodeClass->flags & KyrCompositionClass_stateful))
    return nullptr;
  void **cell = static_cast<void **>(kyrGetNodeContextInstanceData(nodeContext));
  if (!cell)
    KYR_LOG("%s: %s has no instance data; its class is not called", d.name, d.nodes[node].identifier);
  return cell;
}

/// Calls an entry point of the node's class that takes its instance data (trigger start,
/// update and stop, fini), keeping a heap instance data's reference across the call.
void callLifecycle(const Description &d, KyrCompositionState *state, uint64_t node, KyrCompositionEntry entry) {
  const KyrCompositionNode &n = d.nodes[node];
  KyrCompositionAdapter adapter = adapterFor(*n.nodeClass, entry);
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
  void **cell = instanceCell(d, nodeContext, node);
  if (!cell)
    return;
  if (!adapter) {
    KYR_LOG("%s: no adapter for %s of class %s", d.name, n.identifier, n.nodeClass->name);
    return;
  }
  void *before = *cell;
  bool outputEvents[64] = {};
  KyrCompositionCall call{state, nodeContext, cell, outputEvents, nullptr, nullptr, &d, node};
  if (n.nodeClass->subcomposition)
    call.instanceState = makeInstanceState(state, n.identifier);
  kyrAddCompositionStateToThreadLocalStorage(state);
  adapter(call);
  kyrRemoveCompositionStateFromThreadLocalStorage();
  if (n.nodeClass->flags & KyrCompositionClass_counted) {
    KyrRetain(*cell);
    KyrRelease(before);
  }
  kyrFreeCompositionState(call.instanceState);
}

/// Runs the node's class for its event function: the outputs noted, the class called in the
/// bracket, the new outputs retained before the old are released, the instance data's
/// reference kept, and the output events set by the door rule. A subcomposition node runs in
/// `instanceState`, which the caller made and frees.
void callNode(const Description &d, KyrCompositionState *state, uint64_t node, KyrNodeContext *nodeContext,
              KyrCompositionState *instanceState) {
  const KyrCompositionNode &n = d.nodes[node];
  const KyrCompositionClass &nodeClass = *n.nodeClass;
  void **cell = instanceCell(d, nodeContext, node);
  if ((nodeClass.flags & KyrCompositionClass_stateful) && !cell)
    return;
  KyrCompositionAdapter adapter = adapterFor(nodeClass, KyrCompositionEntry_event);

  // The values the outputs hold now.
  unsigned char stack[1024];
  std::vector<unsigned char> heap;
  size_t noteBytes = 0;
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    if ((port.flags & KyrCompositionPort_output) && !isEventType(d, port.typeIndex))
      noteBytes += d.types[port.typeIndex].slotSize;
  }
  unsigned char *noted = stack;
  if (noteBytes > sizeof(stack)) {
    heap.resize(noteBytes);
    noted = heap.data();
  }
  size_t offset = 0;
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    if ((port.flags & KyrCompositionPort_output) && !isEventType(d, port.typeIndex)) {
      memcpy(noted + offset, kyrGetPortContextData(portContext(nodeContext, p)), d.types[port.typeIndex].slotSize);
      offset += d.types[port.typeIndex].slotSize;
    }
  }
  void *before = cell ? *cell : nullptr;

  bool outputEventStack[64] = {};
  std::vector<unsigned char> outputEventHeap;
  bool *outputEvents = outputEventStack;
  if (n.portCount > 64) {
    outputEventHeap.assign(n.portCount, 0);
    outputEvents = reinterpret_cast<bool *>(outputEventHeap.data());
  }
  KyrCompositionCall call{state, nodeContext, cell, outputEvents, nullptr, instanceState, &d, node};
  if (adapter) {
    kyrAddCompositionStateToThreadLocalStorage(state);
    adapter(call);
    kyrRemoveCompositionStateFromThreadLocalStorage();
  } else if (n.kind != KyrCompositionNode_publishedOutputs) {
    KYR_LOG("%s: no adapter for %s of class %s", d.name, n.identifier, nodeClass.name);
  }

  // Retain before release, so that a value handed back unchanged survives. A subcomposition
  // hands its outputs back with a reference of their own already taken.
  bool retainNew = !nodeClass.subcomposition;
  offset = 0;
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    if ((port.flags & KyrCompositionPort_output) && !isEventType(d, port.typeIndex)) {
      if (retainNew)
        d.types[port.typeIndex].retain(kyrGetPortContextData(portContext(nodeContext, p)));
    }
  }
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    if ((port.flags & KyrCompositionPort_output) && !isEventType(d, port.typeIndex)) {
      d.types[port.typeIndex].release(noted + offset);
      offset += d.types[port.typeIndex].slotSize;
    }
  }
  if (cell && (nodeClass.flags & KyrCompositionClass_counted)) {
    KyrRetain(*cell);
    KyrRelease(before);
  }

  // Output events: P is what passes through, D what the class may block at its doors.
  bool passed = false, atDoors = false;
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    if (port.flags & KyrCompositionPort_output)
      continue;
    bool event = kyrGetPortContextEvent(portContext(nodeContext, p));
    (port.flags & KyrCompositionPort_door ? atDoors : passed) |= event;
  }
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    if (!(port.flags & KyrCompositionPort_output) || (port.flags & KyrCompositionPort_trigger))
      continue;
    bool event = passed;
    if ((port.flags & KyrCompositionPort_flag) && !passed && atDoors)
      event = outputEvents[p];
    kyrSetPortContextEvent(portContext(nodeContext, p), event);
  }
}

bool anyInputEvent(const Description &d, KyrNodeContext *nodeContext, uint64_t node) {
  const KyrCompositionNode &n = d.nodes[node];
  bool ran = false;
  for (uint32_t p = 0; p < n.portCount; ++p)
    if (!(d.ports[n.portBegin + p].flags & KyrCompositionPort_output))
      ran |= kyrGetPortContextEvent(portContext(nodeContext, p));
  return ran;
}

bool executePublishedOutputs(const Description &d, KyrCompositionState *state, uint64_t node, uint64_t eventId) {
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
  const KyrCompositionNode &n = d.nodes[node];
  if (d.isTopLevel) {
    bool ran = anyInputEvent(d, nodeContext, node);
    kyrSendEventFinished(state, eventId);
    return ran;
  }
  bool ran = anyInputEvent(d, nodeContext, node);
  KyrNodeContext *compositionContext = kyrGetCompositionContext(state);
  for (uint32_t j = 0; j < d.publishedOutputCount && j + 1 < n.portCount; ++j) {
    const KyrCompositionPort &port = d.ports[n.portBegin + 1 + j];
    bool event = kyrGetPortContextEvent(portContext(nodeContext, 1 + j));
    if (isEventType(d, port.typeIndex)) {
      // An event output fires the parent's trigger port of the instance node.
      if (event) {
        auto function = reinterpret_cast<void (*)()>(
            kyrGetPortContextTriggerFunction(portContext(compositionContext, 1 + d.publishedInputCount + j)));
        if (function)
          function();
      }
    } else {
      kyrSetNodeContextOutputEvent(compositionContext, j, event);
    }
  }
  // Its events are cleared while it is still held: once released, the next event may already
  // be sending into it (the parent unlocks it as soon as it has read the outputs).
  if (ran)
    kyrResetNodeContextEvents(nodeContext);
  if (kyrFinishedExecutingEvent(compositionContext, eventId))
    dispatch_group_leave(kyrGetNodeContextExecutingGroup(compositionContext));  // the parent unlocks the node
  else
    kyrUnlockNode(state, node);
  return ran;
}

bool execute(const Description &d, KyrCompositionState *state, uint64_t node, uint64_t eventId,
             uint64_t chainIndex) {
  const KyrCompositionNode &n = d.nodes[node];
  if (n.kind == KyrCompositionNode_publishedOutputs)
    return executePublishedOutputs(d, state, node, eventId);
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
  if (!anyInputEvent(d, nodeContext, node))
    return false;
  // A subcomposition's instance: its identifier names the threads granted to it, and its state
  // is the one its event runs in.
  KyrCompositionState *instance = nullptr;
  if (n.nodeClass->subcomposition) {
    kyrStartedExecutingEvent(nodeContext, eventId);
    instance = makeInstanceState(state, n.identifier);
    kyrGrantThreadsToSubcomposition(state, eventId, chainIndex, kyrGetCompositionStateCompositionIdentifier(instance));
  }
  bool reports = n.kind != KyrCompositionNode_publishedInputs;
  if (reports)
    kyrSendNodeExecutionStarted(state, n.identifier);
  callNode(d, state, node, nodeContext, instance);
  kyrFreeCompositionState(instance);
  if (reports)
    kyrSendNodeExecutionFinished(state, n.identifier);
  return true;
}

/// Passes one output's value and event along its event cables, with telemetry. An event-only
/// trigger carries no data: a destination input that carries some and wants it is sent the
/// summary of the value it holds.
void transmitOutput(const Description &d, KyrCompositionState *state, uint64_t node, uint64_t port,
                    KyrNodeContext *nodeContext) {
  const KyrCompositionPort &out = portOf(d, node, port);
  const KyrCompositionType *type = typeOf(d, out.typeIndex);
  const bool eventTrigger = !type && (out.flags & KyrCompositionPort_trigger);
  void *value = kyrGetPortContextData(portContext(nodeContext, port));
  bool wants[64] = {};
  bool anyWant = false;
  char *summary = nullptr;
  for (uint32_t c = 0; c < out.cableCount && c < 64 && (type || eventTrigger); ++c) {
    const KyrCompositionCable &cable = d.cables[out.cableBegin + c];
    const KyrCompositionPort &in = portOf(d, cable.node, cable.port);
    if (cable.dataOnly || (eventTrigger && !typeOf(d, in.typeIndex)))
      continue;
    wants[c] = kyrShouldSendPortDataTelemetry(state, in.identifier);
    anyWant |= wants[c];
  }
  if (type) {
    anyWant |= kyrShouldSendPortDataTelemetry(state, out.identifier) != 0;
    if (anyWant)
      summary = type->getSummary(value);
  }
  if (d.nodes[node].kind != KyrCompositionNode_publishedInputs)
    kyrSendOutputPortsUpdated(state, out.identifier, true, type && anyWant, summary);
  for (uint32_t c = 0; c < out.cableCount; ++c) {
    const KyrCompositionCable &cable = d.cables[out.cableBegin + c];
    if (cable.dataOnly)
      continue;
    const KyrCompositionPort &in = portOf(d, cable.node, cable.port);
    KyrPortContext *destination = portContext(kyrGetNodeContext(state, cable.node), cable.port);
    void *slot = kyrGetPortContextData(destination);
    if (type && slot && !cable.eventOnly) {
      type->retain(value);
      type->release(slot);
      memcpy(slot, value, type->slotSize);
    }
    kyrSetPortContextEvent(destination, true);
    bool want = c < 64 && wants[c];
    if (eventTrigger) {
      char *held = want && slot ? typeOf(d, in.typeIndex)->getSummary(slot) : nullptr;
      kyrSendInputPortsUpdated(state, in.identifier, true, false, held);
      free(held);
    } else {
      kyrSendInputPortsUpdated(state, in.identifier, true, want, want ? summary : nullptr);
    }
  }
  free(summary);
}

void transmit(const Description &d, KyrCompositionState *state, uint64_t node, bool ran) {
  if (!ran)
    return;
  const KyrCompositionNode &n = d.nodes[node];
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
  if (n.kind == KyrCompositionNode_publishedOutputs) {
    if (d.isTopLevel && kyrGetPortContextEvent(portContext(nodeContext, 0)))
      kyrSendPublishedOutputPortsUpdated(state, "refresh", false, nullptr);
    kyrResetNodeContextEvents(nodeContext);
    return;
  }
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    if ((port.flags & KyrCompositionPort_output) && kyrGetPortContextEvent(portContext(nodeContext, p)))
      transmitOutput(d, state, node, p, nodeContext);
  }
  kyrResetNodeContextEvents(nodeContext);
}

/// Sets a subcomposition instance's published inputs from its node's input values and runs
/// the instance's set-up data-only transmission (a parent's set-up).
void dataOnlyInstance(const Description &d, KyrCompositionState *state, uint64_t node) {
  const KyrCompositionNode &n = d.nodes[node];
  const Description &sub = *n.nodeClass->subcomposition;
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
  KyrCompositionState *instance = makeInstanceState(state, n.identifier);
  for (uint32_t i = 0; i < sub.publishedInputCount; ++i) {
    const KyrCompositionPort &port = d.ports[n.portBegin + 1 + i];
    const KyrCompositionType *type = typeOf(d, port.typeIndex);
    char *json = type ? type->getString(kyrGetPortContextData(portContext(nodeContext, 1 + i))) : nullptr;
    KyrCompositionEngine_setPublishedInputPortValue(sub, instance, sub.publishedInputs[i].name, json ? json : "", 0);
    free(json);
  }
  KyrCompositionEngine_performDataOnlyTransmissions(sub, instance);
  kyrFreeCompositionState(instance);
}

/// A data-only run: the node's class called with every input flagged, its outputs copied
/// along all their cables without events; reported (a port-value write) or quiet (set-up).
void dataOnlyRun(const Description &d, KyrCompositionState *state, uint64_t node, bool reporting) {
  const KyrCompositionNode &n = d.nodes[node];
  if (n.nodeClass->subcomposition) {
    dataOnlyInstance(d, state, node);
    return;
  }
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
  for (uint32_t p = 1; p < n.portCount; ++p)
    if (!(d.ports[n.portBegin + p].flags & KyrCompositionPort_output))
      kyrSetPortContextEvent(portContext(nodeContext, p), true);
  callNode(d, state, node, nodeContext, nullptr);
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &out = d.ports[n.portBegin + p];
    const KyrCompositionType *type = typeOf(d, out.typeIndex);
    if (!(out.flags & KyrCompositionPort_output) || !type)
      continue;
    void *value = kyrGetPortContextData(portContext(nodeContext, p));
    for (uint32_t c = 0; c < out.cableCount; ++c) {
      const KyrCompositionCable &cable = d.cables[out.cableBegin + c];
      if (cable.eventOnly)
        continue;
      const char *destinationIdentifier = portOf(d, cable.node, cable.port).identifier;
      bool wantsInput = false, wantsOutput = false;
      char *summary = nullptr;
      if (reporting) {
        wantsInput = kyrShouldSendPortDataTelemetry(state, destinationIdentifier);
        wantsOutput = kyrShouldSendPortDataTelemetry(state, out.identifier);
        if (wantsInput || wantsOutput)
          summary = type->getSummary(value);
        if (n.kind != KyrCompositionNode_publishedInputs)
          kyrSendOutputPortsUpdated(state, out.identifier, false, wantsInput || wantsOutput, summary);
      }
      void *slot = kyrGetPortContextData(portContext(kyrGetNodeContext(state, cable.node), cable.port));
      if (slot) {
        type->retain(value);
        type->release(slot);
        memcpy(slot, value, type->slotSize);
      }
      if (reporting) {
        kyrSendInputPortsUpdated(state, destinationIdentifier, false, wantsInput, wantsInput ? summary : nullptr);
        free(summary);
      }
    }
  }
  kyrResetNodeContextEvents(nodeContext);
}

/// The trigger update of one node (a class with one, or a subcomposition instance).
void triggerUpdate(const Description &d, KyrCompositionState *state, uint64_t node) {
  callLifecycle(d, state, node, KyrCompositionEntry_triggerUpdate);
}

/// A port-update step: locked and reported with trigger updates (a port-value write, the
/// published-input pass of an event or trigger update), or quiet, with no locks, reports or
/// trigger updates (set-up, init and trigger start).
void runUpdate(const Description &d, KyrCompositionState *state, int32_t update, bool locked) {
  if (update < 0)
    return;
  const KyrCompositionUpdate &u = d.updates[update];
  if (locked)
    lockSet(state, d.indices + u.lockBegin, u.lockCount, kyrGetNextEventId(state));
  for (uint32_t a = 0; a < u.actionCount; ++a) {
    const KyrCompositionAction &action = d.actions[u.actionBegin + a];
    if (action.kind == KyrCompositionAction_run)
      dataOnlyRun(d, state, action.node, locked);
    else if (action.kind == KyrCompositionAction_triggerUpdate && locked)
      triggerUpdate(d, state, action.node);
    if (locked)
      for (uint32_t i = 0; i < action.unlockCount; ++i)
        kyrUnlockNode(state, d.indices[action.unlockBegin + i]);
  }
}

void portUpdateStep(const Description &d, KyrCompositionState *state, uint64_t node) {
  const KyrCompositionNode &n = d.nodes[node];
  if (n.update >= 0)
    runUpdate(d, state, n.update, true);
  else if (hasEntry(*n.nodeClass, KyrCompositionEntry_triggerUpdate))
    triggerUpdate(d, state, node);
}

/// Stores the published inputs in PublishedInputs' ports: retain the new, release the old.
void storePublishedInputs(const Description &d, KyrCompositionState *state, const void *const *values) {
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, d.publishedInputsNode);
  for (uint32_t i = 0; i < d.publishedInputCount; ++i) {
    uint32_t port = d.publishedInputs[i].port;
    const KyrCompositionType *type = typeOf(d, portOf(d, d.publishedInputsNode, port).typeIndex);
    void *slot = kyrGetPortContextData(portContext(nodeContext, port));
    if (!type || !slot)
      continue;
    type->retain(values[i]);
    type->release(slot);
    memcpy(slot, values[i], type->slotSize);
  }
}

/// Whether the event leaves the coalesced node, and with it the rest of its chains, to a later
/// event of a coalescing trigger that will pass the node with every value in place. The first
/// coalesced node an event reaches gives it its place.
bool leavesToLater(const Description &d, KyrCompositionState *state, uint64_t node, ChainWorkerContext *context) {
  if (!context || !d.nodes[node].coalesced)
    return false;
  if (!context->coalescingPlace)
    context->coalescingPlace = coalescingEvents.reached();
  return anyInputEvent(d, kyrGetNodeContext(state, node), node) &&
         coalescingEvents.isFollowed(context->coalescingPlace);
}

/// Runs a chain's steps. `context` is the event's chain-worker context for an event of a
/// coalescing trigger, else NULL.
void runChainSteps(const Description &d, KyrCompositionState *state, const KyrCompositionTrigger &trigger,
                   const KyrCompositionChain &chain, uint64_t chainIndex, uint64_t eventId,
                   ChainWorkerContext *context) {
  for (uint32_t s = 0; s < chain.stepCount; ++s) {
    const KyrCompositionStep &step = d.steps[chain.stepBegin + s];
    bool isOutputs = d.nodes[step.node].kind == KyrCompositionNode_publishedOutputs;
    bool leftToLater = context && context->leftToLater;
    if (!isOutputs && !leftToLater && leavesToLater(d, state, step.node, context)) {
      // The node's events are the later event's to bring again; from here on the event takes
      // no node, so it never waits behind a picture being made.
      kyrResetNodeContextEvents(kyrGetNodeContext(state, step.node));
      kyrUnlockNode(state, step.node);
      leftToLater = context->leftToLater = true;
    }
    if (leftToLater && !isOutputs)
      continue;
    if (isOutputs && d.isTopLevel && (trigger.closesUnlocked || leftToLater)) {
      // The event sent nothing into it and does not hold it: another event may be writing into
      // its ports, so only the event is closed.
      kyrSendEventFinished(state, eventId);
      continue;
    }
    bool ran = execute(d, state, step.node, eventId, chainIndex);
    if (d.nodes[step.node].kind == KyrCompositionNode_publishedOutputs) {
      // In a subcomposition its execute cleared its events and released it or left it to the
      // parent: it is no longer this chain's to touch.
      if (d.isTopLevel) {
        transmit(d, state, step.node, ran);
        kyrUnlockNode(state, step.node);
      }
      continue;
    }
    lockSet(state, d.indices + step.lockBegin, step.lockCount, eventId);
    transmit(d, state, step.node, ran);
    kyrUnlockNode(state, step.node);
  }
}

/// Schedules the chains that `scheduler` starts, in ascending chain index: those without
/// upstream chains (`first`) or the others.
void scheduleChains(const Description &d, const KyrCompositionTrigger &trigger, int32_t scheduler, bool first,
                    ChainWorkerContext *context) {
  std::vector<uint32_t> chains;
  for (uint32_t c = 0; c < trigger.chainCount; ++c) {
    const KyrCompositionChain &chain = d.chains[trigger.chainBegin + c];
    if (chain.scheduledBy == scheduler && int32_t(c) != trigger.inlineChain && (chain.upstreamCount == 0) == first)
      chains.push_back(c);
  }
  for (size_t i = 0; i < chains.size(); ++i)
    KyrRetain(context);
  for (uint32_t c : chains) {
    const KyrCompositionChain &chain = d.chains[trigger.chainBegin + c];
    uint64_t *upstream = nullptr;
    if (chain.upstreamCount) {
      upstream = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * chain.upstreamCount));
      memcpy(upstream, d.indices + chain.upstreamBegin, sizeof(uint64_t) * chain.upstreamCount);
    }
    kyrScheduleChainWorker(context->compositionState, dispatch_get_global_queue(0, 0), context, chain.worker, 1, 1,
                           *context->eventIdPtr, c, upstream, chain.upstreamCount);
  }
}

int32_t triggerOfPort(const Description &d, const char *portIdentifier) {
  for (uint32_t t = 0; t < d.triggerCount; ++t)
    if (!strcmp(portOf(d, d.triggers[t].node, d.triggers[t].port).identifier, portIdentifier))
      return int32_t(t);
  return -1;
}

int32_t publishedInputsTrigger(const Description &d) {
  for (uint32_t t = 0; t < d.triggerCount; ++t)
    if (!strcmp(d.nodes[d.triggers[t].node].identifier, "PublishedInputsTrigger"))
      return int32_t(t);
  return -1;
}

}  // namespace

// Registration and contexts

void KyrCompositionEngine_addNodeMetadata(const Description &d, KyrCompositionState *state) {
  for (uint32_t node = 0; node < d.nodeCount; ++node) {
    const KyrCompositionNode &n = d.nodes[node];
    kyrAddNodeMetadata(state, n.identifier, d.createContextForNode, d.setPortValue, d.getPortValue,
                       d.fireTriggerPortEvent, d.releasePortData);
    for (uint32_t p = 0; p < n.portCount; ++p) {
      const KyrCompositionPort &port = d.ports[n.portBegin + p];
      kyrAddPortMetadata(state, port.identifier, port.name, port.typeIndex, port.initialValue);
    }
    if (n.nodeClass->subcomposition) {
      KyrCompositionState *instance = makeInstanceState(state, n.identifier);
      KyrCompositionEngine_addNodeMetadata(*n.nodeClass->subcomposition, instance);
      kyrFreeCompositionState(instance);
    }
  }
}

KyrNodeContext *KyrCompositionEngine_createContextForNode(const Description &d, uint64_t nodeIndex) {
  if (nodeIndex >= d.nodeCount)
    return nullptr;
  const KyrCompositionNode &n = d.nodes[nodeIndex];
  const Description *sub = n.nodeClass->subcomposition;
  KyrNodeContext *nodeContext = kyrCreateNodeContext((n.nodeClass->flags & KyrCompositionClass_stateful) != 0,
                                                     sub != nullptr, sub ? sub->publishedOutputCount : 0);
  auto **portContexts = static_cast<KyrPortContext **>(malloc(sizeof(KyrPortContext *) * n.portCount));
  for (uint32_t p = 0; p < n.portCount; ++p) {
    const KyrCompositionPort &port = d.ports[n.portBegin + p];
    const KyrCompositionType *type = typeOf(d, port.typeIndex);
    // Zeroed, so that a slot read before its first value holds no stray bytes.
    void *slot = type ? calloc(1, type->slotSize) : nullptr;
    portContexts[p] = kyrCreatePortContext(slot, (port.flags & KyrCompositionPort_trigger) != 0, port.queueLabel);
    if (dispatch_queue_t queue = kyrGetPortContextTriggerQueue(portContexts[p]))
      dispatch_queue_set_specific(queue, &triggerQueueKey, queue, nullptr);
  }
  kyrSetNodeContextPortContexts(nodeContext, portContexts, n.portCount);
  return nodeContext;
}

// Port values

void KyrCompositionEngine_releasePortData(const Description &d, void *portData, uint64_t typeIndex) {
  if (typeIndex + 1 < d.typeCount && portData)
    d.types[typeIndex].release(portData);
}

char *KyrCompositionEngine_getPortValue(const Description &d, KyrCompositionState *state,
                                        const char *portIdentifier, int serializationType, int isThreadSafe) {
  void *slot = kyrGetDataForPort(state, portIdentifier);
  if (!slot)
    return nullptr;
  uint64_t typeIndex = kyrGetTypeIndexForPort(state, portIdentifier);
  uint64_t node = kyrGetNodeIndexForPort(state, portIdentifier);
  if (isThreadSafe)
    kyrLockNode(state, node, kyrGetNextEventId(state));
  char *text = nullptr;
  if (typeIndex + 1 < d.typeCount) {
    const KyrCompositionType &type = d.types[typeIndex];
    if (serializationType == 0)
      text = type.getSummary(slot);
    else if (serializationType != 1 && type.getInterprocessString)
      text = type.getInterprocessString(slot);
    else
      text = type.getString(slot);
  }
  if (isThreadSafe)
    kyrUnlockNode(state, node);
  return text;
}

void KyrCompositionEngine_setPortValue(const Description &d, KyrCompositionState *state, const char *portIdentifier,
                                       const char *valueAsJson, int isThreadSafe, int shouldUpdateTriggers,
                                       int shouldSendTelemetry, int hasOldValue, int hasNewValue) {
  void *slot = kyrGetDataForPort(state, portIdentifier);
  if (!slot)
    return;
  uint64_t typeIndex = kyrGetTypeIndexForPort(state, portIdentifier);
  uint64_t node = kyrGetNodeIndexForPort(state, portIdentifier);
  char *summary = nullptr;
  if (isThreadSafe)
    kyrLockNode(state, node, kyrGetNextEventId(state));
  if (typeIndex + 1 < d.typeCount) {
    const KyrCompositionType &type = d.types[typeIndex];
    unsigned char value[128];
    if (hasNewValue) {
      json_object *js = json_tokener_parse(valueAsJson ? valueAsJson : "");
      type.makeFromJson(js, value);
      type.retain(value);
      json_object_put(js);
    } else if (hasOldValue) {
      // A released value must not stay in the slot: it becomes the type's empty value.
      type.makeFromJson(nullptr, value);
      type.retain(value);
    }
    if (hasOldValue)
      type.release(slot);
    if (hasNewValue || hasOldValue)
      memcpy(slot, value, type.slotSize);
    if (hasNewValue && shouldSendTelemetry)
      summary = type.getSummary(slot);
  }
  if (shouldUpdateTriggers && node < d.nodeCount)
    portUpdateStep(d, state, node);
  if (isThreadSafe)
    kyrUnlockNode(state, node);
  if (shouldSendTelemetry) {
    kyrSendInputPortsUpdated(state, portIdentifier, false, true, summary);
    free(summary);
  }
}

void KyrCompositionEngine_fireTriggerPortEvent(const Description &d, KyrCompositionState *state,
                                               const char *portIdentifier) {
  int32_t t = portIdentifier ? triggerOfPort(d, portIdentifier) : -1;
  if (t < 0)
    return;
  const KyrCompositionTrigger &trigger = d.triggers[t];
  KyrPortContext *port = portContext(kyrGetNodeContext(state, trigger.node), trigger.port);
  void *function = kyrGetPortContextTriggerFunction(port);
  if (!function)
    return;
  if (trigger.eventId == KyrCompositionEventId_executing &&
      !kyrGetOneExecutingEvent(kyrGetCompositionContext(state))) {
    // Its worker takes the parent's event and releases the parent's locks: without a parent
    // event under way there is neither.
    KYR_LOG("%s: %s fires only inside an event of the parent; not fired", kyrGetCompositionStateCompositionIdentifier(state),
            portIdentifier);
    return;
  }
  if (trigger.callWithSlot) {
    uint64_t eventId = kyrGetNextEventId(state);
    kyrLockNode(state, trigger.node, eventId);
    trigger.callWithSlot(function, kyrGetPortContextData(port));
    kyrUnlockNode(state, trigger.node);
  } else {
    reinterpret_cast<void (*)()>(function)();
  }
}

void KyrCompositionEngine_setPublishedInputPortValue(const Description &d, KyrCompositionState *state,
                                                     const char *name, const char *valueAsJson,
                                                     int isCompositionRunning) {
  const KyrCompositionPublishedInput *input = nullptr;
  for (uint32_t i = 0; name && i < d.publishedInputCount; ++i)
    if (!strcmp(d.publishedInputs[i].name, name))
      input = &d.publishedInputs[i];
  int32_t t = publishedInputsTrigger(d);
  if (!input || t < 0)
    return;
  KyrPortContext *triggerPort = portContext(kyrGetNodeContext(state, d.triggers[t].node), d.triggers[t].port);
  dispatch_queue_t queue = kyrGetPortContextTriggerQueue(triggerPort);
  // A running set takes PublishedInputs before it waits for the trigger's queue: a parent
  // event that holds the node has its worker on that queue, and must be let through.
  bool running = isCompositionRunning != 0;
  if (running)
    kyrLockNode(state, d.publishedInputsNode, kyrGetNextEventId(state));
  KyrPublishedInputWorkerContext *context = kyrCreatePublishedInputWorkerContext(
      state, input->portIdentifier, valueAsJson, running ? runningWithNodeHeld : 0);
  if (!queue || dispatch_get_specific(&triggerQueueKey) == queue)
    d.publishedInputWorker(context);  // already on that queue: a synchronous dispatch would wait for itself
  else
    dispatch_sync_f(queue, context, d.publishedInputWorker);
  if (running)
    kyrUnlockNode(state, d.publishedInputsNode);
}

void KyrCompositionEngine_publishedInputWorker(const Description &d, void *context) {
  auto *c = static_cast<KyrPublishedInputWorkerContext *>(context);
  KyrCompositionState *state = c->compositionState;
  const char *portIdentifier = c->portIdentifier;
  const char *value = c->valueAsJson;
  int running = c->isCompositionRunning;
  free(c);
  int held = running == runningWithNodeHeld;
  int flag = running != 0;
  KyrCompositionEngine_setPortValue(d, state, portIdentifier, value, flag && !held, flag, flag, 1, 1);
}

void KyrCompositionEngine_performDataOnlyTransmissions(const Description &d, KyrCompositionState *state) {
  for (uint32_t i = 0; i < d.dataOnlyCount; ++i)
    dataOnlyRun(d, state, d.dataOnly[i], false);
}

// Events

void KyrCompositionEngine_freeChainWorkerContext(void *context) {
  auto *c = static_cast<ChainWorkerContext *>(context);
  // The event leaves the trigger-workers group with its last chain: the events that its chains
  // fired (a parent's, a spun-off one) have entered the group by then.
  dispatch_group_t group = kyrGetTriggerWorkersScheduled(c->compositionState);
  KyrRelease(c->compositionState);
  free(c->eventIdPtr);
  free(c);
  dispatch_group_leave(group);
}

namespace {
std::atomic<void (*)(uint64_t)> supersedingHook{nullptr};
}  // namespace

void KyrCompositionEngine_setSupersedingHook(void (*hook)(uint64_t eventId)) { supersedingHook = hook; }

void KyrCompositionEngine_fire(const Description &d, KyrRuntimeState *runtimeState,
                               const char *compositionIdentifier, const char *label, uint32_t t,
                               const void *value) {
  const KyrCompositionTrigger &trigger = d.triggers[t];
  KyrCompositionState *state = kyrCreateCompositionState(runtimeState, compositionIdentifier);
  KyrRegisterF(state, free, d.moduleKey, 0, label, "compositionState");
  KyrRetain(state);
  KyrNodeContext *nodeContext = kyrGetNodeContext(state, trigger.node);
  KyrPortContext *port = portContext(nodeContext, trigger.port);
  const KyrCompositionType *valueType = typeOf(d, portOf(d, trigger.node, trigger.port).typeIndex);
  // A dropped event is reported; its value is retained and released once, so that a value
  // that nobody else holds is destroyed.
  auto drop = [&] {
    if (valueType && value) {
      valueType->retain(value);
      valueType->release(value);
    }
    kyrSendEventDropped(state, portOf(d, trigger.node, trigger.port).identifier);
    KyrRelease(state);
  };
  if (trigger.drops) {
    dispatch_semaphore_t semaphore = kyrGetPortContextTriggerSemaphore(port);
    if (semaphore && dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW) != 0) {
      drop();
      return;
    }
  }
  // The event id, and for a port with a backlog the event's place in the port's sequence.
  auto *eventIdPtr = static_cast<uint64_t *>(malloc(2 * sizeof(uint64_t)));
  void *dataCopy = valueType ? malloc(valueType->slotSize) : nullptr;
  if (!eventIdPtr || (valueType && !dataCopy)) {
    KYR_LOG("%s: no memory for an event of %s; it is dropped", kyrGetCompositionStateCompositionIdentifier(state),
            portOf(d, trigger.node, trigger.port).identifier);
    free(eventIdPtr);
    free(dataCopy);
    if (trigger.drops)
      if (dispatch_semaphore_t semaphore = kyrGetPortContextTriggerSemaphore(port))
        dispatch_semaphore_signal(semaphore);
    drop();
    return;
  }
  dispatch_group_enter(kyrGetTriggerWorkersScheduled(state));
  uint64_t eventId;
  if (trigger.eventId == KyrCompositionEventId_executing) {
    eventId = kyrGetOneExecutingEvent(kyrGetCompositionContext(state));
  } else {
    eventId = kyrGetNextEventId(state);
    if (trigger.eventId == KyrCompositionEventId_spunOff)
      kyrSpunOffExecutingEvent(kyrGetCompositionContext(state), eventId);
  }
  if (trigger.supersedes)
    if (void (*hook)(uint64_t) = supersedingHook)
      hook(eventId);
  *eventIdPtr = eventId;
  eventIdPtr[1] = trigger.backlog ? trigger.fired.fetch_add(1) + 1 : 0;
  if (trigger.coalesces)
    coalescingEvents.fired();
  if (valueType) {
    memcpy(dataCopy, value, valueType->slotSize);
    valueType->retain(dataCopy);
  }
  KyrTriggerWorkerContext *context = kyrCreateTriggerWorkerContext(state, dataCopy, eventIdPtr);
  // A subcomposition's published-input event runs on the threads its parent's chain granted;
  // the top level's has threads of its own.
  bool executing = trigger.eventId == KyrCompositionEventId_executing && !d.isTopLevel;
  kyrScheduleTriggerWorker(state, kyrGetPortContextTriggerQueue(port), context, trigger.worker,
                           executing ? -1 : trigger.minThreads, executing ? -1 : trigger.maxThreads, eventId,
                           int(trigger.chainCount));
}

void KyrCompositionEngine_triggerWorker(const Description &d, uint32_t t, void *workerContext) {
  auto *context = static_cast<KyrTriggerWorkerContext *>(workerContext);
  const KyrCompositionTrigger &trigger = d.triggers[t];
  KyrCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdPtr;
  dispatch_group_t group = kyrGetTriggerWorkersScheduled(state);
  // The top level's published-input event is the one its firing entry point started, with
  // three nodes held (below); a subcomposition's comes from its parent.
  bool executing = trigger.eventId == KyrCompositionEventId_executing && !d.isTopLevel;
  bool topPublishedInputs = d.isTopLevel && trigger.node + 1 < d.nodeCount &&
                            !strcmp(d.nodes[trigger.node].identifier, "PublishedInputsTrigger");
  KyrPortContext *port = portContext(kyrGetNodeContext(state, trigger.node), trigger.port);
  const KyrCompositionType *type = typeOf(d, portOf(d, trigger.node, trigger.port).typeIndex);
  auto signalDrop = [&] {
    if (trigger.drops)
      if (dispatch_semaphore_t semaphore = kyrGetPortContextTriggerSemaphore(port))
        dispatch_semaphore_signal(semaphore);
  };

  // Behind the newest `backlog` events of its port: dropped, and closed like a paused event.
  bool stale = trigger.backlog && trigger.fired.load() - context->eventIdPtr[1] >= trigger.backlog;
  if (stale)
    trigger.droppedBehind.fetch_add(1);
  // While the top level stops, a waiting event is dropped rather than run: a stop must not
  // wait behind a storm of keys.
  if (!stale && !executing && kyrDropsEventAtStop(state))
    stale = true;
  if (stale)
    kyrSendEventDropped(state, portOf(d, trigger.node, trigger.port).identifier);
  if (stale || (!executing && kyrIsPaused(state))) {
    if (trigger.coalesces)
      coalescingEvents.gone();
    if (type && context->dataCopy)
      type->release(context->dataCopy);
    if (topPublishedInputs) {
      kyrSendEventFinished(state, eventId);
      uint64_t held[] = {trigger.node, d.publishedInputsNode, d.publishedOutputsNode};
      kyrUnlockNodes(state, held, 3);
    } else if (d.isTopLevel && trigger.closesUnlocked) {
      kyrSendEventFinished(state, eventId);  // as where it closes: without PublishedOutputs
    } else {
      kyrLockNode(state, d.publishedOutputsNode, kyrGetNextEventId(state));
      kyrSendEventFinished(state, eventId);
      kyrUnlockNode(state, d.publishedOutputsNode);
    }
    dispatch_group_leave(group);
    signalDrop();
    kyrReturnThreadsForTriggerWorker(state, eventId);
    kyrFreeTriggerWorkerContext(context);
    KyrRelease(state);
    return;
  }

  if (executing) {
    kyrUnlockNode(state, trigger.node);  // the parent's event function locked nodes 0 and 1
  } else if (topPublishedInputs) {
    kyrUnlockNode(state, d.publishedOutputsNode);
    kyrUnlockNode(state, trigger.node);
  } else if (trigger.backlog) {
    // Its events must not fall behind: they pass the waiting locks (a frame at the door,
    // waiting while the one before it draws the windows) and hold their nodes only briefly.
    kyrLockNodesAhead(state, d.indices + trigger.lockBegin, trigger.lockCount, eventId);
  } else {
    lockSet(state, d.indices + trigger.lockBegin, trigger.lockCount, eventId);
  }
  if (type && context->dataCopy) {
    void *slot = kyrGetPortContextData(port);
    type->release(slot);
    memcpy(slot, context->dataCopy, type->slotSize);  // the copy's reference passes to the slot
  }
  if (!executing && !topPublishedInputs) {
    const KyrCompositionPort &out = portOf(d, trigger.node, trigger.port);
    if (out.cableCount)
      transmitOutput(d, state, trigger.node, trigger.port, kyrGetNodeContext(state, trigger.node));
    else
      kyrSendOutputPortsUpdated(state, out.identifier, true, false, nullptr);
    kyrUnlockNode(state, trigger.node);
  }
  signalDrop();

  // An event with chains stays in the trigger-workers group until its chain-worker context is
  // destroyed, so that a trigger stop also waits for the events that its chains fire.
  ChainWorkerContext *chainContext = nullptr;
  if (trigger.chainCount == 0) {
    // No chain closes this event (a manually fired one reaches no node): it ends here.
    kyrSendEventFinished(state, eventId);
    kyrReturnThreadsForTriggerWorker(state, eventId);
  } else {
    chainContext = static_cast<ChainWorkerContext *>(malloc(sizeof(ChainWorkerContext)));
    chainContext->compositionState = state;
    chainContext->eventIdPtr = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
    *chainContext->eventIdPtr = eventId;
    chainContext->coalescingPlace = 0;
    chainContext->leftToLater = false;
    // The heap keeps the label's pointer for as long as the context lives: the generated
    // table's name lives as long as the program.
    KyrRegisterF(chainContext, d.freeChainWorkerContext, d.moduleKey, 0, trigger.contextLabel, "chainWorkerContext");
    KyrRetain(state);
    KyrRetain(chainContext);
    uint64_t own = uint64_t(trigger.inlineChain);
    if (trigger.coalesces) {
      // Its own chain runs on a chain worker, and the port's queue takes the next event at
      // once: an event that waits for the picture under way must not hold the later ones
      // back from reaching the coalesced node, where they leave the picture to the last.
      scheduleChains(d, trigger, trigger.inlineChain, true, chainContext);
      KyrRetain(chainContext);
      kyrScheduleChainWorker(state, dispatch_get_global_queue(0, 0), chainContext,
                             d.chains[trigger.chainBegin + own].worker, 1, 1, eventId, own, nullptr, 0);
      kyrReturnThreadsForTriggerWorker(state, eventId);
    } else {
      kyrGrantThreadsToChain(state, 1, 1, eventId, own);
      scheduleChains(d, trigger, trigger.inlineChain, true, chainContext);
      runChainSteps(d, state, trigger, d.chains[trigger.chainBegin + own], own, eventId, nullptr);
      scheduleChains(d, trigger, trigger.inlineChain, false, chainContext);
      kyrReturnThreadsForChainWorker(state, eventId, own);
    }
  }
  kyrFreeTriggerWorkerContext(context);
  KyrRelease(state);
  if (chainContext)
    KyrRelease(chainContext);
  else
    dispatch_group_leave(group);
}

void KyrCompositionEngine_chainWorker(const Description &d, uint32_t t, uint32_t c, void *workerContext) {
  auto *context = static_cast<ChainWorkerContext *>(workerContext);
  const KyrCompositionTrigger &trigger = d.triggers[t];
  KyrCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdPtr;
  runChainSteps(d, state, trigger, d.chains[trigger.chainBegin + c], c, eventId, trigger.coalesces ? context : nullptr);
  scheduleChains(d, trigger, int32_t(c), false, context);
  kyrReturnThreadsForChainWorker(state, eventId, c);
  KyrRelease(context);
}

// The lifecycle

void *KyrCompositionEngine_instanceInit(const Description &d, KyrCompositionState *state,
                                        const void *const *values) {
  if (!d.isTopLevel) {
    storePublishedInputs(d, state, values);
    runUpdate(d, state, d.publishedInputUpdate, false);
  }
  for (uint32_t i = 0; i < d.lifecycleCount; ++i) {
    uint32_t node = d.lifecycle[i];
    const KyrCompositionNode &n = d.nodes[node];
    json_object *replacement = nullptr;
    if (!kyrIsNodeBeingAddedOrReplaced(state, n.identifier, &replacement))
      continue;
    KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
    bool outputEvents[64] = {};
    KyrCompositionCall call{state, nodeContext, nullptr, outputEvents, nullptr, nullptr, &d, node};
    if (n.nodeClass->subcomposition)
      call.instanceState = makeInstanceState(state, n.identifier);
    if (KyrCompositionAdapter adapter = adapterFor(*n.nodeClass, KyrCompositionEntry_init)) {
      kyrAddCompositionStateToThreadLocalStorage(state);
      adapter(call);
      kyrRemoveCompositionStateFromThreadLocalStorage();
    } else {
      KYR_LOG("%s: no adapter for the init of %s of class %s", d.name, n.identifier, n.nodeClass->name);
    }
    kyrFreeCompositionState(call.instanceState);
    auto **cell = static_cast<void **>(malloc(sizeof(void *)));
    *cell = call.result;
    kyrSetNodeContextInstanceData(nodeContext, cell);
    if (n.nodeClass->flags & KyrCompositionClass_counted)
      KyrRetain(*cell);
    json_object_put(replacement);
  }
  return nullptr;
}

void KyrCompositionEngine_instanceFini(const Description &d, KyrCompositionState *state) {
  for (uint32_t i = 0; i < d.lifecycleCount; ++i) {
    uint32_t node = d.lifecycle[i];
    const KyrCompositionNode &n = d.nodes[node];
    json_object *replacement = nullptr;
    if (!kyrIsNodeBeingRemovedOrReplaced(state, n.identifier, &replacement))
      continue;
    if (hasEntry(*n.nodeClass, KyrCompositionEntry_fini)) {
      KyrNodeContext *nodeContext = kyrGetNodeContext(state, node);
      callLifecycle(d, state, node, KyrCompositionEntry_fini);
      void **cell = static_cast<void **>(kyrGetNodeContextInstanceData(nodeContext));
      if (cell && (n.nodeClass->flags & KyrCompositionClass_counted))
        KyrRelease(*cell);  // the reference taken at init
    }
    json_object_put(replacement);
  }
}

void KyrCompositionEngine_instanceTriggerStart(const Description &d, KyrCompositionState *state,
                                               const void *const *values) {
  if (!d.isTopLevel) {
    storePublishedInputs(d, state, values);
    runUpdate(d, state, d.publishedInputUpdate, false);
  }
  if (d.isTopLevel)
    kyrSetTriggersStopping(state, false);
  std::vector<uint64_t> nodes = allNodes(d);
  kyrLockNodes(state, nodes.data(), nodes.size(), kyrGetNextEventId(state));
  for (uint32_t i = 0; i < d.lifecycleCount; ++i)
    if (hasEntry(*d.nodes[d.lifecycle[i]].nodeClass, KyrCompositionEntry_triggerStart))
      callLifecycle(d, state, d.lifecycle[i], KyrCompositionEntry_triggerStart);
  kyrUnlockNodes(state, nodes.data(), nodes.size());
}

void KyrCompositionEngine_instanceTriggerUpdate(const Description &d, KyrCompositionState *state,
                                                const void *const *values) {
  uint64_t published[] = {0, d.publishedInputsNode};
  kyrLockNodes(state, published, 2, kyrGetNextEventId(state));
  storePublishedInputs(d, state, values);
  runUpdate(d, state, d.publishedInputUpdate, true);
  uint64_t unlock[] = {d.publishedInputsNode, 0};
  kyrUnlockNodes(state, unlock, 2);
}

void KyrCompositionEngine_instanceTriggerStop(const Description &d, KyrCompositionState *state) {
  if (d.isTopLevel)
    kyrSetTriggersStopping(state, true);
  std::vector<uint64_t> nodes = allNodes(d);
  kyrLockNodes(state, nodes.data(), nodes.size(), kyrGetNextEventId(state));
  for (uint32_t i = 0; i < d.lifecycleCount; ++i)
    if (hasEntry(*d.nodes[d.lifecycle[i]].nodeClass, KyrCompositionEntry_triggerStop))
      callLifecycle(d, state, d.lifecycle[i], KyrCompositionEntry_triggerStop);
  kyrUnlockNodes(state, nodes.data(), nodes.size());
  if (d.isTopLevel) {
    dispatch_group_wait(kyrGetTriggerWorkersScheduled(state), DISPATCH_TIME_FOREVER);
    kyrLockNodes(state, nodes.data(), nodes.size(), kyrGetNextEventId(state));
    kyrUnlockNodes(state, nodes.data(), nodes.size());
    // What a stop leaves unrun, and what newer events made stale, is the ordinary course of
    // things (a key let go as the player stops): it is told only to whoever debugs.
    if (uint64_t dropped = kyrGetEventsDroppedAtStop(state))
      KYR_DEBUG("%llu event(s) that were still waiting when the composition stopped were dropped.",
                static_cast<unsigned long long>(dropped));
    for (uint32_t t = 0; t < d.triggerCount; ++t)
      if (uint64_t dropped = d.triggers[t].droppedBehind.load())
        KYR_DEBUG("%llu event(s) of %s were dropped behind newer ones.", static_cast<unsigned long long>(dropped),
                  portOf(d, d.triggers[t].node, d.triggers[t].port).identifier);
  }
}

void KyrCompositionEngine_instanceEvent(const Description &d, KyrCompositionState *state,
                                        const void *const *values, const bool *events, void *const *outputs,
                                        bool *const *outputEvents) {
  KyrNodeContext *compositionContext = kyrGetCompositionContext(state);
  uint64_t eventId = kyrGetOneExecutingEvent(compositionContext);
  uint64_t published[] = {0, d.publishedInputsNode};
  kyrLockNodes(state, published, 2, eventId);
  storePublishedInputs(d, state, values);
  runUpdate(d, state, d.publishedInputUpdate, true);
  KyrNodeContext *inputs = kyrGetNodeContext(state, d.publishedInputsNode);
  for (uint32_t i = 0; i < d.publishedInputCount; ++i)
    kyrSetPortContextEvent(portContext(inputs, d.publishedInputs[i].port), events[i]);
  int32_t t = publishedInputsTrigger(d);
  dispatch_group_t group = kyrGetNodeContextExecutingGroup(compositionContext);
  dispatch_group_enter(group);
  auto function = reinterpret_cast<void (*)()>(
      kyrGetPortContextTriggerFunction(portContext(kyrGetNodeContext(state, d.triggers[t].node), d.triggers[t].port)));
  function();
  dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
  // Hand the outputs over with a reference of the caller's own, taken while PublishedOutputs
  // is still held, so that no later event can free them in between.
  KyrNodeContext *outputsNode = kyrGetNodeContext(state, d.publishedOutputsNode);
  uint32_t data = 0;
  for (uint32_t j = 0; j < d.publishedOutputCount; ++j) {
    const KyrCompositionPort &port = portOf(d, d.publishedOutputsNode, 1 + j);
    const KyrCompositionType *type = typeOf(d, port.typeIndex);
    if (!type)
      continue;
    void *slot = kyrGetPortContextData(portContext(outputsNode, 1 + j));
    type->retain(slot);
    memcpy(outputs[data], slot, type->slotSize);
    *outputEvents[data] = kyrGetNodeContextOutputEvent(compositionContext, j);
    ++data;
  }
  kyrUnlockNode(state, d.publishedOutputsNode);
}
