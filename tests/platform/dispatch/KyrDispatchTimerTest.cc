// Dispatch times, dispatch_after and timer sources.

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace {

// A wall time stores its nanoseconds since the epoch negated, so 1000 s and 5 ns is held as
// -1000000000005 and negating the signed value gives the count back. The result means something
// only where isWall() holds.
int64_t wallNanoseconds(dispatch_time_t when) { return -int64_t(when); }
// A negated count has the top bit set, which tells wall times from monotonic ones.
// DISPATCH_TIME_FOREVER is all ones and has that bit too, so it must be ruled out by itself.
bool isWall(dispatch_time_t when) { return when != DISPATCH_TIME_FOREVER && (when >> 63); }

TEST(Time, MonotonicTimesAddUpAndStayInRange) {
  dispatch_time_t now = dispatch_time(DISPATCH_TIME_NOW, 0);
  // DISPATCH_TIME_NOW is zero, a symbol and not a reading; a concrete time equal to it would mean
  // a later "now" each time it was used.
  EXPECT_NE(now, DISPATCH_TIME_NOW);
  EXPECT_FALSE(isWall(now));
  EXPECT_GE(dispatch_time(DISPATCH_TIME_NOW, 0), now);
  EXPECT_EQ(dispatch_time(now, 5 * NSEC_PER_SEC), now + 5 * NSEC_PER_SEC);
  EXPECT_EQ(dispatch_time(now, -int64_t(NSEC_PER_SEC)), now - NSEC_PER_SEC);

  struct Case {
    dispatch_time_t when;
    int64_t delta;
    dispatch_time_t expected;
  };
  // FOREVER absorbs whatever is added to it. 1000 - 5000 would be -4000, whose top bit would turn
  // it into a wall time, so it is held at 1. INT64_MAX - 10 + 20 would cross into that bit from
  // below and becomes FOREVER instead.
  const Case cases[] = {
      {DISPATCH_TIME_FOREVER, 0, DISPATCH_TIME_FOREVER},
      {DISPATCH_TIME_FOREVER, -5, DISPATCH_TIME_FOREVER},
      {1000, -5000, 1},  // never before the clock's start, never "now"
      {1000, INT64_MAX, DISPATCH_TIME_FOREVER},
      {uint64_t(INT64_MAX) - 10, 20, DISPATCH_TIME_FOREVER},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dispatch_time(c.when, c.delta), c.expected) << c.when << " + " << c.delta;
}

TEST(Time, WallTimesCarryTheWallClock) {
  timespec given{1000, 5};
  dispatch_time_t when = dispatch_walltime(&given, 0);
  ASSERT_TRUE(isWall(when));
  EXPECT_EQ(wallNanoseconds(when), 1000 * int64_t(NSEC_PER_SEC) + 5);
  EXPECT_EQ(wallNanoseconds(dispatch_walltime(&given, 7)), 1000 * int64_t(NSEC_PER_SEC) + 12);
  // Adding a second moves the wall time forward although the stored number gets smaller, so
  // dispatch_time has to look at the kind of time before it applies the delta.
  EXPECT_EQ(wallNanoseconds(dispatch_time(when, int64_t(NSEC_PER_SEC))),
            1001 * int64_t(NSEC_PER_SEC) + 5);

  timespec now;
  // The clock is read before dispatch_walltime reads it, so fromNull can't be the smaller one
  // unless the clock is set back. The upper bound of an hour only rules out a wrong unit or epoch.
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t nowNanoseconds = now.tv_sec * int64_t(NSEC_PER_SEC) + now.tv_nsec;
  int64_t fromNull = wallNanoseconds(dispatch_walltime(nullptr, 0));
  EXPECT_GE(fromNull, nowNanoseconds);
  EXPECT_LT(fromNull - nowNanoseconds, 3600 * int64_t(NSEC_PER_SEC));

  // Seconds whose nanoseconds don't fit: the far future is never, the far past is due.
  timespec farFuture{INT64_MAX / 1000, 0}, farPast{-(INT64_MAX / 1000), 0};
  // About 9.2e15 seconds times 1e9 overflows 64 bits. Wrapping could turn "never" into "due at
  // once", or the reverse for farPast, so each must saturate towards its own end.
  EXPECT_EQ(dispatch_walltime(&farFuture, 0), DISPATCH_TIME_FOREVER);
  dispatch_time_t past = dispatch_walltime(&farPast, 0);
  ASSERT_TRUE(isWall(past));
  EXPECT_LT(wallNanoseconds(past), nowNanoseconds);
}

TEST(After, RunsNotBeforeItsTimeOnItsQueue) {
  dispatch_queue_t queue = dispatch_queue_create("test.after", nullptr);
  dispatch_semaphore_t ran = dispatch_semaphore_create(0);
  dispatch_time_t when = inMilliseconds(30);
  dispatch_time_t ranAt = 0;
  std::string label;
  // The block writes plain variables of the test thread. Signalling `ran` after the writes, and
  // waiting for it before the checks, is what orders the two threads.
  dispatch_after(when, queue, [&] {
    ranAt = dispatch_time(DISPATCH_TIME_NOW, 0);
    // With a null argument the call names the queue the caller runs on, which shows that the block
    // ran on `queue` and not just on some thread.
    label = dispatch_queue_get_label(nullptr);
    dispatch_semaphore_signal(ran);
  });
  dispatch_release(queue);  // the pending block keeps the queue
  ASSERT_EQ(dispatch_semaphore_wait(ran, hangDeadline()), 0);
  EXPECT_GE(ranAt, when);
  EXPECT_EQ(label, "test.after");
  dispatch_release(ran);
}

// The plain-function form for dispatch_after_f, which hands its context pointer back as the
// argument; here that pointer is the semaphore itself.
void signalSemaphore(void *semaphore) {
  dispatch_semaphore_signal(static_cast<dispatch_semaphore_t>(semaphore));
}

TEST(After, AcceptsNowWallTimesAndFunctions) {
  dispatch_semaphore_t ran = dispatch_semaphore_create(0);
  dispatch_queue_t global = dispatch_get_global_queue(0, 0);
  dispatch_after(DISPATCH_TIME_NOW, global, [ran] { dispatch_semaphore_signal(ran); });
  dispatch_after(dispatch_walltime(nullptr, 20 * NSEC_PER_MSEC), global,
                 [ran] { dispatch_semaphore_signal(ran); });
  dispatch_after_f(inMilliseconds(10), global, ran, signalSemaphore);
  // One wait for each of the three calls above. They share a semaphore, so this shows that all of
  // them ran but not in which order.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dispatch_semaphore_wait(ran, hangDeadline()), 0);
  dispatch_release(ran);
}

TEST(After, BlocksRunInTheOrderOfTheirTimes) {
  dispatch_queue_t queue = dispatch_queue_create("test.after.order", nullptr);
  dispatch_group_t group = dispatch_group_create();
  std::vector<int> order;
  // Submitted latest first, at 50 ms down to 10 ms, so a queue that ignored the times would give
  // 5, 4, 3, 2, 1.
  for (int i = 5; i >= 1; --i) {
    // Entered before the block is submitted, so the group can't look empty while blocks are still
    // pending.
    dispatch_group_enter(group);
    dispatch_after(inMilliseconds(10 * i), queue, [&order, group, i] {
      // The queue is serial, so the blocks push one after another and the vector needs no lock;
      // the group wait orders the last push before the comparison.
      order.push_back(i);
      dispatch_group_leave(group);
    });
  }
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  dispatch_release(group);
  dispatch_release(queue);
}

/// A timer source on its own serial queue that counts its handler runs.
class Timer : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = dispatch_queue_create("test.timer", nullptr);
    // A new source starts suspended. Tests can set handlers and the timer in peace, and nothing
    // fires until they call dispatch_resume.
    source = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
    ASSERT_NE(source, nullptr);
    fired = dispatch_semaphore_create(0);
    cancelled = dispatch_semaphore_create(0);
    // Runs on the same serial queue as the event handler, so the copy of `fires` taken here is
    // exact: a higher count later means that a handler ran after cancellation.
    dispatch_source_set_cancel_handler(source, [this] {
      ++cancelRuns;
      firesWhenCancelled = fires;
      dispatch_semaphore_signal(cancelled);
    });
  }
  void TearDown() override {
    dispatch_release(source);
    dispatch_release(queue);
    dispatch_release(fired);
    dispatch_release(cancelled);
  }
  // Not part of SetUp, because several tests install a handler of their own. `fired` gets one
  // signal per run, so a test can wait for a given number of runs.
  void countFires() {
    dispatch_source_set_event_handler(source, [this] {
      ++fires;
      dispatch_semaphore_signal(fired);
    });
  }
  // Cancelling only asks for the end; the wait is for the cancel handler, after which the event
  // handler no longer touches the fixture or a test's locals. The source must be resumed: a
  // suspended one holds its cancel handler back and the wait would run into the deadline.
  void cancelAndWait() {
    dispatch_source_cancel(source);
    ASSERT_EQ(dispatch_semaphore_wait(cancelled, hangDeadline()), 0);
  }
  /// Waits until every handler run queued so far has ended.
  void flush() { dispatch_sync(queue, [] {}); }

  dispatch_queue_t queue;
  dispatch_source_t source;
  dispatch_semaphore_t fired, cancelled;
  // Atomic because the handlers count on the queue's thread while the test thread reads.
  std::atomic<int> fires{0}, cancelRuns{0};
  // -1 means that the cancel handler hasn't run. Not atomic, so read it only after waiting for
  // `cancelled`.
  int firesWhenCancelled = -1;
};

