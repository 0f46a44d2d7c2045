// The timer thread: one schedule of deadlines, fired in order.

#include "platform/dispatch/KyrDispatchTimers.h"

#include "platform/dispatch/KyrDispatchQueue.h"
#include "platform/dispatch/KyrDispatchSource.h"

#include <pthread.h>
#include <system_error>
#include <thread>

// Holds pending deadlines in one ordered map, whose front entry a single detached thread waits for
// and takes off. after() adds queued work while arm() and disarm() add and drop source firings,
// all under one mutex. A source's timerKey names its map entry and changes together with the map.
// Work and firings are handed over with the mutex released.
KyrDispatchTimers &KyrDispatchTimers::shared() {
  // Never destroyed: its detached thread runs until the process ends.
  static KyrDispatchTimers *timers = new KyrDispatchTimers();
  return *timers;
}

void KyrDispatchTimers::after(dispatch_time_t when, dispatch_queue_t queue,
                              KyrDispatchWork &&work) {
  if (when == DISPATCH_TIME_FOREVER)
    return;  // never due
  if (when == DISPATCH_TIME_NOW) {
    queue->async(std::move(work));
    return;
  }
  queue->retain();
  std::lock_guard<std::mutex> lock(mutex);
  insertLocked(KyrDispatchTime_deadline(when), Entry{nullptr, 0, queue, std::move(work)}, nullptr);
}

void KyrDispatchTimers::arm(dispatch_source_t source, KyrDispatchClock::time_point deadline,
                            uint64_t generation) {
  std::lock_guard<std::mutex> lock(mutex);
  if (source->timerKey)
    schedule.erase(*source->timerKey);  // its reference passes to the new entry
  else
    source->retain();
  insertLocked(deadline, Entry{source, generation, nullptr, KyrDispatchWork()},
               &source->timerKey);
}

bool KyrDispatchTimers::disarm(dispatch_source_t source) {
  std::lock_guard<std::mutex> lock(mutex);
  // No key also means that the thread may just have taken the entry: that firing still reaches
  // fire(), carrying its old generation.
  if (!source->timerKey)
    return false;
  schedule.erase(*source->timerKey);
  source->timerKey.reset();
  return true;
}

void KyrDispatchTimers::insertLocked(KyrDispatchClock::time_point deadline, Entry &&entry,
                                     std::optional<KyrDispatchTimerKey> *key) {
  // The serial keeps keys unique, so entries with equal deadlines all fit in the map and fire in
  // the order they were added.
  KyrDispatchTimerKey at{deadline, serial++};
  // Must be worked out before the emplace. With 50 at the front, a new 30 wakes the thread, but 70
  // needn't.
  bool earliest = schedule.empty() || at < schedule.begin()->first;
  schedule.emplace(at, std::move(entry));
  if (key)
    *key = at;
  if (!threadStarted) {
    try {
      std::thread(&KyrDispatchTimers::threadMain, this).detach();
      threadStarted = true;
    } catch (const std::system_error &error) {
      // Tried again with the next timer.
      KyrDispatch_reportMisuse("couldn't start the timer thread (%s)", error.what());
    }
  } else if (earliest) {
    changed.notify_one();
  }
}

void KyrDispatchTimers::threadMain() {
  pthread_setname_np(pthread_self(), "kyr.dispatch.timer");
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (schedule.empty()) {
      changed.wait(lock);
      continue;
    }
    auto first = schedule.begin();
    KyrDispatchClock::time_point deadline = first->first.first;
    if (deadline > KyrDispatchClock::now()) {
      changed.wait_until(lock, deadline);
      continue;
    }
    Entry entry = std::move(first->second);
    schedule.erase(first);
    // Cleared under the same lock as the erase; a stale key would make arm() skip its retain().
    if (entry.source)
      entry.source->timerKey.reset();
    // The mutex isn't recursive: arm() or disarm() called from within fire() would deadlock if it
    // were still held.
    lock.unlock();
    if (entry.source) {
      entry.source->fire(entry.generation, deadline);
      entry.source->release();
    } else {
      entry.queue->async(std::move(entry.work));
      entry.queue->release();
    }
    lock.lock();
  }
}
