// dispatch_once: the first caller runs the block; the others wait until it has.

#include "platform/dispatch/KyrDispatchObject.h"

#include <atomic>

namespace {
// Takes a predicate from not started through running to done with one compare-and-swap: the winner
// runs the block, and the losers sleep on a condition shared by all predicates.
constexpr long notStarted = 0, running = 1, done = ~0l;
std::mutex onceMutex;
std::condition_variable onceDone;
}  // namespace

void dispatch_once(dispatch_once_t *predicate, dispatch_block_t block) {
  if (!predicate) {
    KyrDispatch_reportMisuse("dispatch_once with a null predicate");
    return;
  }
  std::atomic_ref<long> state(*predicate);
  if (state.load(std::memory_order_acquire) == done)
    return;
  long expected = notStarted;
  if (state.compare_exchange_strong(expected, running, std::memory_order_acquire)) {
    if (block)
      block();
    // Storing done under the mutex closes the gap between a waiter's check and its sleep, in which
    // the notification would be missed.
    std::lock_guard<std::mutex> lock(onceMutex);
    state.store(done, std::memory_order_release);
    onceDone.notify_all();
    return;
  }
  std::unique_lock<std::mutex> lock(onceMutex);
  if (state.load(std::memory_order_acquire) == done)
    return;
  KyrDispatchBlockingWait blocking;
  onceDone.wait(lock, [&] { return state.load(std::memory_order_acquire) == done; });
}