// The parameter is the timer's interval; each value given below has to end in a single firing.
class OneShotTimer : public Timer, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(OneShotTimer, FiresOnce) {
  countFires();
  dispatch_time_t when = inMilliseconds(10);
  dispatch_source_set_timer(source, when, GetParam(), 0);
  dispatch_resume(source);
  ASSERT_EQ(dispatch_semaphore_wait(fired, hangDeadline()), 0);
  EXPECT_GE(dispatch_time(DISPATCH_TIME_NOW, 0), when);
  // Leaves time for a wrong second firing, then flush() lets a run that is already queued finish,
  // so that the count below is final.
  settle();
  flush();
  EXPECT_EQ(fires, 1);
  cancelAndWait();
}

// The last: a repeating interval so long that its next firing lies past the clock's range.
INSTANTIATE_TEST_SUITE_P(Intervals, OneShotTimer,
                         ::testing::Values(DISPATCH_TIME_FOREVER, 0, uint64_t(INT64_MAX) - 1));

TEST_F(Timer, RepeatsUntilCancelledAndRunsTheCancelHandlerOnce) {
  countFires();
  dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, 0), 5 * NSEC_PER_MSEC,
                            NSEC_PER_MSEC);
  dispatch_resume(source);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(dispatch_semaphore_wait(fired, hangDeadline()), 0);
  EXPECT_EQ(dispatch_source_testcancel(source), 0);
  cancelAndWait();
  EXPECT_NE(dispatch_source_testcancel(source), 0);
  settle();
  flush();
  // Compares with the count copied by the cancel handler, since a run may still slip in between
  // the fifth wait and the cancellation.
  EXPECT_EQ(fires, firesWhenCancelled);
  EXPECT_EQ(cancelRuns, 1);
}

