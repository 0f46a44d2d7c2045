// The interpreter behind the hand-built test graphs: what generated code does, step by step.

#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include "platform/runtime/KyrRuntimeOperations.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace KyrRuntimeTestGraph {

// Set by the Composition constructor and cleared by its destructor. fire(), stopTriggers() and the
// instance set-up read it without a lock, so only one Composition may exist at a time.
KyrRuntimeState *runtimeState = nullptr;
// Points into the current Composition, so a worker may use it only until the destructor has waited
// for the workers.
Record *record = nullptr;
// Called by execute() for plain nodes only, on the worker's thread and while the node is locked. A
// hook that blocks therefore holds up that node and everything behind it. The Composition
// destructor clears it.
std::function<void(const std::string &, uint64_t, uint64_t)> nodeHook;

size_t Record::finishedCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return finished.size();
}

// The count covers all events finished since the record was made, not those since this call. There
// is no timeout: if fewer events finish, the caller waits for good.
void Record::waitForFinished(size_t count) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return finished.size() >= count; });
}

namespace {

// Graphs by composition identifier, written at set-up only.
std::map<std::string, const Graph *> graphs;

// Throws std::out_of_range for a composition that registerGraph() hasn't seen. Instances have
// entries of their own, under their full identifier.
const Graph &graphOf(KyrCompositionState *state) {
  return *graphs.at(state->compositionIdentifier);
}

// Instances are named parent, slash, node, so "Top" is top level and "Top/Sub" isn't. A top-level
// identifier must not contain a slash itself.
bool isTopLevel(KyrCompositionState *state) {
  return !strchr(state->compositionIdentifier, '/');
}

// Create-context functions: one per graph, as each composition has its own.
constexpr int graphSlotCount = 16;
// A null entry marks a free slot. The entries are borrowed pointers, so a graph must outlive the
// composition that uses it.
std::array<const Graph *, graphSlotCount> graphSlots{};

// The runtime passes only a node index, so the graph has to come from the template argument: each
// slot gets its own function, which looks its graph up in graphSlots.
template <int Slot>
KyrNodeContext *createContext(uint64_t nodeIndex) {
  const Node &node = graphSlots[Slot]->nodes[nodeIndex];
  bool isInstance = node.kind == NodeKind::instance;
  KyrNodeContext *context = kyrCreateNodeContext(isInstance, isInstance, isInstance ? 1 : 0);
  // The output has the highest port index, so its index plus one is the size of the array. The
  // loop and the two single assignments must between them fill every entry.
  uint64_t count = node.outPort() + 1;
  auto **ports = static_cast<KyrPortContext **>(malloc(count * sizeof(KyrPortContext *)));
  ports[refreshPort] = kyrCreatePortContext(nullptr, false, "");
  for (uint64_t p = 1; p <= node.inputs; ++p)
    ports[p] = kyrCreatePortContext(malloc(8), false, "");
  // Both trigger kinds get a labelled queue on their output port; fire() later fetches that queue
  // to schedule the trigger worker.
  bool isTrigger = node.kind == NodeKind::trigger || node.kind == NodeKind::publishedInputsTrigger;
  std::string label = "org.halcyra.test.composition." + node.name + ":out";
  ports[node.outPort()] = kyrCreatePortContext(malloc(8), isTrigger, isTrigger ? label.c_str() : "");
  kyrSetNodeContextPortContexts(context, ports, count);
  return context;
}

template <int... Slots>
constexpr std::array<KyrCreateContextForNodeFunction, sizeof...(Slots)> makeCreators(
    std::integer_sequence<int, Slots...>) {
  return {createContext<Slots>...};
}
constexpr auto creators = makeCreators(std::make_integer_sequence<int, graphSlotCount>());

// A graph registered more than once, such as a subgraph used by two instances, gets the same slot
// again. A seventeenth different graph aborts. Nothing here is locked, so call it during set-up
// only.
KyrCreateContextForNodeFunction creatorFor(const Graph &graph) {
  for (int i = 0; i < graphSlotCount; ++i) {
    if (graphSlots[i] == &graph)
      return creators[i];
    if (!graphSlots[i]) {
      graphSlots[i] = &graph;
      return creators[i];
    }
  }
  abort();
}

// The composition's port functions: integers as JSON numbers.
void setPortValue(KyrCompositionState *state, const char *portIdentifier, const char *valueAsJson, int isThreadSafe,
                  int, int, int, int hasNewValue) {
  auto *slot = static_cast<int64_t *>(kyrGetDataForPort(state, portIdentifier));
  if (!slot)
    return;
  uint64_t node = kyrGetNodeIndexForPort(state, portIdentifier);
  // The lock is taken under a fresh event id, so this access queues for the node like an event of
  // its own.
  uint64_t eventId = kyrGetNextEventId(state);
  if (isThreadSafe)
    kyrLockNode(state, node, eventId);
  // strtoll stops at the first character that isn't part of an integer: "12.7" stores 12 and
  // "null" stores 0.
  if (hasNewValue)
    *slot = strtoll(valueAsJson, nullptr, 10);
  if (isThreadSafe)
    kyrUnlockNode(state, node);
}

char *getPortValue(KyrCompositionState *state, const char *portIdentifier, int, int isThreadSafe) {
  auto *slot = static_cast<int64_t *>(kyrGetDataForPort(state, portIdentifier));
  if (!slot)
    return nullptr;
  uint64_t node = kyrGetNodeIndexForPort(state, portIdentifier);
  uint64_t eventId = kyrGetNextEventId(state);
  if (isThreadSafe)
    kyrLockNode(state, node, eventId);
  // The value is turned into text while the node is locked; the copy made after the unlock belongs
  // to the caller, who must free() it.
  std::string text = std::to_string(*slot);
  if (isThreadSafe)
    kyrUnlockNode(state, node);
  return strdup(text.c_str());
}

void fireTriggerPortEvent(KyrCompositionState *, const char *) {}
void releasePortData(void *, uint64_t) {}

KyrPortContext *port(KyrCompositionState *state, uint64_t node, uint64_t portIndex) {
  return kyrGetNodeContextPortContext(kyrGetNodeContext(state, node), portIndex);
}

// Gives a reference straight into the port's memory, so the caller must hold the node's lock. The
// refresh port has no data and must not be passed.
int64_t &value(KyrCompositionState *state, uint64_t node, uint64_t portIndex) {
  return *static_cast<int64_t *>(kyrGetPortContextData(port(state, node, portIndex)));
}

// registerGraph() and the telemetry both build port identifiers from these names, so they must
// stay in step: port 2 of node "Join" becomes "Join:in2".
std::string portName(const Node &node, uint64_t portIndex) {
  if (portIndex == refreshPort)
    return "refresh";
  return portIndex == node.outPort() ? "out" : "in" + std::to_string(portIndex);
}

std::string portIdentifier(const Graph &graph, uint64_t node, uint64_t portIndex) {
  return graph.nodes[node].name + ":" + portName(graph.nodes[node], portIndex);
}

uint64_t outPortOf(const Graph &graph, uint64_t node) {
  return graph.nodes[node].outPort();
}

// The transmission of `out` along its cables, with its telemetry.
void transmitOut(KyrCompositionState *state, const Graph &graph, uint64_t node) {
  int64_t out = value(state, node, outPortOf(graph, node));
  std::string outIdentifier = portIdentifier(graph, node, outPortOf(graph, node));
  // The value is turned into text once, if the output or any port it feeds is being watched. The
  // call stands left of the || so that every port is asked, even after one has said yes.
  bool wanted = kyrShouldSendPortDataTelemetry(state, outIdentifier.c_str());
  for (const Cable &cable : graph.nodes[node].cables)
    wanted = kyrShouldSendPortDataTelemetry(state, portIdentifier(graph, cable.node, cable.port).c_str()) || wanted;
  std::string summary = wanted ? std::to_string(out) : std::string();
  kyrSendOutputPortsUpdated(state, outIdentifier.c_str(), true, wanted, wanted ? summary.c_str() : nullptr);
  for (const Cable &cable : graph.nodes[node].cables) {
    // Writes into the receiving nodes, so their locks must already be held: through the trigger's
    // lockSet, or through the lockAfter of the step that just ran.
    value(state, cable.node, cable.port) = out;
    kyrSetPortContextEvent(port(state, cable.node, cable.port), true);
    kyrSendInputPortsUpdated(state, portIdentifier(graph, cable.node, cable.port).c_str(), true, wanted,
                             wanted ? summary.c_str() : nullptr);
  }
}

int64_t runInstance(KyrCompositionState *parent, uint64_t eventId, uint64_t chainIndex, uint64_t node, int64_t in1,
                    int64_t in2);

// Runs one node whose lock the caller already holds, and returns whether any of its inputs had an
// event. Passing the output on is left to transmit().
bool execute(KyrCompositionState *state, uint64_t eventId, uint64_t chainIndex, uint64_t node) {
  const Graph &graph = graphOf(state);
  const Node &def = graph.nodes[node];
  KyrNodeContext *context = kyrGetNodeContext(state, node);
  bool ran = false;
  for (uint64_t p = refreshPort; p <= def.inputs; ++p)
    ran = kyrGetPortContextEvent(kyrGetNodeContextPortContext(context, p)) || ran;
  // All inputs are added, including those without an event this time, which still hold the value
  // they last received.
  int64_t sum = 0;
  for (uint64_t p = 1; p <= def.inputs; ++p)
    sum += value(state, node, p);

  // This branch comes before the check of `ran`, so an event is reported as finished even when
  // nothing reached the published outputs.
  if (def.kind == NodeKind::publishedOutputs) {
    int64_t result = sum;
    if (isTopLevel(state)) {
      kyrSendEventFinished(state, eventId);
      // finished and finishedAt grow under one lock, so the same index in both describes the same
      // event.
      std::lock_guard<std::mutex> lock(record->mutex);
      record->finished.emplace_back(eventId, result);
      record->finishedAt.push_back(std::chrono::steady_clock::now());
      record->changed.notify_all();
    } else {
      // When the event is finished, leaving the group wakes instanceEvent() in the parent, which
      // reads the result and then unlocks this node. Otherwise the node is unlocked here. Either
      // way runChain() must not unlock it again.
      KyrNodeContext *compositionContext = kyrGetCompositionContext(state);
      kyrSetNodeContextOutputEvent(compositionContext, 0, kyrGetPortContextEvent(port(state, node, in1Port)));
      if (kyrFinishedExecutingEvent(compositionContext, eventId))
        dispatch_group_leave(kyrGetNodeContextExecutingGroup(compositionContext));
      else
        kyrUnlockNode(state, node);
    }
    return ran;
  }
  if (!ran)
    return false;
  kyrSendNodeExecutionStarted(state, def.name.c_str());
  int64_t out;
  if (def.kind == NodeKind::instance) {
    // The instance gets the first two inputs, and the node's own amount is added to its result: if
    // the instance returns 5 and add is 2, the output is 7.
    out = runInstance(state, eventId, chainIndex, node, value(state, node, in1Port), value(state, node, in2Port)) +
          def.add;
  } else {
    // The hook runs with this composition in thread-local storage. The add and the remove must
    // stay paired, as the thread goes on to other work.
    kyrAddCompositionStateToThreadLocalStorage(state);
    if (nodeHook)
      nodeHook(state->compositionIdentifier, node, eventId);
    out = sum + def.add;
    kyrRemoveCompositionStateFromThreadLocalStorage();
  }
  {
    // Chains of one event can run on different threads, so the counter needs the lock. Published
    // outputs return earlier and aren't counted.
    std::lock_guard<std::mutex> lock(record->mutex);
    ++record->nodeRuns;
  }
  value(state, node, def.outPort()) = out;
  kyrSetPortContextEvent(port(state, node, def.outPort()), true);
  kyrSendNodeExecutionFinished(state, def.name.c_str());
  return true;
}

void transmit(KyrCompositionState *state, uint64_t node, bool ran) {
  if (!ran)
    return;
  const Graph &graph = graphOf(state);
  if (kyrGetPortContextEvent(port(state, node, outPortOf(graph, node))))
    transmitOut(state, graph, node);
  // The events are reset only after the output's event has been looked at; left standing, they
  // would make the node run again for a later event that didn't reach it.
  kyrResetNodeContextEvents(kyrGetNodeContext(state, node));
}

void lock(KyrCompositionState *state, const std::vector<uint64_t> &nodes, uint64_t eventId) {
  if (nodes.size() == 1)
    kyrLockNode(state, nodes[0], eventId);
  else if (!nodes.empty())
    kyrLockNodes(state, nodes.data(), nodes.size(), eventId);
}

// Expects the first step's node to be locked already. Each step locks the receiving nodes before
// it releases its own, so an event holds at least one node all the way through and a later event
// can't overtake it.
void runChain(KyrCompositionState *state, uint64_t eventId, uint64_t chainIndex, const Chain &chain) {
  const Graph &graph = graphOf(state);
  for (const Step &step : chain.steps) {
    bool ran = execute(state, eventId, chainIndex, step.node);
    lock(state, step.lockAfter, eventId);
    transmit(state, step.node, ran);
    // The published outputs of an instance are released by its execute or by the parent.
    if (!(graph.nodes[step.node].kind == NodeKind::publishedOutputs && !isTopLevel(state)))
      kyrUnlockNode(state, step.node);
  }
}

// The chain-worker context shared by the chains of one event, and what each chain is handed.
struct ChainWorkerContext {
  KyrCompositionState *state;
  // Allocated with malloc and owned by this context; it is a copy, because the trigger worker
  // frees its own context while chains may still be running.
  uint64_t *eventIdPtr;
  const Trigger *trigger;
};
// Created by schedule() and deleted by chainWorker(); each one carries a reference to the shared
// context.
struct ChainLaunch {
  ChainWorkerContext *shared;
  uint64_t chainIndex;
};

// Runs when the last chain of the event lets go, and drops the reference to the composition state
// that triggerWorker() took for this context.
void freeChainWorkerContext(void *pointer) {
  auto *context = static_cast<ChainWorkerContext *>(pointer);
  KyrRelease(context->state);
  free(context->eventIdPtr);
  free(context);
}

void chainWorker(void *argument);

void schedule(ChainWorkerContext *context, uint64_t chainIndex) {
  const Chain &chain = context->trigger->chains[chainIndex];
  // The reference is taken before the worker is scheduled, since the worker could otherwise finish
  // and release the context while this function still uses it.
  KyrRetain(context);
  uint64_t *upstream = nullptr;
  if (!chain.upstream.empty()) {
    upstream = static_cast<uint64_t *>(malloc(chain.upstream.size() * sizeof(uint64_t)));
    memcpy(upstream, chain.upstream.data(), chain.upstream.size() * sizeof(uint64_t));
  }
  kyrScheduleChainWorker(context->state, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                         new ChainLaunch{context, chainIndex}, chainWorker, 1, 1, *context->eventIdPtr, chainIndex,
                         upstream, chain.upstream.size());
}

void chainWorker(void *argument) {
  auto *launch = static_cast<ChainLaunch *>(argument);
  ChainWorkerContext *context = launch->shared;
  uint64_t chainIndex = launch->chainIndex;
  delete launch;
  uint64_t eventId = *context->eventIdPtr;
  const Chain &chain = context->trigger->chains[chainIndex];
  runChain(context->state, eventId, chainIndex, chain);
  // Downstream chains are scheduled while this chain still holds its own reference, which keeps
  // the context alive until they have theirs.
  for (uint64_t downstream : chain.schedules)
    schedule(context, downstream);
  kyrReturnThreadsForChainWorker(context->state, eventId, chainIndex);
  KyrRelease(context);
}

template <int TriggerIndex>
void triggerWorker(void *argument) {
  auto *workerContext = static_cast<KyrTriggerWorkerContext *>(argument);
  KyrCompositionState *state = workerContext->compositionState;
  uint64_t eventId = *workerContext->eventIdPtr;
  const Graph &graph = graphOf(state);
  const Trigger &trigger = graph.triggers[TriggerIndex];
  bool isPublishedInput = graph.nodes[trigger.node].kind == NodeKind::publishedInputsTrigger;
  dispatch_group_t triggerWorkers = kyrGetTriggerWorkersScheduled(state);

  // Only a graph's own triggers are dropped while paused. A published-input trigger must go on,
  // because the parent is blocked in instanceEvent() until the instance finishes.
  if (!isPublishedInput && kyrIsPaused(state)) {
    uint64_t freshId = kyrGetNextEventId(state);
    kyrLockNode(state, graph.publishedOutputs, freshId);
    // A dropped event is still reported as finished, under its own id, but isn't added to the
    // record, so waitForFinished() doesn't count it.
    kyrSendEventFinished(state, eventId);
    kyrUnlockNode(state, graph.publishedOutputs);
    dispatch_group_leave(triggerWorkers);
    kyrReturnThreadsForTriggerWorker(state, eventId);
  } else {
    if (isPublishedInput) {
      // instanceEvent() has already put the inputs into node 1, so there is nothing to transmit,
      // and dataCopy is null on this path.
      kyrUnlockNode(state, trigger.node);  // the parent locked it for this event
    } else {
      lock(state, trigger.lockSet, eventId);
      value(state, trigger.node, outPortOf(graph, trigger.node)) = *static_cast<int64_t *>(workerContext->dataCopy);
      transmitOut(state, graph, trigger.node);
      kyrUnlockNode(state, trigger.node);
    }
    // The group is left once the event holds its first nodes, not when its chains are done.
    // stopTriggers() makes up for that by locking every node once more after waiting for the
    // group.
    dispatch_group_leave(triggerWorkers);
    if (trigger.chains.empty()) {
      kyrReturnThreadsForTriggerWorker(state, eventId);
    } else {
      auto *context = static_cast<ChainWorkerContext *>(malloc(sizeof(ChainWorkerContext)));
      context->state = state;
      context->eventIdPtr = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
      *context->eventIdPtr = eventId;
      context->trigger = &trigger;
      KyrRegisterF(context, freeChainWorkerContext, "test", 0, "triggerWorker#trigger", "chainWorkerContext");
      // Two references: one to the state, owned by the context, and one to the context, owned by
      // this worker and released once its inline chain is done.
      KyrRetain(state);
      KyrRetain(context);
      kyrGrantThreadsToChain(state, 1, 1, eventId, trigger.inlineChain);
      // These chains are started before the inline chain so that they can run beside it; the
      // inline chain's own successors have to wait until it has finished.
      for (uint64_t chainIndex : trigger.schedulesFirst)
        schedule(context, chainIndex);
      const Chain &own = trigger.chains[trigger.inlineChain];
      runChain(state, eventId, trigger.inlineChain, own);
      for (uint64_t downstream : own.schedules)
        schedule(context, downstream);
      kyrReturnThreadsForChainWorker(state, eventId, trigger.inlineChain);
      KyrRelease(context);
    }
  }
  kyrFreeTriggerWorkerContext(workerContext);
  // Matches the KyrRetain in fire().
  KyrRelease(state);
}

// The table limits a graph to four triggers; fire() indexes it without a check.
constexpr dispatch_function_t triggerWorkers[] = {triggerWorker<0>, triggerWorker<1>, triggerWorker<2>,
                                                  triggerWorker<3>};

// The caller's side of a subcomposition instance run as a node, and the instance's event
// function.
int64_t instanceEvent(KyrCompositionState *instance, int64_t in1, int64_t in2) {
  const Graph &graph = graphOf(instance);
  KyrNodeContext *compositionContext = kyrGetCompositionContext(instance);
  uint64_t parentEventId = kyrGetOneExecutingEvent(compositionContext);
  // Fixes the layout of an instance's graph: node 0 is the published-input trigger and node 1
  // receives both inputs. The trigger worker releases node 0, and the chain releases node 1.
  const uint64_t publishedInputLocks[] = {0, 1};
  kyrLockNodes(instance, publishedInputLocks, 2, parentEventId);
  value(instance, 1, in1Port) = in1;
  value(instance, 1, in2Port) = in2;
  kyrSetPortContextEvent(port(instance, 1, in1Port), true);
  kyrSetPortContextEvent(port(instance, 1, in2Port), true);
  dispatch_group_t executing = kyrGetNodeContextExecutingGroup(compositionContext);
  // Entered before the trigger fires; otherwise the wait below could return before the event has
  // even begun.
  dispatch_group_enter(executing);
  reinterpret_cast<void (*)()>(kyrGetPortContextTriggerFunction(port(instance, 0, outPortOf(graph, 0))))();
  dispatch_group_wait(executing, DISPATCH_TIME_FOREVER);
  // The published outputs are still locked by execute() for this event, so no other event can
  // replace the result before it is read.
  int64_t out = value(instance, graph.publishedOutputs, in1Port);
  kyrUnlockNode(instance, graph.publishedOutputs);
  return out;
}

int64_t runInstance(KyrCompositionState *parent, uint64_t eventId, uint64_t chainIndex, uint64_t node, int64_t in1,
                    int64_t in2) {
  // Must come before instanceEvent(), which asks for the executing event to learn the parent's
  // event id.
  kyrStartedExecutingEvent(kyrGetNodeContext(parent, node), eventId);
  std::string name = "/" + graphOf(parent).nodes[node].name;
  // Node "Sub" in "Top" gives "Top/Sub", the same identifier registerGraph() used, so graphOf()
  // finds the instance's graph.
  char *identifier = kyrConcatenateStrings2(kyrGetCompositionStateCompositionIdentifier(parent), name.c_str());
  kyrGrantThreadsToSubcomposition(parent, eventId, chainIndex, identifier);
  KyrCompositionState *instance = kyrCreateCompositionState(kyrGetCompositionStateRuntimeState(parent), identifier);
  kyrAddCompositionStateToThreadLocalStorage(parent);
  int64_t out = instanceEvent(instance, in1, in2);
  kyrRemoveCompositionStateFromThreadLocalStorage();
  kyrFreeCompositionState(instance);
  free(identifier);
  return out;
}

// The trigger functions of the instances' published-input triggers: one per instance, each
// knowing its instance.
constexpr int instanceSlotCount = 32;
std::array<std::string, instanceSlotCount> instanceIdentifiers;

// The stored function takes no arguments, so the slot number tells it which instance to fire. It
// fires trigger 0, and the value 0 goes unused because a published-input trigger carries no data.
template <int Slot>
void instanceTrigger() {
  fire(instanceIdentifiers[Slot], 0, 0);
}

template <int... Slots>
constexpr std::array<void (*)(), sizeof...(Slots)> makeInstanceTriggers(std::integer_sequence<int, Slots...>) {
  return {instanceTrigger<Slots>...};
}
constexpr auto instanceTriggers = makeInstanceTriggers(std::make_integer_sequence<int, instanceSlotCount>());

// Returns the same function for an identifier it has seen before. An empty string marks a free
// slot, and a thirty-third instance aborts.
void (*instanceTriggerFor(const std::string &identifier))() {
  for (int i = 0; i < instanceSlotCount; ++i) {
    if (instanceIdentifiers[i] == identifier)
      return instanceTriggers[i];
    if (instanceIdentifiers[i].empty()) {
      instanceIdentifiers[i] = identifier;
      return instanceTriggers[i];
    }
  }
  abort();
}

}  // namespace

