// The main queue, drained by the main thread: the test program's first thread, or a thread
// that takes the role.

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// Gives the main thread's role back to the test program's first thread afterwards.
class MainQueue : public ::testing::Test {
 protected:
  // The tests rely on starting in the main thread's role; a failure here keeps the test body from
  // running.
  void SetUp() override { ASSERT_TRUE(KyrDispatch_isMainThread()); }
  // The order matters. The wakeup goes first, since it may refer to a test's local variables. The
  // role comes back before draining, because a drain off the main thread runs nothing. The loop
  // goes on until a drain runs no block, as a block may queue another.
  void TearDown() override {
    KyrDispatch_setMainQueueWakeup(nullptr);
    KyrDispatch_setMainThread();
    while (KyrDispatch_drainMainQueue(0) > 0) {
    }
  }
};

TEST_F(MainQueue, TheProgramsFirstThreadIsTheMainThread) {
  // Starts as true, the wrong answer, so a lambda that never ran would fail the check too.
  bool onOtherThread = true;
  std::thread([&] { onOtherThread = KyrDispatch_isMainThread(); }).join();
  EXPECT_FALSE(onOtherThread);
  bool onPool = true;
  dispatch_group_t group = dispatch_group_create();
  dispatch_group_async(group, dispatch_get_global_queue(0, 0),
                       [&] { onPool = KyrDispatch_isMainThread(); });
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_FALSE(onPool);
  dispatch_release(group);
}

// A stand-in main thread drains while other threads queue blocks and wait on them.
TEST_F(MainQueue, BlocksRunOnTheMainThreadInOrder) {
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  std::thread::id mainId;
  std::thread mainThread([&] {
    KyrDispatch_setMainThread();
    // Stored before `ready` is set, so whoever sees `ready` can read the id without a race.
    mainId = std::this_thread::get_id();
    ready = true;
    while (!stop)
      KyrDispatch_drainMainQueue(0.05);
  });
  // Nothing may be queued or checked until the other thread has taken over the role.
  while (!ready)
    std::this_thread::yield();
  EXPECT_FALSE(KyrDispatch_isMainThread());

  constexpr int producers = 4, perProducer = 300;
  std::vector<int> last(producers, -1);  // touched on the main thread only
  bool outOfOrder = false, offMain = false;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i)
        dispatch_async(dispatch_get_main_queue(), [&, p, i] {
          // Checks both the role and the actual thread, so an answer that is right only by role
          // isn't enough.
          if (!KyrDispatch_isMainThread() || std::this_thread::get_id() != mainId)
            offMain = true;
          // Order is promised within one producer only; blocks of different producers may
          // interleave freely, hence one slot in `last` for each.
          if (last[p] != i - 1)
            outOfOrder = true;
          last[p] = i;
        });
    });
  for (auto &thread : threads)
    thread.join();

  // A synchronous hand-off from a pool thread, as window nodes do.
  bool syncOnMain = false;
  dispatch_group_t group = dispatch_group_create();
  dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] {
    dispatch_sync(dispatch_get_main_queue(), [&] { syncOnMain = KyrDispatch_isMainThread(); });
  });
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  // The loop looks at `stop` between drains, and the short drain timeout lets it notice even when
  // no more blocks come. The join then makes the plain results readable here.
  stop = true;
  mainThread.join();

  EXPECT_TRUE(syncOnMain);
  EXPECT_FALSE(offMain);
  EXPECT_FALSE(outOfOrder);
  for (int p = 0; p < producers; ++p)
    EXPECT_EQ(last[p], perProducer - 1);
  dispatch_release(group);
}

// Five blocks from this thread and one from another give six wakeups. They are counted before
// anything is drained, so the wakeup must come with the queuing, not with the running.
TEST_F(MainQueue, TheWakeupIsCalledForEveryBlockQueued) {
  std::atomic<int> wakeups{0};
  KyrDispatch_setMainQueueWakeup([&wakeups] { ++wakeups; });
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i)
    dispatch_async(dispatch_get_main_queue(), [&ran] { ++ran; });
  std::thread([&] { dispatch_async(dispatch_get_main_queue(), [&ran] { ++ran; }); }).join();
  EXPECT_EQ(wakeups, 6);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 6);
  EXPECT_EQ(ran, 6);
  KyrDispatch_setMainQueueWakeup(nullptr);
  // With the wakeup removed the count stays at 6. TearDown drains this block.
  dispatch_async(dispatch_get_main_queue(), [] {});
  EXPECT_EQ(wakeups, 6);
}

int mainKey;

TEST_F(MainQueue, SyncFromTheMainThreadRunsAtOnceOnTheMainQueue) {
  int mark = 0;
  dispatch_queue_set_specific(dispatch_get_main_queue(), &mainKey, &mark, nullptr);
  void *seen = nullptr;
  dispatch_sync(dispatch_get_main_queue(), [&] { seen = dispatch_get_specific(&mainKey); });
  EXPECT_EQ(seen, &mark);
  // The main queue outlives this test, so the pointer to the local `mark` must be taken off it
  // again.
  dispatch_queue_set_specific(dispatch_get_main_queue(), &mainKey, nullptr, nullptr);
}

TEST_F(MainQueue, DrainWaitsForTheFirstBlockAndRunsOnlyThoseQueuedBeforeIt) {
  // With a timeout of 0 an empty queue is answered at once.
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 0);

  std::atomic<bool> ran{false};
  dispatch_after(inMilliseconds(20), dispatch_get_global_queue(0, 0), [&ran] {
    dispatch_async(dispatch_get_main_queue(), [&ran] { ran = true; });
  });
  // The queue is still empty here, so the drain has to wait for the block that arrives about 20 ms
  // later, and return after running it.
  EXPECT_EQ(KyrDispatch_drainMainQueue(60.0), 1);
  EXPECT_TRUE(ran);

  // A block that queues another leaves it for the next drain.
  std::function<void()> requeue = [&requeue] { dispatch_async(dispatch_get_main_queue(), requeue); };
  dispatch_async(dispatch_get_main_queue(), requeue);
  // Each drain runs one block, whose copy of `requeue` queues the variable's current value again.
  // After the variable is replaced, the third drain runs the old copy, which queues the empty
  // lambda; the fourth runs that, and the fifth finds nothing.
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 1);
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 1);
  requeue = [] {};  // the block still queued queues this one last
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 1);
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 1);
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 0);
}

TEST_F(MainQueue, DrainingOffTheMainThreadRunsNothing) {
  std::atomic<bool> ran{false};
  dispatch_async(dispatch_get_main_queue(), [&ran] { ran = true; });
  int drained = -1;
  std::thread([&] { drained = KyrDispatch_drainMainQueue(0); }).join();
  EXPECT_EQ(drained, 0);
  EXPECT_FALSE(ran);
  // The refused drain must leave the block in the queue for the real main thread.
  EXPECT_EQ(KyrDispatch_drainMainQueue(0), 1);
  EXPECT_TRUE(ran);
}

}  // namespace