TEST_F(Timer, CancelFromManyThreadsWaitsForTheRunningHandlerAndCancelsOnce) {
  dispatch_semaphore_t entered = dispatch_semaphore_create(0);
  dispatch_semaphore_t gate = dispatch_semaphore_create(0);
  std::atomic<bool> handlerReturned{false};
  bool returnedBeforeCancelHandler = false;
  // The handler stops at the gate, which keeps the source in the middle of a run while the threads
  // below cancel it. handlerReturned is set last, so it stands for the end of the run.
  dispatch_source_set_event_handler(source, [&] {
    dispatch_semaphore_signal(entered);
    dispatch_semaphore_wait(gate, hangDeadline());
    handlerReturned = true;
  });
  // Takes the place of the fixture's cancel handler, so it must signal `cancelled` itself.
  dispatch_source_set_cancel_handler(source, [&] {
    returnedBeforeCancelHandler = handlerReturned;
    ++cancelRuns;
    dispatch_semaphore_signal(cancelled);
  });
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW, 2 * NSEC_PER_MSEC, 0);
  dispatch_resume(source);
  ASSERT_EQ(dispatch_semaphore_wait(entered, hangDeadline()), 0);

  std::vector<std::thread> cancellers;
  for (int i = 0; i < 8; ++i)
    cancellers.emplace_back([this] { dispatch_source_cancel(source); });
  // The joins come before the gate opens, so dispatch_source_cancel must return without waiting
  // for the running handler.
  for (auto &thread : cancellers)
    thread.join();
  settle();
  EXPECT_EQ(cancelRuns, 0);  // the event handler is still running
  dispatch_semaphore_signal(gate);
  ASSERT_EQ(dispatch_semaphore_wait(cancelled, hangDeadline()), 0);
  settle();
  flush();
  EXPECT_TRUE(returnedBeforeCancelHandler);
  EXPECT_EQ(cancelRuns, 1);
  dispatch_release(entered);
  dispatch_release(gate);
}

