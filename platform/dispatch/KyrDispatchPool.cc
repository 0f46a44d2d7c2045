// The growing thread pool behind the queues.

#include "platform/dispatch/KyrDispatchPool.h"

#include "platform/dispatch/KyrDispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>

namespace {
thread_local bool isPoolThread = false;
thread_local int blockingDepth = 0;
// Set once the process has begun to exit.
std::atomic<bool> processExiting{false};
}  // namespace

KyrDispatchPool &KyrDispatchPool::shared() {
  // Never destroyed: detached threads and late work outlive static destruction.
  static KyrDispatchPool *pool = new KyrDispatchPool();
  return *pool;
}

namespace {
// The cores this process may run on (a CPU set given by taskset or a container), not the
// machine's: on two of eight cores the pool keeps two threads running, as on a 2-core machine.
int usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return CPU_COUNT(&set);
  return int(std::thread::hardware_concurrency());
}
}  // namespace

KyrDispatchPool::KyrDispatchPool() : width(std::max(2, usableCores())) {
  std::atexit([] { processExiting = true; });
}

void KyrDispatchPool::submit(dispatch_queue_t queue, KyrDispatchWork &&work,
                             KyrDispatchBand band) {
  std::lock_guard<std::mutex> lock(mutex);
  bands[int(band)].push_back(Item{queue, std::move(work)});
  ++pending;
  startOrWakeThreadLocked();
}

// One more thread runs when work waits and fewer than `width` threads run (neither idle nor
// blocked): an idle one if there is one, else a new one.
void KyrDispatchPool::startOrWakeThreadLocked() {
  if (pending == 0 || threads - int(idle.size()) - blocked >= width)
    return;
  if (!idle.empty()) {
    IdleThread *thread = idle.back();
    idle.pop_back();
    thread->woken = true;
    thread->wake.notify_one();
    return;
  }
  if (threads >= maxThreads)
    return;
  try {
    std::thread(&KyrDispatchPool::threadMain, this).detach();
    ++threads;
  } catch (const std::system_error &error) {
    // Work still runs on the threads there are.
    KyrDispatch_reportMisuse("couldn't start a pool thread (%s)", error.what());
  }
}

void KyrDispatchPool::threadMain() {
  isPoolThread = true;
  pthread_setname_np(pthread_self(), "kyr.dispatch");
  IdleThread self;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (pending > 0) {
      auto band = std::find_if(bands.begin(), bands.end(), [](auto &b) { return !b.empty(); });
      Item item = std::move(band->front());
      band->pop_front();
      --pending;
      lock.unlock();
      item.queue->perform(std::move(item.work));
      lock.lock();
      continue;
    }
    self.woken = false;
    idle.push_back(&self);
    // An idle thread ends after a while, but not once the process exits: its thread-local
    // data (a GL thread's among them) would be freed beside the libraries' own teardown of it.
    while (!self.wake.wait_for(lock, idleLifetime, [&self] { return self.woken; })) {
      if (!processExiting) {
        idle.erase(std::find(idle.begin(), idle.end(), &self));
        --threads;
        return;
      }
    }
  }
}

void KyrDispatchPool::beginBlockingWait() {
  if (!isPoolThread || blockingDepth++ > 0)
    return;
  std::lock_guard<std::mutex> lock(mutex);
  ++blocked;
  startOrWakeThreadLocked();
}

void KyrDispatchPool::endBlockingWait() {
  if (!isPoolThread)
    return;
  if (blockingDepth == 0) {
    KyrDispatch_reportMisuse("KyrDispatch_endBlockingWait without a matching begin");
    return;
  }
  if (--blockingDepth > 0)
    return;
  std::lock_guard<std::mutex> lock(mutex);
  --blocked;
}

int KyrDispatchPool::threadCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return threads;
}

void KyrDispatch_beginBlockingWait(void) { KyrDispatchPool::shared().beginBlockingWait(); }

void KyrDispatch_endBlockingWait(void) { KyrDispatchPool::shared().endBlockingWait(); }

int KyrDispatch_getPoolThreadCount(void) { return KyrDispatchPool::shared().threadCount(); }
