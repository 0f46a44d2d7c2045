// The main queue: blocks wait until the main thread's event loop drains them.

#include "platform/dispatch/KyrDispatchQueue.h"

#include <cmath>
#include <deque>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/// The thread chosen by KyrDispatch_setMainThread; 0 means the process's first thread,
/// whose thread id is the process id (also in a forked child).
std::atomic<pid_t> chosenMainThread{0};

pid_t currentThreadId() { return pid_t(syscall(SYS_gettid)); }

class KyrMainQueue final : public dispatch_queue_s {
 public:
  KyrMainQueue() : dispatch_queue_s("kyr.dispatch.main", KyrDispatchBand::High, true) {}

  void async(KyrDispatchWork &&work) override {
    std::shared_ptr<const std::function<void()>> wake;
    {
      std::lock_guard<std::mutex> lock(mutex);
      items.push_back(std::move(work));
      wake = wakeup;
    }
    queued.notify_one();
    if (wake)
      (*wake)();
  }

  // Waiting on the main thread for the main thread would never end: run at once there.
  void sync(KyrDispatchWork &&work) override {
    if (KyrDispatch_isMainThread()) {
      KyrDispatchCurrentQueue current(this);
      work.run();
      return;
    }
    KyrDispatchWaiter done;
    async(KyrDispatchWork::ofBlock([&work, &done] {
      work.run();
      done.signal();
    }));
    done.wait();
  }

  void perform(KyrDispatchWork &&work) override { async(std::move(work)); }

  // The main queue can't be suspended (its blocks are the event loop's).
  void suspend() override {}
  void resume() override {}

  int drain(double maxWaitSeconds) {
    if (!KyrDispatch_isMainThread()) {
      KyrDispatch_reportMisuse("KyrDispatch_drainMainQueue off the main thread; nothing is run");
      return 0;
    }
    size_t due;
    {
      std::unique_lock<std::mutex> lock(mutex);
      auto hasWork = [this] { return !items.empty(); };
      if (!hasWork() && maxWaitSeconds > 0) {
        if (maxWaitSeconds < 1e9)
          queued.wait_for(lock, std::chrono::duration<double>(maxWaitSeconds), hasWork);
        else
          queued.wait(lock, hasWork);
      }
      due = items.size();
    }
    // Only the blocks queued by now: a block that queues another doesn't keep the event
    // loop here. One at a time, so that a block that drains again keeps the order.
    KyrDispatchCurrentQueue current(this);
    int ran = 0;
    for (; size_t(ran) < due; ++ran) {
      KyrDispatchWork work;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (items.empty())
          break;
        work = std::move(items.front());
        items.pop_front();
      }
      work.run();
    }
    return ran;
  }

  void setWakeup(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(mutex);
    wakeup = function ? std::make_shared<const std::function<void()>>(std::move(function))
                      : nullptr;
  }

 private:
  std::mutex mutex;
  std::condition_variable queued;
  std::deque<KyrDispatchWork> items;
  std::shared_ptr<const std::function<void()>> wakeup;
};

KyrMainQueue &mainQueue() {
  static KyrMainQueue *queue = new KyrMainQueue();
  return *queue;
}

}  // namespace

dispatch_queue_t KyrDispatch_mainQueue() { return &mainQueue(); }

int KyrDispatch_drainMainQueue(double maxWaitSeconds) { return mainQueue().drain(maxWaitSeconds); }

void KyrDispatch_setMainQueueWakeup(std::function<void()> wakeup) {
  mainQueue().setWakeup(std::move(wakeup));
}

bool KyrDispatch_isMainThread(void) {
  pid_t chosen = chosenMainThread.load(std::memory_order_acquire);
  return currentThreadId() == (chosen ? chosen : getpid());
}

void KyrDispatch_setMainThread(void) {
  chosenMainThread.store(currentThreadId(), std::memory_order_release);
}
