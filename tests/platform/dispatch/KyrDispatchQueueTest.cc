// Serial and concurrent queues: order, one block at a time, parallelism, dispatch_sync,
// queue-specific values, suspension and lifetime.
//
// State touched only from blocks of one serial queue is deliberately not atomic: under
// ThreadSanitizer a queue that ran two blocks at once, or without ordering them, shows up.

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Eight threads queue 2000 numbered blocks each. Every block checks that its producer's previous
// number came just before it, while `running` and `peak` would reveal two blocks running at once.
TEST(SerialQueue, KeepsEveryProducersOrderAndRunsOneBlockAtATime) {
  dispatch_queue_t queue = dispatch_queue_create("test.serial.order", DISPATCH_QUEUE_SERIAL);
  dispatch_group_t group = dispatch_group_create();
  constexpr int producers = 8, perProducer = 2000;
  // Starts at -1 so that block 0 passes the same `i - 1` check as the others.
  std::vector<int> last(producers, -1);
  bool outOfOrder = false;
  std::atomic<int> running{0}, peak{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i)
        dispatch_group_async(group, queue, [&, p, i] {
          raisePeak(peak, ++running);
          if (last[p] != i - 1)
            outOfOrder = true;
          last[p] = i;
          --running;
        });
    });
  for (auto &thread : threads)
    thread.join();
  // The threads are joined first, so all 16000 blocks have entered the group before this wait; its
  // return also makes the plain results readable.
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);

  EXPECT_FALSE(outOfOrder);
  EXPECT_EQ(peak, 1);
  for (int p = 0; p < producers; ++p)
    EXPECT_EQ(last[p], perProducer - 1) << "producer " << p;
  dispatch_release(group);
  dispatch_release(queue);
}

// The marker -2 differs from the block numbers and from the -1 of the earlier sync.
void appendMinusTwo(void *context) { static_cast<std::vector<int> *>(context)->push_back(-2); }

TEST(SerialQueue, SyncRunsAfterWhatWasQueuedBeforeAndBeforeWhatComesAfter) {
  dispatch_queue_t queue = dispatch_queue_create("test.serial.sync", nullptr);
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i)
    dispatch_async(queue, [&seen, i] { seen.push_back(i); });
  dispatch_sync(queue, [&seen] { seen.push_back(-1); });
  // dispatch_sync returns after its own block, and the 100 earlier ones must have run before that,
  // so `seen` can be read here without a lock.
  ASSERT_EQ(seen.size(), 101u);
  EXPECT_EQ(seen.back(), -1);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(seen[i], i);

  for (int i = 100; i < 150; ++i)
    dispatch_async(queue, [&seen, i] { seen.push_back(i); });
  dispatch_sync_f(queue, &seen, appendMinusTwo);
  // 100 numbers, -1, 50 more numbers and -2 make 152 entries. Numbers 100 to 149 sit at indexes
  // 101 to 150, so index 150 holds 149.
  ASSERT_EQ(seen.size(), 152u);
  EXPECT_EQ(seen[150], 149);
  EXPECT_EQ(seen.back(), -2);
  dispatch_release(queue);
}

// Each thread adds one to its own count asynchronously and reads it back with dispatch_sync. In
// round 5, say, it must read exactly 5, whatever the other seven threads have queued in between.
TEST(SerialQueue, SyncFromManyThreadsSeesEachThreadsEarlierBlocks) {
  dispatch_queue_t queue = dispatch_queue_create("test.serial.syncs", nullptr);
  constexpr int threadCount = 8, rounds = 300;
  std::vector<int> counts(threadCount, 0);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&, t] {
      for (int round = 1; round <= rounds; ++round) {
        dispatch_async(queue, [&counts, t] { ++counts[t]; });
        int seen = -1;
        dispatch_sync(queue, [&] { seen = counts[t]; });
        if (seen != round)
          ++mismatches;
      }
    });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(mismatches, 0);
  dispatch_release(queue);
}

