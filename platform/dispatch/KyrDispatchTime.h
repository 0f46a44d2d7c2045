#pragma once
// Dispatch times as deadlines on the monotonic clock, and waits until them.
//
// A dispatch time below 2^63 is a reading of the monotonic clock in nanoseconds; a wall-clock
// time (dispatch_walltime) is the negated nanoseconds since the Unix epoch, so it has the top
// bit set; DISPATCH_TIME_FOREVER (all bits) is never.

#include "platform/dispatch/KyrDispatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using KyrDispatchClock = std::chrono::steady_clock;

/// The monotonic deadline of a dispatch time; a wall-clock time is taken from the wall clock
/// now. Not meaningful for DISPATCH_TIME_FOREVER.
KyrDispatchClock::time_point KyrDispatchTime_deadline(dispatch_time_t when);

/// Waits on `condition` until `done()` holds or `timeout` passes; gives `done()`.
/// DISPATCH_TIME_NOW never waits; DISPATCH_TIME_FOREVER waits for ever.
template <class Predicate>
bool KyrDispatchTime_waitUntil(std::condition_variable &condition,
                               std::unique_lock<std::mutex> &lock, dispatch_time_t timeout,
                               Predicate done) {
  if (done() || timeout == DISPATCH_TIME_NOW)
    return done();
  if (timeout == DISPATCH_TIME_FOREVER) {
    condition.wait(lock, done);
    return true;
  }
  return condition.wait_until(lock, KyrDispatchTime_deadline(timeout), done);
}
