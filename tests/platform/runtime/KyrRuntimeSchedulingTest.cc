// Event ids, executing events and the finished-event answer, and the scheduling of trigger and
// chain workers: upstream chains, records, accounts, the trigger-workers group and draining.

#include "platform/runtime/KyrRuntimeScheduling.h"

#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeDataflow.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeNodeLocks.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"
#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using KyrRuntimeTestGraph::Watchdog;

namespace {

// "Top" with nodes 0 Work and 1 Sub (a subcomposition instance); "Top/Sub" with node 0 Inner.
KyrNodeContext *createTopContext(uint64_t index) {
  // Both compositions use this factory. Only index 1 gives an instance context, and "Top/Sub" has
  // just index 0, so Inner gets a plain one like Work.
  bool isInstance = index == 1;
  KyrNodeContext *context = kyrCreateNodeContext(isInstance, isInstance, isInstance ? 1 : 0);
  kyrSetNodeContextPortContexts(context, nullptr, 0);
  return context;
}

// A worker that runs a function, then returns its chain's threads, as a chain worker ends.
struct Work {
  // Allocated by scheduleChain() and deleted by runWork(). The state, event and chain are repeated
  // here because the worker needs them to return its threads.
  KyrCompositionState *state;
  uint64_t eventId;
  uint64_t chainIndex;
  std::function<void()> body;
};

// The threads go back only after the body is done, because that return is what lets the downstream
// chains start. The work is deleted last, since the return still reads from it.
void runWork(void *argument) {
  auto *work = static_cast<Work *>(argument);
  work->body();
  kyrReturnThreadsForChainWorker(work->state, work->eventId, work->chainIndex);
  delete work;
}

// The array is allocated with malloc and handed over with the scheduling call; the tests don't
// free it. No upstream chains are passed as null with a count of 0.
uint64_t *upstreamOf(std::initializer_list<uint64_t> chains) {
  if (chains.size() == 0)
    return nullptr;
  auto *upstream = static_cast<uint64_t *>(malloc(chains.size() * sizeof(uint64_t)));
  std::copy(chains.begin(), chains.end(), upstream);
  return upstream;
}

// A runtime with "Top" and "Top/Sub" but without generated code: the tests play the workers
// themselves. Its members are public because one test's worker function reaches top_ and
// scheduleChain() through a plain fixture pointer, which protected members wouldn't allow.
class KyrRuntimeSchedulingTest : public ::testing::Test {
 public:
  void SetUp() override { start(false); }
  void TearDown() override { stop(); }

  // Apart from SetUp, called again after stop() by a test that needs a paused runtime, because the
  // pause is given at init.
  void start(bool paused) {
    runtime_ = std::make_unique<KyrRuntimeState>();
    runtime_->init(nullptr, nullptr, nullptr, paused, 0, -1, false, "", nullptr);
    top_ = kyrCreateCompositionState(runtime_.get(), "Top");
    sub_ = kyrCreateCompositionState(runtime_.get(), "Top/Sub");
    kyrAddNodeMetadata(top_, "Work", createTopContext, nullptr, nullptr, nullptr, nullptr);
    kyrAddNodeMetadata(top_, "Sub", createTopContext, nullptr, nullptr, nullptr, nullptr);
    kyrAddNodeMetadata(sub_, "Inner", createTopContext, nullptr, nullptr, nullptr, nullptr);
    // Comes last, when both compositions and all their nodes have been added.
    kyrInitContextForTopLevelComposition(top_, true, 0);
  }
  void stop() {
    // Workers still use the compositions and the runtime, so they have to be gone before anything
    // is freed. The runtime itself goes last, after the states created on it.
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    kyrFiniContextForTopLevelComposition(top_);
    kyrFreeCompositionState(top_);
    kyrFreeCompositionState(sub_);
    runtime_.reset();
  }

  // Schedules body as a chain. The event and chain go in twice, once for the scheduler and once in
  // the Work; the two must agree, or runWork() would return the threads of another chain than the
  // one that ran.
  void scheduleChain(KyrCompositionState *state, uint64_t eventId, uint64_t chainIndex,
                     std::initializer_list<uint64_t> upstream, std::function<void()> body) {
    kyrScheduleChainWorker(state, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                           new Work{state, eventId, chainIndex, std::move(body)}, runWork, 1, 1, eventId, chainIndex,
                           upstreamOf(upstream), upstream.size());
  }
  int eventRecords() { return KyrRuntimeScheduling_getEventRecordCount(runtime_.get()); }
  int activeWorkers() { return KyrRuntimeScheduling_getActiveWorkerCount(runtime_.get()); }