// Fire feeds a row of nodes that each add 1: with length 3, firing 5 publishes 8. The whole row is
// the inline chain, and the published outputs form chain 1.
Graph makeChain(int length) {
  Graph graph;
  uint64_t last = uint64_t(length) + 1;
  graph.nodes.push_back({"Fire", NodeKind::trigger, 0, {{1, in1Port}}});
  for (uint64_t n = 1; n < last; ++n)
    graph.nodes.push_back({"Add" + std::to_string(n), NodeKind::plain, 1, {{n + 1, in1Port}}});
  graph.nodes.push_back({"PublishedOutputs", NodeKind::publishedOutputs, 0, {}});
  graph.publishedOutputs = last;
  Trigger trigger;
  trigger.node = 0;
  trigger.lockSet = {0, 1};
  Chain own;
  for (uint64_t n = 1; n < last; ++n)
    own.steps.push_back({n, {n + 1}});
  own.schedules = {1};
  Chain published{{{last, {}}}, {0}, {}};
  trigger.chains = {own, published};
  graph.triggers = {trigger};
  return graph;
}

// Split feeds `width` branches, which Join adds up. With width 3 the branches are nodes 2 to 4,
// Join is 5 and the published outputs 6; firing 5 gives 6 after Split, 7 from each branch and 3 *
// 7 + 1 = 22 from Join. The width must be at least 1.
Graph makeFanOut(int width) {
  Graph graph;
  uint64_t join = uint64_t(width) + 2, published = join + 1;
  graph.nodes.push_back({"Fire", NodeKind::trigger, 0, {{1, in1Port}}});
  Node split{"Split", NodeKind::plain, 1, {}};
  for (uint64_t b = 0; b < uint64_t(width); ++b)
    split.cables.push_back({2 + b, in1Port});
  graph.nodes.push_back(split);
  for (uint64_t b = 0; b < uint64_t(width); ++b)
    graph.nodes.push_back({"Branch" + std::to_string(b), NodeKind::plain, 1, {{join, 1 + b}}});
  graph.nodes.push_back({"Join", NodeKind::plain, 1, {{published, in1Port}}, nullptr, uint64_t(width)});
  graph.nodes.push_back({"PublishedOutputs", NodeKind::publishedOutputs, 0, {}});
  graph.publishedOutputs = published;

  Trigger trigger;
  trigger.node = 0;
  trigger.lockSet = {0, 1};
  trigger.maxThreads = width;
  Chain own;
  std::vector<uint64_t> branches;
  for (uint64_t b = 0; b < uint64_t(width); ++b)
    branches.push_back(2 + b);
  // Split locks all the branches in one step, before it writes to any of them.
  own.steps = {{1, branches}};
  trigger.chains.push_back(own);
  std::vector<uint64_t> joinUpstream;
  for (uint64_t b = 0; b < uint64_t(width); ++b) {
    trigger.chains[0].schedules.push_back(b + 1);
    joinUpstream.push_back(b + 1);
    // Every branch locks Join under the same event id, so the graph relies on kyrLockNode letting
    // in an event that already holds the node.
    trigger.chains.push_back({{{2 + b, {join}}}, {0}, {}});
  }
  // Join must run once per event, so just one branch schedules it; its upstream list names all the
  // branches. With width 3, Join is chain 4 and the published outputs chain 5.
  trigger.chains[1].schedules = {uint64_t(width) + 1};  // the first branch schedules the join
  trigger.chains.push_back({{{join, {published}}}, joinUpstream, {uint64_t(width) + 2}});
  trigger.chains.push_back({{{published, {}}}, {uint64_t(width) + 1}, {}});
  graph.triggers = {trigger};
  return graph;
}

