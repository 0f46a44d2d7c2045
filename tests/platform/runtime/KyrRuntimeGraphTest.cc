// Small graphs built by hand against the runtime, run the way generated code runs them: chains
// passing values hand over hand, fan-outs joined by chains with several upstream chains,
// subcomposition instances nested several deep, stopping, pausing and telemetry.

#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include "platform/runtime/KyrRuntimeDataflow.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace KyrRuntimeTestGraph;

namespace {

// Events finish in whatever order their workers get there, so the values are sorted before they
// are compared. Sorting keeps duplicates, so a value delivered twice still shows up. It takes the
// record's mutex, which the caller must therefore not hold.
std::vector<int64_t> sortedResults() {
  std::lock_guard<std::mutex> lock(record->mutex);
  std::vector<int64_t> results;
  for (auto &finished : record->finished)
    results.push_back(finished.second);
  std::sort(results.begin(), results.end());
  return results;
}

// What the events 0 .. count - 1 must end as when the graph computes factor * v + offset: (3, 2,
// 6) gives 6, 8, 10. Sorted like sortedResults(), so that the two compare directly.
std::vector<int64_t> expectedResults(int64_t count, int64_t factor, int64_t offset) {
  std::vector<int64_t> results;
  for (int64_t v = 0; v < count; ++v)
    results.push_back(factor * v + offset);
  std::sort(results.begin(), results.end());
  return results;
}

// Fires the values 0 .. count - 1 at trigger 0, spread over `threads` threads.
void fireFromThreads(int64_t count, int threads, const std::string &identifier = "Top") {
  std::vector<std::thread> firing;
  // Each thread starts at its own number and steps by the thread count, so every value is fired
  // exactly once: with count 10 and 4 threads, thread 1 fires 1, 5 and 9, and thread 3 fires 3 and
  // 7.
  for (int t = 0; t < threads; ++t)
    firing.emplace_back([=] {
      for (int64_t v = t; v < count; v += threads)
        fire(identifier, 0, v);
    });
  // Joining means only that every fire call has returned. The callers still have to wait for the
  // results or stop the triggers before they check anything.
  for (auto &thread : firing)
    thread.join();
}

// A result can be recorded while the worker that delivered it is still on its way out, so the
// counts are read only after the wait. By then no worker may be active and no event may have left
// a record behind.
void expectAllReturned(Composition &composition) {
  KyrRuntimeScheduling_waitForWorkers(composition.runtime());
  EXPECT_EQ(KyrRuntimeScheduling_getActiveWorkerCount(composition.runtime()), 0);
  EXPECT_EQ(KyrRuntimeScheduling_getEventRecordCount(composition.runtime()), 0);
}

TEST(KyrRuntimeGraph, ATriggerRunsAChainOfTenNodesHandOverHand) {
  Watchdog watchdog("chain of ten");
  Graph graph = makeChain(10);
  Composition composition(graph);
  constexpr int64_t events = 100;
  for (int64_t v = 0; v < events; ++v)
    fire("Top", 0, v);
  record->waitForFinished(events);
  // Each of the ten nodes adds 1, so the event fired with 7 ends as 17.
  EXPECT_EQ(sortedResults(), expectedResults(events, 1, 10));
  expectAllReturned(composition);
  // Read after the drain, when no worker is left that could still add to the count.
  EXPECT_EQ(record->nodeRuns, events * 10);
}

TEST(KyrRuntimeGraph, StressManyThreadsFireIntoTheChain) {
  Watchdog watchdog("chain stress");
  Graph graph = makeChain(10);
  Composition composition(graph);
  constexpr int64_t events = 800;
  // Eight threads fire 100 values each, so many events are in the chain together and follow one
  // another from node to node.
  fireFromThreads(events, 8);
  record->waitForFinished(events);
  EXPECT_EQ(sortedResults(), expectedResults(events, 1, 10));
  expectAllReturned(composition);
}

// Fire -> A, which fans out to B (chain 1) and C (chain 2); C -> D (chain 3); B and D join in
// J (chain 4, upstream {1, 3}), scheduled by chain 1, then PublishedOutputs (chain 5).
// v ends as J = (v + 2) + (v + 3) + 1.
Graph makeJoinGraph() {
  Graph graph;
  // The number after the kind is what the node adds; the pairs after it name a downstream node by
  // its index here and the input port it is fed through. B and D feed different ports of J, so J
  // can add the two values.
  graph.nodes = {
      {"Fire", NodeKind::trigger, 0, {{1, in1Port}}},
      {"A", NodeKind::plain, 1, {{2, in1Port}, {3, in1Port}}},
      {"B", NodeKind::plain, 1, {{5, in1Port}}},
      {"C", NodeKind::plain, 1, {{4, in1Port}}},
      {"D", NodeKind::plain, 1, {{5, in2Port}}},
      {"J", NodeKind::plain, 1, {{6, in1Port}}},
      {"PublishedOutputs", NodeKind::publishedOutputs, 0, {}},
  };
  graph.publishedOutputs = 6;
  Trigger trigger;
  trigger.node = 0;
  trigger.lockSet = {0, 1};
  trigger.maxThreads = 2;
  // Each chain lists its nodes, each with the nodes that come next, then its upstream chains, then
  // the chains it schedules. Chain 4 stands in the schedule list of chain 1 alone, so J is
  // scheduled once per event although it waits for chains 1 and 3. Fired with 5: A 6, B 7, C 7, D
  // 8, J 7 + 8 + 1 = 16.
  trigger.chains = {
      {{{1, {2, 3}}}, {}, {1, 2}},  // 0: A
      {{{2, {5}}}, {0}, {4}},       // 1: B, schedules J
      {{{3, {4}}}, {0}, {3}},       // 2: C, schedules D
      {{{4, {5}}}, {2}, {}},        // 3: D
      {{{5, {6}}}, {1, 3}, {5}},    // 4: J
      {{{6, {}}}, {4}, {}},         // 5: PublishedOutputs
  };
  graph.triggers = {trigger};
  return graph;
}

// Tells whether a chain of the event has been scheduled in "Top" but still waits for upstream
// chains. The lock is needed because workers change the events meanwhile. An event without a
// record answers false, so a loop on this function ends only if the chain really does become
// pending.
bool isPending(KyrRuntimeState *runtime, uint64_t eventId, uint64_t chainIndex) {
  KyrRuntimeComposition *top = KyrRuntimeDataflow_of(runtime)->find("Top");
  std::lock_guard<std::mutex> lock(top->eventsMutex);
  auto it = top->events.find(eventId);
  if (it == top->events.end())
    return false;
  for (auto &pending : it->second.pending)
    if (pending.chainIndex == chainIndex)
      return true;
  return false;
}

TEST(KyrRuntimeGraph, AJoinScheduledBeforeOneOfItsUpstreamChainsWaitsForIt) {
  Watchdog watchdog("join");
  Graph graph = makeJoinGraph();
  Composition composition(graph);
  // C holds its chain until J has been scheduled, so that D (chain 3) is scheduled after J.
  KyrRuntimeState *runtime = composition.runtime();
  // Node 3 is C, in chain 2, while J's chain 4 is scheduled by chain 1, which doesn't depend on C,
  // so the loop can end. Chain 4 also can't slip from pending to running between two looks: it
  // needs chain 3, which is scheduled only by the chain held here.
  nodeHook = [runtime](const std::string &, uint64_t node, uint64_t eventId) {
    if (node == 3)
      while (!isPending(runtime, eventId, 4))
        std::this_thread::yield();
  };
  constexpr int64_t events = 40;
  for (int64_t v = 0; v < events; ++v)
    fire("Top", 0, v);
  record->waitForFinished(events);
  EXPECT_EQ(sortedResults(), expectedResults(events, 2, 6));
  expectAllReturned(composition);
}

TEST(KyrRuntimeGraph, StressFanOutsJoinedFromManyThreads) {
  Watchdog watchdog("fan-out stress");
  Graph join = makeJoinGraph();
  Composition composition(join);
  constexpr int64_t events = 600;
  // No hook here: whether J or D is scheduled first is left to timing, and both orders must give
  // the same sums.
  fireFromThreads(events, 8);
  record->waitForFinished(events);
  EXPECT_EQ(sortedResults(), expectedResults(events, 2, 6));
  expectAllReturned(composition);
}

TEST(KyrRuntimeGraph, AFanOutOfEightChainsJoinsIntoOne) {
  Watchdog watchdog("fan-out of eight");
  Graph graph = makeFanOut(8);
  Composition composition(graph);
  constexpr int64_t events = 300;
  fireFromThreads(events, 4);
  record->waitForFinished(events);
  // 8 * v + 17 is eight branches that each deliver v + 2, plus 1 from the join: v = 3 ends as 8 *
  // 5 + 1 = 41.
  EXPECT_EQ(sortedResults(), expectedResults(events, 8, 17));
  EXPECT_EQ(record->nodeRuns, events * 10);
  expectAllReturned(composition);
}

// Top: Fire -> Before -> Sub (an instance) -> PublishedOutputs. Each level: its published
// inputs -> an inner instance (the deepest: a plain node) -> its published outputs. Every
// instance adds 1 to what comes back, the deepest node 1 too.
struct Nested {
  // A deque, because push_front leaves the existing elements where they are and the instance nodes
  // point at the graphs in it. A vector could move them. Copying a Nested would leave the copy's
  // pointers aimed at the original's graphs.
  std::deque<Graph> graphs;  // the top level first
};

Nested makeNested(int depth) {
  Nested nested;
  // Built from the deepest level upwards, so that the graph an instance node points to exists
  // before the node does.
  for (int level = depth; level >= 1; --level) {
    Graph inner;
    bool deepest = level == depth;
    inner.nodes = {
        {"PublishedInputsTrigger", NodeKind::publishedInputsTrigger, 0, {}},
        {"PublishedInputs", NodeKind::plain, 0, {{2, in1Port}}},
        {deepest ? "Work" : "Sub", deepest ? NodeKind::plain : NodeKind::instance, 1, {{3, in1Port}}},
        {"PublishedOutputs", NodeKind::publishedOutputs, 0, {}},
    };
    // The front is still the level built in the previous round, one deeper than this one. After
    // the push_front below it would be this level itself.
    if (!deepest)
      inner.nodes[2].subgraph = &nested.graphs.front();
    inner.publishedOutputs = 3;
    Trigger trigger;
    trigger.node = 0;
    // Chain 0 runs the published inputs and then the instance or the work node; chain 1 runs the
    // published outputs once chain 0 has returned.
    trigger.chains = {{{{1, {2}}, {2, {3}}}, {}, {1}}, {{{3, {}}}, {0}, {}}};
    inner.triggers = {trigger};
    nested.graphs.push_front(inner);
  }
  Graph top;
  top.nodes = {
      {"Fire", NodeKind::trigger, 0, {{1, in1Port}}},
      {"Before", NodeKind::plain, 0, {{2, in1Port}}},
      {"Sub", NodeKind::instance, 1, {{3, in1Port}}},
      {"PublishedOutputs", NodeKind::publishedOutputs, 0, {}},
  };
  top.nodes[2].subgraph = &nested.graphs.front();
  top.publishedOutputs = 3;
  Trigger trigger;
  trigger.node = 0;
  trigger.lockSet = {0, 1};
  trigger.chains = {{{{1, {2}}, {2, {3}}}, {}, {1}}, {{{3, {}}}, {0}, {}}};
  top.triggers = {trigger};
  nested.graphs.push_front(top);
  return nested;
}

TEST(KyrRuntimeGraph, SubcompositionEventsNestedFourDeepBlockTheirCallerWhileRunningElsewhere) {
  Watchdog watchdog("nested subcompositions");
  constexpr int depth = 4;
  Nested nested = makeNested(depth);
  Composition composition(nested.graphs.front());
  std::mutex threadsMutex;
  std::map<uint64_t, std::pair<pthread_t, pthread_t>> threads;  // event: caller, deepest node
  // Before is in the same chain as the instance node Sub, so its thread is the one that calls into
  // the instance. The long path has one "/Sub" per level and has to change along with depth; node
  // 2 there is the work node.
  nodeHook = [&](const std::string &identifier, uint64_t node, uint64_t eventId) {
    std::lock_guard<std::mutex> lock(threadsMutex);
    if (identifier == "Top" && node == 1)
      threads[eventId].first = pthread_self();
    else if (identifier == "Top/Sub/Sub/Sub/Sub" && node == 2)
      threads[eventId].second = pthread_self();
  };
  constexpr int64_t events = 60;
  for (int64_t v = 0; v < events; ++v)
    fire("Top", 0, v);
  record->waitForFinished(events);
  // The top's instance adds 1, the three instances below it 3 and the deepest node 1, which makes
  // depth + 1 = 5.
  EXPECT_EQ(sortedResults(), expectedResults(events, 1, depth + 1));
  std::lock_guard<std::mutex> lock(threadsMutex);
  // Caller and deepest node write to the map under the event id they see. Had the instances used
  // ids of their own, the map would hold more than one entry per event.
  ASSERT_EQ(threads.size(), size_t(events)) << "the instances run the parent's event id";
  for (auto &[eventId, pair] : threads)
    EXPECT_FALSE(pthread_equal(pair.first, pair.second)) << "event " << eventId;
  expectAllReturned(composition);
}

TEST(KyrRuntimeGraph, StressNestedSubcompositionsFromManyThreads) {
  Watchdog watchdog("nested stress");
  Nested nested = makeNested(3);
  Composition composition(nested.graphs.front());
  constexpr int64_t events = 300;
  fireFromThreads(events, 6);
  record->waitForFinished(events);
  EXPECT_EQ(sortedResults(), expectedResults(events, 1, 4));
  expectAllReturned(composition);
}

// Stopping: the events in flight when the triggers stop are all run to their end before the
// stop returns, in the top level and inside instances.
TEST(KyrRuntimeGraph, StoppingDrainsEveryScheduledWorker) {
  Watchdog watchdog("stop");
  Nested nested = makeNested(2);
  Composition composition(nested.graphs.front());
  constexpr int64_t events = 200;
  fireFromThreads(events, 4);
  // There is no wait for the results here: all 200 values have been fired, and the count right
  // after the stop must already be complete.
  stopTriggers("Top");
  EXPECT_EQ(record->finishedCount(), size_t(events));
  expectAllReturned(composition);
}

TEST(KyrRuntimeGraph, StoppingDrainsTheChainsOfAFanOut) {
  Watchdog watchdog("stop fan-out");
  Graph graph = makeFanOut(8);
  Composition composition(graph);
  constexpr int64_t events = 200;
  fireFromThreads(events, 4);
  // The stop has to cover chains that are still waiting for their upstream chains, such as the
  // join behind the eight branches, and not just the ones already running.
  stopTriggers("Top");
  EXPECT_EQ(record->finishedCount(), size_t(events));
  expectAllReturned(composition);
}

struct FinishedCounter : KyrRuntimeTelemetrySubscriber {
  // Atomic because reports can come from several workers at once.
  std::atomic<int> finished{0}, started{0}, ended{0}, summaries{0};
  bool wantsPortData(const char *, const char *portIdentifier) override {
    return std::string(portIdentifier) == "Add5:out";
  }
  // A summary comes only for a port that wantsPortData() accepted, so this counts the updates of
  // that one port and passes over the others.
  void outputPortUpdated(const char *, const char *, bool, bool, const char *summary) override {
    if (summary)
      ++summaries;
  }
  void inputPortUpdated(const char *, const char *, bool, bool, const char *) override {}
  void nodeExecutionStarted(const char *, const char *) override { ++started; }
  void nodeExecutionFinished(const char *, const char *) override { ++ended; }
  void eventFinished(const char *, uint64_t) override { ++finished; }
  void eventDropped(const char *, const char *) override {}
  void publishedOutputPortUpdated(const char *, const char *, bool, const char *) override {}
};

TEST(KyrRuntimeGraph, WhilePausedEventsRunNoNodeAndAreReportedFinished) {
  Watchdog watchdog("paused");
  Graph graph = makeChain(10);
  Composition composition(graph, true);
  auto counter = std::make_shared<FinishedCounter>();
  KyrRuntimeTelemetry_setSubscriber(composition.runtime(), counter);
  constexpr int64_t events = 100;
  fireFromThreads(events, 4);
  // Waiting for finished results would never end here, since a paused event records none. The stop
  // is what ensures that the events are through.
  stopTriggers("Top");
  EXPECT_EQ(counter->finished.load(), events);
  EXPECT_EQ(record->nodeRuns, 0);
  EXPECT_EQ(record->finishedCount(), 0u) << "PublishedOutputs didn't run";
  expectAllReturned(composition);
}

TEST(KyrRuntimeGraph, TelemetryFollowsTheEventAndSummarisesOnlyWhatIsWanted) {
  Watchdog watchdog("telemetry");
  Graph graph = makeChain(10);
  Composition composition(graph);
  auto counter = std::make_shared<FinishedCounter>();
  KyrRuntimeTelemetry_setSubscriber(composition.runtime(), counter);
  constexpr int64_t events = 50;
  fireFromThreads(events, 2);
  record->waitForFinished(events);
  // The finished report of an event may follow its recorded result, so the counters are compared
  // only after the drain.
  expectAllReturned(composition);
  EXPECT_EQ(counter->finished.load(), events);
  EXPECT_EQ(counter->started.load(), events * 10);
  EXPECT_EQ(counter->ended.load(), events * 10);
  EXPECT_EQ(counter->summaries.load(), events) << "one summary per event, of the one wanted port";
}

}  // namespace