  std::unique_ptr<KyrRuntimeState> runtime_;
  KyrCompositionState *top_ = nullptr;
  KyrCompositionState *sub_ = nullptr;
};

// A latch that a test opens once.
class Latch {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition covers a latch opened before anyone waits, as well as a wakeup without cause.
    // The latch never closes again, so later waits return at once.
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(KyrRuntimeEventIds, AreUniqueAcrossThreadsAndNeverZero) {
  constexpr int threads = 8, idsPerThread = 5000;
  std::vector<std::vector<uint64_t>> ids(threads);
  std::vector<std::thread> takers;
  for (int t = 0; t < threads; ++t)
    takers.emplace_back([&ids, t] {
      // Each thread appends to its own list, and the outer vector already has its full size, so no
      // lock is needed.
      for (int i = 0; i < idsPerThread; ++i)
        ids[t].push_back(kyrGetNextEventId(nullptr));
    });
  for (auto &taker : takers)
    taker.join();
  std::set<uint64_t> all;
  for (auto &list : ids)
    all.insert(list.begin(), list.end());
  // The set drops repeated ids: 8 * 5000 ids give 40000 entries only if no two are the same.
  EXPECT_EQ(all.size(), size_t(threads * idsPerThread));
  // Zero has to stay free, since it is the answer for "no event", as in kyrGetOneExecutingEvent().
  EXPECT_EQ(all.count(0), 0u);
}

TEST_F(KyrRuntimeSchedulingTest, EachRuntimeStateHasOneTriggerWorkersGroupForAllItsCompositions) {
  dispatch_group_t group = kyrGetTriggerWorkersScheduled(top_);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kyrGetTriggerWorkersScheduled(sub_), group);
  // Even a composition without nodes or context gets the group, because the group belongs to the
  // runtime state.
  KyrCompositionState *unregistered = kyrCreateCompositionState(runtime_.get(), "Elsewhere");
  EXPECT_EQ(kyrGetTriggerWorkersScheduled(unregistered), group);
  kyrFreeCompositionState(unregistered);

  KyrRuntimeState other;
  KyrCompositionState *otherTop = kyrCreateCompositionState(&other, "Top");
  EXPECT_NE(kyrGetTriggerWorkersScheduled(otherTop), group);
  kyrFreeCompositionState(otherTop);
  EXPECT_EQ(kyrGetTriggerWorkersScheduled(nullptr), nullptr);
}

TEST_F(KyrRuntimeSchedulingTest, PauseComesFromTheRuntimeState) {
  EXPECT_EQ(kyrIsPaused(top_), 0);
  EXPECT_EQ(kyrIsPaused(nullptr), 0);
  stop();
  start(true);
  EXPECT_NE(kyrIsPaused(top_), 0);
  EXPECT_NE(kyrIsPaused(sub_), 0);
}

// Chain 2 waits for chains 0 and 1. It is scheduled before chain 1 is, and chain 1 runs
// until the test lets it return.
TEST_F(KyrRuntimeSchedulingTest, AChainStartsOnlyAfterAllItsUpstreamChainsReturned) {
  Watchdog watchdog("upstream chains");
  uint64_t eventId = kyrGetNextEventId(top_);
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto note = [&](const char *what) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(what);
  };
  Latch chain1Running, chain1MayReturn;