// A serial queue can't start the inner block while the outer one holds it, so waiting would never
// end. The inner block has to run in place, between the outer block's two steps.
TEST(SerialQueue, SyncOntoTheQueueTheThreadRunsRunsAtOnceInsteadOfHanging) {
  dispatch_queue_t queue = dispatch_queue_create("test.serial.reentrant", nullptr);
  std::vector<std::string> steps;
  dispatch_sync(queue, [&] {
    steps.push_back("outer");
    dispatch_sync(queue, [&] { steps.push_back("inner"); });
    steps.push_back("after");
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after"}));
  dispatch_release(queue);
}

// A named way to get a queue. The function runs inside the test, so no queue is created while the
// cases are being registered.
struct ConcurrentCase {
  const char *name;
  dispatch_queue_t (*make)();
};

class ConcurrentQueue : public ::testing::TestWithParam<ConcurrentCase> {};

// Every block waits until all of them have started: only a queue that really runs them
// side by side gets through. A serial queue would leave the first one waiting for ever.
TEST_P(ConcurrentQueue, RunsItsBlocksSideBySide) {
  dispatch_queue_t queue = GetParam().make();
  // Twice as many blocks as the pool keeps running when none blocks, so it must add threads while
  // the early blocks wait.
  const int width = 2 * poolWidth();
  dispatch_group_t arrived = dispatch_group_create();
  dispatch_group_t finished = dispatch_group_create();
  std::vector<long> waits(width, -1);
  // All enters are made before the first block is queued; otherwise `arrived` could become empty
  // before every block had started.
  for (int i = 0; i < width; ++i)
    dispatch_group_enter(arrived);
  for (int i = 0; i < width; ++i)
    dispatch_group_async(finished, queue, [&, i] {
      dispatch_group_leave(arrived);
      // The 20 seconds are shorter than the 60 of the outer wait, so a queue that runs too few
      // blocks at once fails with the block's number instead of only a hang.
      waits[i] = dispatch_group_wait(arrived, inMilliseconds(20000));
    });
  ASSERT_EQ(dispatch_group_wait(finished, hangDeadline()), 0);
  for (int i = 0; i < width; ++i)
    EXPECT_EQ(waits[i], 0) << "block " << i << " never saw the others start";
  dispatch_release(arrived);
  dispatch_release(finished);
  // Also reached with the global queues, for which a release has no effect.
  dispatch_release(queue);
}

// The last argument turns each case's name into the test's name, so names must be unique and
// contain only characters that gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    Queues, ConcurrentQueue,
    ::testing::Values(
        ConcurrentCase{"Custom",
                       [] { return dispatch_queue_create("test.concurrent", DISPATCH_QUEUE_CONCURRENT); }},
        ConcurrentCase{"GlobalDefault", [] { return dispatch_get_global_queue(0, 0); }},
        ConcurrentCase{"GlobalHigh",
                       [] { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0); }},
        ConcurrentCase{"GlobalLow",
                       [] { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0); }},
        ConcurrentCase{"GlobalBackground",
                       [] { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0); }},
        ConcurrentCase{"GlobalUtilityQos",
                       [] { return dispatch_get_global_queue(QOS_CLASS_UTILITY, 0); }}),
    [](const ::testing::TestParamInfo<ConcurrentCase> &info) { return info.param.name; });

// The addresses are the keys, so two separate variables give two distinct keys.
int keyA, keyB;

TEST(Queues, GetSpecificAnswersForTheQueueTheThreadRuns) {
  int valueA = 1, valueB = 2, valueC = 3;
  dispatch_queue_t a = dispatch_queue_create("test.specific.a", nullptr);
  dispatch_queue_t b = dispatch_queue_create("test.specific.b", nullptr);
  dispatch_queue_t c = dispatch_queue_create("test.specific.c", DISPATCH_QUEUE_CONCURRENT);
  dispatch_queue_set_specific(a, &keyA, &valueA, nullptr);
  dispatch_queue_set_specific(b, &keyB, &valueB, nullptr);
  // The same key as on queue `a` but with another value, which shows that values are kept for each
  // queue separately.
  dispatch_queue_set_specific(c, &keyA, &valueC, nullptr);

  // The test thread is running no queue's block here, so there is nothing to look up.
  EXPECT_EQ(dispatch_get_specific(&keyA), nullptr);
  void *outerA = nullptr, *outerB = nullptr, *innerA = nullptr, *innerB = nullptr,
       *afterA = nullptr, *asyncA = nullptr, *concurrentA = nullptr;
  dispatch_sync(a, [&] {
    outerA = dispatch_get_specific(&keyA);
    outerB = dispatch_get_specific(&keyB);
    // Inside the nested sync only `b` counts: `keyA` must give null although a block of `a` is
    // still waiting further out on the stack.
    dispatch_sync(b, [&] {
      innerA = dispatch_get_specific(&keyA);
      innerB = dispatch_get_specific(&keyB);
    });
    // Once the inner sync is over, the lookup has to answer for `a` again.
    afterA = dispatch_get_specific(&keyA);
  });
  dispatch_group_t group = dispatch_group_create();
  dispatch_group_async(group, a, [&] { asyncA = dispatch_get_specific(&keyA); });
  dispatch_group_async(group, c, [&] { concurrentA = dispatch_get_specific(&keyA); });
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);

  EXPECT_EQ(outerA, &valueA);
  EXPECT_EQ(outerB, nullptr);
  EXPECT_EQ(innerA, nullptr);
  EXPECT_EQ(innerB, &valueB);
  EXPECT_EQ(afterA, &valueA);
  EXPECT_EQ(asyncA, &valueA);
  EXPECT_EQ(concurrentA, &valueC);
  EXPECT_EQ(dispatch_get_specific(&keyA), nullptr);
  dispatch_release(group);
  dispatch_release(a);
  dispatch_release(b);
  dispatch_release(c);
}

