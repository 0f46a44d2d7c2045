// The main thread's event loop, process limits and orderly termination on SIGINT/SIGTERM.
//
// Signals: SIGPIPE is ignored, so that a server that vanishes (the audio server, whose client
// library writes to its sockets and pipes) is a failed write to handle, not the process's end.
// The SIGINT and SIGTERM handler only writes the signal number to a pipe (async-signal-safe); a
// watcher thread reads it and queues the termination request on the main queue, where the
// main thread's event loop carries it out.

#include "platform/runtime/KyrEventLoop.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrSleepWatch.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::function<void(double)> eventPump;  // main thread only

std::mutex terminationMutex;
std::function<void()> *terminationHandler;  // never freed: read during exit
std::function<std::string()> *stopProgress;  // never freed: read by the grace's watcher
std::function<void()> *stopBeginAction;       // never freed
int terminationDisabledCount = 0;
bool terminationPending = false;
// The grace's watcher (one per process, from the first request on) and when it ends the
// process: a grace counts only while termination is enabled, and starts again in full when
// the last disable that held the request is lifted.
std::condition_variable &graceChanged = *new std::condition_variable;  // never freed: the watcher waits on it
bool graceWatched = false;
std::chrono::steady_clock::time_point graceDeadline;
const char *graceCountsFrom = "its request";

int signalPipe[2] = {-1, -1};

std::atomic<bool> terminationRequested{false};

// Where a termination request is: asked for, its stop running (the handler was called), or
// run (the runtime state's stop ended).
enum class StopStage { none, requested, running, hasRun };
StopStage stopStage = StopStage::none;  // terminationMutex

// Seconds a signal's stop may take before the process ends without it; 0: no limit.
std::atomic<double> terminationGrace{0};

// The named holds (KyrEventLoop_holdTermination), each also counted as a disable: what each
// is, and for one a stop waits for a while only, its bound, counted from the request (or from
// the hold's start, for one made after the request), and what it does when the bound passes. Their watcher (one per process, from the first bound that
// counts on) ends each hold whose bound has passed.
struct NamedHold {
  std::string what;
  double seconds = 0;
  std::function<void()> givenUp;
  bool counting = false;
  bool fromItsStart = false;  // made after the request: its bound counts from its start
  std::chrono::steady_clock::time_point deadline;
};
std::map<uint64_t, NamedHold> *namedHolds;  // terminationMutex; never freed: read by the watcher
uint64_t lastHold = 0;
std::condition_variable *holdsChanged = new std::condition_variable;  // never freed: the watcher waits on it
bool holdsWatched = false;

const char *signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

void handleSignal(int signalNumber) {
  int savedErrno = errno;
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (write(signalPipe[1], &byte, 1) < 0) {
    // The pipe is full: a request is already on its way.
  }
  errno = savedErrno;
}

std::mutex exitActionsMutex;
std::vector<std::function<void()>> *exitActions;  // never freed: read during exit

// The status the process ends with, set as its exit actions begin.
std::atomic<int> endingStatus{0};

void runExitActions() {
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard<std::mutex> lock(exitActionsMutex);
    if (!exitActions)
      return;
    actions.swap(*exitActions);
  }
  for (auto &action : actions)
    action();
}

// What the holds in force are, for the line of a stop that waits for them.
std::string describeHolds() {
  std::string said;
  int named = 0;
  if (namedHolds)
    for (const auto &[id, hold] : *namedHolds) {
      char bound[64] = "";
      if (hold.seconds > 0)
        snprintf(bound, sizeof bound, " (at most %g s from %s)", hold.seconds,
                 hold.fromItsStart ? "its start" : "the request");
      said += (said.empty() ? "" : "; ") + hold.what + bound;
      ++named;
    }
  if (terminationDisabledCount > named)
    said += std::string(said.empty() ? "" : "; ") + "termination to be enabled again";
  return said;
}

