#pragma once
// The runtime state: one running composition of this process, with the settings it was
// started with, its start and stop, and the process's termination control.
//
// Life: construct -> init (settings; throws KyrException on settings it can't use) ->
// startComposition -> ... -> stopCompositionAsOrderedByComposition (any thread, returns at
// once) -> isStopped becomes true -> fini.
//
// The composition's entry points run on the runtime state's own serial lifecycle queue,
// never on the main thread; while startComposition or fini waits for them on the main thread,
// that thread keeps serving its event loop, so entry points may hand work to the main thread
// and wait for it (KyrCompositionLifecycle.h has the sequence).
//
// The control and telemetry addresses have no peer on this system: they are kept and
// reported, and no controller is attached. A runner process id or pipe is watched: when the
// runner ends, the composition stops unless asked to continue.
//
// For the dataflow runtime (KyrRuntime*.cc): per-runtime-state records (the trigger-workers
// group, event ids, composition contexts) belong in this class, in the section marked below.

#include "platform/dispatch/KyrDispatch.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/runtime/KyrCompositionLifecycle.h"
#include "platform/runtime/KyrException.h"

/// What outlives a start of the composition: whether a stop has been ordered, and the
/// composition's working directory.
class KyrRuntimePersistentState {
 public:
  /// True once a stop has been ordered (also while the stop is still under way).
  bool isStopRequested() const { return stopRequested_.load(); }
  /// The composition's working directory, the base of relative file paths; borrowed, valid
  /// as long as this state. Empty until the runtime state is initialised.
  const char *getWorkingDirectory() const { return workingDirectory_.c_str(); }
  /// The process's current working directory; empty when it can't be had.
  static std::string getCurrentWorkingDirectory();

 private:
  friend class KyrRuntimeState;
  std::atomic<bool> stopRequested_{false};
  std::string workingDirectory_;
};

class KyrRuntimeDataflow;

class KyrRuntimeState {
 public:
  KyrRuntimeState();
  /// Finishes the state (fini) if that hasn't been done.
  ~KyrRuntimeState();
  KyrRuntimeState(const KyrRuntimeState &) = delete;
  KyrRuntimeState &operator=(const KyrRuntimeState &) = delete;

  /// Takes the settings. An empty working directory means the process's current one.
  /// Throws KyrException when called twice, for a negative runner process id, a runner pipe
  /// that isn't an open file descriptor, or a working directory that isn't a folder.
  /// `executableHandle` is a handle from dlopen through which the composition's entry points
  /// are looked up; NULL: no composition.
  void init(void *messagingContext, const char *controlUrl, const char *telemetryUrl, bool isPaused,
            pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
            void *executableHandle);

  /// Looks the composition's entry points up and runs its set-up, initialisation and trigger
  /// start; returns when they have run. With no entry points it runs an empty composition.
  /// Nothing happens when the state isn't initialised, was started already or was stopped.
  void startComposition();
  /// Orders a stop: the composition's triggers stop, its instances are finished and then
  /// isStopped becomes true. Any thread, including the composition's own; returns at once.
  /// Further calls do nothing.
  void stopCompositionAsOrderedByComposition();
  /// Stops the composition if it isn't stopped (waiting for it) and ends the runner watch.
  /// Idempotent.
  void fini();

  bool isStopped() const { return stopped_.load(); }
  pid_t getRunnerPid() const { return runnerPid_; }
  bool isPaused() const { return paused_; }
  void *getExecutableHandle() const { return executableHandle_; }
  void *getMessagingContext() const { return messagingContext_; }
  const std::string &getControlUrl() const { return controlUrl_; }
  const std::string &getTelemetryUrl() const { return telemetryUrl_; }
  KyrRuntimePersistentState *getPersistentState() { return &persistentState_; }

  /// Between the two (calls nest), termination requests (SIGINT, SIGTERM, quitting the
  /// application) wait. Process-wide, like the application they stand for.
  void disableTermination();
  void enableTermination();

  // --- Per-runtime-state records of the dataflow runtime (KyrRuntime*.cc) go here. ---
  /// The dataflow runtime's records of this state: its compositions, node locks, events and
  /// workers (KyrRuntimeDataflow.h).
  KyrRuntimeDataflow &getDataflow() { return *dataflow_; }

 private:
  enum class Phase { created, initialised, starting, started, stopping, stopped };

  void watchRunner();
  void checkRunner();
  void finishStop();
  void waitFor(const std::function<bool()> &isDone);
  static void stopAllForTermination();
  /// What the stops of the live states wait for, in words (for a forced end's line).
  static std::string describeStopsForTermination();
  std::string describeStop();

  std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::created;
  bool stopOrdered_ = false;
  bool finished_ = false;
  std::atomic<bool> stopped_{false};
  KyrRuntimePersistentState persistentState_;

  dispatch_queue_t lifecycleQueue_;
  KyrCompositionEntryPoints entryPoints_;
  dispatch_source_t runnerWatch_ = nullptr;
  bool runnerEnded_ = false;  // lifecycle queue only

  void *messagingContext_ = nullptr;
  std::string controlUrl_;
  std::string telemetryUrl_;
  bool paused_ = false;
  pid_t runnerPid_ = 0;
  int runnerPipe_ = -1;
  bool continueIfRunnerDies_ = false;
  void *executableHandle_ = nullptr;

  std::unique_ptr<KyrRuntimeDataflow> dataflow_;  // ends after the stop, its workers drained
};
