// Dispatch groups: a count of work in flight, waits for it to empty, and notifications.

#include "platform/dispatch/KyrDispatchQueue.h"
#include "platform/dispatch/KyrDispatchTime.h"

#include <vector>

// Counts work in flight, lets threads wait for the count to reach 0, and queues work to run then.
// The leave that brings it to 0 advances `emptyings`, wakes the waiters and hands the stored
// notifications to their queues. One mutex guards the count, `emptyings` and the notification
// list. The public functions report null arguments before they reach the struct.
struct dispatch_group_s : dispatch_object_s {
  std::mutex mutex;
  std::condition_variable emptied;
  long count = 0;
  uint64_t emptyings = 0;  // how often the count went back to 0
  struct Notification {
    // Retained by notify while the entry is stored, and released in leave once the work is queued.
    dispatch_queue_t queue;
    KyrDispatchWork work;
  };
  std::vector<Notification> notifications;

  // A group with work in flight holds a reference to itself, so that the work can
  // still leave it after its last user released it.
  void enter() {
    std::lock_guard<std::mutex> lock(mutex);
    if (count++ == 0)
      retain();
  }

  void leave() {
    std::vector<Notification> due;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (count == 0) {
        KyrDispatch_reportMisuse("dispatch_group_leave without a matching enter (%p)",
                                 (void *)this);
        // Returns with the count still 0, so the self-reference is not released twice.
        return;
      }
      if (--count > 0)
        return;
      ++emptyings;
      // Taking the list under the lock lets async run without it, and leaves later notifications
      // to the next emptying.
      due.swap(notifications);
      emptied.notify_all();
    }
    for (Notification &notification : due) {
      notification.queue->async(std::move(notification.work));
      notification.queue->release();
    }
    // Balances the retain in enter. It comes last and outside the lock, because it may free the
    // group along with its mutex.
    release();
  }

  long wait(dispatch_time_t timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    if (count == 0)
      return 0;
    uint64_t before = emptyings;
    // Testing the count could miss an emptying: if `emptyings` goes from 4 to 5 and a new enter
    // sets the count to 1 before this thread wakes, the wait still succeeds.
    auto done = [&] { return emptyings != before; };
    if (timeout == DISPATCH_TIME_NOW)
      return 1;
    // Lets the pool start another thread, which may be needed to run the very work waited for.
    KyrDispatchBlockingWait blocking;
    return KyrDispatchTime_waitUntil(emptied, lock, timeout, done) ? 0 : 1;
  }

  void notify(dispatch_queue_t queue, KyrDispatchWork &&work) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (count > 0) {
        queue->retain();
        notifications.push_back(Notification{queue, std::move(work)});
        return;
      }
    }
    // Already empty: the work is queued at once, after the lock is released.
    queue->async(std::move(work));
  }
};

namespace {
dispatch_group_t groupOrReport(dispatch_group_t group, const char *function) {
  if (!group)
    KyrDispatch_reportMisuse("%s with a null group", function);
  return group;
}
}  // namespace

dispatch_group_t dispatch_group_create(void) { return new dispatch_group_s(); }

void dispatch_group_enter(dispatch_group_t group) {
  if (groupOrReport(group, "dispatch_group_enter"))
    group->enter();
}

void dispatch_group_leave(dispatch_group_t group) {
  if (groupOrReport(group, "dispatch_group_leave"))
    group->leave();
}

long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout) {
  return groupOrReport(group, "dispatch_group_wait") ? group->wait(timeout) : 0;
}

void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue,
                           dispatch_block_t block) {
  if (!groupOrReport(group, "dispatch_group_notify"))
    return;
  if (!queue)
    KyrDispatch_reportMisuse("dispatch_group_notify with a null queue; nothing is run");
  else
    group->notify(queue, KyrDispatchWork::ofBlock(std::move(block)));
}

void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue,
                          dispatch_block_t block) {
  if (!groupOrReport(group, "dispatch_group_async"))
    return;
  if (!queue) {
    KyrDispatch_reportMisuse("dispatch_group_async with a null queue; nothing is run");
    return;
  }
  // Entering first keeps a wait or notify that follows from finding the group empty while the
  // block is still queued.
  group->enter();
  queue->async(KyrDispatchWork::ofBlock(std::move(block), group));
}
