#pragma once
// What the dispatch modules share: the reference-counted object base, a unit of work, the
// waiter a dispatch_sync caller sleeps on, the queue a thread is running, and misuse reports.

#include "platform/dispatch/KyrDispatch.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

/// Every dispatch object. *_create gives a count of 1; the release that brings it to 0
/// deletes the object. Objects that still have work pending hold a reference of their own,
/// so the last user's release never frees work in flight.
struct dispatch_object_s {
  explicit dispatch_object_s(bool immortal = false) : immortal(immortal) {}
  virtual ~dispatch_object_s() = default;
  dispatch_object_s(const dispatch_object_s &) = delete;
  dispatch_object_s &operator=(const dispatch_object_s &) = delete;

  void retain();
  void release();
  virtual void suspend();
  virtual void resume();

  std::atomic<void *> context{nullptr};

 private:
  std::atomic<long> referenceCount{1};
  const bool immortal;  // global and main queues
};

/// Reports a caller's fault on stderr (the dispatch layer sits below the log).
void KyrDispatch_reportMisuse(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// One block or function call, as queued.
struct KyrDispatchWork {
  dispatch_block_t block;
  dispatch_function_t function = nullptr;
  void *context = nullptr;
  /// Left once the work has run (dispatch_group_async).
  dispatch_group_t group = nullptr;
  /// Set on the marker a dispatch_sync caller queues: reaching it hands the queue over to
  /// that caller instead of running anything.
  struct KyrDispatchWaiter *handOff = nullptr;

  static KyrDispatchWork ofBlock(dispatch_block_t block, dispatch_group_t group = nullptr) {
    KyrDispatchWork work;
    work.block = std::move(block);
    work.group = group;
    return work;
  }
  static KyrDispatchWork ofFunction(void *context, dispatch_function_t function) {
    KyrDispatchWork work;
    work.function = function;
    work.context = context;
    return work;
  }
  void run();
};

/// A one-time signal that one thread waits for. Waiting on a pool thread tells the pool.
struct KyrDispatchWaiter {
  void signal();
  void wait();

 private:
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;
};

/// Marks the calling thread as running `queue` for its lifetime (dispatch_get_specific, and
/// the detection of a dispatch_sync onto a queue the thread is already running).
class KyrDispatchCurrentQueue {
 public:
  explicit KyrDispatchCurrentQueue(dispatch_queue_t queue);
  ~KyrDispatchCurrentQueue();
  KyrDispatchCurrentQueue(const KyrDispatchCurrentQueue &) = delete;
  KyrDispatchCurrentQueue &operator=(const KyrDispatchCurrentQueue &) = delete;

  /// The innermost queue the calling thread runs, or null.
  static dispatch_queue_t innermost();
  /// Whether the calling thread is running `queue` at any level of nesting.
  static bool isRunning(dispatch_queue_t queue);

 private:
  dispatch_queue_t queue;
  KyrDispatchCurrentQueue *outer;
};

/// The object behind a pointer handed to a generic call, or null (with a report) for null.
dispatch_object_t KyrDispatch_object(void *object, const char *function);
