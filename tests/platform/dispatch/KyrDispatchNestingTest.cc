// The pool under nested blocking waits: a thread that waits for work which itself needs
// a thread must never leave the pool without one, however deep the nesting goes.

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

/// Nesting depth: well beyond four waits per core, within the pool's thread cap.
int nestingDepth() { return std::min(256, std::max(64, 4 * poolWidth() + 8)); }

/// One serial queue per level, so that each level waits on work of another queue.
struct Chain {
  explicit Chain(int depth) {
    for (int level = 0; level <= depth; ++level)
      queues.push_back(dispatch_queue_create("test.nesting", nullptr));
  }
  ~Chain() {
    for (dispatch_queue_t queue : queues)
      dispatch_release(queue);
  }
  std::vector<dispatch_queue_t> queues;
};

// Every level blocks its thread on the next one, by each kind of blocking wait in turn.
void nest(Chain &chain, int level, std::atomic<int> &bottomReached) {
  if (level == 0) {
    ++bottomReached;
    return;
  }
  dispatch_queue_t queue = chain.queues[level];
  auto inner = [&chain, level, &bottomReached] { nest(chain, level - 1, bottomReached); };
  switch (level % 3) {
    case 0: {  // a group wait for a block on the global queue
      dispatch_group_t group = dispatch_group_create();
      dispatch_group_async(group, dispatch_get_global_queue(0, 0), inner);
      dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
      dispatch_release(group);
      break;
    }
    case 1: {  // a semaphore wait for a block on a serial queue
      dispatch_semaphore_t done = dispatch_semaphore_create(0);
      dispatch_async(queue, [inner, done] {
        inner();
        dispatch_semaphore_signal(done);
      });
      dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
      dispatch_release(done);
      break;
    }
    default:  // a dispatch_sync behind a block that is busy going deeper
      dispatch_async(queue, inner);
      dispatch_sync(queue, [] {});
      break;
  }
}

TEST(Nesting, BlockingWaitsNestedBeyondTheCoreCountComplete) {
  const int depth = nestingDepth();
  constexpr int chains = 2;
  std::vector<std::unique_ptr<Chain>> chainQueues;
  std::atomic<int> bottomReached{0};
  dispatch_group_t group = dispatch_group_create();
  for (int c = 0; c < chains; ++c) {
    chainQueues.push_back(std::make_unique<Chain>(depth));
    Chain *chain = chainQueues.back().get();
    dispatch_group_async(group, dispatch_get_global_queue(0, 0),
                         [chain, depth, &bottomReached] { nest(*chain, depth, bottomReached); });
  }
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0)
      << "nested waits " << depth << " deep hang with " << KyrDispatch_getPoolThreadCount()
      << " pool threads";
  EXPECT_EQ(bottomReached, chains);
  EXPECT_LE(KyrDispatch_getPoolThreadCount(), 512);
  dispatch_release(group);
}

// Blocks that wait for each other outside the dispatch calls, announced to the pool.
TEST(Nesting, AnnouncedBlockingWaitsAlsoGetMoreThreads) {
  const int blocks = 4 * poolWidth();
  std::mutex mutex;
  std::condition_variable allArrived;
  int arrived = 0;
  std::atomic<int> metAll{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < blocks; ++i)
    dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (++arrived == blocks)
        allArrived.notify_all();
      KyrDispatchBlockingWait blocking;
      if (allArrived.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == blocks; }))
        ++metAll;
    });
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_EQ(metAll, blocks);
  dispatch_release(group);
}

// Blocks that never block run on at most as many threads as the pool keeps running.
TEST(Nesting, WithoutBlockingThePoolDoesNotOversubscribe) {
  std::atomic<int> running{0}, peak{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < 2000; ++i)
    dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] {
      raisePeak(peak, ++running);
      volatile int spin = 0;
      for (int k = 0; k < 2000; ++k)
        spin = spin + k;
      --running;
    });
  ASSERT_EQ(dispatch_group_wait(group, hangDeadline()), 0);
  EXPECT_GE(peak, 1);
  EXPECT_LE(peak, poolWidth());
  dispatch_release(group);
}

}  // namespace