void registerGraph(KyrCompositionState *state, const Graph &graph) {
  graphs[state->compositionIdentifier] = &graph;
  KyrCreateContextForNodeFunction creator = creatorFor(graph);
  // Nodes and ports are added in index order, because the metadata calls take no index and the
  // rest of the interpreter addresses both by position.
  for (uint64_t n = 0; n < graph.nodes.size(); ++n) {
    const Node &node = graph.nodes[n];
    kyrAddNodeMetadata(state, node.name.c_str(), creator, setPortValue, getPortValue, fireTriggerPortEvent,
                       releasePortData);
    kyrAddPortMetadata(state, portIdentifier(graph, n, refreshPort).c_str(), "refresh", eventType, "");
    for (uint64_t p = 1; p <= node.inputs; ++p)
      kyrAddPortMetadata(state, portIdentifier(graph, n, p).c_str(), portName(node, p).c_str(), integerType, "0");
    kyrAddPortMetadata(state, portIdentifier(graph, n, node.outPort()).c_str(), "out", integerType, "");
    if (node.kind == NodeKind::instance) {
      char *identifier = kyrConcatenateStrings2(state->compositionIdentifier, ("/" + node.name).c_str());
      KyrCompositionState *instance = kyrCreateCompositionState(state->runtimeState, identifier);
      // Each instance is registered under its own identifier, down through all levels, so a graph
      // must not contain itself.
      registerGraph(instance, *node.subgraph);
      kyrFreeCompositionState(instance);
      free(identifier);
    }
  }
}

