// The runtime state: settings, start and stop of the composition on its lifecycle queue,
// the runner watch, and the stop of every composition on a termination request.

#include "platform/runtime/KyrRuntimeState.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeDataflow.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a composition's start and stop as blocks on the state's own serial queue, while other
// threads order them, wait for them or ask how far they are. phase_, guarded by mutex_, records
// the progress; the end of a start or stop is announced through changed_ and an empty main queue
// block, for the two ways in which waitFor waits. A stop, whether ordered by the composition, the
// runner watch, a termination request or fini, goes through stopCompositionAsOrderedByComposition
// and is carried out in finishStop. The set of live states lets a termination request reach each
// of them.
std::mutex liveStatesMutex;
std::set<KyrRuntimeState *> *liveStates;  // never freed: read during exit

// In waitFor the main thread doesn't wait on changed_ but processes events, so notify_all doesn't
// reach it. The empty block gives its loop something to process, after which it looks at the
// condition again.
void wakeMainThread() {
  dispatch_async(dispatch_get_main_queue(), [] {});
}

}  // namespace

std::string KyrRuntimePersistentState::getCurrentWorkingDirectory() {
  // The buffer doubles while getcwd reports ERANGE: a path of 300 characters needs 301 bytes,
  // fails with 256, fits in 512 and is then cut back to 300.
  std::string path(256, '\0');
  for (;;) {
    if (getcwd(path.data(), path.size())) {
      path.resize(strlen(path.c_str()));
      return path;
    }
    if (errno != ERANGE) {
      KYR_LOG("Couldn't read the current working directory: %s", strerror(errno));
      return std::string();
    }
    path.resize(path.size() * 2);
  }
}

KyrRuntimeState::KyrRuntimeState()
    : lifecycleQueue_(dispatch_queue_create("kyr.runtime.lifecycle", DISPATCH_QUEUE_SERIAL)),
      dataflow_(std::make_unique<KyrRuntimeDataflow>(this)) {
  // The event loop's handlers serve the whole process, so the first state installs them and they
  // find the other states through liveStates.
  static std::once_flag once;
  std::call_once(once, [] {
    KyrEventLoop_setTerminationHandler(stopAllForTermination);
    KyrEventLoop_setStopProgress(describeStopsForTermination);
  });
  std::lock_guard<std::mutex> lock(liveStatesMutex);
  if (!liveStates)
    liveStates = new std::set<KyrRuntimeState *>;
  liveStates->insert(this);
}

KyrRuntimeState::~KyrRuntimeState() {
  {
    // Leaving the set comes first, so that a termination request can't reach a state being
    // destroyed. stopAllForTermination holds this mutex while it walks the set, so the destructor
    // waits until it is through.
    std::lock_guard<std::mutex> lock(liveStatesMutex);
    liveStates->erase(this);
  }
  fini();
  dispatch_release(lifecycleQueue_);
}

void KyrRuntimeState::stopAllForTermination() {
  std::lock_guard<std::mutex> lock(liveStatesMutex);
  if (!liveStates || liveStates->empty())
    exit(0);  // no composition to stop in an orderly way
  // The lock can be held for the whole walk because ordering a stop only queues it and doesn't
  // wait for it.
  for (KyrRuntimeState *state : *liveStates)
    state->stopCompositionAsOrderedByComposition();
}

std::string KyrRuntimeState::describeStopsForTermination() {
  // Read by the grace's watcher: a lock held by a stuck thread is no reason to wait.
  std::unique_lock<std::mutex> lock(liveStatesMutex, std::try_to_lock);
  if (!lock.owns_lock() || !liveStates)
    return std::string();
  std::string said;
  for (KyrRuntimeState *state : *liveStates) {
    std::string one = state->describeStop();
    if (!one.empty())
      said += (said.empty() ? "" : "; ") + one;
  }
  return said;
}

std::string KyrRuntimeState::describeStop() {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock())
    return std::string();
  switch (phase_) {
    case Phase::starting:
      return "the composition's start, still running (its stop begins once it has ended)";
    case Phase::started:
    case Phase::initialised:
      return stopOrdered_ ? "the composition's stop, queued behind other work of its lifecycle" : std::string();
    case Phase::stopping:
      return "the composition's stop, still running (its nodes' stop work)";
    case Phase::created:
    case Phase::stopped:
      return std::string();
  }
  return std::string();
}

