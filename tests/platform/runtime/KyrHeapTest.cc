// The heap: counting, freeing, singletons, misuse reported and survived, many threads.

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the worker threads of the many-thread test call KyrRelease at the same time, and
// a wrong count there could run countingFree on several of them.
std::atomic<int> freedCount{0};

// Given to KyrRegister as the free function. It counts the call and then really frees the block,
// so a test can tell that a value is gone without touching its memory.
void countingFree(void *pointer) {
  ++freedCount;
  free(pointer);
}

class HeapTest : public ::testing::Test {
 protected:
  // The counter is shared by the whole process, so it starts at 0 again for each test, and the
  // tests can compare it with absolute numbers.
  void SetUp() override { freedCount = 0; }
};

TEST_F(HeapTest, RegisteringDoesNotRetainAndTheLastReleaseFrees) {
  void *value = calloc(1, 16);
  KyrRegister(value, countingFree);
  EXPECT_EQ(KyrHeap_getReferenceCount(value), 0);
  KyrRetain(value);
  KyrRetain(value);
  EXPECT_EQ(KyrHeap_getReferenceCount(value), 2);
  KyrRelease(value);
  EXPECT_EQ(freedCount, 0);
  KyrRelease(value);
  EXPECT_EQ(freedCount, 1);
  // -1 means "not registered", as distinct from the 0 of a value that is registered but not yet
  // retained.
  EXPECT_EQ(KyrHeap_getReferenceCount(value), -1);
}

TEST_F(HeapTest, RetainThenReleaseDisposesOfATemporary) {
  void *value = calloc(1, 8);
  KyrRegister(value, countingFree);
  KyrRetain(value);
  KyrRelease(value);
  EXPECT_EQ(freedCount, 1);
}

TEST_F(HeapTest, NullIsIgnored) {
  KyrRetain(nullptr);
  KyrRelease(nullptr);
  EXPECT_EQ(KyrHeap_getReferenceCount(nullptr), -1);
}

TEST_F(HeapTest, SingletonsAreNeverFreed) {
  // Static storage must never reach free(), and a singleton is registered without a free function.
  static int singleton = 5;
  KyrRegisterSingleton(&singleton);
  // These releases have no retain before them. The count must still end at 0, not below it.
  for (int i = 0; i < 3; ++i)
    KyrRelease(&singleton);
  KyrRetain(&singleton);
  KyrRelease(&singleton);
  KyrRelease(&singleton);
  EXPECT_EQ(singleton, 5);
  EXPECT_EQ(KyrHeap_getReferenceCount(&singleton), 0);
}

TEST_F(HeapTest, LiveCountFollowsRegistrationsButNotSingletons) {
  // Counted against a baseline, since other registrations in the process may still be live.
  size_t baseline = KyrHeap_getLiveCount();
  void *value = malloc(8);
  void *singleton = malloc(8);
  KyrRegister(value, countingFree);
  KyrRegisterSingleton(singleton);
  EXPECT_EQ(KyrHeap_getLiveCount(), baseline + 1);
  KyrRetain(value);
  KyrRelease(value);
  EXPECT_EQ(KyrHeap_getLiveCount(), baseline);  // the singleton stays, as singletons do
}

TEST_F(HeapTest, MisuseIsLoggedAndSurvived) {
  KyrTestLogCapture log;
  int notOnTheHeap = 0;
  KyrRelease(&notOnTheHeap);
  EXPECT_TRUE(log.contains("isn't registered"));

  void *value = calloc(1, 4);
  KyrRegister(value, countingFree);
  KyrRelease(value);  // never retained: reported, not freed
  EXPECT_TRUE(log.contains("nobody retained"));
  EXPECT_EQ(freedCount, 0);
  // The refused release left the count at 0, so one retain and one release still free the value
  // exactly once.
  KyrRetain(value);
  KyrRelease(value);
  EXPECT_EQ(freedCount, 1);
  KyrRelease(value);  // a double release after the value was freed
  EXPECT_EQ(freedCount, 1);
}

TEST_F(HeapTest, LogLinesNameModuleSourceLineAndFunction) {
  KyrTestLogCapture log;
  int notOnTheHeap = 0;
  KyrRetain(&notOnTheHeap);
  EXPECT_TRUE(log.contains("platform/runtime/KyrHeap:"));
  EXPECT_TRUE(log.contains(" KyrRetain: "));
}

TEST_F(HeapTest, RetainAndReleaseFromManyThreads) {
  constexpr int values = 64, threads = 8, rounds = 2000;
  std::vector<void *> pointers;
  for (int i = 0; i < values; ++i) {
    pointers.push_back(calloc(1, 32));
    KyrRegister(pointers.back(), countingFree);
    // Keeps every count at 1 or more, so no worker's release can be the last one.
    KyrRetain(pointers.back());  // the test's own reference
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        // 7 and 64 share no factor, so each thread goes through all 64 values, 31 full passes in
        // 2000 rounds and 16 steps more. Thread t starts at value t, so the threads keep meeting
        // on the same values.
        void *p = pointers[(r * 7 + t) % values];
        KyrRetain(p);
        KyrRelease(p);
      }
    });
  for (auto &w : workers)
    w.join();
  EXPECT_EQ(freedCount, 0);
  for (void *p : pointers) {
    // A lost increment or decrement would leave a count other than 1.
    EXPECT_EQ(KyrHeap_getReferenceCount(p), 1);
    KyrRelease(p);
  }
  EXPECT_EQ(freedCount, values);
}

TEST(LogTest, DebugOutputIsSwitchable) {
  KyrLog_setDebugEnabled(true);
  EXPECT_TRUE(KyrIsDebugEnabled());
  KyrLog_setDebugEnabled(false);
  EXPECT_FALSE(KyrIsDebugEnabled());
}

TEST(LogTest, ElapsedTimeGrows) {
  double first = KyrLogGetElapsedTime();
  double second = KyrLogGetElapsedTime();
  EXPECT_GE(first, 0.0);
  // Equality is allowed, as two calls in a row may read the same clock value.
  EXPECT_GE(second, first);
}

}  // namespace