// The holds' watcher thread: ends each hold whose bound has passed, after its givenUp.
void endHoldsPastTheirBound() {
  std::unique_lock<std::mutex> lock(terminationMutex);
  for (;;) {
    auto due = namedHolds->end();
    for (auto hold = namedHolds->begin(); hold != namedHolds->end(); ++hold)
      if (hold->second.counting && (due == namedHolds->end() || hold->second.deadline < due->second.deadline))
        due = hold;
    if (due == namedHolds->end()) {
      holdsChanged->wait(lock);
    } else if (auto deadline = due->second.deadline; std::chrono::steady_clock::now() < deadline) {
      // The hold may end while the watcher waits: the wait keeps its own copy of the bound.
      holdsChanged->wait_until(lock, deadline);
    } else {
      std::function<void()> givenUp = std::move(due->second.givenUp);
      namedHolds->erase(due);
      lock.unlock();
      if (givenUp)
        givenUp();
      KyrEventLoop_enableTermination();
      lock.lock();
    }
  }
}

// Starts counting the bounds of the holds in force, once a request stands. terminationMutex.
void startHoldBounds() {
  if (!namedHolds)
    return;
  bool counts = false;
  for (auto &[id, hold] : *namedHolds)
    if (hold.seconds > 0 && !hold.counting) {
      hold.counting = true;
      hold.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(hold.seconds));
      counts = true;
    }
  if (counts && !holdsWatched) {
    holdsWatched = true;
    std::thread(endHoldsPastTheirBound).detach();
  }
  if (counts)
    holdsChanged->notify_all();
}

// What a stop that has not ended is waiting for, for the line of a forced end.
std::string whatTheStopWaitsFor() {
  StopStage stage;
  {
    std::lock_guard<std::mutex> lock(terminationMutex);
    stage = stopStage;
  }
  switch (stage) {
    case StopStage::none:
    case StopStage::requested:
      return "the main thread, which had not taken the request: it was busy with other work";
    case StopStage::running: {
      std::function<std::string()> progress;
      {
        std::lock_guard<std::mutex> lock(terminationMutex);
        if (stopProgress)
          progress = *stopProgress;
      }
      std::string said = progress ? progress() : std::string();
      return said.empty() ? "the stop's own work, still running" : said;
    }
    case StopStage::hasRun:
      return "the process's exit, after the orderly stop had run";
  }
  return std::string();
}

// The grace's watcher thread: when the orderly stop has not ended the process within the grace
// (work that blocks holds the main thread or the stop), ends it without, saying what it
// waited for. While termination is disabled the grace waits; it starts again when the last
// disable is lifted.
void endAfterGrace() {
  const double grace = terminationGrace.load();
  std::string from;
  {
    std::unique_lock<std::mutex> lock(terminationMutex);
    for (;;) {
      if (terminationDisabledCount > 0)
        graceChanged.wait(lock);
      else if (std::chrono::steady_clock::now() < graceDeadline)
        graceChanged.wait_until(lock, graceDeadline);
      else
        break;
    }
    from = graceCountsFrom;
  }
  KYR_LOG("The stop did not end within %g s of %s (it waited for %s); ending without an orderly stop.", grace,
          from.c_str(), whatTheStopWaitsFor().c_str());
  endingStatus = 0;
  runExitActions();
  _exit(0);
}

// Starts the grace's watcher at the first request, when there is a grace.
void watchGrace() {
  const double grace = terminationGrace.load();
  if (grace <= 0)
    return;
  {
    std::lock_guard<std::mutex> lock(terminationMutex);
    if (graceWatched)
      return;
    graceWatched = true;
    graceDeadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(grace));
  }
  std::thread(endAfterGrace).detach();
}