std::atomic<int> destroyedValues{0};
void countDestroyed(void *) { ++destroyedValues; }

TEST(Queues, SpecificValuesAreDestroyedWhenReplacedAndWithTheQueue) {
  // The counter is global, so it is reset in case the test runs more than once in a process.
  destroyedValues = 0;
  int first = 1, second = 2;
  dispatch_queue_t queue = dispatch_queue_create("test.specific.lifetime", nullptr);
  dispatch_queue_set_specific(queue, &keyA, &first, countDestroyed);
  // Replacing `first` destroys it, which makes the count 1. Setting `keyB` to null below makes it
  // 2, and freeing the queue destroys `second`, the third.
  dispatch_queue_set_specific(queue, &keyA, &second, countDestroyed);
  EXPECT_EQ(destroyedValues, 1);
  dispatch_queue_set_specific(queue, &keyB, &first, countDestroyed);
  dispatch_queue_set_specific(queue, &keyB, nullptr, nullptr);
  EXPECT_EQ(destroyedValues, 2);
  dispatch_release(queue);
  // No block was ever queued, so the last release frees the queue before it returns and the count
  // can be checked without waiting.
  EXPECT_EQ(destroyedValues, 3);
}

// Records how many blocks had run at the moment the queue was freed. `ranWhenFreed` is plain
// because it is written before `freed` is signalled and read after the wait; -1 means the
// destructor never ran.
struct Witness {
  std::atomic<int> ran{0};
  int ranWhenFreed = -1;
  dispatch_semaphore_t freed = dispatch_semaphore_create(0);
};

// Installed as the destructor of a queue-specific value, so `context` is the witness that was
// stored on the queue.
void queueFreed(void *context) {
  auto *witness = static_cast<Witness *>(context);
  witness->ranWhenFreed = witness->ran;
  dispatch_semaphore_signal(witness->freed);
}

class QueueLifetime : public ::testing::TestWithParam<dispatch_queue_attr_t> {};

// The queue-specific destructor runs when the queue is freed: that must wait for its blocks.
TEST_P(QueueLifetime, ReleaseFreesTheQueueOnlyAfterItsBlocksRan) {
  Witness witness;
  dispatch_semaphore_t gate = dispatch_semaphore_create(0);
  dispatch_queue_t queue = dispatch_queue_create("test.lifetime", GetParam());
  dispatch_queue_set_specific(queue, &keyA, &witness, queueFreed);
  dispatch_async(queue, [&] {
    // The first block stays here until the test opens the gate, so the queue still has unfinished
    // work when it is released.
    dispatch_semaphore_wait(gate, hangDeadline());
    ++witness.ran;
  });
  constexpr int blocks = 200;
  // Starts at 1 because the gated block already counts as one: 1 + 199 = 200.
  for (int i = 1; i < blocks; ++i)
    dispatch_async(queue, [&] { ++witness.ran; });
  dispatch_release(queue);
  // On the serial queue all blocks are still held up; on the concurrent one the other 199 may have
  // run already. The gated block alone must keep the queue alive in both cases.
  EXPECT_NE(dispatch_semaphore_wait(witness.freed, DISPATCH_TIME_NOW), 0);

  dispatch_semaphore_signal(gate);
  ASSERT_EQ(dispatch_semaphore_wait(witness.freed, hangDeadline()), 0);
  // Fewer than 200 would mean that the queue was freed before its last block had finished.
  EXPECT_EQ(witness.ranWhenFreed, blocks);
  dispatch_release(gate);
  dispatch_release(witness.freed);
}

INSTANTIATE_TEST_SUITE_P(Queues, QueueLifetime,
                         ::testing::Values(DISPATCH_QUEUE_SERIAL, DISPATCH_QUEUE_CONCURRENT));

class QueueSuspension : public ::testing::TestWithParam<dispatch_queue_attr_t> {};

// Suspensions are counted: after two suspends the first resume must still hold all ten blocks, and
// only the second lets them run.
TEST_P(QueueSuspension, HoldsBlocksUntilResumedAsOftenAsSuspended) {
  dispatch_queue_t queue = dispatch_queue_create("test.suspended", GetParam());
  dispatch_group_t group = dispatch_group_create();
  std::atomic<int> ran{0};
  dispatch_suspend(queue);
  dispatch_suspend(queue);
  for (int i = 0; i < 10; ++i)
    dispatch_group_async(group, queue, [&ran] { ++ran; });
  // Gives a queue that ignores its suspension time to run something and be caught.
  settle();
  EXPECT_EQ(ran, 0);
  dispatch_resume(queue);
  settle();
  EXPECT_EQ(ran, 0);
  dispatch_resume(queue);
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_EQ(ran, 10);
  dispatch_resume(queue);  // one too many: reported, ignored
  dispatch_release(group);
  dispatch_release(queue);
}