void KyrRuntimeState::init(void *messagingContext, const char *controlUrl, const char *telemetryUrl,
                           bool isPaused, pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies,
                           const char *workingDirectory, void *executableHandle) {
  std::string directory = workingDirectory ? workingDirectory : "";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ != Phase::created)
      throw KyrException("The runtime state has already been initialised.");
  }
  // kill takes a negative number for a process group, so such an id would make checkRunner ask
  // about something else. 0 is accepted and means that no process is watched.
  if (runnerPid < 0)
    throw KyrException("The runner process id " + std::to_string(runnerPid) + " isn't valid.");
  if (runnerPipe >= 0 && fcntl(runnerPipe, F_GETFD) == -1)
    throw KyrException("The runner pipe " + std::to_string(runnerPipe) + " isn't an open file descriptor.");
  if (!directory.empty()) {
    struct stat status;
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      throw KyrException("The working directory \"" + directory + "\" isn't a folder.");
  } else {
    directory = KyrRuntimePersistentState::getCurrentWorkingDirectory();
  }

  // Settings are stored only after the checks have passed, so an init that throws leaves the phase
  // at created and may be called again.
  messagingContext_ = messagingContext;
  controlUrl_ = controlUrl ? controlUrl : "";
  telemetryUrl_ = telemetryUrl ? telemetryUrl : "";
  paused_ = isPaused;
  runnerPid_ = runnerPid;
  runnerPipe_ = runnerPipe < 0 ? -1 : runnerPipe;
  continueIfRunnerDies_ = continueIfRunnerDies;
  executableHandle_ = executableHandle;
  persistentState_.workingDirectory_ = directory;

  if (!controlUrl_.empty())
    KYR_LOG("No controller is attached: the control address %s is kept but not used.", controlUrl_.c_str());
  if (!telemetryUrl_.empty())
    KYR_LOG("No controller is attached: the telemetry address %s is kept but not used.", telemetryUrl_.c_str());
  if (paused_)
    KYR_LOG("The composition starts paused; no controller is attached to resume it.");
  KYR_DEBUG("Working directory: %s", directory.c_str());

  {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::initialised;
  }
  if (runnerPid_ > 0 || runnerPipe_ >= 0)
    watchRunner();
}

void KyrRuntimeState::startComposition() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopOrdered_) {
      KYR_DEBUG("A stop was ordered before the start; the composition isn't started.");
      return;
    }
    if (phase_ != Phase::initialised) {
      KYR_LOG(phase_ == Phase::created ? "The composition can't start: the runtime state isn't initialised."
                                       : "The composition has been started already.");
      return;
    }
    phase_ = Phase::starting;
  }

  entryPoints_ = KyrCompositionLifecycle_lookUp(executableHandle_);
  if (entryPoints_.isEmpty())
    KYR_LOG("The program holds no composition; an empty composition runs until it is stopped.");

  dispatch_async(lifecycleQueue_, [this] {
    KyrCompositionLifecycle_start(this, entryPoints_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      phase_ = Phase::started;
    }
    changed_.notify_all();
    wakeMainThread();
    KYR_DEBUG("The composition has started.");
  });
  // Waits for the phase to leave starting, not for started: a stop queued behind the start may
  // have moved it on to stopping or stopped before this thread looks.
  waitFor([this] { return phase_ != Phase::starting; });
}

void KyrRuntimeState::stopCompositionAsOrderedByComposition() {
  persistentState_.stopRequested_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopOrdered_)
      return;
    stopOrdered_ = true;
  }
  // Queued and not waited for, because the caller may itself be on the lifecycle queue, as
  // checkRunner is, and would then wait for itself.
  dispatch_async(lifecycleQueue_, [this] { finishStop(); });
}