void watchSignals() {
  for (;;) {
    unsigned char byte;
    ssize_t got = read(signalPipe[0], &byte, 1);
    if (got == 1) {
      KYR_LOG("Received %s; stopping.", signalName(byte));
      KyrEventLoop_requestTermination();
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Main thread.
void carryOutTermination() {
  std::function<void()> handler, beginning;
  {
    std::lock_guard<std::mutex> lock(terminationMutex);
    if (terminationDisabledCount > 0) {
      terminationPending = true;
      KYR_LOG("The stop waits for %s.", describeHolds().c_str());
      return;
    }
    terminationPending = false;
    if (terminationHandler)
      handler = *terminationHandler;
    if (stopBeginAction)
      beginning = *stopBeginAction;
    stopStage = StopStage::running;
  }
  // The request stands until the stop it asked for has run (KyrEventLoop_terminationHasRun):
  // work that waits on something outside the process looks at it while the stop runs.
  if (beginning)
    beginning();
  if (handler)
    handler();
  else
    exit(0);  // nothing to stop in an orderly way
}

}  // namespace

void KyrEventLoop_setLimits(void) {
  // Two malloc arenas for the whole process unless the environment names a number. By default
  // every thread that allocates may get an arena of its own (up to eight per core), and the
  // large blocks a movie's frames pass through (decoder pictures, texture storage) are freed
  // into whichever arena they came from and stay there: resident memory then grows by
  // hundreds of megabytes over minutes of play.
  if (!getenv("MALLOC_ARENA_MAX"))
    mallopt(M_ARENA_MAX, 2);
  // Blocks of a megabyte and more (texture storage, decoder pictures) are mapped on their own
  // and go back to the system when freed, unless MALLOC_MMAP_THRESHOLD_ names a size. By
  // default the threshold rises to the size of the largest such block freed, after which
  // 16 MB movie textures come from the arenas and their pages stay resident once freed.
  if (!getenv("MALLOC_MMAP_THRESHOLD_"))
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    KYR_LOG("Couldn't read the open-file limit: %s", strerror(errno));
    return;
  }
  if (limit.rlim_cur == limit.rlim_max)
    return;
  rlim_t previous = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    KYR_LOG("Couldn't raise the open-file limit: %s", strerror(errno));
  else
    KYR_DEBUG("Raised the open-file limit from %llu to %llu.", (unsigned long long)previous,
              (unsigned long long)limit.rlim_cur);
}

void KyrEventLoop_installSignalHandlers(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR)
      KYR_LOG("Couldn't ignore SIGPIPE: %s", strerror(errno));
    if (pipe2(signalPipe, O_CLOEXEC) != 0) {
      KYR_LOG("Couldn't create the signal pipe: %s", strerror(errno));
      return;
    }
    fcntl(signalPipe[1], F_SETFL, fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    std::thread(watchSignals).detach();

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM})
      if (sigaction(signalNumber, &action, nullptr) != 0)
        KYR_LOG("Couldn't install the handler of %s: %s", signalName(signalNumber), strerror(errno));
  });
}

void KyrEventLoop_installSleepHandlers(void) {
  KyrSleepWatch_start();
}

void KyrEventLoop_disableAppNap(void) {
}

void KyrEventLoop_processEvent(int mode) {
  (void)mode;  // 0 is the only mode
  const double maxWaitSeconds = 1;
  std::function<void(double)> pump = eventPump;
  if (pump) {
    pump(maxWaitSeconds);
    KyrDispatch_drainMainQueue(0);
  } else {
    KyrDispatch_drainMainQueue(maxWaitSeconds);
  }
}

dispatch_queue_attr_t KyrEventLoop_getDispatchInteractiveAttribute(void) {
  return dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, QOS_CLASS_USER_INTERACTIVE, 0);
}

void KyrEventLoop_setEventPump(std::function<void(double maxWaitSeconds)> pump) {
  eventPump = std::move(pump);
}

void KyrEventLoop_requestTermination(void) {
  terminationRequested = true;
  {
    std::lock_guard<std::mutex> lock(terminationMutex);
    // A second request keeps the stage of the first: a stop running or run is not taken back
    // to one the main thread has yet to take (which a forced end would blame).
    if (stopStage == StopStage::none)
      stopStage = StopStage::requested;
    startHoldBounds();
  }
  watchGrace();
  dispatch_async(dispatch_get_main_queue(), carryOutTermination);
}