INSTANTIATE_TEST_SUITE_P(Queues, QueueSuspension,
                         ::testing::Values(DISPATCH_QUEUE_SERIAL, DISPATCH_QUEUE_CONCURRENT));

TEST(Queues, SyncOntoASuspendedQueueWaitsForTheResume) {
  dispatch_queue_t queue = dispatch_queue_create("test.suspended.sync", nullptr);
  dispatch_suspend(queue);
  std::atomic<bool> ran{false};
  // The call needs a thread of its own, since it blocks until the queue is resumed and the test
  // thread has to do the resuming.
  std::thread caller([&] { dispatch_sync(queue, [&ran] { ran = true; }); });
  settle();
  EXPECT_FALSE(ran);
  dispatch_resume(queue);
  caller.join();
  EXPECT_TRUE(ran);
  dispatch_release(queue);
}

TEST(Queues, LabelsAndQualityOfService) {
  dispatch_queue_t named = dispatch_queue_create("test.label", nullptr);
  dispatch_queue_t unnamed = dispatch_queue_create(nullptr, nullptr);
  EXPECT_STREQ(dispatch_queue_get_label(named), "test.label");
  EXPECT_STREQ(dispatch_queue_get_label(unnamed), "");
  std::string current;
  // A null argument asks for the label of the queue whose block is running. It is copied into a
  // string on that queue and compared after the sync returns.
  dispatch_sync(named, [&] { current = dispatch_queue_get_label(nullptr); });
  EXPECT_EQ(current, "test.label");

  // A quality-of-service attribute keeps the queue serial.
  dispatch_queue_t interactive = dispatch_queue_create(
      "test.interactive",
      dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, QOS_CLASS_USER_INTERACTIVE, 0));
  std::atomic<int> running{0}, peak{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < 200; ++i)
    dispatch_group_async(group, interactive, [&] {
      raisePeak(peak, ++running);
      --running;
    });
  // The peak is read only after all 200 blocks have finished; a value above 1 would mean that two
  // of them overlapped.
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_EQ(peak, 1);

  // An unknown priority is reported and served by the default queue.
  EXPECT_EQ(dispatch_get_global_queue(12345, 0), dispatch_get_global_queue(0, 0));
  dispatch_release(group);
  dispatch_release(interactive);
  dispatch_release(unnamed);
  dispatch_release(named);
}

void countCall(void *context) { ++*static_cast<std::atomic<int> *>(context); }

TEST(Queues, FunctionFormsRunWithTheirContext) {
  std::atomic<int> calls{0};
  dispatch_queue_t queue = dispatch_queue_create("test.functions", nullptr);
  for (int i = 0; i < 10; ++i)
    dispatch_async_f(queue, &calls, countCall);
  // The queue is serial, so this call runs after the ten asynchronous ones, and the count of 11
  // can be read right away.
  dispatch_sync_f(queue, &calls, countCall);
  EXPECT_EQ(calls, 11);
  dispatch_sync_f(dispatch_get_global_queue(0, 0), &calls, countCall);
  EXPECT_EQ(calls, 12);
  dispatch_release(queue);
}

// The calls without an expectation pass simply by returning. A negative permit count must give a
// null semaphore.
TEST(Queues, NullArgumentsAreReportedAndSurvived) {
  dispatch_async(nullptr, [] {});
  dispatch_sync(nullptr, [] {});
  dispatch_release(nullptr);
  EXPECT_EQ(dispatch_get_context(nullptr), nullptr);
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
}

TEST(Objects, ContextsAndReferenceCounts) {
  int value = 7;
  dispatch_queue_t queue = dispatch_queue_create("test.context", nullptr);
  dispatch_set_context(queue, &value);
  EXPECT_EQ(dispatch_get_context(queue), &value);
  // The count goes from one to two and back to one, so the queue must still accept the sync below;
  // the last release then gives it up.
  dispatch_retain(queue);
  dispatch_release(queue);
  dispatch_sync(queue, [] {});  // still alive: one reference left
  dispatch_release(queue);

  // Global and main queues are never freed.
  for (int i = 0; i < 3; ++i) {
    dispatch_release(dispatch_get_global_queue(0, 0));
    dispatch_release(dispatch_get_main_queue());
  }
  // The default queue must still run blocks after more releases than retains.
  dispatch_sync(dispatch_get_global_queue(0, 0), [] {});
}

}  // namespace
