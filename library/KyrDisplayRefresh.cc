// Display refresh: a ticking thread per running record, paced by the primary screen's
// refresh rate. X reports the vertical blanks of a window (Present's notifications, a GL
// buffer swap), not of a display, and the record has no window of its own: a steady clock at
// the rate of the primary screen's mode gives the triggers times in steps of one refresh,
// though not in phase with the display's own.

#include "library/KyrDisplayRefresh.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/window/KyrPlatformScreen.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

struct KyrDisplayRefreshInternal {
  KyrDisplayRefreshTrigger requestedFrameTrigger = nullptr;
  KyrDisplayRefreshTriggerWithContext requestedFrameTriggerWithContext = nullptr;
  void *triggerContext = nullptr;
  bool firstRequest = true;
  std::chrono::steady_clock::time_point initialTime;
  double period = 1.0 / 60;
  std::mutex mutex;
  std::condition_variable stopped;
  bool stopRequested = false;
  std::thread thread;  ///< the running (or last) refresh thread
};

namespace {

double primaryRefreshPeriod() {
  std::vector<KyrPlatformScreen> screens = KyrPlatformScreen_getList();
  double rate = screens.empty() ? 0 : screens.front().refreshRate;
  return rate > 1 ? 1 / rate : 1.0 / 60;
}

void destroy(void *pointer) {
  auto record = static_cast<KyrDisplayRefreshInternal *>(pointer);
  // A holder that forgot to disable must not leave a thread calling into freed memory.
  KyrDisplayRefresh_disableTriggers(record);
  record->~KyrDisplayRefreshInternal();
  free(record);
}

void run(KyrDisplayRefreshInternal *record) {
  using namespace std::chrono;
  auto period = duration_cast<steady_clock::duration>(duration<double>(record->period));
  auto next = steady_clock::now();
  std::unique_lock<std::mutex> lock(record->mutex);
  for (;;) {
    if (record->stopped.wait_until(lock, next, [&] { return record->stopRequested; }))
      return;
    if (record->firstRequest) {
      record->initialTime = next;
      record->firstRequest = false;
    }
    double t = duration<double>(next - record->initialTime).count();
    auto trigger = record->requestedFrameTrigger;
    auto triggerWithContext = record->requestedFrameTriggerWithContext;
    void *context = record->triggerContext;
    lock.unlock();
    if (trigger)
      trigger(t);
    if (triggerWithContext)
      triggerWithContext(context, t);
    lock.lock();
    next += period;
    // A slow trigger skips the refreshes it missed instead of firing them in a burst.
    auto now = steady_clock::now();
    if (next < now)
      next += ((now - next) / period + 1) * period;
  }
}

}  // namespace

KyrDisplayRefresh KyrDisplayRefresh_make(void *context) {
  void *memory = malloc(sizeof(KyrDisplayRefreshInternal));
  if (!memory)
    return nullptr;
  auto record = new (memory) KyrDisplayRefreshInternal;
  record->triggerContext = context;
  KyrRegisterF(record, destroy, __FILE__, __LINE__, __func__, "displayRefresh");
  return record;
}

void KyrDisplayRefresh_enableTriggers(KyrDisplayRefresh record, KyrDisplayRefreshTrigger trigger,
                                      KyrDisplayRefreshTriggerWithContext triggerWithContext) {
  if (!record)
    return;
  // Two running threads would fire the triggers twice a refresh.
  KyrDisplayRefresh_disableTriggers(record);
  record->period = primaryRefreshPeriod();
  std::lock_guard<std::mutex> lock(record->mutex);
  record->requestedFrameTrigger = trigger;
  record->requestedFrameTriggerWithContext = triggerWithContext;
  record->stopRequested = false;
  record->thread = std::thread(run, record);
  // The period comes from the mode's rate, not as a count of time units, and X tells no output
  // latency: the line gives the rate alone.
  KYR_DEBUG("Refresh: %g Hz", 1 / record->period);
}

void KyrDisplayRefresh_disableTriggers(KyrDisplayRefresh record) {
  if (!record)
    return;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(record->mutex);
    if (!record->thread.joinable())
      return;
    record->stopRequested = true;
    thread = std::move(record->thread);
  }
  // The thread waits on a condition, not for a display's callback: woken now, it stops at once
  // and the caller does not wait out the rest of a refresh period.
  record->stopped.notify_all();
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // a trigger that disables its own refresh
  else
    thread.join();
}

bool KyrDisplayRefresh_isRunning(KyrDisplayRefresh record) {
  if (!record)
    return false;
  std::lock_guard<std::mutex> lock(record->mutex);
  return record->thread.joinable();
}

double KyrDisplayRefresh_getPeriod(KyrDisplayRefresh record) {
  return record ? record->period : 0;
}
