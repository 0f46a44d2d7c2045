// The runtime state: settings checks, start and stop through the composition's exported
// entry points (off the main thread while the main thread serves its queue), stop orders
// from anywhere, the runner watch and termination requests.
//
// This test program exports the six entry points below (it is linked with its symbols
// exported), so a handle from dlopen(NULL) finds them; a handle to libm finds none.

#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrLog.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::mutex callsMutex;
std::vector<std::string> calls;
std::atomic<int> callsOnMainThread{0};
std::atomic<int> callsAtOnce{0};    // entry points running at the same time
std::atomic<int> mostAtOnce{0};
std::function<void()> duringTriggerStart;  // set by a test before the start

void record(const char *name) {
  int atOnce = ++callsAtOnce;
  int most = mostAtOnce.load();
  while (atOnce > most && !mostAtOnce.compare_exchange_weak(most, atOnce)) {
  }
  if (KyrDispatch_isMainThread())
    ++callsOnMainThread;
  {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(name);
  }
  std::this_thread::yield();
  --callsAtOnce;
}

std::vector<std::string> takeCalls() {
  std::lock_guard<std::mutex> lock(callsMutex);
  std::vector<std::string> taken;
  taken.swap(calls);
  return taken;
}

}  // namespace

extern "C" {
void kyrSetup(void) { record("kyrSetup"); }
void kyrInstanceInit(void) {
  record("kyrInstanceInit");
  // Node classes hand work to the main thread and wait for it while the composition starts.
  dispatch_sync(dispatch_get_main_queue(), [] { record("main thread block"); });
}
void kyrInstanceTriggerStart(void) {
  record("kyrInstanceTriggerStart");
  if (duringTriggerStart)
    duringTriggerStart();
}
void kyrInstanceTriggerStop(void) {
  record("kyrInstanceTriggerStop");
  // Work the stop waits for looks whether a termination asked for it.
  if (KyrEventLoop_isTerminationRequested())
    record("termination requested");
}
void kyrInstanceFini(void) { record("kyrInstanceFini"); }
void kyrCleanup(void) { record("kyrCleanup"); }
}

namespace {

const std::vector<std::string> startCalls = {"kyrSetup", "kyrInstanceInit", "main thread block",
                                             "kyrInstanceTriggerStart"};
const std::vector<std::string> stopCalls = {"kyrInstanceTriggerStop", "kyrInstanceFini", "kyrCleanup"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Serves the main thread's event loop until `done`; false when the watchdog ran out first.
bool serveMainThreadUntil(const std::function<bool()> &done, double watchdogSeconds = 30) {
  return kyrtest::serveUntil(done, [] { KyrEventLoop_processEvent(0); }, watchdogSeconds);
}

class RuntimeStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    takeCalls();
    callsOnMainThread = 0;
    mostAtOnce = 0;
    duringTriggerStart = nullptr;
    program_ = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(program_, nullptr);
  }
  void TearDown() override {
    duringTriggerStart = nullptr;
    dlclose(program_);
  }
  void initialise(KyrRuntimeState &state, void *handle) {
    state.init(nullptr, nullptr, nullptr, false, 0, -1, false, "", handle);
  }
  void *program_ = nullptr;
};