// The port contexts must exist before a function can be stored in them, so this runs after the
// composition's contexts have been initialised.
void storeInstanceTriggerFunctions(const std::string &identifier, const Graph &graph) {
  for (const Node &node : graph.nodes) {
    if (node.kind != NodeKind::instance)
      continue;
    std::string instanceIdentifier = identifier + "/" + node.name;
    KyrCompositionState *instance = kyrCreateCompositionState(runtimeState, instanceIdentifier.c_str());
    kyrSetPortContextTriggerFunction(port(instance, 0, node.subgraph->nodes[0].outPort()),
                                     reinterpret_cast<void *>(instanceTriggerFor(instanceIdentifier)));
    kyrFreeCompositionState(instance);
    storeInstanceTriggerFunctions(instanceIdentifier, *node.subgraph);
  }
}

void fire(const std::string &identifier, int triggerIndex, int64_t firedValue) {
  KyrCompositionState *state = kyrCreateCompositionState(runtimeState, identifier.c_str());
  // The state is reference-counted here because it outlives this call: the trigger worker holds
  // the reference and releases it at its end.
  KyrRegisterF(state, free, "test", 0, "fire#initial", "compositionState");
  KyrRetain(state);
  const Graph &graph = graphOf(state);
  const Trigger &trigger = graph.triggers[triggerIndex];
  bool isPublishedInput = graph.nodes[trigger.node].kind == NodeKind::publishedInputsTrigger;
  // Entered before scheduling, so that stopTriggers() also waits for workers that are queued but
  // haven't started.
  dispatch_group_enter(kyrGetTriggerWorkersScheduled(state));
  // An event inside an instance keeps the parent's id, so that finishing it can be matched with
  // the event the parent is waiting for.
  uint64_t eventId = isPublishedInput ? kyrGetOneExecutingEvent(kyrGetCompositionContext(state))
                                      : kyrGetNextEventId(state);
  int64_t *dataCopy = nullptr;
  if (!isPublishedInput) {
    dataCopy = static_cast<int64_t *>(malloc(sizeof(int64_t)));
    *dataCopy = firedValue;
  }
  auto *eventIdPtr = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
  *eventIdPtr = eventId;
  KyrTriggerWorkerContext *context = kyrCreateTriggerWorkerContext(state, dataCopy, eventIdPtr);
  dispatch_queue_t queue = kyrGetPortContextTriggerQueue(port(state, trigger.node, outPortOf(graph, trigger.node)));
  kyrScheduleTriggerWorker(state, queue, context, triggerWorkers[triggerIndex],
                           isPublishedInput ? -1 : trigger.minThreads, isPublishedInput ? -1 : trigger.maxThreads,
                           eventId, int(trigger.chains.size()));
}

