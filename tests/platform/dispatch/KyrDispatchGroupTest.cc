// Groups, semaphores and once.

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <latch>
#include <vector>

namespace {

// Two kinds of member share one group: blocks counted by dispatch_group_async and threads that
// enter and leave by hand. The loop makes 500 × 2 = 1000 block members on a concurrent and a
// serial queue, and four threads bring the total to 1004.
TEST(Group, WaitReturnsWhenEveryMemberHasLeft) {
  dispatch_group_t group = dispatch_group_create();
  dispatch_queue_t serial = dispatch_queue_create("test.group.serial", nullptr);
  std::atomic<int> done{0};
  for (int i = 0; i < 500; ++i) {
    dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&done] { ++done; });
    dispatch_group_async(group, serial, [&done] { ++done; });
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Entering here, before the thread exists, matters: if the thread entered for itself, the wait
    // below could find the group empty before the thread had started.
    dispatch_group_enter(group);
    threads.emplace_back([&] {
      ++done;
      dispatch_group_leave(group);
    });
  }
  // Each member raises `done` before it leaves, so once the wait returns the count must already be
  // complete.
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  EXPECT_EQ(done, 1004);
  // A thread may still be returning from its leave when the wait ends, so it is joined before the
  // group is released.
  for (auto &thread : threads)
    thread.join();
  dispatch_release(serial);
  dispatch_release(group);
}

// Only the address serves as the key; the value is never read.
int notifyKey;

TEST(Group, NotifyRunsOnItsQueueAfterTheLastLeave) {
  dispatch_group_t group = dispatch_group_create();
  int queueMark = 0;
  dispatch_queue_t queue = dispatch_queue_create("test.group.notify", nullptr);
  dispatch_queue_set_specific(queue, &notifyKey, &queueMark, nullptr);
  dispatch_semaphore_t notified = dispatch_semaphore_create(0);
  std::atomic<int> left{0};
  // Plain variables are enough here: the notification block writes them before its signal, and the
  // test reads them after the matching wait.
  int leftWhenNotified = -1;
  void *specificWhenNotified = nullptr;

  constexpr int members = 3;
  // All enters come before the notify call, because a notification on an empty group fires at once
  // and would see `left` at 0.
  for (int i = 0; i < members; ++i)
    dispatch_group_enter(group);
  dispatch_group_notify(group, queue, [&] {
    leftWhenNotified = left;
    specificWhenNotified = dispatch_get_specific(&notifyKey);
    dispatch_semaphore_signal(notified);
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < members; ++i)
    threads.emplace_back([&] {
      // Counted before leaving, so the notification must see all three members.
      ++left;
      dispatch_group_leave(group);
    });
  ASSERT_EQ(dispatch_semaphore_wait(notified, hangDeadline()), 0);
  EXPECT_EQ(leftWhenNotified, members);
  // Finding the queue's own mark shows that the block ran on `queue`, not merely on some pool
  // thread.
  EXPECT_EQ(specificWhenNotified, &queueMark);
  for (auto &thread : threads)
    thread.join();

  // On an empty group the notification comes at once.
  dispatch_group_notify(group, queue, [&] { dispatch_semaphore_signal(notified); });
  // The first wait used up the first signal, so this one can succeed only through the second
  // notification.
  EXPECT_EQ(dispatch_semaphore_wait(notified, hangDeadline()), 0);
  dispatch_release(notified);
  dispatch_release(queue);
  dispatch_release(group);
}

// Zero means the group was empty, non-zero that time ran out. Immediate, relative and wall-clock
// deadlines are tried while one member stays, and the group must answer zero again after the
// leave.
TEST(Group, WaitTimesOutWhileAMemberStays) {
  dispatch_group_t group = dispatch_group_create();
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  dispatch_group_enter(group);
  EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  EXPECT_NE(dispatch_group_wait(group, inMilliseconds(30)), 0);
  EXPECT_NE(dispatch_group_wait(group, dispatch_walltime(nullptr, 30 * NSEC_PER_MSEC)), 0);
  dispatch_group_leave(group);
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  // On an empty group even an endless wait has to return, otherwise the test would hang here.
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  dispatch_release(group);
}

// A waiter must not miss an emptying even when the group fills again before it wakes. A
// waiter that only started waiting after the new enter can't return before the last leave:
// such a round is counted as late rather than failed, and most rounds must be on time.
TEST(Group, AWaiterSeesAnEmptyingThatIsFollowedByANewEnter) {
  dispatch_group_t group = dispatch_group_create();
  constexpr int rounds = 20;
  int onTime = 0;
  for (int round = 0; round < rounds; ++round) {
    dispatch_group_enter(group);
    dispatch_semaphore_t returned = dispatch_semaphore_create(0);
    // Written by the waiter thread and read only after its join, so it needs no atomic.
    long result = -1;
    std::thread waiter([&] {
      result = dispatch_group_wait(group, hangDeadline());
      dispatch_semaphore_signal(returned);
    });
    settle(5);  // lets the waiter start waiting
    dispatch_group_leave(group);
    // Follows the leave directly, so the group is empty only for a moment and the waiter will
    // often wake to find it filled again.
    dispatch_group_enter(group);
    // A late waiter is still blocked after two seconds and the round is not counted. The leave
    // below then empties the group for good, so the join can't hang on it.
    if (dispatch_semaphore_wait(returned, inMilliseconds(2000)) == 0)
      ++onTime;
    dispatch_group_leave(group);
    waiter.join();
    EXPECT_EQ(result, 0) << "round " << round;
    dispatch_release(returned);
  }
  // With 20 rounds at least 10 must be on time; a group that lost such emptyings would fall short.
  EXPECT_GE(onTime, rounds / 2);
  dispatch_release(group);
}

// The gate keeps the member block from finishing until the test has dropped its own reference. The
// group must then live on for the pending block and still deliver its notification.
TEST(Group, WorkInFlightKeepsAReleasedGroupAlive) {
  dispatch_group_t group = dispatch_group_create();
  dispatch_semaphore_t gate = dispatch_semaphore_create(0);
  dispatch_semaphore_t notified = dispatch_semaphore_create(0);
  // The semaphore handles are captured by value, and both are released only after the notification
  // has arrived.
  dispatch_group_async(group, dispatch_get_global_queue(0, 0),
                       [gate] { dispatch_semaphore_wait(gate, hangDeadline()); });
  dispatch_group_notify(group, dispatch_get_global_queue(0, 0),
                        [notified] { dispatch_semaphore_signal(notified); });
  dispatch_release(group);
  dispatch_semaphore_signal(gate);
  EXPECT_EQ(dispatch_semaphore_wait(notified, hangDeadline()), 0);
  dispatch_release(gate);
  dispatch_release(notified);
}

TEST(Group, AnUnmatchedLeaveIsReportedAndIgnored) {
  dispatch_group_t group = dispatch_group_create();
  // If this leave were counted as minus one, the enter below would bring the count back to zero
  // and the immediate wait would wrongly succeed.
  dispatch_group_leave(group);
  dispatch_group_enter(group);
  EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  dispatch_group_leave(group);
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  dispatch_release(group);
}

TEST(Semaphore, TimesOutWithoutAPermitAndKeepsLaterPermits) {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, inMilliseconds(30)), 0);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, dispatch_walltime(nullptr, 30 * NSEC_PER_MSEC)), 0);
  // A timed-out wait takes nothing away from the next signal.
  EXPECT_EQ(dispatch_semaphore_signal(semaphore), 0);  // nobody waits
  // The one signal left exactly one permit: this wait takes it and the next finds none.
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  dispatch_release(semaphore);
}

