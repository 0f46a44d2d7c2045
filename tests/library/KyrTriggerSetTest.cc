// Trigger sets: adding, removing and firing in address order, values of several types, and
// firing, adding and removing from many threads at once (also under ThreadSanitizer).

#include "library/KyrTriggerSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

/// What the triggers below were called with, in call order.
struct Call {
  int trigger;
  int value;
  // Lets EXPECT_EQ compare whole vectors of calls, which checks order and number as well as
  // values.
  bool operator==(const Call &other) const { return trigger == other.trigger && value == other.value; }
};
// There is no lock: the tests read it on their own thread after fire() has returned, and so rely
// on fire() waiting for its triggers.
std::vector<Call> calls;  // written only inside the sets' queues

// Each N makes a function with an address of its own, which is how a set tells triggers apart, and
// N in the record shows which one ran.
template <int N>
void recordCall(int value) {
  calls.push_back({N, value});
}

typedef void (*IntTrigger)(int);

class KyrTriggerSetTest : public testing::Test {
 protected:
  // The record is global and outlives each test, so it is emptied before the next one.
  void SetUp() override { calls.clear(); }
};

TEST_F(KyrTriggerSetTest, EmptySetCallsNothing) {
  KyrTriggerSet<int> set;
  EXPECT_EQ(set.size(), 0);
  set.fire(1);
  EXPECT_TRUE(calls.empty());
  set.removeTrigger(recordCall<0>);
  EXPECT_EQ(set.size(), 0);
}

TEST_F(KyrTriggerSetTest, EachFunctionAtMostOnce) {
  KyrTriggerSet<int> set;
  set.addTrigger(recordCall<0>);
  // The second add changes nothing: the size stays 1, and fire(7) leaves the single record {0, 7}.
  set.addTrigger(recordCall<0>);
  EXPECT_EQ(set.size(), 1);
  set.fire(7);
  EXPECT_EQ(calls, (std::vector<Call>{{0, 7}}));
  set.removeTrigger(recordCall<1>);  // never added
  EXPECT_EQ(set.size(), 1);
  set.removeTrigger(recordCall<0>);
  EXPECT_EQ(set.size(), 0);
  calls.clear();
  set.fire(8);
  EXPECT_TRUE(calls.empty());
}

TEST_F(KyrTriggerSetTest, FiresInAscendingAddressOrderWhateverTheOrderOfAdding) {
  // Where the functions end up in memory isn't known beforehand, so each is paired with its number
  // and the expected order is worked out at run time.
  std::vector<std::pair<IntTrigger, int>> triggers = {{recordCall<0>, 0}, {recordCall<1>, 1}, {recordCall<2>, 2},
                                                      {recordCall<3>, 3}, {recordCall<4>, 4}};
  std::vector<std::pair<IntTrigger, int>> byAddress = triggers;
  // Compared as integers because the language leaves the result of < between unrelated function
  // pointers unspecified.
  std::sort(byAddress.begin(), byAddress.end(), [](auto a, auto b) {
    return reinterpret_cast<uintptr_t>(a.first) < reinterpret_cast<uintptr_t>(b.first);
  });
  std::vector<Call> expected;
  for (auto [trigger, n] : byAddress)
    expected.push_back({n, 42});

  for (std::vector<size_t> order : {std::vector<size_t>{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 4, 0, 3, 1}}) {
    KyrTriggerSet<int> set;
    for (size_t i : order)
      set.addTrigger(triggers[i].first);
    EXPECT_EQ(set.size(), 5);
    calls.clear();
    set.fire(42);
    EXPECT_EQ(calls, expected);
  }
}

std::string firingQueue;
// Given null, dispatch_queue_get_label returns the label of the queue the caller is running on.
void recordQueue(int) { firingQueue = dispatch_queue_get_label(nullptr); }

TEST_F(KyrTriggerSetTest, TriggersRunOnTheSetsQueue) {
  KyrTriggerSet<int> set;
  set.addTrigger(recordQueue);
  set.fire(0);
  EXPECT_EQ(firingQueue, "KyrTriggerSet");
}

TEST_F(KyrTriggerSetTest, DestroyingANonEmptySetCallsNothing) {
  {
    KyrTriggerSet<int> set;
    set.addTrigger(recordCall<0>);
    set.addTrigger(recordCall<1>);
  }
  EXPECT_TRUE(calls.empty());
}

struct Drop {
  float x, y;
  // Copying a Drop copies only this pointer, so the characters have to outlive the call; the test
  // passes a string literal.
  const char *path;
};
std::vector<Drop> drops;
double lastTime;
void recordDrop(Drop drop) { drops.push_back(drop); }
void recordTime(double time) { lastTime = time; }