// On the lifecycle queue, after any start.
void KyrRuntimeState::finishStop() {
  bool wasStarted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A composition that was never started has nothing to stop, but still passes to stopped, or
    // the wait in fini wouldn't end.
    wasStarted = phase_ == Phase::started;
    phase_ = Phase::stopping;
  }
  if (wasStarted)
    KyrCompositionLifecycle_stop(this, entryPoints_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::stopped;
    stopped_ = true;
  }
  KyrEventLoop_terminationHasRun();
  changed_.notify_all();
  wakeMainThread();
  KYR_DEBUG("The composition has stopped.");
}

// Mustn't be called on the lifecycle queue: it waits for finishStop, which needs that queue, and
// ends with a dispatch_sync to it. A second call returns at once, even while the first is still
// waiting.
void KyrRuntimeState::fini() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_)
      return;
    finished_ = true;
  }
  stopCompositionAsOrderedByComposition();
  waitFor([this] { return phase_ == Phase::stopped; });

  if (runnerWatch_) {
    // Cancelling doesn't interrupt a handler already running. The cancel handler runs on the
    // lifecycle queue after the last checkRunner has ended, so waiting for it ensures that the
    // timer no longer uses this state.
    dispatch_semaphore_t cancelled = dispatch_semaphore_create(0);
    dispatch_source_set_cancel_handler(runnerWatch_, [cancelled] { dispatch_semaphore_signal(cancelled); });
    dispatch_source_cancel(runnerWatch_);
    dispatch_semaphore_wait(cancelled, DISPATCH_TIME_FOREVER);
    dispatch_release(cancelled);
    dispatch_release(runnerWatch_);
    runnerWatch_ = nullptr;
  }
  // Let the last lifecycle block return before the state may be destroyed.
  dispatch_sync(lifecycleQueue_, [] {});
}

// Waits until `isDone` (read under the mutex) holds. The main thread keeps serving its event
// loop meanwhile, since the composition's entry points may wait for it.
void KyrRuntimeState::waitFor(const std::function<bool()> &isDone) {
  if (KyrDispatch_isMainThread()) {
    for (;;) {
      {
        // The lock ends with this block, before events are processed: the lifecycle queue needs
        // the mutex to change the phase, and an event's handler may call back into this state.
        std::lock_guard<std::mutex> lock(mutex_);
        if (isDone())
          return;
      }
      KyrEventLoop_processEvent(0);
    }
  }
  KyrDispatchBlockingWait blocking;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, isDone);
}

void KyrRuntimeState::disableTermination() {
  KyrEventLoop_disableTermination();
}

void KyrRuntimeState::enableTermination() {
  KyrEventLoop_enableTermination();
}

void KyrRuntimeState::watchRunner() {
  runnerWatch_ = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, lifecycleQueue_);
  const uint64_t interval = 500 * NSEC_PER_MSEC;
  dispatch_source_set_timer(runnerWatch_, dispatch_time(DISPATCH_TIME_NOW, interval), interval, 100 * NSEC_PER_MSEC);
  // Sharing the lifecycle queue keeps checkRunner from overlapping a start or stop, so a runner
  // that ends during a long start is noticed only afterwards.
  dispatch_source_set_event_handler(runnerWatch_, [this] { checkRunner(); });
  dispatch_resume(runnerWatch_);
}

// On the lifecycle queue, every half second while a runner is watched.
void KyrRuntimeState::checkRunner() {
  if (stopped_ || runnerEnded_)
    return;
  bool ended = false;
  // Signal 0 delivers nothing and only tests whether the process exists. Other errors don't count
  // as an end: EPERM, for one, means that the process is there but belongs to somebody else.
  if (runnerPid_ > 0 && kill(runnerPid_, 0) != 0 && errno == ESRCH)
    ended = true;
  if (runnerPipe_ >= 0) {
    // No events are asked for, since poll reports hang-ups, errors and closed descriptors anyway.
    // The timeout of 0 keeps the lifecycle queue from being held up.
    struct pollfd watched = {runnerPipe_, 0, 0};
    if (poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)))
      ended = true;
  }
  if (!ended)
    return;
  runnerEnded_ = true;
  if (continueIfRunnerDies_) {
    KYR_LOG("The runner has ended; the composition goes on, as asked.");
  } else {
    KYR_LOG("The runner has ended; stopping the composition.");
    stopCompositionAsOrderedByComposition();
  }
}
