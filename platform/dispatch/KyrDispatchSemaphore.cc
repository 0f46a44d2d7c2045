// Counting semaphores with time-outs.

#include "platform/dispatch/KyrDispatchObject.h"
#include "platform/dispatch/KyrDispatchTime.h"

// Keeps a count under a mutex: a wait takes one from it, blocking until a signal or the time-out
// if there is none, and returns 0 on success and 1 otherwise. With a count of 1, the first wait
// returns 0, a second with DISPATCH_TIME_NOW returns 1, and a signal then returns 0, as nobody is
// waiting.
struct dispatch_semaphore_s : dispatch_object_s {
  explicit dispatch_semaphore_s(long value) : value(value) {}

  std::mutex mutex;
  std::condition_variable signalled;
  long value;
  long waiters = 0;

  long wait(dispatch_time_t timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    auto available = [this] { return value > 0; };
    if (!available()) {
      if (timeout == DISPATCH_TIME_NOW)
        return 1;
      // Made only when the thread is about to block, so a wait that succeeds at once leaves the
      // pool's accounting alone.
      KyrDispatchBlockingWait blocking;
      ++waiters;
      bool taken = KyrDispatchTime_waitUntil(signalled, lock, timeout, available);
      --waiters;
      if (!taken)
        return 1;
    }
    --value;
    return 0;
  }

  long signal() {
    std::lock_guard<std::mutex> lock(mutex);
    ++value;
    if (waiters == 0)
      return 0;
    signalled.notify_one();
    return 1;
  }
};

dispatch_semaphore_t dispatch_semaphore_create(long value) {
  if (value < 0) {
    KyrDispatch_reportMisuse("dispatch_semaphore_create(%ld): a count can't be negative", value);
    return nullptr;
  }
  return new dispatch_semaphore_s(value);
}

long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout) {
  if (!semaphore) {
    KyrDispatch_reportMisuse("dispatch_semaphore_wait with a null semaphore");
    return 1;
  }
  return semaphore->wait(timeout);
}

long dispatch_semaphore_signal(dispatch_semaphore_t semaphore) {
  if (!semaphore) {
    KyrDispatch_reportMisuse("dispatch_semaphore_signal with a null semaphore");
    return 0;
  }
  return semaphore->signal();
}