  // Gives chain 0 its account first, so the event has a chain that hasn't returned and the chains
  // scheduled next really have something to wait for.
  kyrGrantThreadsToChain(top_, 1, 1, eventId, 0);  // the test's thread runs chain 0
  scheduleChain(top_, eventId, 2, {0, 1}, [&] { note("chain 2"); });
  scheduleChain(top_, eventId, 1, {0}, [&] {
    note("chain 1");
    chain1Running.open();
    chain1MayReturn.wait();
    note("chain 1 returns");
  });
  // Noted before the return: chain 1 may start as soon as chain 0 has returned and could otherwise
  // get its note in first.
  note("chain 0 returns");
  kyrReturnThreadsForChainWorker(top_, eventId, 0);
  // From here on chain 0 has returned and chain 1 has not, which is the state in which chain 2
  // would start too early if one returned upstream chain were enough.
  chain1Running.wait();
  {
    std::lock_guard<std::mutex> lock(orderMutex);
    EXPECT_EQ(std::count(order.begin(), order.end(), "chain 2"), 0) << "chain 1 hasn't returned";
  }
  // The record is per event, so the three chains share one.
  EXPECT_EQ(eventRecords(), 1);
  chain1MayReturn.open();
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  // Read without the mutex, since the drain has left no worker that could write to it.
  EXPECT_EQ(order, (std::vector<std::string>{"chain 0 returns", "chain 1", "chain 1 returns", "chain 2"}));
  EXPECT_EQ(eventRecords(), 0) << "the records go once every chain has returned";
  EXPECT_EQ(activeWorkers(), 0);
}

// Chain 0 has returned when chain 2 is scheduled with upstream chains 0 and 1, and chain 1
// isn't scheduled yet: chain 2 waits for chain 1 all the same.
TEST_F(KyrRuntimeSchedulingTest, AChainWaitsForAnUpstreamChainNotScheduledYet) {
  Watchdog watchdog("upstream not scheduled yet");
  uint64_t eventId = kyrGetNextEventId(top_);
  std::atomic<bool> chain1Returned{false}, chain2SawChain1{false};
  kyrGrantThreadsToChain(top_, 1, 1, eventId, 0);
  Latch chain3MayReturn;
  // Chain 3 keeps the event alive while chain 0 returns.
  scheduleChain(top_, eventId, 3, {}, [&] { chain3MayReturn.wait(); });
  kyrReturnThreadsForChainWorker(top_, eventId, 0);
  // The event has to remember that chain 0 returned. Otherwise chains 2 and 1, both scheduled
  // after that return, would wait for it for ever. The body stores what it sees on starting: false
  // would mean it ran ahead of chain 1.
  scheduleChain(top_, eventId, 2, {0, 1}, [&] { chain2SawChain1 = chain1Returned.load(); });
  scheduleChain(top_, eventId, 1, {0}, [&] { chain1Returned = true; });
  // Chain 3 may go only now that chains 1 and 2 are scheduled and keep the event alive themselves.
  chain3MayReturn.open();
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_TRUE(chain2SawChain1);
  EXPECT_EQ(eventRecords(), 0);
}

TEST_F(KyrRuntimeSchedulingTest, ChainRecordsAreKeptPerCompositionAndEvent) {
  Watchdog watchdog("records per composition");
  uint64_t eventId = kyrGetNextEventId(top_);
  std::atomic<bool> parentChainRan{false};
  Latch subChainRan;
  // An instance runs its parent's event id: its chain 0 returning doesn't free the parent's chain.
  kyrGrantThreadsToChain(top_, 1, 1, eventId, 0);
  kyrGrantThreadsToChain(sub_, -1, -1, eventId, 0);
  scheduleChain(top_, eventId, 1, {0}, [&] { parentChainRan = true; });
  scheduleChain(sub_, eventId, 1, {0}, [&] { subChainRan.open(); });
  kyrReturnThreadsForChainWorker(sub_, eventId, 0);
  subChainRan.wait();
  // Chain 0 of "Top" returns only on the next line, so the parent's chain can have run by now only
  // if the two compositions shared their chain records.
  EXPECT_FALSE(parentChainRan);
  kyrReturnThreadsForChainWorker(top_, eventId, 0);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_TRUE(parentChainRan);
  EXPECT_EQ(eventRecords(), 0);
}

