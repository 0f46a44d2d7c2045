// Node locks: owned by an event id without counting, taken all at once, fair to a lock of
// every node without blocking an event part-way through.

#include "platform/runtime/KyrRuntimeNodeLocks.h"

#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeDataflow.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

using KyrRuntimeTestGraph::Watchdog;

namespace {

constexpr uint64_t nodeCount = 8;

class KyrRuntimeNodeLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::make_unique<KyrRuntimeState>();
    state_ = kyrCreateCompositionState(runtime_.get(), "Top");
    for (uint64_t n = 0; n < nodeCount; ++n)
      kyrAddNodeMetadata(state_, ("Node" + std::to_string(n)).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    kyrFreeCompositionState(state_);
    runtime_.reset();
  }

  KyrRuntimeNodeLockTable &table() { return KyrRuntimeDataflow_findComposition(state_)->locks(); }
  uint64_t newEvent() { return kyrGetNextEventId(state_); }
  uint64_t holder(uint64_t node) {
    uint64_t eventId = 0;
    return table().isHeld(node, &eventId) ? eventId : 0;
  }
  void waitForWaiters(size_t count) {
    while (table().waiterCount() < count)
      std::this_thread::yield();
  }
  std::vector<uint64_t> allNodes() {
    std::vector<uint64_t> nodes(nodeCount);
    std::iota(nodes.begin(), nodes.end(), 0);
    return nodes;
  }

  std::unique_ptr<KyrRuntimeState> runtime_;
  KyrCompositionState *state_ = nullptr;
};

TEST_F(KyrRuntimeNodeLocksTest, TheSameEventIsGrantedAtOnceAndOneUnlockFrees) {
  Watchdog watchdog("re-entry");
  uint64_t event = newEvent();
  kyrLockNode(state_, 2, event);
  kyrLockNode(state_, 2, event);
  const uint64_t set[] = {1, 2, 3};
  kyrLockNodes(state_, set, 3, event);
  EXPECT_EQ(holder(2), event);

  kyrUnlockNode(state_, 2);
  EXPECT_EQ(holder(2), 0u) << "one unlock frees a node locked three times";
  EXPECT_EQ(holder(1), event);

  uint64_t other = newEvent();
  kyrLockNode(state_, 2, other);  // would hang if the node still counted locks
  EXPECT_EQ(holder(2), other);
}

TEST_F(KyrRuntimeNodeLocksTest, AnyWorkerOfTheEventUnlocks) {
  Watchdog watchdog("unlock by another thread");
  uint64_t event = newEvent();
  std::thread([&] { kyrLockNode(state_, 4, event); }).join();
  kyrUnlockNode(state_, 4);
  uint64_t other = newEvent();
  kyrLockNode(state_, 4, other);
  EXPECT_EQ(holder(4), other);
}

TEST_F(KyrRuntimeNodeLocksTest, AnotherEventWaitsUntilTheNodeIsFree) {
  Watchdog watchdog("waiting lock");
  uint64_t first = newEvent(), second = newEvent();
  kyrLockNode(state_, 3, first);
  std::atomic<bool> locked{false};
  std::thread waiter([&] {
    kyrLockNode(state_, 3, second);
    locked = true;
  });
  waitForWaiters(1);
  EXPECT_FALSE(locked);
  EXPECT_EQ(holder(3), first);
  kyrUnlockNode(state_, 3);
  waiter.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(holder(3), second);
}

TEST_F(KyrRuntimeNodeLocksTest, SeveralNodesAreTakenAllAtOnce) {
  Watchdog watchdog("all at once");
  uint64_t holderEvent = newEvent(), lockAll = newEvent();
  kyrLockNode(state_, 5, holderEvent);
  std::vector<uint64_t> all = allNodes();
  std::thread locker([&] { kyrLockNodes(state_, all.data(), all.size(), lockAll); });
  waitForWaiters(1);
  for (uint64_t n = 0; n < nodeCount; ++n) {
    if (n != 5) {
      EXPECT_EQ(holder(n), 0u) << "node " << n << " was taken before all could be";
    }
  }
  kyrUnlockNode(state_, 5);
  locker.join();
  for (uint64_t n = 0; n < nodeCount; ++n)
    EXPECT_EQ(holder(n), lockAll);
}