TEST_F(KyrTriggerSetTest, PassesRecordsAndNumbersByValue) {
  KyrTriggerSet<Drop> dropSet;
  dropSet.addTrigger(recordDrop);
  dropSet.fire(Drop{0.5f, -0.25f, "/tmp/movie.mov"});
  ASSERT_EQ(drops.size(), 1u);
  // 0.5, -0.25 and, further down, 12.75 have exact binary forms, so comparing with == is sound.
  EXPECT_EQ(drops[0].x, 0.5f);
  EXPECT_EQ(drops[0].y, -0.25f);
  EXPECT_STREQ(drops[0].path, "/tmp/movie.mov");

  KyrTriggerSet<double> timeSet;
  timeSet.addTrigger(recordTime);
  timeSet.fire(12.75);
  EXPECT_EQ(lastTime, 12.75);
}

// ---- several threads ----

std::atomic<int> inside{0};
std::atomic<bool> overlapped{false};
int countedA = 0, countedB = 0;  // written only inside the set's queue

void countA(int) {
  // fetch_add returns the count before the addition: 0 for a trigger that runs alone, 1 or more
  // when another one is still inside.
  if (inside.fetch_add(1) != 0)
    overlapped = true;
  ++countedA;
  inside.fetch_sub(1);
}
void countB(int) {
  if (inside.fetch_add(1) != 0)
    overlapped = true;
  ++countedB;
  inside.fetch_sub(1);
}

TEST(KyrTriggerSetThreads, FiresOneAtATimeFromManyThreads) {
  KyrTriggerSet<int> set;
  set.addTrigger(countA);
  constexpr int firingThreads = 8, firesEach = 300;
  std::atomic<bool> stop{false};
  // Keeps adding and removing countB while the other threads fire, so a fire may find the set with
  // or without it. countA is never removed, hence a size of at least 1.
  std::thread changer([&] {
    while (!stop) {
      set.addTrigger(countB);
      EXPECT_GE(set.size(), 1);
      set.removeTrigger(countB);
    }
  });
  std::vector<std::thread> firing;
  for (int t = 0; t < firingThreads; ++t)
    firing.emplace_back([&, t] {
      for (int i = 0; i < firesEach; ++i)
        set.fire(t);
    });
  for (std::thread &thread : firing)
    thread.join();
  // Set only after the firing threads are done, so that the changes go on for as long as the fires
  // do.
  stop = true;
  changer.join();
  EXPECT_FALSE(overlapped) << "triggers of one set never run at the same time";
  // 8 threads with 300 fires each make 2400 calls. countB may have been present for any number of
  // them, so it has only that upper limit.
  EXPECT_EQ(countedA, firingThreads * firesEach) << "every fire called the trigger that stayed";
  EXPECT_LE(countedB, firingThreads * firesEach);
  // The changer's loop can end only after a removal, which leaves countA alone in the set.
  EXPECT_EQ(set.size(), 1);
}

std::mutex gateMutex;
std::condition_variable gate;
// Both flags are read and written under gateMutex: `entered` tells the test that the trigger is
// running, `mayReturn` lets the trigger finish.
bool entered = false, mayReturn = false;
std::atomic<bool> slowReturned{false};
std::atomic<int> lateCalls{0};

void slowTrigger(int) {
  std::unique_lock<std::mutex> lock(gateMutex);
  entered = true;
  gate.notify_all();
  // Waiting gives up the mutex, without which the test could neither see `entered` nor set
  // `mayReturn`.
  gate.wait(lock, [] { return mayReturn; });
  slowReturned = true;
}
void lateTrigger(int) { ++lateCalls; }

TEST(KyrTriggerSetThreads, ATriggerAddedDuringAFireWaitsForIt) {
  KyrTriggerSet<int> set;
  set.addTrigger(slowTrigger);
  std::thread firing([&] { set.fire(1); });
  {
    std::unique_lock<std::mutex> lock(gateMutex);
    // The condition also covers a trigger that has entered and notified before this wait begins.
    gate.wait(lock, [] { return entered; });
  }
  std::atomic<bool> addReturnedBeforeFireEnded{false};
  std::thread adding([&] {
    set.addTrigger(lateTrigger);
    // Stays false only if slowTrigger had passed its last statement by the time the add returned.
    addReturnedBeforeFireEnded = !slowReturned;
  });
  // Give the add a chance to arrive while the fire is still running; either way it must
  // wait for the fire.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    // Changed under the mutex, so the change can't fall between the trigger's check of the flag
    // and its sleep, where the notification would be lost.
    mayReturn = true;
  }
  gate.notify_all();
  firing.join();
  adding.join();
  EXPECT_FALSE(addReturnedBeforeFireEnded);
  EXPECT_EQ(lateCalls, 0) << "the fire under way saw the set as it was";
  set.removeTrigger(slowTrigger);
  set.fire(2);
  // Only lateTrigger is left in the set, and this second fire is the first to call it, so the
  // count goes from 0 to 1.
  EXPECT_EQ(lateCalls, 1);
}

}  // namespace