TEST_F(KyrRuntimeSchedulingTest, TriggerWorkersRunOnTheirQueueAndTheirRecordsGo) {
  Watchdog watchdog("trigger worker");
  dispatch_queue_t queue = dispatch_queue_create("org.halcyra.test.trigger", DISPATCH_QUEUE_SERIAL);
  constexpr int events = 50;
  std::atomic<int> ran{0};
  // One per worker, deleted by the worker function. That function is a lambda without captures, as
  // it has to convert to a plain function pointer, so whatever it needs travels in here.
  struct Context {
    KyrCompositionState *state;
    uint64_t eventId;
    std::atomic<int> *ran;
  };
  for (int i = 0; i < events; ++i) {
    uint64_t eventId = kyrGetNextEventId(top_);
    kyrScheduleTriggerWorker(top_, queue, new Context{top_, eventId, &ran},
                             [](void *argument) {
                               auto *context = static_cast<Context *>(argument);
                               ++*context->ran;
                               // Returns as a trigger worker, with no chain named. These events
                               // never schedule a chain, so this return alone has to end them and
                               // remove their records.
                               kyrReturnThreadsForTriggerWorker(context->state, context->eventId);
                               delete context;
                             },
                             1, 1, eventId, 0);
  }
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_EQ(ran.load(), events);
  EXPECT_EQ(eventRecords(), 0);
  EXPECT_EQ(activeWorkers(), 0);
  // Released after the drain, when no worker is left to run on it.
  dispatch_release(queue);
}

// Code a chain runs learns which event it serves (a wait left by a newer choice needs it),
// also for a chain that two events' workers run side by side; off the workers there is none.
TEST_F(KyrRuntimeSchedulingTest, AWorkerKnowsItsEvent) {
  Watchdog watchdog("current event");
  uint64_t first = kyrGetNextEventId(top_), second = kyrGetNextEventId(top_);
  // Holds both workers until both are running, so that they overlap when they ask. A current event
  // shared between threads would then give one of them the other's id.
  Latch bothRunning;
  std::atomic<int> running{0};
  std::atomic<uint64_t> seen[2] = {{0}, {0}};
  for (int i = 0; i < 2; ++i) {
    uint64_t eventId = i ? second : first;
    kyrGrantThreadsToChain(top_, 1, 1, eventId, 0);
    // The index is captured by value because the loop moves on before the worker reads it. The
    // other captures are locals that outlive the workers thanks to the drain below.
    scheduleChain(top_, eventId, 1, {}, [&, i] {
      if (++running == 2)
        bothRunning.open();
      bothRunning.wait();
      seen[i] = kyrGetCurrentEventId();
    });
    kyrReturnThreadsForChainWorker(top_, eventId, 0);
  }
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_EQ(seen[0].load(), first);
  EXPECT_EQ(seen[1].load(), second);
  EXPECT_EQ(kyrGetCurrentEventId(), 0u);
}

TEST_F(KyrRuntimeSchedulingTest, WaitingForWorkersCoversChainsStillWaitingForUpstreamChains) {
  Watchdog watchdog("drain");
  uint64_t eventId = kyrGetNextEventId(top_);
  std::atomic<bool> chainRan{false};
  kyrGrantThreadsToChain(top_, 1, 1, eventId, 0);
  // Chain 1 can't start until the other thread returns chain 0. The drain must count it all the
  // same, or it would come back before chainRan is set.
  scheduleChain(top_, eventId, 1, {0}, [&] { chainRan = true; });
  Latch waiting;
  std::thread upstream([&] {
    waiting.wait();
    kyrReturnThreadsForChainWorker(top_, eventId, 0);
  });
  // Opened just before the drain, so the return of chain 0 may fall before or during the wait;
  // both must end with the chain run.
  waiting.open();
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_TRUE(chainRan);
  upstream.join();
}

// Each of many events holds a chain blocked on a node that one more event holds; that event's
// chain, scheduled last, must still get a thread and free them all.
TEST_F(KyrRuntimeSchedulingTest, ChainsBlockedOnANodeNeverStarveTheChainTheyWaitFor) {
  Watchdog watchdog("blocked chains");
  constexpr int blockedEvents = 64;
  uint64_t holder = kyrGetNextEventId(top_);
  kyrLockNode(top_, 0, holder);
  std::atomic<int> passed{0};
  for (int i = 0; i < blockedEvents; ++i) {
    uint64_t eventId = kyrGetNextEventId(top_);
    kyrGrantThreadsToChain(top_, 1, 1, eventId, 0);
    scheduleChain(top_, eventId, 1, {}, [this, eventId, &passed] {
      // Blocks its thread until the node is free. Each chain unlocks the node again, so one
      // release by the holder lets all 64 through in turn.
      kyrLockNode(top_, 0, eventId);
      ++passed;
      kyrUnlockNode(top_, 0);
    });
    kyrReturnThreadsForChainWorker(top_, eventId, 0);
  }
  // Goes on only when all 64 chains sit on a thread and wait for the node. With a pool of fewer
  // threads this count would never be reached.
  while (KyrRuntimeDataflow_findComposition(top_)->locks().waiterCount() < blockedEvents)
    std::this_thread::yield();
  kyrGrantThreadsToChain(top_, 1, 1, holder, 0);
  // The node was locked on the test's thread and is unlocked on a worker, which works because a
  // lock belongs to the event and not to a thread.
  scheduleChain(top_, holder, 1, {}, [this] { kyrUnlockNode(top_, 0); });
  kyrReturnThreadsForChainWorker(top_, holder, 0);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_EQ(passed.load(), blockedEvents);
}

