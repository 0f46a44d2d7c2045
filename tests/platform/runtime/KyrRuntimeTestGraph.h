#pragma once
// Small graphs built by hand against the dataflow runtime, in the shapes the generated code
// takes: trigger functions, trigger workers, chain workers, execute and transmit, locks held
// hand over hand, subcomposition instances run as nodes. One interpreter runs the plans below
// for every graph, so a test only writes its graph down.
//
// Every node has the same kind of ports: 0 refresh (event only), 1 .. n integer inputs (two
// unless said otherwise), then out (an integer; the trigger port of a trigger node). A node
// runs when one of its inputs has an event and sets out = the sum of its inputs + add.

#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "tests/KyrTestWatchdog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace KyrRuntimeTestGraph {

constexpr uint64_t refreshPort = 0, in1Port = 1, in2Port = 2;
constexpr uint64_t integerType = 0, eventType = 1;

enum class NodeKind {
  plain,                   // out = in1 + in2 + add
  trigger,                 // its out is a trigger port
  publishedInputsTrigger,  // a subcomposition's published-input trigger (node 0)
  instance,                // a subcomposition instance, run synchronously as a node
  publishedOutputs,        // ends the event (top level) or hands it back to the parent
};

struct Cable {
  uint64_t node;
  uint64_t port;
};

struct Graph;

struct Node {
  std::string name;
  NodeKind kind = NodeKind::plain;
  int64_t add = 1;
  std::vector<Cable> cables;         // from out
  const Graph *subgraph = nullptr;   // for an instance
  uint64_t inputs = 2;

  uint64_t outPort() const { return inputs + 1; }
};

/// A chain: its nodes, each with the nodes locked after it ran; its upstream chains; and the
/// chains it schedules when done.
struct Step {
  uint64_t node;
  std::vector<uint64_t> lockAfter;
};
struct Chain {
  std::vector<Step> steps;
  std::vector<uint64_t> upstream;
  std::vector<uint64_t> schedules;
};

struct Trigger {
  uint64_t node;
  std::vector<uint64_t> lockSet;           // the trigger node and the nodes its cables write into
  uint64_t inlineChain = 0;                // the chain the trigger worker runs itself
  std::vector<uint64_t> schedulesFirst;    // chains without upstream, scheduled before it
  std::vector<Chain> chains;
  int minThreads = 1, maxThreads = 1;
};

struct Graph {
  std::vector<Node> nodes;
  std::vector<Trigger> triggers;  // at most 4
  uint64_t publishedOutputs = 0;
};

/// What happened, for the tests to check.
struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<uint64_t, int64_t>> finished;  // top-level events: id, PublishedOutputs' inputs summed
  std::vector<std::chrono::steady_clock::time_point> finishedAt;
  int nodeRuns = 0;

  size_t finishedCount();
  /// Waits until `count` events have finished (the watchdog ends a hang).
  void waitForFinished(size_t count);
};

/// A trigger into `length` nodes run one after the other by the trigger worker, then
/// PublishedOutputs as a chain of its own: a fired v ends as v + length.
Graph makeChain(int length);
/// A trigger into Split, which fans out into `width` branch chains, each writing into its own
/// input of Join, whose chain waits for them all (scheduled by the first branch), then
/// PublishedOutputs: a fired v ends as width * (v + 2) + 1.
Graph makeFanOut(int width);

/// The runtime state the trigger functions use, and what the graphs report.
extern KyrRuntimeState *runtimeState;
extern Record *record;
/// Called as each plain node runs (composition identifier, node index, event id), so that a
/// test can block a node or watch the order.
extern std::function<void(const std::string &, uint64_t, uint64_t)> nodeHook;

/// Registers the graph as the composition of `state` (its instances beneath it), the way a
/// composition's node-metadata function does.
void registerGraph(KyrCompositionState *state, const Graph &graph);
/// Stores the trigger functions of every instance's published-input trigger (as set-up does).
void storeInstanceTriggerFunctions(const std::string &identifier, const Graph &graph);

/// The trigger function of the composition's trigger: fires `value` into the graph.
void fire(const std::string &identifier, int triggerIndex, int64_t value);

/// The top level's trigger stop: lock all nodes, unlock, wait for the scheduled trigger
/// workers, lock and unlock all once more.
void stopTriggers(const std::string &identifier);

/// A composition on a runtime state of its own, set up and torn down.
class Composition {
 public:
  explicit Composition(const Graph &graph, bool paused = false, const std::string &identifier = "Top");
  ~Composition();
  KyrCompositionState *state() { return state_; }
  KyrRuntimeState *runtime() { return runtime_.get(); }

 private:
  std::unique_ptr<KyrRuntimeState> runtime_;
  std::string identifier_;
  KyrCompositionState *state_;
  Record record_;
};

using Watchdog = KyrTestWatchdog;

}  // namespace KyrRuntimeTestGraph
