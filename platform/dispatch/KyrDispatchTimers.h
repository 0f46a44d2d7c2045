#pragma once
// The one timer thread: it delivers dispatch_after work and fires timer sources when due.

#include "platform/dispatch/KyrDispatchObject.h"
#include "platform/dispatch/KyrDispatchTime.h"

#include <map>
#include <optional>
#include <utility>

/// Where an armed timer sits in the timer thread's schedule; held by the source, read and
/// written only under the timer thread's lock.
using KyrDispatchTimerKey = std::pair<KyrDispatchClock::time_point, uint64_t>;

class KyrDispatchTimers {
 public:
  static KyrDispatchTimers &shared();

  /// Queues `work` on `queue` at `when` (dispatch_after); the queue is held until then.
  void after(dispatch_time_t when, dispatch_queue_t queue, KyrDispatchWork &&work);
  /// Fires `source` (its fire(generation, deadline)) at `deadline`, replacing the firing it
  /// had armed. The schedule holds a reference to an armed source.
  void arm(dispatch_source_t source, KyrDispatchClock::time_point deadline, uint64_t generation);
  /// Drops the source's armed firing. True when there was one: its reference is then the
  /// caller's to release (outside its locks).
  bool disarm(dispatch_source_t source);

 private:
  KyrDispatchTimers() = default;
  struct Entry {
    dispatch_source_t source;  // or, for dispatch_after, null and:
    uint64_t generation;
    dispatch_queue_t queue;
    KyrDispatchWork work;
  };
  void insertLocked(KyrDispatchClock::time_point deadline, Entry &&entry,
                    std::optional<KyrDispatchTimerKey> *key);
  void threadMain();

  std::mutex mutex;
  std::condition_variable changed;
  std::map<KyrDispatchTimerKey, Entry> schedule;
  uint64_t serial = 0;
  bool threadStarted = false;
};