// Thread counts are accounts: four chains of an event allowed one thread run side by side
// when they need to (each waits until all four have started).
TEST_F(KyrRuntimeSchedulingTest, TheMaximumThreadCountIsNotAFixedPool) {
  Watchdog watchdog("thread bounds");
  uint64_t eventId = kyrGetNextEventId(top_);
  dispatch_queue_t queue = dispatch_queue_create("org.halcyra.test.bounds", DISPATCH_QUEUE_SERIAL);
  dispatch_semaphore_t started = dispatch_semaphore_create(0);
  dispatch_semaphore_t allStarted = dispatch_semaphore_create(0);
  struct Context {
    KyrRuntimeSchedulingTest *test;
    uint64_t eventId;
    dispatch_semaphore_t started, allStarted;
  };
  // On the test's stack, which is fine because the test drains the workers before it returns.
  Context shared{this, eventId, started, allStarted};
  kyrScheduleTriggerWorker(top_, queue, &shared,
                           [](void *argument) {
                             auto *context = static_cast<Context *>(argument);
                             KyrCompositionState *state = context->test->top_;
                             // The trigger worker runs chain 0 itself. It opens that chain's
                             // account before scheduling the others, which wait for it, and
                             // returns it at the end to let all four start.
                             kyrGrantThreadsToChain(state, 1, 1, context->eventId, 0);
                             for (uint64_t chain = 1; chain <= 4; ++chain)
                               context->test->scheduleChain(state, context->eventId, chain, {0}, [context] {
                                 // Each chain reports its start and then keeps its thread until
                                 // the test has counted four starts. If the event's maximum of one
                                 // were a limit on running threads, the second start would never
                                 // come.
                                 dispatch_semaphore_signal(context->started);
                                 dispatch_semaphore_wait(context->allStarted, DISPATCH_TIME_FOREVER);
                               });
                             kyrReturnThreadsForChainWorker(state, context->eventId, 0);
                           },
                           1, 1, eventId, 5);
  for (int i = 0; i < 4; ++i)
    dispatch_semaphore_wait(started, DISPATCH_TIME_FOREVER);
  // One signal for each waiting chain, since a signal wakes a single waiter.
  for (int i = 0; i < 4; ++i)
    dispatch_semaphore_signal(allStarted);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_EQ(eventRecords(), 0);
  dispatch_release(started);
  dispatch_release(allStarted);
  dispatch_release(queue);
}

TEST_F(KyrRuntimeSchedulingTest, BadSchedulingCallsAreIgnored) {
  uint64_t eventId = kyrGetNextEventId(top_);
  kyrReturnThreadsForChainWorker(top_, eventId, 3);   // no such event
  kyrReturnThreadsForTriggerWorker(top_, eventId);
  kyrScheduleTriggerWorker(nullptr, nullptr, nullptr, nullptr, 1, 1, eventId, 0);
  // No queue and no function, yet an upstream array is passed along, so this also covers a
  // rejected call that was given one.
  kyrScheduleChainWorker(top_, nullptr, nullptr, nullptr, 1, 1, eventId, 1, upstreamOf({0}), 1);
  kyrGrantThreadsToChain(nullptr, 1, 1, eventId, 0);
  kyrGrantThreadsToSubcomposition(top_, eventId, 0, nullptr);
  // A chain granted and returned is a whole event, so the record is gone when the second return
  // arrives and finds nothing to take back.
  kyrGrantThreadsToChain(top_, 1, 1, eventId, 0);
  kyrReturnThreadsForChainWorker(top_, eventId, 0);
  kyrReturnThreadsForChainWorker(top_, eventId, 0);  // twice: logged
  EXPECT_EQ(eventRecords(), 0);
}