// While the handler is held up, the timer fires about a hundred times; those firings must
// come out as one more handler run, not as a backlog queued ahead of later work.
TEST_F(Timer, FiringsDuringASlowHandlerAddUpToOneMoreRun) {
  dispatch_semaphore_t entered = dispatch_semaphore_create(0);
  dispatch_semaphore_t gate = dispatch_semaphore_create(0);
  dispatch_semaphore_t marked = dispatch_semaphore_create(0);
  int firesAtMarker = -1;
  dispatch_source_set_event_handler(source, [&] {
    if (++fires > 1)
      return;
    dispatch_semaphore_signal(entered);
    dispatch_semaphore_wait(gate, hangDeadline());
    // Queued from inside the held run, the marker stands behind anything the firings queued during
    // the hold. With one entry per firing it would see a count near 100; it sees 1 because the
    // merged run is queued only after this handler returns.
    dispatch_async(queue, [&] {
      firesAtMarker = fires;
      dispatch_semaphore_signal(marked);
    });
  });
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW, NSEC_PER_MSEC, 0);
  dispatch_resume(source);
  ASSERT_EQ(dispatch_semaphore_wait(entered, hangDeadline()), 0);
  settle(100);
  dispatch_semaphore_signal(gate);
  ASSERT_EQ(dispatch_semaphore_wait(marked, hangDeadline()), 0);
  EXPECT_EQ(firesAtMarker, 1);
  cancelAndWait();
  dispatch_release(entered);
  dispatch_release(gate);
  dispatch_release(marked);
}

TEST_F(Timer, HandlersOnAConcurrentQueueNeverOverlap) {
  dispatch_source_t concurrent = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0,
                                                        dispatch_get_global_queue(0, 0));
  std::atomic<int> running{0}, peak{0}, runs{0};
  dispatch_source_set_event_handler(concurrent, [&] {
    // A run lasts longer than the 0.5 ms interval, so more firings fall due during each one. If
    // the concurrent queue started a second run for them, `running` would reach 2 and the peak
    // would keep it.
    raisePeak(peak, ++running);
    settle(2);
    --running;
    // Equality, not "at least", so that later runs don't signal again.
    if (++runs == 20)
      dispatch_semaphore_signal(fired);
  });
  dispatch_source_set_cancel_handler(concurrent, [this] { dispatch_semaphore_signal(cancelled); });
  dispatch_source_set_timer(concurrent, DISPATCH_TIME_NOW, 500 * NSEC_PER_USEC, 0);
  dispatch_resume(concurrent);
  ASSERT_EQ(dispatch_semaphore_wait(fired, hangDeadline()), 0);
  dispatch_source_cancel(concurrent);
  ASSERT_EQ(dispatch_semaphore_wait(cancelled, hangDeadline()), 0);
  EXPECT_EQ(peak, 1);
  dispatch_release(concurrent);
}