TEST(Semaphore, CountsItsInitialPermits) {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  // The three permits are used up, so a fourth wait must time out.
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  dispatch_release(semaphore);
}

// Eight waiting and eight signalling threads work on one semaphore, 8 × 1000 = 8000 waits against
// as many signals. A lost signal shows up as a timeout, a doubled one as a permit left over at the
// end.
TEST(Semaphore, EverySignalWakesExactlyOneWait) {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  constexpr int pairs = 8, perThread = 1000;
  std::atomic<int> taken{0}, timedOut{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < pairs; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < perThread; ++i)
        (dispatch_semaphore_wait(semaphore, hangDeadline()) == 0 ? taken : timedOut)++;
    });
    threads.emplace_back([&] {
      for (int i = 0; i < perThread; ++i)
        dispatch_semaphore_signal(semaphore);
    });
  }
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(taken, pairs * perThread);
  EXPECT_EQ(timedOut, 0);
  // All permits have been taken, so one more wait must fail.
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  dispatch_release(semaphore);
}

TEST(Semaphore, ASignalWakesAWaiterOnAPoolThread) {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  dispatch_group_t group = dispatch_group_create();
  long result = -1;
  dispatch_group_async(group, dispatch_get_global_queue(0, 0),
                       [&] { result = dispatch_semaphore_wait(semaphore, hangDeadline()); });
  // The signal may come before or after the pool thread starts waiting; the wait has to return 0
  // either way.
  dispatch_semaphore_signal(semaphore);
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_EQ(result, 0);
  dispatch_release(group);
  dispatch_release(semaphore);
}

TEST(Once, RunsItsBlockOnceAndEveryCallerSeesItsEffect) {
  dispatch_once_t predicate = 0;
  int value = 0;  // plain: callers must see it through the once's ordering
  std::atomic<int> runs{0};
  constexpr int threadCount = 32;
  // Holds the threads until all 32 have arrived, so that their calls to dispatch_once really
  // compete.
  std::latch start(threadCount);
  std::atomic<int> sawValue{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      dispatch_once(&predicate, [&] {
        ++runs;
        // Keeps the block running while other callers arrive. `value` is set only after the pause,
        // so a caller let through too early would read 0 and be missing from `sawValue`.
        settle(20);
        value = 42;
      });
      if (value == 42)
        ++sawValue;
    });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(sawValue, threadCount);
}

// The same guarantee with 64 blocks on the global queue: pool threads that arrive during the pause
// have to wait for the running block, and none may run it again.
TEST(Once, WorksFromPoolThreads) {
  dispatch_once_t predicate = 0;
  std::atomic<int> runs{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < 64; ++i)
    dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] {
      dispatch_once(&predicate, [&] {
        settle(20);
        ++runs;
      });
    });
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_EQ(runs, 1);
  dispatch_release(group);
}

}  // namespace