// Executing events

TEST_F(KyrRuntimeSchedulingTest, TheLastStartedEventIsTheOneExecutingUntilReportedFinished) {
  KyrNodeContext *topContext = kyrGetCompositionContext(top_);
  EXPECT_EQ(kyrGetOneExecutingEvent(topContext), 0u);
  uint64_t first = kyrGetNextEventId(top_), second = kyrGetNextEventId(top_);
  kyrStartedExecutingEvent(topContext, first);
  kyrStartedExecutingEvent(topContext, second);
  EXPECT_EQ(kyrGetOneExecutingEvent(topContext), second);
  // This report also takes the event off the executing ones, even with no telemetry subscriber
  // set. The event started before it becomes the answer again.
  kyrSendEventFinished(top_, second);
  EXPECT_EQ(kyrGetOneExecutingEvent(topContext), first);
  kyrSendEventFinished(top_, first);
  EXPECT_EQ(kyrGetOneExecutingEvent(topContext), 0u);

  EXPECT_EQ(kyrGetOneExecutingEvent(kyrGetNodeContext(top_, 0)), 0u) << "not a composition context";
  kyrStartedExecutingEvent(kyrGetNodeContext(top_, 0), first);  // logged
  // Without a context the answer is false, so a caller doesn't take the event for finished.
  EXPECT_FALSE(kyrFinishedExecutingEvent(nullptr, first));
}

TEST_F(KyrRuntimeSchedulingTest, ASpunOffEventExecutesUntilItsWorkersReturn) {
  Watchdog watchdog("spun-off event");
  KyrNodeContext *instanceContext = kyrGetCompositionContext(sub_);
  uint64_t eventId = kyrGetNextEventId(sub_);
  // An event the instance starts by itself: no parent waits for it, so the question whether it has
  // finished is answered with false even while it executes.
  kyrSpunOffExecutingEvent(instanceContext, eventId);
  EXPECT_EQ(kyrGetOneExecutingEvent(instanceContext), eventId);
  EXPECT_FALSE(kyrFinishedExecutingEvent(instanceContext, eventId)) << "not an event of the parent";
  kyrGrantThreadsToChain(sub_, 1, 1, eventId, 0);
  // Chain 0 is the event's only chain, so its return ends the event. No finished report is sent
  // here.
  kyrReturnThreadsForChainWorker(sub_, eventId, 0);
  EXPECT_EQ(kyrGetOneExecutingEvent(instanceContext), 0u);
}

// The parent's event runs in the instance as several chains that each ask whether the event
// has finished; exactly one answer is true, for each of many events, and it goes to the last
// chain to ask.
TEST_F(KyrRuntimeSchedulingTest, TheFinishedAnswerIsTrueExactlyOncePerEvent) {
  Watchdog watchdog("finished answer");
  constexpr int events = 200, chains = 6;
  KyrNodeContext *instanceContext = kyrGetCompositionContext(sub_);
  dispatch_group_t executing = kyrGetNodeContextExecutingGroup(instanceContext);
  std::vector<std::atomic<int>> trues(events), asked(events), askedWhenTrue(events);
  for (int i = 0; i < events; ++i) {
    uint64_t eventId = kyrGetNextEventId(top_);
    kyrStartedExecutingEvent(instanceContext, eventId);
    EXPECT_EQ(kyrGetOneExecutingEvent(instanceContext), eventId);
    // Stands for the parent waiting on its instance: entered once per event and left by the chain
    // that gets the true answer. A second true answer would leave the group once too often, and
    // libdispatch treats that as a crash.
    dispatch_group_enter(executing);
    kyrGrantThreadsToChain(sub_, -1, -1, eventId, 0);
    for (uint64_t chain = 1; chain <= chains; ++chain)
      scheduleChain(sub_, eventId, chain, {0}, [&, i, instanceContext, eventId] {
        // Counted before asking, so that the count read on a true answer includes this chain. If
        // the last of the six chains gets the answer, it reads 6.
        ++asked[i];
        if (kyrFinishedExecutingEvent(instanceContext, eventId)) {
          ++trues[i];
          askedWhenTrue[i] = asked[i].load();
          dispatch_group_leave(kyrGetNodeContextExecutingGroup(instanceContext));
        }
      });
    kyrReturnThreadsForChainWorker(sub_, eventId, 0);
    dispatch_group_wait(executing, DISPATCH_TIME_FOREVER);
    // Asked again after the answer was given, possibly while the last chain is still returning: it
    // must not come out true a second time.
    EXPECT_FALSE(kyrFinishedExecutingEvent(instanceContext, eventId)) << "answered already";
  }
  // The group only shows that the true answers were given. The counters are checked after the
  // drain, when no chain can still add to them.
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  for (int i = 0; i < events; ++i) {
    EXPECT_EQ(trues[i].load(), 1) << "event " << i;
    EXPECT_EQ(askedWhenTrue[i].load(), chains) << "event " << i << ": true before the last chain asked";
  }
  EXPECT_EQ(kyrGetOneExecutingEvent(instanceContext), 0u);
}