TEST_F(Timer, SuspensionsCountAndHoldFiringsBack) {
  countFires();
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW, 2 * NSEC_PER_MSEC, 0);
  dispatch_resume(source);
  ASSERT_EQ(dispatch_semaphore_wait(fired, hangDeadline()), 0);
  dispatch_suspend(source);
  dispatch_suspend(source);
  // A run that had begun before the suspension may still be counting; it has to end before `held`
  // is read.
  flush();
  int held = fires;
  settle();
  flush();
  EXPECT_EQ(fires, held);
  dispatch_resume(source);
  settle();
  flush();
  EXPECT_EQ(fires, held);  // still suspended once
  // Uses up signals left from runs before the suspension, so that the wait after the last resume
  // can be met only by a new run.
  while (dispatch_semaphore_wait(fired, DISPATCH_TIME_NOW) == 0) {
  }
  dispatch_resume(source);
  EXPECT_EQ(dispatch_semaphore_wait(fired, hangDeadline()), 0);
  dispatch_resume(source);  // one too many: reported, ignored
  cancelAndWait();
}

TEST_F(Timer, TheCancelHandlerOfASuspendedSourceWaitsForTheResume) {
  countFires();
  dispatch_source_set_timer(source, inMilliseconds(5), DISPATCH_TIME_FOREVER, 0);
  dispatch_source_cancel(source);  // never resumed yet
  settle();
  EXPECT_EQ(cancelRuns, 0);
  dispatch_resume(source);
  ASSERT_EQ(dispatch_semaphore_wait(cancelled, hangDeadline()), 0);
  // The start time may have passed during the suspension, but the source was cancelled before its
  // first resume, so the due firing must be dropped.
  EXPECT_EQ(fires, 0);
  EXPECT_EQ(cancelRuns, 1);
}

// The shape a movie player uses: a one-shot timer that its handler sets again.
TEST_F(Timer, AHandlerCanSetItsTimerAgain) {
  std::atomic<int> runs{0};
  dispatch_source_set_event_handler(source, [&] {
    // Runs 1 to 4 each set a new start 2 ms ahead and the fifth signals instead, which makes
    // exactly five. With an interval of FOREVER nothing else can start a run.
    if (++runs < 5)
      dispatch_source_set_timer(source, inMilliseconds(2), DISPATCH_TIME_FOREVER, 0);
    else
      dispatch_semaphore_signal(fired);
  });
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW, DISPATCH_TIME_FOREVER, 0);
  dispatch_resume(source);
  ASSERT_EQ(dispatch_semaphore_wait(fired, hangDeadline()), 0);
  settle();
  flush();
  EXPECT_EQ(runs, 5);
  cancelAndWait();
}

TEST_F(Timer, SettingTheTimerAgainReplacesTheEarlierSetting) {
  countFires();
  dispatch_source_set_timer(source, inMilliseconds(20), DISPATCH_TIME_FOREVER, 0);
  // A start of FOREVER disarms the timer, and the 20 ms start set just before must not survive it.
  dispatch_source_set_timer(source, DISPATCH_TIME_FOREVER, DISPATCH_TIME_FOREVER, 0);
  dispatch_resume(source);
  settle();
  flush();
  EXPECT_EQ(fires, 0);
  // The source is already resumed, so a new setting takes effect by itself.
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW, DISPATCH_TIME_FOREVER, 0);
  EXPECT_EQ(dispatch_semaphore_wait(fired, hangDeadline()), 0);
  cancelAndWait();
}

TEST(TimerSource, ReleasedAfterCancelWhileFiringWithoutLeaksOrRaces) {
  for (int round = 0; round < 50; ++round) {
    dispatch_source_t source =
        dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_global_queue(0, 0));
    dispatch_source_set_event_handler(source, [] {});
    dispatch_source_set_timer(source, DISPATCH_TIME_NOW, 100 * NSEC_PER_USEC, 0);
    // Resume, cancel and release follow at once while a firing may be under way on another thread,
    // so the source has to stay alive until its own work is done, without the caller's reference.
    // Fifty rounds vary the timing.
    dispatch_resume(source);
    dispatch_source_cancel(source);
    dispatch_release(source);
  }
  EXPECT_EQ(dispatch_source_create(nullptr, 0, 0, nullptr), nullptr);
}

}  // namespace