// Locking every node waits for the events that hold them. The group wait then covers triggers
// still on their way in, and the second round the chains they started. It doesn't prevent new
// calls to fire(), so the caller must have stopped firing.
void stopTriggers(const std::string &identifier) {
  KyrCompositionState *state = kyrCreateCompositionState(runtimeState, identifier.c_str());
  const Graph &graph = graphOf(state);
  std::vector<uint64_t> all(graph.nodes.size());
  for (uint64_t n = 0; n < all.size(); ++n)
    all[n] = n;
  kyrLockNodes(state, all.data(), all.size(), kyrGetNextEventId(state));
  kyrUnlockNodes(state, all.data(), all.size());
  dispatch_group_wait(kyrGetTriggerWorkersScheduled(state), DISPATCH_TIME_FOREVER);
  kyrLockNodes(state, all.data(), all.size(), kyrGetNextEventId(state));
  kyrUnlockNodes(state, all.data(), all.size());
  kyrFreeCompositionState(state);
}

// The order matters: the globals come first, then the graph is registered, then the contexts are
// made by the registered creators, and last the trigger functions are stored in those contexts.
Composition::Composition(const Graph &graph, bool paused, const std::string &identifier)
    : runtime_(std::make_unique<KyrRuntimeState>()), identifier_(identifier) {
  runtime_->init(nullptr, nullptr, nullptr, paused, 0, -1, false, "", nullptr);
  runtimeState = runtime_.get();
  record = &record_;
  state_ = kyrCreateCompositionState(runtimeState, identifier.c_str());
  registerGraph(state_, graph);
  kyrInitContextForTopLevelComposition(state_, true, 0);
  storeInstanceTriggerFunctions(identifier, graph);
}

Composition::~Composition() {
  // Workers use the contexts, the graphs and the record, so all of them must be done before
  // anything is torn down.
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  kyrFiniContextForTopLevelComposition(state_);
  kyrFreeCompositionState(state_);
  runtime_.reset();
  // Emptying the slots lets the next Composition start with all of them free and keeps no pointer
  // to a graph that may be gone by then.
  graphSlots.fill(nullptr);
  instanceIdentifiers.fill(std::string());
  nodeHook = nullptr;
  record = nullptr;
  runtimeState = nullptr;
  graphs.clear();
}

}  // namespace KyrRuntimeTestGraph