// An instance event whose chains all return without a true answer would keep its parent
// waiting for ever: it is ended and the parent released, with a log line.
TEST_F(KyrRuntimeSchedulingTest, AnEventLeavingAnInstanceUnansweredReleasesItsParent) {
  Watchdog watchdog("unanswered event");
  KyrNodeContext *instanceContext = kyrGetCompositionContext(sub_);
  dispatch_group_t executing = kyrGetNodeContextExecutingGroup(instanceContext);
  uint64_t eventId = kyrGetNextEventId(top_);
  kyrStartedExecutingEvent(instanceContext, eventId);
  dispatch_group_enter(executing);
  kyrGrantThreadsToChain(sub_, -1, -1, eventId, 0);
  // The body does nothing and so never asks whether the event has finished.
  scheduleChain(sub_, eventId, 1, {0}, [] {});
  kyrReturnThreadsForChainWorker(sub_, eventId, 0);
  // Getting past this wait is the main check: nothing in the test leaves the group, so the runtime
  // must do it when the last chain returns.
  dispatch_group_wait(executing, DISPATCH_TIME_FOREVER);
  EXPECT_EQ(kyrGetOneExecutingEvent(instanceContext), 0u);
}

TEST(KyrRuntimeWorkerContexts, HoldWhatTheWorkerReadsAndFreeWhatTheyOwn) {
  KyrCompositionState *state = kyrCreateCompositionState(nullptr, "Top");
  // Allocated with malloc, because the worker context takes over both the cell and the copy and
  // frees them.
  auto *cell = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
  *cell = 42;
  void *copy = malloc(24);
  KyrTriggerWorkerContext *trigger = kyrCreateTriggerWorkerContext(state, copy, cell);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->compositionState, state);
  EXPECT_EQ(trigger->dataCopy, copy);
  EXPECT_EQ(*trigger->eventIdPtr, 42u);
  kyrFreeTriggerWorkerContext(trigger);  // frees the copy and the cell (a leak checker would tell)
  kyrFreeTriggerWorkerContext(nullptr);
  auto *eventOnlyCell = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
  // A trigger without data has no copy, so freeing must cope with null there and still free the
  // cell.
  kyrFreeTriggerWorkerContext(kyrCreateTriggerWorkerContext(state, nullptr, eventOnlyCell));

  KyrPublishedInputWorkerContext *input =
      kyrCreatePublishedInputWorkerContext(state, "PublishedInputs:Scale", "0.5", 1);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->compositionState, state);
  EXPECT_STREQ(input->portIdentifier, "PublishedInputs:Scale");
  EXPECT_STREQ(input->valueAsJson, "0.5");
  EXPECT_EQ(input->isCompositionRunning, 1);
  // A plain free() is the whole release for this kind of context, unlike the trigger worker's,
  // which has a free function of its own.
  free(input);
  input = kyrCreatePublishedInputWorkerContext(state, nullptr, nullptr, 0);
  EXPECT_STREQ(input->portIdentifier, "");
  EXPECT_STREQ(input->valueAsJson, "") << "no JSON reads as the empty text";
  free(input);
  kyrFreeCompositionState(state);
}

// Telemetry

