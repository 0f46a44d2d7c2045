// The event loop: one step runs the main queue's blocks or the window layer's pump, and
// the process set-up steps.

#include "platform/runtime/KyrEventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

TEST(EventLoopTest, AStepRunsWhatTheMainQueueHolds) {
  std::vector<int> order;
  for (int i = 0; i < 3; ++i)
    dispatch_async(dispatch_get_main_queue(), [&order, i] { order.push_back(i); });
  KyrEventLoop_processEvent(0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(EventLoopTest, AStepWaitsForABlockFromAnotherThread) {
  std::atomic<bool> ran{false};
  std::thread sender([&] { dispatch_async(dispatch_get_main_queue(), [&] { ran = true; }); });
  while (!ran)
    KyrEventLoop_processEvent(0);
  sender.join();
  EXPECT_TRUE(ran);
}

TEST(EventLoopTest, AnInstalledPumpRunsEachStepFollowedByTheMainQueue) {
  std::vector<std::string> order;
  double waited = -1;
  KyrEventLoop_setEventPump([&](double maxWaitSeconds) {
    waited = maxWaitSeconds;
    order.push_back("pump");
  });
  dispatch_async(dispatch_get_main_queue(), [&] { order.push_back("block"); });
  KyrEventLoop_processEvent(0);
  KyrEventLoop_setEventPump(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"pump", "block"}));
  EXPECT_GT(waited, 0);
}

TEST(EventLoopTest, SetUpStepsRaiseTheFileLimitAndAreRepeatable) {
  KyrEventLoop_setLimits();
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
  KyrEventLoop_installSignalHandlers();
  KyrEventLoop_installSignalHandlers();
  KyrEventLoop_installSleepHandlers();
  KyrEventLoop_disableAppNap();
}

TEST(EventLoopTest, TheInteractiveAttributeMakesASerialQueue) {
  dispatch_queue_t queue = dispatch_queue_create("test.interactive", KyrEventLoop_getDispatchInteractiveAttribute());
  std::vector<int> order;
  for (int i = 0; i < 100; ++i)
    dispatch_async(queue, [&order, i] { order.push_back(i); });
  dispatch_sync(queue, [] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(order[i], i);
  dispatch_release(queue);
}

TEST(EventLoopTest, TerminationControlNests) {
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  KyrEventLoop_disableTermination();
  KyrEventLoop_disableTermination();
  KyrEventLoop_enableTermination();
  EXPECT_TRUE(KyrEventLoop_isTerminationDisabled());
  KyrEventLoop_enableTermination();
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  KyrEventLoop_enableTermination();  // unbalanced: reported, ignored
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
}

}  // namespace
