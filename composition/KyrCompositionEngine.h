#pragma once
// The one engine that runs every composition of the program: the top level and each
// subcomposition. tools/generate_composition.py turns each description in composition/
// into the constant tables below and into the named functions that the runtime, a parent
// composition or the process host look up; those functions call into the engine, which
// does the work over the tables:
//
// - registration of nodes and ports, and the node and port contexts;
// - port values by identifier (set, get, release) through the composition's type table;
// - trigger functions, trigger workers and chain workers: execute (the door rule, retain
//   new before release old, the thread-local bracket around every class call) and
//   transmit with telemetry, locks hand over hand;
// - data-only runs (quiet at set-up, locked and reported when a port value is set);
// - the lifecycle: init, trigger start, trigger update, trigger stop, fini, and the event
//   of a subcomposition instance, seen from inside and from the parent.
//
// Node classes are reached only through adapters (KyrCompositionAdapters.h), one per entry
// point, which read a node's ports by port index and call the class.

#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrRuntimeOperations.h"

#include <atomic>
#include <cstdint>

struct json_object;
struct KyrCompositionCall;
struct KyrCompositionDescription;
class KyrRuntimeState;

typedef void (*KyrCompositionAdapter)(KyrCompositionCall &call);

/// The functions of one data type, each working on a value in a data slot.
struct KyrCompositionType {
  const char *name;
  uint32_t slotSize;
  void (*makeFromJson)(json_object *js, void *slot);  // writes an unretained new value
  void (*retain)(const void *slot);
  void (*release)(const void *slot);
  char *(*getSummary)(const void *slot);
  char *(*getString)(const void *slot);
  char *(*getInterprocessString)(const void *slot);  // NULL: the type has none
};

enum : uint8_t {
  KyrCompositionPort_output = 1,
  KyrCompositionPort_trigger = 2,
  KyrCompositionPort_flag = 4,  // the class sets the output's event flag
  KyrCompositionPort_door = 8,  // the input's event reaches the outputs only through flags
};

struct KyrCompositionCable {
  uint32_t node;
  uint32_t port;
  bool dataOnly;
  bool eventOnly;  // carries the event alone
};

struct KyrCompositionPort {
  const char *name;
  const char *identifier;
  uint32_t typeIndex;
  uint8_t flags;
  const char *initialValue;  // "" for none
  const char *queueLabel;    // "" for a port that is not a trigger
  uint32_t cableBegin;       // the cables leaving an output, in serving order
  uint32_t cableCount;
};

/// The entry points of a node class, by role.
enum KyrCompositionEntry : uint8_t {
  KyrCompositionEntry_init,
  KyrCompositionEntry_event,
  KyrCompositionEntry_triggerStart,
  KyrCompositionEntry_triggerUpdate,
  KyrCompositionEntry_triggerStop,
  KyrCompositionEntry_fini,
  KyrCompositionEntry_count
};

enum : uint8_t {
  KyrCompositionClass_stateful = 1,
  KyrCompositionClass_counted = 2,  // its instance data is a heap object
};

struct KyrCompositionClass {
  const char *name;
  uint8_t flags;
  /// The entry points' names (NULL: the class has no such entry), resolved through the
  /// adapter registry, or adapters of the generated code (published ports, subcompositions).
  const char *entryNames[KyrCompositionEntry_count];
  KyrCompositionAdapter generated[KyrCompositionEntry_count];
  const KyrCompositionDescription *subcomposition;  // a subcomposition used as a node
  mutable std::atomic<std::atomic<KyrCompositionAdapter> *> resolved[KyrCompositionEntry_count];
};

enum : uint8_t {
  KyrCompositionNode_plain,
  KyrCompositionNode_publishedInputs,
  KyrCompositionNode_publishedOutputs,
};

struct KyrCompositionNode {
  const char *identifier;
  const KyrCompositionClass *nodeClass;
  uint8_t kind;
  uint32_t portBegin;
  uint32_t portCount;
  int32_t update;  // index of its port-update step, -1 for none
  bool coalesced;  // left by an event of a coalescing trigger that a later one follows
};

struct KyrCompositionStep {
  uint32_t node;
  uint32_t lockBegin, lockCount;  // into the description's index pool
};

struct KyrCompositionChain {
  dispatch_function_t worker;
  const char *workerName;
  uint32_t stepBegin, stepCount;
  uint32_t upstreamBegin, upstreamCount;  // into the index pool
  int32_t scheduledBy;                    // -1: the chain the trigger worker runs
};

enum : uint8_t {
  KyrCompositionEventId_new,
  KyrCompositionEventId_executing,
  KyrCompositionEventId_spunOff,
};