bool KyrEventLoop_isTerminationRequested(void) { return terminationRequested; }

bool KyrEventLoop_isStopping(void) {
  std::lock_guard<std::mutex> lock(terminationMutex);
  return stopStage == StopStage::running;
}

void KyrEventLoop_terminationHasRun(void) {
  // The request still stands: the process ends next, and a thread that comes back from a
  // share meanwhile must still give up.
  std::lock_guard<std::mutex> lock(terminationMutex);
  stopStage = StopStage::hasRun;
}

void KyrEventLoop_forgetTermination(void) {
  terminationRequested = false;
  std::lock_guard<std::mutex> lock(terminationMutex);
  stopStage = StopStage::none;
}

void KyrEventLoop_addExitAction(std::function<void()> action, bool beforeOthers) {
  std::lock_guard<std::mutex> lock(exitActionsMutex);
  if (!exitActions) {
    exitActions = new std::vector<std::function<void()>>;
    // on_exit, not atexit: the actions learn the status the process is ending with.
    on_exit([](int status, void *) {
      endingStatus = status;
      runExitActions();
    }, nullptr);
  }
  exitActions->insert(beforeOthers ? exitActions->begin() : exitActions->end(), std::move(action));
}

int KyrEventLoop_endingStatus(void) { return endingStatus; }

void KyrEventLoop_setTerminationGrace(double seconds) {
  terminationGrace = seconds;
}

void KyrEventLoop_setTerminationHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(terminationMutex);
  if (!terminationHandler)
    terminationHandler = new std::function<void()>;
  *terminationHandler = std::move(handler);
}

void KyrEventLoop_setStopProgress(std::function<std::string()> progress) {
  std::lock_guard<std::mutex> lock(terminationMutex);
  if (!stopProgress)
    stopProgress = new std::function<std::string()>;
  *stopProgress = std::move(progress);
}

void KyrEventLoop_setStopBeginAction(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(terminationMutex);
  if (!stopBeginAction)
    stopBeginAction = new std::function<void()>;
  *stopBeginAction = std::move(action);
}

void KyrEventLoop_disableTermination(void) {
  std::lock_guard<std::mutex> lock(terminationMutex);
  ++terminationDisabledCount;
  graceChanged.notify_all();
}

void KyrEventLoop_enableTermination(void) {
  bool carryOut = false;
  {
    std::lock_guard<std::mutex> lock(terminationMutex);
    if (terminationDisabledCount == 0) {
      KYR_LOG("Termination was enabled more often than it was disabled; ignored.");
      return;
    }
    if (--terminationDisabledCount == 0 && terminationPending) {
      terminationPending = false;
      carryOut = true;
    }
    if (terminationDisabledCount == 0 && graceWatched) {
      // The stop that was held gets its whole grace from now.
      graceDeadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(terminationGrace.load()));
      graceCountsFrom = "termination being allowed again";
      graceChanged.notify_all();
    }
  }
  if (carryOut)
    KyrEventLoop_requestTermination();
}

uint64_t KyrEventLoop_holdTermination(std::string what, double seconds, std::function<void()> givenUp) {
  std::lock_guard<std::mutex> lock(terminationMutex);
  if (!namedHolds)
    namedHolds = new std::map<uint64_t, NamedHold>;
  uint64_t hold = ++lastHold;
  (*namedHolds)[hold] = {std::move(what), seconds, std::move(givenUp), false, terminationRequested, {}};
  ++terminationDisabledCount;
  if (terminationRequested)
    startHoldBounds();
  graceChanged.notify_all();
  return hold;
}

bool KyrEventLoop_endHold(uint64_t hold) {
  {
    std::lock_guard<std::mutex> lock(terminationMutex);
    if (!namedHolds || !namedHolds->erase(hold))
      return false;
    holdsChanged->notify_all();
  }
  KyrEventLoop_enableTermination();
  return true;
}

bool KyrEventLoop_isTerminationDisabled(void) {
  std::lock_guard<std::mutex> lock(terminationMutex);
  return terminationDisabledCount > 0;
}
