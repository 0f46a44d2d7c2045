// The event loop: one step runs the main queue's blocks or the window layer's pump, the
// process set-up steps, and the grace after which a stop that does not end is cut short.

#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrSleepWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <malloc.h>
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
  // The sleep handlers started the sleep watch's thread; it is joined, not left behind.
  KyrSleepWatch_stop();
}

// A peer that went away (the audio server's end of a pipe) makes a write fail; the process
// lives on.
TEST(EventLoopTest, AWriteToAVanishedPeerFailsInsteadOfEndingTheProcess) {
  KyrEventLoop_installSignalHandlers();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  char byte = 0;
  errno = 0;
  EXPECT_EQ(write(ends[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

// A sanitizer's allocator stands in for malloc and has its own rules: the test of malloc's
// limits is left out of the sanitizer builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KYR_SANITIZER_ALLOCATOR
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KYR_SANITIZER_ALLOCATOR
#endif
#endif

#ifndef KYR_SANITIZER_ALLOCATOR
// Megabyte blocks are mapped on their own, so their pages leave with them when freed, even
// after a larger block has come and gone (which by default moves such blocks into the heap).
TEST(EventLoopTest, MegabyteBlocksStayOutOfTheHeap) {
  KyrEventLoop_setLimits();
  void *volatile large = malloc(24 << 20);
  ASSERT_NE(large, nullptr);
  free(large);
  size_t mappedBefore = mallinfo2().hblkhd;
  void *volatile block = malloc(2 << 20);
  ASSERT_NE(block, nullptr);
  size_t mappedDuring = mallinfo2().hblkhd;
  free(block);
  EXPECT_GE(mappedDuring, mappedBefore + (2 << 20));
}
#endif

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

// Once the stop a request asked for has run, the process ends: a thread that comes back from
// a share meanwhile is still told that it stops, never that it may go on.
TEST(EventLoopTest, ARequestStandsForEveryThreadOnceItsStopHasRun) {
  std::atomic<bool> ran{false};
  KyrEventLoop_setTerminationHandler([&ran] {
    EXPECT_TRUE(KyrEventLoop_isStopping());
    KyrEventLoop_terminationHasRun();
    ran = true;
  });
  std::thread([] { KyrEventLoop_requestTermination(); }).join();
  while (!ran)
    KyrDispatch_drainMainQueue(0.05);
  bool toldStopping = false, stillStopping = true;
  std::thread([&] {
    toldStopping = KyrEventLoop_isTerminationRequested();
    stillStopping = KyrEventLoop_isStopping();
  }).join();
  EXPECT_TRUE(toldStopping) << "a thread was told the process does not stop";
  EXPECT_FALSE(stillStopping) << "the stop was still said to run";
  KyrEventLoop_setTerminationHandler(nullptr);
  KyrEventLoop_forgetTermination();
  EXPECT_FALSE(KyrEventLoop_isTerminationRequested());
}

}  // namespace

namespace {

// Serves the main queue for up to `seconds`, as the program's loop does, then ends the
// process with status 9: a grace that never ends the process shows as that status.
[[noreturn]] void serveMainQueueThenGiveUp(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end)
    KyrDispatch_drainMainQueue(0.05);
  _exit(9);
}

// A stop that has not ended within the grace ends the process, and its line says truthfully
// what the stop waited for: the main thread that never took the request, or the stop's own
// work as its owner describes it; the exit actions run. A stop held by a disable gets its
// whole grace again once termination is allowed: a stop that needs most of it then ends in
// order. A hold with a bound is given up once it has passed, and the stop goes on in order; a
// second request after the orderly stop has run does not make the main thread the culprit.
TEST(EventLoopTest, AStopThatDoesNotEndWithinTheGraceSaysWhatItWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *what;
    std::function<void()> child;
    int status;
    const char *said;
  } cases[] = {
      {"the main thread never takes the request",
       [] {
         KyrEventLoop_setTerminationGrace(0.5);
         KyrEventLoop_addExitAction([] { fprintf(stderr, "the exit actions ran\n"); });
         KyrEventLoop_requestTermination();
         std::this_thread::sleep_for(std::chrono::seconds(20));
         _exit(9);
       },
       0,
       "within 0.5 s of its request \\(it waited for the main thread, which had not taken the request.*"
       "ending without an orderly stop.*the exit actions ran"},
      {"the stop's work does not end",
       [] {
         KyrEventLoop_setTerminationGrace(0.5);
         KyrEventLoop_setTerminationHandler([] {});
         KyrEventLoop_setStopProgress([] { return std::string("the test's stuck stop"); });
         KyrEventLoop_requestTermination();
         serveMainQueueThenGiveUp(20);
       },
       0, "\\(it waited for the test's stuck stop\\); ending without an orderly stop."},
      {"the stop was held, then allowed: its whole grace again",
       [] {
         KyrEventLoop_setTerminationGrace(3);
         KyrEventLoop_setTerminationHandler([] {
           // Longer than what was left of the grace counted from the request.
           std::this_thread::sleep_for(std::chrono::seconds(2));
           fprintf(stderr, "the stop ended in order\n");
           _exit(5);
         });
         KyrEventLoop_disableTermination();
         KyrEventLoop_requestTermination();
         std::thread([] {
           std::this_thread::sleep_for(std::chrono::seconds(2));
           KyrEventLoop_enableTermination();
         }).detach();
         serveMainQueueThenGiveUp(20);
       },
       5, "the stop ended in order"},
      {"a hold bounded for a stop: given up after its bound, then the stop runs in order",
       [] {
         KyrEventLoop_setTerminationGrace(1);
         KyrEventLoop_setTerminationHandler([] {
           fprintf(stderr, "the stop ended in order\n");
           _exit(5);
         });
         KyrEventLoop_holdTermination("the test's stuck save", 1, [] { fprintf(stderr, "the save was given up\n"); });
         KyrEventLoop_requestTermination();
         serveMainQueueThenGiveUp(20);
       },
       5, "The stop waits for the test's stuck save \\(at most 1 s from the request\\).*the save was given up.*"
          "the stop ended in order"},
      {"a hold made after the request: its bound counts from its start, as its line says",
       [] {
         KyrEventLoop_setTerminationGrace(1);
         KyrEventLoop_setTerminationHandler([] {
           fprintf(stderr, "the stop ended in order\n");
           _exit(5);
         });
         KyrEventLoop_requestTermination();
         // Before the main thread takes the request.
         KyrEventLoop_holdTermination("the test's late removal", 1);
         serveMainQueueThenGiveUp(20);
       },
       5, "The stop waits for the test's late removal \\(at most 1 s from its start\\).*the stop ended in order"},
      {"a second request after the orderly stop has run keeps its stage",
       [] {
         static std::atomic<bool> ran{false};
         KyrEventLoop_setTerminationGrace(0.5);
         KyrEventLoop_setTerminationHandler([] {
           KyrEventLoop_terminationHasRun();
           ran = true;
         });
         KyrEventLoop_requestTermination();
         while (!ran)
           KyrDispatch_drainMainQueue(0.05);
         // The process's exit is held up (a thread stuck on a share); the operator asks again.
         KyrEventLoop_requestTermination();
         std::this_thread::sleep_for(std::chrono::seconds(20));
         _exit(9);
       },
       0, "\\(it waited for the process's exit, after the orderly stop had run\\)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(c.child(), ::testing::ExitedWithCode(c.status), c.said);
  }
}

}  // namespace