TEST_F(KyrRuntimeNodeLocksTest, NewEventsQueueBehindAWaitingLockOfAllNodes) {
  Watchdog watchdog("fairness");
  uint64_t inFlight = newEvent(), lockAll = newEvent(), newcomer = newEvent();
  kyrLockNode(state_, 6, inFlight);
  std::vector<uint64_t> all = allNodes();
  std::mutex orderMutex;
  std::vector<std::string> order;
  std::thread locker([&] {
    kyrLockNodes(state_, all.data(), all.size(), lockAll);
    {
      std::lock_guard<std::mutex> lock(orderMutex);
      order.push_back("all");
    }
    kyrUnlockNodes(state_, all.data(), all.size());
  });
  waitForWaiters(1);
  std::thread late([&] {
    kyrLockNode(state_, 0, newcomer);  // free, but wanted by the older waiter
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back("newcomer");
  });
  waitForWaiters(2);
  EXPECT_EQ(holder(0), 0u);
  kyrUnlockNode(state_, 6);
  locker.join();
  late.join();
  EXPECT_EQ(order, (std::vector<std::string>{"all", "newcomer"}));
}

// A lock ahead passes a waiting lock of every node, which gets its nodes once the lock ahead
// lets them go; it still waits for a node that another event holds.
TEST_F(KyrRuntimeNodeLocksTest, ALockAheadPassesTheWaitersButNotAHolder) {
  Watchdog watchdog("lock ahead");
  uint64_t inFlight = newEvent(), lockAll = newEvent(), ahead = newEvent(), late = newEvent();
  kyrLockNode(state_, 6, inFlight);
  std::vector<uint64_t> all = allNodes();
  std::thread locker([&] {
    kyrLockNodes(state_, all.data(), all.size(), lockAll);
    kyrUnlockNodes(state_, all.data(), all.size());
  });
  waitForWaiters(1);
  const uint64_t wanted[] = {0, 1};  // free, but the older waiter wants them
  std::atomic<bool> passed{false};
  std::thread brief([&] {
    kyrLockNodesAhead(state_, wanted, 2, ahead);
    passed = true;
  });
  // A generous limit, within the watchdog: the nodes are free.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!passed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(passed) << "the lock ahead waited behind the lock of every node";
  EXPECT_EQ(holder(0), passed ? ahead : 0u);
  std::atomic<bool> tookHeld{false};
  std::thread blocked([&] {
    const uint64_t held[] = {6};
    kyrLockNodesAhead(state_, held, 1, late);
    tookHeld = true;
    kyrUnlockNode(state_, 6);
  });
  waitForWaiters(2 + (passed ? 0 : 1));
  EXPECT_FALSE(tookHeld);
  kyrUnlockNodes(state_, wanted, 2);  // the lock ahead's (none when it waited)
  kyrUnlockNode(state_, 6);
  brief.join();
  kyrUnlockNodes(state_, wanted, 2);  // taken late, when it waited
  locker.join();
  blocked.join();
  EXPECT_TRUE(tookHeld);
}

TEST_F(KyrRuntimeNodeLocksTest, AnEventUnderWayPassesAWaitingLockOfAllNodes) {
  Watchdog watchdog("event under way");
  uint64_t inFlight = newEvent(), lockAll = newEvent();
  kyrLockNode(state_, 2, inFlight);
  std::vector<uint64_t> all = allNodes();
  std::thread locker([&] { kyrLockNodes(state_, all.data(), all.size(), lockAll); });
  waitForWaiters(1);
  // The event goes on to its next nodes from another worker thread, as a chain does.
  std::thread([&] {
    const uint64_t next[] = {3, 4};
    kyrLockNodes(state_, next, 2, inFlight);
    kyrUnlockNode(state_, 2);
    kyrUnlockNode(state_, 3);
    kyrUnlockNode(state_, 4);
  }).join();
  locker.join();
  EXPECT_EQ(holder(7), lockAll);
}