struct Recorder : KyrRuntimeTelemetrySubscriber {
  // Guards the reports, which may be added from any thread that sends telemetry.
  std::mutex mutex;
  std::vector<std::string> reports;
  bool wantsPortData(const char *, const char *portIdentifier) override {
    return std::string(portIdentifier) == "Work:out";
  }
  void note(std::string report) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(std::move(report));
  }
  void outputPortUpdated(const char *composition, const char *port, bool event, bool data,
                         const char *summary) override {
    // The two flags are written as digits, event first and then data, and a missing summary as
    // "-": an event with data and the text "summary" ends in "11 summary", an event alone in "10
    // -".
    note(std::string("out ") + composition + " " + port + " " + std::to_string(event) + std::to_string(data) + " " +
         (summary ? summary : "-"));
  }
  void inputPortUpdated(const char *composition, const char *port, bool event, bool data,
                        const char *summary) override {
    note(std::string("in ") + composition + " " + port + " " + std::to_string(event) + std::to_string(data) + " " +
         (summary ? summary : "-"));
  }
  void nodeExecutionStarted(const char *composition, const char *node) override {
    note(std::string("started ") + composition + " " + node);
  }
  void nodeExecutionFinished(const char *composition, const char *node) override {
    note(std::string("finished ") + composition + " " + node);
  }
  void eventFinished(const char *composition, uint64_t) override { note(std::string("event ") + composition); }
  void eventDropped(const char *composition, const char *port) override {
    note(std::string("dropped ") + composition + " " + port);
  }
  void publishedOutputPortUpdated(const char *composition, const char *port, bool data,
                                  const char *summary) override {
    note(std::string("published ") + composition + " " + port + " " + std::to_string(data) + " " +
         (summary ? summary : "-"));
  }
};

// Sends each kind of report once, seven in all, so a subscriber's list shows both what arrived and
// in which order.
void sendEveryReport(KyrCompositionState *state) {
  std::string summary = "summary";
  kyrSendOutputPortsUpdated(state, "Work:out", true, true, summary.c_str());
  kyrSendInputPortsUpdated(state, "Work:in", true, false, nullptr);
  kyrSendNodeExecutionStarted(state, "Work");
  kyrSendNodeExecutionFinished(state, "Work");
  kyrSendEventFinished(state, 7);
  kyrSendEventDropped(state, "Work:fired");
  kyrSendPublishedOutputPortsUpdated(state, "refresh", false, nullptr);
  summary = "changed";  // the runtime kept nothing of it
}

TEST_F(KyrRuntimeSchedulingTest, TelemetryGoesToTheSubscriberOnlyWhileThereIsOne) {
  EXPECT_EQ(kyrShouldSendPortDataTelemetry(top_, "Work:out"), 0);
  sendEveryReport(top_);  // nobody listens

  auto recorder = std::make_shared<Recorder>();
  KyrRuntimeTelemetry_setSubscriber(runtime_.get(), recorder);
  EXPECT_NE(kyrShouldSendPortDataTelemetry(top_, "Work:out"), 0);
  EXPECT_EQ(kyrShouldSendPortDataTelemetry(top_, "Work:in"), 0);
  // A null port is refused before the subscriber is asked; Recorder would build a string from it.
  EXPECT_EQ(kyrShouldSendPortDataTelemetry(top_, nullptr), 0);
  sendEveryReport(sub_);
  // Compared straight after the calls and without a wait, so the reports must have reached the
  // subscriber before each call returned. The path "Top/Sub" shows that they carry the composition
  // they were sent for.
  EXPECT_EQ(recorder->reports, (std::vector<std::string>{"out Top/Sub Work:out 11 summary", "in Top/Sub Work:in 10 -",
                                                         "started Top/Sub Work", "finished Top/Sub Work",
                                                         "event Top/Sub", "dropped Top/Sub Work:fired",
                                                         "published Top/Sub refresh 0 -"}));

  KyrRuntimeTelemetry_setSubscriber(runtime_.get(), nullptr);
  sendEveryReport(top_);
  // Still the seven from before: once the subscriber is removed, nothing more reaches it, although
  // the test keeps the recorder alive.
  EXPECT_EQ(recorder->reports.size(), 7u);
  EXPECT_EQ(kyrShouldSendPortDataTelemetry(top_, "Work:out"), 0);
}

}  // namespace
