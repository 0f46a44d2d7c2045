#pragma once
// The dataflow runtime's records, private to the runtime layer (KyrRuntime*.cc and the runtime
// state that owns them). Generated code reaches them only through the kyr* operations.
//
// KyrRuntimeDataflow: one per runtime state. Its compositions by identifier, the
// trigger-workers group, the group of all scheduled workers and the telemetry subscriber.
// KyrRuntimeComposition: one per composition (the top level, each subcomposition instance):
// its registered nodes and ports, its node contexts, node locks and event records.

#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeNodeLocks.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KyrRuntimeComposition;
class KyrRuntimeDataflow;
class KyrRuntimeState;

struct KyrPortContext {
  void *data = nullptr;
  bool isTrigger = false;
  std::atomic<bool> event{false};
  std::atomic<void *> triggerFunction{nullptr};
  dispatch_queue_t triggerQueue = nullptr;
  dispatch_semaphore_t triggerSemaphore = nullptr;
};

/// What a composition context keeps of the events executing in its instance.
struct KyrExecutingEvents {
  dispatch_group_t group = nullptr;
  std::vector<std::atomic<bool>> outputEvents;
  std::mutex mutex;
  std::vector<uint64_t> started;  // oldest first
  std::vector<uint64_t> spunOff;
  std::atomic<KyrRuntimeComposition *> instance{nullptr};  // the composition it stands for, once known

  explicit KyrExecutingEvents(size_t outputEventCount) : outputEvents(outputEventCount) {}
  /// Forgets the event as started and spun off; whether it was started.
  bool end(uint64_t eventId);
};

struct KyrNodeContext {
  bool hasInstanceData = false;
  KyrPortContext **portContexts = nullptr;
  size_t portCount = 0;
  void *instanceData = nullptr;
  std::unique_ptr<KyrExecutingEvents> executing;  // composition contexts only
};

/// Ends a node context and everything it owns (port contexts, slots, instance data); the
/// values in the slots must have been released already.
void KyrRuntimeDataflow_destroyNodeContext(KyrNodeContext *nodeContext);

struct KyrNodeMetadata {
  struct Port {
    std::string identifier;
    std::string name;
    uint64_t typeIndex;
    std::string initialValue;
  };
  std::string identifier;
  KyrCreateContextForNodeFunction createContextForNode;
  KyrSetPortValueFunction setPortValue;
  KyrGetPortValueFunction getPortValue;
  KyrFireTriggerPortEventFunction fireTriggerPortEvent;
  KyrReleasePortDataFunction releasePortData;
  std::vector<Port> ports;
  std::atomic<bool> instanceLive{false};  // between the added and the removed answers
};

/// The chain records of one event in one composition.
struct KyrEventRecord {
  struct PendingChain {
    uint64_t chainIndex;
    dispatch_queue_t queue;
    void *context;
    dispatch_function_t worker;
    std::vector<uint64_t> upstream;
  };
  static constexpr uint64_t noChain = UINT64_MAX;

  int activeWorkers = 0;  // the trigger worker and every scheduled chain not yet returned
  bool triggerWorkerActive = false;
  uint64_t grantedChain = noChain;  // the chain the trigger worker runs itself
  int minThreads = 0, maxThreads = 0, chainCount = 0;
  std::vector<bool> returned;  // by chain index
  std::vector<uint64_t> scheduledChains;  // scheduled and not yet returned
  std::vector<PendingChain> pending;  // waiting for upstream chains
  std::vector<uint64_t> askedFinished;  // workers told "not yet" by kyrFinishedExecutingEvent
  std::vector<std::string> grantedSubcompositions;

  bool hasReturned(uint64_t chainIndex) const { return chainIndex < returned.size() && returned[chainIndex]; }
};

class KyrRuntimeComposition {
 public:
  KyrRuntimeComposition(KyrRuntimeDataflow *dataflow, std::string identifier);

  KyrRuntimeDataflow *dataflow() const { return dataflow_; }
  const std::string &identifier() const { return identifier_; }

  // Registration (set-up thread only).
  /// Adds a node (its ports follow with addPort); the metadata's ports are ignored.
  void addNode(std::unique_ptr<KyrNodeMetadata> metadata);
  void addPort(const char *portIdentifier, const char *portName, uint64_t typeIndex, const char *initialValue);
  size_t nodeCount() const { return nodes_.size(); }
  KyrNodeMetadata *node(uint64_t nodeIndex) { return nodeIndex < nodes_.size() ? nodes_[nodeIndex].get() : nullptr; }
  KyrNodeMetadata *node(const char *nodeIdentifier);

  // Contexts.
  bool hasContexts() const { return contextsBuilt_; }
  void buildContexts();
  void applyInitialValues(KyrRuntimeState *runtimeState);
  /// Releases the port values and ends the contexts (nothing may run in the composition).
  void destroyContexts();
  KyrNodeContext *nodeContext(uint64_t nodeIndex) const {
    return nodeIndex < contexts_.size() ? contexts_[nodeIndex] : nullptr;
  }
  /// The context of the port, with its node's index and its type index; NULL when unknown.
  struct PortRef {
    uint64_t nodeIndex;
    uint64_t portIndex;
    uint64_t typeIndex;
  };
  const PortRef *port(const char *portIdentifier) const;
  KyrPortContext *portContext(const PortRef &ref) const;