// A writer holds its port's node under one id and then locks lower-numbered nodes under a
// second id, while a lock of every node waits: neither may wait for the other.
TEST_F(KyrRuntimeNodeLocksTest, AWriterLockingLowerNodesUnderANewIdPassesALockOfAllNodes) {
  Watchdog watchdog("writer against lock-all");
  std::vector<uint64_t> all = allNodes();
  std::atomic<bool> holdsPortNode{false}, lockAllWaits{false};
  std::thread writer([&] {
    uint64_t portLock = newEvent();
    kyrLockNode(state_, 6, portLock);
    holdsPortNode = true;
    while (!lockAllWaits)
      std::this_thread::yield();
    uint64_t downstream = newEvent();
    const uint64_t lower[] = {1, 2};
    kyrLockNodes(state_, lower, 2, downstream);
    kyrUnlockNode(state_, 1);
    kyrUnlockNode(state_, 2);
    kyrUnlockNode(state_, 6);
  });
  while (!holdsPortNode)
    std::this_thread::yield();
  uint64_t lockAll = newEvent();
  std::thread locker([&] { kyrLockNodes(state_, all.data(), all.size(), lockAll); });
  waitForWaiters(1);
  lockAllWaits = true;
  writer.join();
  locker.join();
  EXPECT_EQ(holder(0), lockAll);
}

TEST_F(KyrRuntimeNodeLocksTest, UnknownNodesAndCompositionsChangeNothing) {
  Watchdog watchdog("unknown nodes");
  uint64_t event = newEvent();
  const uint64_t set[] = {1, 99};
  kyrLockNodes(state_, set, 2, event);
  EXPECT_EQ(holder(1), event);
  kyrUnlockNode(state_, 99);
  kyrUnlockNodes(state_, nullptr, 3);
  kyrLockNodes(state_, nullptr, 2, event);
  EXPECT_EQ(holder(1), event);
  kyrUnlockNode(state_, 5);  // free already

  KyrCompositionState *nowhere = kyrCreateCompositionState(runtime_.get(), "Nowhere");
  kyrLockNode(nowhere, 0, event);
  kyrUnlockNode(nowhere, 0);
  kyrFreeCompositionState(nowhere);
  kyrLockNode(nullptr, 0, event);
  kyrUnlockNodes(nullptr, set, 2);
}

// Events walk the nodes hand over hand, locking lock sets ahead of them and nodes their event
// holds already, while other threads lock every node now and then. Each node must be held by
// one event at a time, and every walk must finish.
TEST_F(KyrRuntimeNodeLocksTest, StressHandOverHandWalksAgainstLocksOfAllNodes) {
  Watchdog watchdog("lock stress");
  constexpr int threads = 8, walksPerThread = 400;
  std::vector<std::atomic<uint64_t>> owner(nodeCount);
  std::atomic<int> overlaps{0};
  auto enter = [&](uint64_t node, uint64_t event) {
    uint64_t expected = 0;
    if (!owner[node].compare_exchange_strong(expected, event) && expected != event)
      ++overlaps;
  };
  auto leave = [&](uint64_t node) { owner[node] = 0; };

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int walk = 0; walk < walksPerThread; ++walk) {
        uint64_t event = newEvent();
        if (walk % 25 == t % 25) {
          std::vector<uint64_t> all = allNodes();
          kyrLockNodes(state_, all.data(), all.size(), event);
          for (uint64_t n : all)
            enter(n, event);
          for (uint64_t n : all)
            leave(n);
          kyrUnlockNodes(state_, all.data(), all.size());
          continue;
        }
        uint64_t node = random() % 3;
        kyrLockNode(state_, node, event);
        enter(node, event);
        while (node + 1 < nodeCount) {
          // Lock one or two nodes ahead (a fan-out), sometimes one the event holds already.
          std::vector<uint64_t> ahead{node + 1};
          if (node + 2 < nodeCount && random() % 2)
            ahead.push_back(node + 2);
          kyrLockNodes(state_, ahead.data(), ahead.size(), event);
          for (uint64_t n : ahead)
            enter(n, event);
          if (random() % 4 == 0)
            kyrLockNode(state_, ahead[0], event);
          leave(node);
          kyrUnlockNode(state_, node);
          if (ahead.size() == 2) {
            leave(ahead[0]);
            kyrUnlockNode(state_, ahead[0]);
          }
          node = ahead.back();
        }
        leave(node);
        kyrUnlockNode(state_, node);
      }
    });
  for (auto &worker : workers)
    worker.join();
  EXPECT_EQ(overlaps.load(), 0);
  for (uint64_t n = 0; n < nodeCount; ++n)
    EXPECT_EQ(holder(n), 0u);
}

}  // namespace
