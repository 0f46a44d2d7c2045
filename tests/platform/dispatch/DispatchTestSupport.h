#pragma once
// Helpers shared by the dispatch tests.

#include "platform/dispatch/KyrDispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

/// A deadline far enough away that reaching it only means something hangs.
inline dispatch_time_t hangDeadline() {
  return dispatch_time(DISPATCH_TIME_NOW, int64_t(60 * NSEC_PER_SEC));
}

inline dispatch_time_t inMilliseconds(int64_t milliseconds) {
  return dispatch_time(DISPATCH_TIME_NOW, milliseconds * int64_t(NSEC_PER_MSEC));
}

/// Gives something that should not happen a chance to happen (negative checks only).
inline void settle(int milliseconds = 60) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

/// Raises `peak` to `value` if it is higher.
inline void raisePeak(std::atomic<int> &peak, int value) {
  int seen = peak.load();
  while (value > seen && !peak.compare_exchange_weak(seen, value)) {
  }
}

/// The number of threads the pool keeps running when none blocks.
inline int poolWidth() { return std::max(2, int(std::thread::hardware_concurrency())); }