  /// The node context standing for this composition (see kyrGetCompositionContext).
  KyrNodeContext *compositionContext();
  /// Whether the composition is a top level, with a composition context of its own.
  bool hasOwnCompositionContext() const { return ownCompositionContext_ != nullptr; }
  void setOwnCompositionContext(KyrNodeContext *context);

  KyrRuntimeNodeLockTable &locks() { return locks_; }

  // Event records (KyrRuntimeScheduling.cc).
  std::mutex eventsMutex;
  std::unordered_map<uint64_t, KyrEventRecord> events;

 private:
  KyrRuntimeDataflow *dataflow_;
  std::string identifier_;
  std::vector<std::unique_ptr<KyrNodeMetadata>> nodes_;
  std::unordered_map<std::string, uint64_t> nodeIndexByIdentifier_;
  std::unordered_map<std::string, PortRef> portsByIdentifier_;
  bool contextsBuilt_ = false;
  std::vector<KyrNodeContext *> contexts_;
  KyrNodeContext *ownCompositionContext_ = nullptr;
  std::atomic<KyrNodeContext *> compositionContext_{nullptr};
  KyrRuntimeNodeLockTable locks_;
};

class KyrRuntimeDataflow {
 public:
  explicit KyrRuntimeDataflow(KyrRuntimeState *runtimeState);
  /// Waits for the scheduled workers and ends whatever contexts are left.
  ~KyrRuntimeDataflow();
  KyrRuntimeDataflow(const KyrRuntimeDataflow &) = delete;
  KyrRuntimeDataflow &operator=(const KyrRuntimeDataflow &) = delete;

  KyrRuntimeState *runtimeState() const { return runtimeState_; }

  KyrRuntimeComposition *find(std::string_view identifier);
  KyrRuntimeComposition *findOrAdd(std::string_view identifier);
  /// The compositions `topIdentifier` and "<topIdentifier>/...", in registration order.
  std::vector<KyrRuntimeComposition *> compositionsUnder(std::string_view topIdentifier);
  std::vector<KyrRuntimeComposition *> allCompositions();
  /// Removes them from the registry and hands them over.
  std::vector<std::unique_ptr<KyrRuntimeComposition>> detachCompositionsUnder(std::string_view topIdentifier);

  dispatch_group_t triggerWorkersScheduled() const { return triggerWorkersScheduled_; }

  // Every scheduled worker, from its scheduling until its worker function has returned.
  void workerScheduled();
  void workerEnded();
  void waitForWorkers();
  std::atomic<int> activeWorkers{0};

  // While the top level stops its triggers, and until they start again: the events still
  // waiting on trigger queues are dropped, and counted for one report (KyrRuntimeScheduling.cc).
  std::atomic<bool> triggersStopping{false};
  std::atomic<uint64_t> droppedAtStop{0};

  // Telemetry (KyrRuntimeTelemetry.cc).
  std::shared_ptr<KyrRuntimeTelemetrySubscriber> subscriber();
  void setSubscriber(std::shared_ptr<KyrRuntimeTelemetrySubscriber> subscriber);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  KyrRuntimeState *runtimeState_;
  std::shared_mutex compositionsMutex_;
  std::unordered_map<std::string, KyrRuntimeComposition *, Hash, std::equal_to<>> byIdentifier_;
  std::vector<std::unique_ptr<KyrRuntimeComposition>> compositions_;  // registration order
  dispatch_group_t triggerWorkersScheduled_;
  dispatch_group_t workersScheduled_;
  std::mutex subscriberMutex_;
  std::shared_ptr<KyrRuntimeTelemetrySubscriber> subscriber_;
};

// Between the parts of the runtime.

/// For kyrFinishedExecutingEvent: whether the calling worker is the last of the event's
/// workers in the composition to ask (the others all returned or asked before). Records the
/// caller as having asked when it isn't (KyrRuntimeScheduling.cc).
bool KyrRuntimeScheduling_isLastToFinish(KyrRuntimeComposition *composition, uint64_t eventId);
/// Ends the event as executing in the composition's context (KyrRuntimeEvents.cc). With
/// `workersReturned` (every worker of the event in the composition has returned), a started
/// event of an instance that no answer of kyrFinishedExecutingEvent ended is ended here and
/// its parent released from the executing group, so that the parent doesn't wait for ever.
void KyrRuntimeEvents_end(KyrRuntimeComposition *composition, uint64_t eventId, bool workersReturned);
/// Ends the event reported finished in the state's composition (kyrSendEventFinished).
void KyrRuntimeEvents_endReported(const KyrCompositionState *compositionState, uint64_t eventId);

/// The dataflow records of the state's runtime state; NULL for a NULL state or runtime state.
KyrRuntimeDataflow *KyrRuntimeDataflow_of(const KyrCompositionState *compositionState);
KyrRuntimeDataflow *KyrRuntimeDataflow_of(KyrRuntimeState *runtimeState);
/// The state's composition; NULL when its identifier was never registered.
KyrRuntimeComposition *KyrRuntimeDataflow_findComposition(const KyrCompositionState *compositionState);
