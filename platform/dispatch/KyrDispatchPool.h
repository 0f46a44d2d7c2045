#pragma once
// The process-wide thread pool that runs every queue but the main queue.
//
// It keeps as many threads running as the process has cores to run on. A thread that blocks in a
// dispatch wait (or inside KyrDispatchBlockingWait) stops counting as running, so the pool
// starts or wakes another one while work is waiting: nested blocking waits never starve it.
// Threads idle for a few seconds end; there are never more than `maxThreads`.

#include "platform/dispatch/KyrDispatchObject.h"

#include <array>
#include <deque>
#include <vector>

/// The pool's priority bands, most urgent first.
enum class KyrDispatchBand { High, Default, Low, Background };
constexpr int KyrDispatchBandCount = 4;

class KyrDispatchPool {
 public:
  static KyrDispatchPool &shared();

  /// Queues `work` for `queue`'s perform on a pool thread. The caller keeps whatever
  /// reference the queue needs while the work is pending.
  void submit(dispatch_queue_t queue, KyrDispatchWork &&work, KyrDispatchBand band);
  void beginBlockingWait();
  void endBlockingWait();
  int threadCount();
  /// Threads it keeps running (the cores the process may use, at least 2).
  int Width() const { return width; }

  static constexpr int maxThreads = 512;
  static constexpr std::chrono::seconds idleLifetime{5};

 private:
  KyrDispatchPool();
  struct Item {
    dispatch_queue_t queue;
    KyrDispatchWork work;
  };
  struct IdleThread {
    std::condition_variable wake;
    bool woken = false;
  };

  void startOrWakeThreadLocked();
  void threadMain();

  std::mutex mutex;
  std::array<std::deque<Item>, KyrDispatchBandCount> bands;
  size_t pending = 0;
  std::vector<IdleThread *> idle;  // the most recently idled last
  int threads = 0;
  int blocked = 0;
  const int width;  // threads kept running
};