TEST_F(RuntimeStateTest, RejectsSettingsItCannotUse) {
  int closedPipe[2];
  ASSERT_EQ(pipe(closedPipe), 0);
  close(closedPipe[0]);
  close(closedPipe[1]);
  char fileTemplate[] = "/tmp/halcyra-runtime-state-XXXXXX";
  int file = mkstemp(fileTemplate);
  ASSERT_GE(file, 0);
  close(file);

  struct Case {
    const char *what;
    pid_t runnerPid;
    int runnerPipe;
    const char *workingDirectory;
    const char *message;
  } cases[] = {
      {"negative runner pid", -5, -1, "", "The runner process id -5 isn't valid."},
      {"closed runner pipe", 0, closedPipe[0], "", "isn't an open file descriptor"},
      {"missing working directory", 0, -1, "/nonexistent/halcyra", "\"/nonexistent/halcyra\" isn't a folder"},
      {"working directory is a file", 0, -1, fileTemplate, "isn't a folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KyrRuntimeState state;
    try {
      state.init(nullptr, nullptr, nullptr, false, c.runnerPid, c.runnerPipe, false, c.workingDirectory, program_);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception &exception) {  // KyrException is a std::exception
      EXPECT_NE(std::string(exception.what()).find(c.message), std::string::npos) << exception.what();
    }
    // Not initialised: nothing starts, and the state can still be stopped.
    state.startComposition();
    state.stopCompositionAsOrderedByComposition();
    EXPECT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
  }
  unlink(fileTemplate);
  EXPECT_TRUE(takeCalls().empty());

  KyrRuntimeState twice;
  initialise(twice, program_);
  EXPECT_THROW(initialise(twice, program_), KyrException);
}

TEST_F(RuntimeStateTest, KeepsItsSettings) {
  KyrRuntimeState state;
  KyrTestLogCapture log;
  int runner[2];
  ASSERT_EQ(pipe(runner), 0);
  state.init(reinterpret_cast<void *>(0x1234), "tcp://127.0.0.1:7000", "tcp://127.0.0.1:7001", true, getpid(),
             runner[0], true, "/tmp", program_);
  EXPECT_EQ(state.getRunnerPid(), getpid());
  EXPECT_TRUE(state.isPaused());
  EXPECT_EQ(state.getControlUrl(), "tcp://127.0.0.1:7000");
  EXPECT_EQ(state.getTelemetryUrl(), "tcp://127.0.0.1:7001");
  EXPECT_EQ(state.getMessagingContext(), reinterpret_cast<void *>(0x1234));
  EXPECT_EQ(state.getExecutableHandle(), program_);
  EXPECT_STREQ(state.getPersistentState()->getWorkingDirectory(), "/tmp");
  EXPECT_TRUE(log.contains("No controller is attached: the control address tcp://127.0.0.1:7000"));
  EXPECT_TRUE(log.contains("No controller is attached: the telemetry address tcp://127.0.0.1:7001"));
  state.fini();
  close(runner[0]);
  close(runner[1]);

  KyrRuntimeState here;
  initialise(here, program_);
  EXPECT_EQ(here.getPersistentState()->getWorkingDirectory(), KyrRuntimePersistentState::getCurrentWorkingDirectory());
  EXPECT_FALSE(KyrRuntimePersistentState::getCurrentWorkingDirectory().empty());
}

TEST_F(RuntimeStateTest, StartsAndStopsThroughTheEntryPointsOffTheMainThread) {
  KyrRuntimeState state;
  initialise(state, program_);
  state.startComposition();
  EXPECT_EQ(takeCalls(), startCalls);  // all of the start has run when it returns
  EXPECT_EQ(callsOnMainThread.load(), 1);  // only the block handed to the main thread
  EXPECT_FALSE(state.isStopped());
  EXPECT_FALSE(state.getPersistentState()->isStopRequested());

  std::thread([&] { state.stopCompositionAsOrderedByComposition(); }).join();
  EXPECT_TRUE(state.getPersistentState()->isStopRequested());
  ASSERT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
  EXPECT_EQ(takeCalls(), stopCalls);
  EXPECT_EQ(callsOnMainThread.load(), 1);
  EXPECT_EQ(mostAtOnce.load(), 1);

  // Further stops, a second start and fini change nothing.
  state.stopCompositionAsOrderedByComposition();
  state.startComposition();
  state.fini();
  state.fini();
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(RuntimeStateTest, AProgramWithoutEntryPointsRunsAnEmptyCompositionUntilStopped) {
  void *library = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!library)
    library = dlopen("libm.so.6", RTLD_NOW);
  ASSERT_NE(library, nullptr);
  for (void *handle : {library, static_cast<void *>(nullptr)}) {
    KyrTestLogCapture log;
    KyrRuntimeState state;
    initialise(state, handle);
    state.startComposition();
    EXPECT_TRUE(log.contains("an empty composition runs until it is stopped"));
    KyrEventLoop_processEvent(0);
    EXPECT_FALSE(state.isStopped());
    state.stopCompositionAsOrderedByComposition();
    EXPECT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
  }
  dlclose(library);
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(RuntimeStateTest, AStopOrderedWhileStartingRunsAfterTheStart) {
  KyrRuntimeState state;
  initialise(state, program_);
  duringTriggerStart = [&] { state.stopCompositionAsOrderedByComposition(); };
  state.startComposition();
  EXPECT_TRUE(state.getPersistentState()->isStopRequested());
  ASSERT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
  EXPECT_EQ(takeCalls(), joined(startCalls, stopCalls));
  EXPECT_EQ(mostAtOnce.load(), 1);
}

TEST_F(RuntimeStateTest, AStopOrderedBeforeTheStartKeepsTheCompositionFromStarting) {
  KyrRuntimeState state;
  initialise(state, program_);
  state.stopCompositionAsOrderedByComposition();
  state.startComposition();
  ASSERT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(RuntimeStateTest, FiniStopsARunningComposition) {
  {
    KyrRuntimeState state;
    initialise(state, program_);
    state.startComposition();
    state.fini();
    EXPECT_TRUE(state.isStopped());
  }
  EXPECT_EQ(takeCalls(), joined(startCalls, stopCalls));

  // The destructor finishes too, also off the main thread.
  std::thread([&] {
    KyrRuntimeState state;
    initialise(state, program_);
  }).join();
}

TEST_F(RuntimeStateTest, StartingFromAnotherThreadWaitsForTheStart) {
  KyrRuntimeState state;
  initialise(state, program_);
  std::atomic<bool> started{false};
  std::thread starter([&] {
    state.startComposition();
    started = true;
  });
  // The start hands a block to the main thread: serve it.
  ASSERT_TRUE(serveMainThreadUntil([&] { return started.load(); }));
  starter.join();
  EXPECT_EQ(takeCalls(), startCalls);
  state.fini();
  EXPECT_EQ(takeCalls(), stopCalls);
}

TEST_F(RuntimeStateTest, StopsWhenTheRunnerEnds) {
  struct Case {
    const char *what;
    bool continueIfRunnerDies;
  } cases[] = {{"runner pipe closes", false}, {"runner pipe closes, asked to continue", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KyrTestLogCapture log;
    int runner[2];
    ASSERT_EQ(pipe(runner), 0);
    KyrRuntimeState state;
    state.init(nullptr, nullptr, nullptr, false, 0, runner[0], c.continueIfRunnerDies, "", nullptr);
    state.startComposition();
    close(runner[1]);  // the runner goes away
    if (c.continueIfRunnerDies) {
      EXPECT_TRUE(serveMainThreadUntil([&] { return log.contains("the composition goes on, as asked"); }));
      EXPECT_FALSE(state.isStopped());
    } else {
      EXPECT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
      EXPECT_TRUE(log.contains("The runner has ended; stopping the composition."));
    }
    state.fini();
    close(runner[0]);
  }

  // A runner process that has ended.
  pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0)
    _exit(0);
  ASSERT_EQ(waitpid(runner, nullptr, 0), runner);
  KyrRuntimeState state;
  state.init(nullptr, nullptr, nullptr, false, runner, -1, false, "", nullptr);
  state.startComposition();
  EXPECT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
}

TEST_F(RuntimeStateTest, TerminationRequestsStopEveryCompositionUnlessDisabled) {
  KyrRuntimeState first;
  KyrRuntimeState second;
  initialise(first, nullptr);
  initialise(second, nullptr);
  first.startComposition();
  second.startComposition();

  first.disableTermination();
  first.disableTermination();
  EXPECT_TRUE(KyrEventLoop_isTerminationDisabled());
  KyrEventLoop_requestTermination();
  KyrDispatch_drainMainQueue(0);  // the request is handled, and waits
  EXPECT_FALSE(first.isStopped());
  EXPECT_FALSE(second.isStopped());
  first.enableTermination();
  KyrDispatch_drainMainQueue(0);
  EXPECT_FALSE(first.isStopped());
  second.enableTermination();  // the last enable carries the waiting request out
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  EXPECT_TRUE(serveMainThreadUntil([&] { return first.isStopped() && second.isStopped(); }));
}

TEST_F(RuntimeStateTest, SigtermAndSigintStopTheCompositionFromTheMainLoop) {
  KyrEventLoop_installSignalHandlers();
  for (int signalNumber : {SIGTERM, SIGINT}) {
    KyrTestLogCapture log;
    KyrRuntimeState state;
    initialise(state, program_);
    state.startComposition();
    takeCalls();
    raise(signalNumber);
    ASSERT_TRUE(serveMainThreadUntil([&] { return state.isStopped(); }));
    // The request stands while the stop runs (work it waits for gives up), and still once it
    // has run: the process ends next.
    EXPECT_EQ(takeCalls(), joined({"kyrInstanceTriggerStop", "termination requested"}, {"kyrInstanceFini", "kyrCleanup"}));
    EXPECT_TRUE(KyrEventLoop_isTerminationRequested());
    KyrEventLoop_forgetTermination();
    EXPECT_TRUE(log.contains(signalNumber == SIGTERM ? "Received SIGTERM" : "Received SIGINT"));
  }
}

}  // namespace