struct KyrCompositionTrigger {
  uint32_t node, port;
  /// The heap label of its events' chain-worker context: the trigger worker's name, "#" and the
  /// step that makes it ("sendInput" when the event reaches an input that carries data, with a
  /// number that tells the steps apart when it reaches several; "sendOutput" when only the
  /// trigger carries data; else "trigger").
  const char *contextLabel;
  dispatch_function_t worker;
  int32_t minThreads, maxThreads;
  uint8_t eventId;
  bool drops;
  uint32_t lockBegin, lockCount;
  uint32_t chainBegin, chainCount;
  int32_t inlineChain;  // -1: no chain
  /// Calls a trigger function with the value in a slot (triggers that carry data).
  void (*callWithSlot)(void *triggerFunction, const void *slot);
  /// 0: every event waits its turn on the port's queue. N: an event with N newer ones
  /// waiting behind it is dropped when its turn comes (and reported dropped), so that the
  /// queue holds at most the newest N; and its entry lock set is taken ahead of the waiting
  /// locks (kyrLockNodesAhead), so that its events do not pile up behind them.
  uint32_t backlog;
  /// At the top level: the event writes nothing into PublishedOutputs and none of its lock
  /// sets takes it, so it closes there without the node (neither reading nor releasing it).
  bool closesUnlocked;
  /// Its event leaves the coalesced nodes, and everything after them, to a later event of a
  /// coalescing trigger that follows it through them and redoes their work with every value
  /// in place; then it takes no further node. So a storm of warp keys steps every parameter
  /// once per key, and rebuilds the picture only for the last.
  bool coalesces;
  /// Its event is a new choice of the operator's: when it is fired, the superseding hook ends
  /// the waits that serve earlier choices, so that it does not queue behind them.
  bool supersedes;
  mutable std::atomic<uint64_t> fired;  // the events fired into a port with a backlog
  mutable std::atomic<uint64_t> droppedBehind{0};  // of those, the ones dropped behind newer ones
};

enum : uint8_t {
  KyrCompositionAction_run,
  KyrCompositionAction_triggerUpdate,
  KyrCompositionAction_unlock,
};

struct KyrCompositionAction {
  uint8_t kind;
  uint32_t node;  // not used by unlock
  uint32_t unlockBegin, unlockCount;
};

struct KyrCompositionUpdate {
  uint32_t node;
  uint32_t lockBegin, lockCount;
  uint32_t actionBegin, actionCount;
};

struct KyrCompositionPublishedInput {
  const char *name;
  const char *portIdentifier;  // "PublishedInputs:<name>"
  uint32_t port;               // its port index in PublishedInputs
};

/// One composition, as generated from its description.
struct KyrCompositionDescription {
  const char *name;       // the function prefix
  const char *moduleKey;  // the heap label of the module
  bool isTopLevel;
  const KyrCompositionType *types;
  uint32_t typeCount;  // the last type index stands for event-only ports
  const KyrCompositionNode *nodes;
  uint32_t nodeCount;
  const KyrCompositionPort *ports;
  uint32_t portCount;
  const KyrCompositionCable *cables;
  const uint64_t *indices;  // the pool of lock sets, unlock lists and upstream lists
  const KyrCompositionTrigger *triggers;
  uint32_t triggerCount;
  const KyrCompositionChain *chains;
  const KyrCompositionStep *steps;
  const KyrCompositionUpdate *updates;
  uint32_t updateCount;
  const KyrCompositionAction *actions;
  const uint32_t *dataOnly;  // the set-up data-only runs
  uint32_t dataOnlyCount;
  const uint32_t *lifecycle;  // the stateful nodes in lifecycle order
  uint32_t lifecycleCount;
  const KyrCompositionPublishedInput *publishedInputs;
  uint32_t publishedInputCount;
  uint32_t publishedOutputCount;
  uint32_t publishedInputsNode, publishedOutputsNode;
  int32_t publishedInputUpdate;  // the published-input pass (update of PublishedInputs)
  KyrCreateContextForNodeFunction createContextForNode;
  KyrSetPortValueFunction setPortValue;
  KyrGetPortValueFunction getPortValue;
  KyrFireTriggerPortEventFunction fireTriggerPortEvent;
  KyrReleasePortDataFunction releasePortData;
  dispatch_function_t freeChainWorkerContext;
  dispatch_function_t publishedInputWorker;  // kyr_in__setWorker
};

/// What an adapter sees of one class call: the node's ports by port index.
struct KyrCompositionCall {
  KyrCompositionState *state;  // the node's composition
  KyrNodeContext *node;
  void **instanceData;         // the node's instance-data cell; NULL for a stateless node
  bool *outputEvents;          // by port index, cleared before the call
  void *result;                // what an init returns
  /// For a subcomposition instance: the instance's state, made for the call.
  KyrCompositionState *instanceState;
  /// The node's composition and its index there, for an adapter that reads the constants of
  /// the nodes around it.
  const KyrCompositionDescription *composition = nullptr;
  uint64_t nodeIndex = 0;

