// dispatch_time and dispatch_walltime, and their deadlines on the monotonic clock.

#include "platform/dispatch/KyrDispatchTime.h"

#include <ctime>
#include <limits>

namespace {

constexpr int64_t maxTime = std::numeric_limits<int64_t>::max();

int64_t monotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             KyrDispatchClock::now().time_since_epoch())
      .count();
}

int64_t wallNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * int64_t(NSEC_PER_SEC) + now.tv_nsec;
}

bool isWallTime(dispatch_time_t when) {
  return when != DISPATCH_TIME_FOREVER && (when >> 63) != 0;
}

/// base + delta, kept within [1, maxTime]; never 0 (which means now) nor negative.
int64_t offset(int64_t base, int64_t delta) {
  int64_t sum;
  if (__builtin_add_overflow(base, delta, &sum))
    return delta > 0 ? maxTime : 1;
  return sum < 1 ? 1 : sum;
}

dispatch_time_t wallTime(int64_t nanoseconds) {
  // -maxTime is the smallest encoding; all bits set (-1) stays reserved for "forever".
  if (nanoseconds >= maxTime)
    return DISPATCH_TIME_FOREVER;
  return dispatch_time_t(-(nanoseconds < 2 ? 2 : nanoseconds));
}

}  // namespace

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t deltaNanoseconds) {
  if (when == DISPATCH_TIME_FOREVER)
    return DISPATCH_TIME_FOREVER;
  if (isWallTime(when))
    return wallTime(offset(-int64_t(when), deltaNanoseconds));
  int64_t base = when == DISPATCH_TIME_NOW ? monotonicNow() : int64_t(when);
  int64_t result = offset(base, deltaNanoseconds);
  return result == maxTime ? DISPATCH_TIME_FOREVER : dispatch_time_t(result);
}

dispatch_time_t dispatch_walltime(const struct timespec *when, int64_t deltaNanoseconds) {
  int64_t base = wallNow();
  if (when) {
    // Seconds beyond the nanoseconds' range are the farthest future or past there is.
    int64_t seconds;
    if (__builtin_mul_overflow(int64_t(when->tv_sec), int64_t(NSEC_PER_SEC), &seconds))
      seconds = when->tv_sec > 0 ? maxTime : -maxTime;
    base = offset(seconds, when->tv_nsec);
  }
  return wallTime(offset(base, deltaNanoseconds));
}

KyrDispatchClock::time_point KyrDispatchTime_deadline(dispatch_time_t when) {
  if (when == DISPATCH_TIME_NOW)
    return KyrDispatchClock::now();
  if (isWallTime(when)) {
    int64_t remaining;
    if (__builtin_sub_overflow(-int64_t(when), wallNow(), &remaining))
      remaining = maxTime;
    return KyrDispatchClock::time_point(std::chrono::nanoseconds(offset(monotonicNow(), remaining)));
  }
  return KyrDispatchClock::time_point(std::chrono::nanoseconds(int64_t(when)));
}