  // The parameters of a node-class call, one accessor per kind of port parameter: an input's
  // value and whether it received the event; an output's data slot and its event flag.
  void *slot(uint64_t port) const { return kyrGetPortContextData(kyrGetNodeContextPortContext(node, port)); }
  template <typename T>
  T &kyrInputData(uint64_t port) const { return *static_cast<T *>(slot(port)); }
  bool kyrInputEvent(uint64_t port) const {
    return kyrGetPortContextEvent(kyrGetNodeContextPortContext(node, port));
  }
  template <typename T>
  T *kyrOutputData(uint64_t port) const { return static_cast<T *>(slot(port)); }
  bool *kyrOutputEvent(uint64_t port) const { return &outputEvents[port]; }
  void *trigger(uint64_t port) const {
    return kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(node, port));
  }
};

// The functions that generated code calls, one per named function it exports.

void KyrCompositionEngine_addNodeMetadata(const KyrCompositionDescription &d, KyrCompositionState *state);
KyrNodeContext *KyrCompositionEngine_createContextForNode(const KyrCompositionDescription &d, uint64_t nodeIndex);
void KyrCompositionEngine_setPortValue(const KyrCompositionDescription &d, KyrCompositionState *state,
                                       const char *portIdentifier, const char *valueAsJson, int isThreadSafe,
                                       int shouldUpdateTriggers, int shouldSendTelemetry, int hasOldValue,
                                       int hasNewValue);
char *KyrCompositionEngine_getPortValue(const KyrCompositionDescription &d, KyrCompositionState *state,
                                        const char *portIdentifier, int serializationType, int isThreadSafe);
void KyrCompositionEngine_releasePortData(const KyrCompositionDescription &d, void *portData, uint64_t typeIndex);
void KyrCompositionEngine_fireTriggerPortEvent(const KyrCompositionDescription &d, KyrCompositionState *state,
                                               const char *portIdentifier);
void KyrCompositionEngine_setPublishedInputPortValue(const KyrCompositionDescription &d,
                                                     KyrCompositionState *state, const char *name,
                                                     const char *valueAsJson, int isCompositionRunning);
void KyrCompositionEngine_publishedInputWorker(const KyrCompositionDescription &d, void *context);
void KyrCompositionEngine_performDataOnlyTransmissions(const KyrCompositionDescription &d,
                                                       KyrCompositionState *state);
void KyrCompositionEngine_freeChainWorkerContext(void *context);

/// Called (any thread) with the event's id when an event of a superseding trigger is fired,
/// before it waits for any node: the waits that serve events fired before it (the operator's
/// earlier choices) end, so that it does not wait behind them. NULL: none.
void KyrCompositionEngine_setSupersedingHook(void (*hook)(uint64_t eventId));

/// A trigger function: fires an event (with the value at `value` for a trigger that carries
/// data) into the trigger of the composition `compositionIdentifier`. `label`, the heap label of
/// the event's composition state, is the trigger function's name followed by "#initial"; the
/// heap keeps the pointer while the state lives.
void KyrCompositionEngine_fire(const KyrCompositionDescription &d, KyrRuntimeState *runtimeState,
                               const char *compositionIdentifier, const char *label, uint32_t trigger,
                               const void *value);
void KyrCompositionEngine_triggerWorker(const KyrCompositionDescription &d, uint32_t trigger, void *context);
void KyrCompositionEngine_chainWorker(const KyrCompositionDescription &d, uint32_t trigger, uint32_t chain,
                                      void *context);

// The lifecycle. `values` point at the published inputs' values, in published order.

void *KyrCompositionEngine_instanceInit(const KyrCompositionDescription &d, KyrCompositionState *state,
                                        const void *const *values);
void KyrCompositionEngine_instanceFini(const KyrCompositionDescription &d, KyrCompositionState *state);
void KyrCompositionEngine_instanceTriggerStart(const KyrCompositionDescription &d, KyrCompositionState *state,
                                               const void *const *values);
void KyrCompositionEngine_instanceTriggerUpdate(const KyrCompositionDescription &d, KyrCompositionState *state,
                                                const void *const *values);
void KyrCompositionEngine_instanceTriggerStop(const KyrCompositionDescription &d, KyrCompositionState *state);
/// The event of a subcomposition instance, sent by its parent: returns when it has left the
/// instance, with each published data output's value (one reference taken for the caller)
/// in `outputs[j]` and its event in `outputEvents[j]`.
void KyrCompositionEngine_instanceEvent(const KyrCompositionDescription &d, KyrCompositionState *state,
                                        const void *const *values, const bool *events, void *const *outputs,
                                        bool *const *outputEvents);

/// The process-wide prefix of trigger queue labels.
extern const char *const KyrCompositionEngine_queuePrefix;
