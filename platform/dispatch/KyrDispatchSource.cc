// Timer sources. Firings that come while a delivery is queued or running add up and are
// delivered as one more run of the event handler; cancelling delivers the cancel handler
// once, after any event handler in progress.

#include "platform/dispatch/KyrDispatchSource.h"

#include <limits>

// Runs timer firings as handler calls on a target queue. setTimer arms the shared timers; fire(),
// cancel() and resume() then decide under the mutex whether a delivery is needed and queue one if
// none is under way. The delivering flag allows one delivery at a time, so event handler runs
// don't overlap even on a concurrent target. The generation number tells a firing of the current
// setting from one armed before a change. Handlers are called without the lock, so they may call
// back into the source.
const struct dispatch_source_type_s kyr_dispatch_source_type_timer = {1};

dispatch_source_s::dispatch_source_s(dispatch_queue_t target) : target(target) {
  target->retain();
}

dispatch_source_s::~dispatch_source_s() { target->release(); }

void dispatch_source_s::setTimer(dispatch_time_t start, uint64_t intervalNanoseconds) {
  bool dropped = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled)
      return;
    // Makes firings armed under the earlier setting stale; those counted but not yet delivered are
    // dropped too.
    ++generation;
    pendingFirings = 0;
    // An interval of 0, or one too large for signed nanoseconds, means a single firing.
    bool oneShot = intervalNanoseconds == 0 ||
                   intervalNanoseconds >= uint64_t(std::numeric_limits<int64_t>::max());
    interval = std::chrono::nanoseconds(oneShot ? 0 : int64_t(intervalNanoseconds));
    if (start == DISPATCH_TIME_FOREVER)
      dropped = KyrDispatchTimers::shared().disarm(this);
    else
      KyrDispatchTimers::shared().arm(this, KyrDispatchTime_deadline(start), generation);
  }
  // Done after the lock is let go, because a last release destroys the mutex along with the
  // source.
  if (dropped)
    release();
}

// The replaced handler is freed after the lock is let go (declared before it).
void dispatch_source_s::setEventHandler(dispatch_block_t handler) {
  Handler replaced;
  std::lock_guard<std::mutex> lock(mutex);
  replaced = std::move(eventHandler);
  // Held in a shared pointer so that deliver() can copy it and run it while another thread
  // replaces it. Once the cancellation has been delivered, no new handler is kept.
  if (handler && !cancelDelivered)
    eventHandler = std::make_shared<const dispatch_block_t>(std::move(handler));
}

void dispatch_source_s::setCancelHandler(dispatch_block_t handler) {
  Handler replaced;
  std::lock_guard<std::mutex> lock(mutex);
  replaced = std::move(cancelHandler);
  if (handler && !cancelDelivered)
    cancelHandler = std::make_shared<const dispatch_block_t>(std::move(handler));
}

void dispatch_source_s::cancel() {
  bool dropped, start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled)
      return;
    cancelled = true;
    ++generation;
    dropped = KyrDispatchTimers::shared().disarm(this);
    // False while suspended or while a delivery is under way: resume() or the running deliver()
    // then sees to the cancel handler.
    start = !delivering && needsDeliveryLocked();
    delivering = delivering || start;
  }
  if (start)
    scheduleDelivery();
  if (dropped)
    release();
}

bool dispatch_source_s::isCancelled() {
  std::lock_guard<std::mutex> lock(mutex);
  return cancelled;
}

void dispatch_source_s::suspend() {
  std::lock_guard<std::mutex> lock(mutex);
  ++suspendCount;
}

void dispatch_source_s::resume() {
  bool start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (suspendCount == 0) {
      KyrDispatch_reportMisuse("dispatch_resume of a source that isn't suspended (%p)",
                               (void *)this);
      return;
    }
    --suspendCount;
    start = !delivering && needsDeliveryLocked();
    delivering = delivering || start;
  }
  if (start)
    scheduleDelivery();
}

void dispatch_source_s::fire(uint64_t firedGeneration, KyrDispatchClock::time_point deadline) {
  bool start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled || firedGeneration != generation)
      return;  // cancelled, or set anew since this firing was armed
    ++pendingFirings;
    // A repeating timer fires again unless two more intervals run past the clock's range
    // (such a firing would never come).
    int64_t twoIntervals, horizon;
    bool repeats = interval.count() > 0 &&
                   !__builtin_mul_overflow(interval.count(), int64_t(2), &twoIntervals) &&
                   !__builtin_add_overflow(deadline.time_since_epoch().count(), twoIntervals,
                                           &horizon);
    if (repeats) {
      // The next firing keeps to the original schedule; those missed count as fired.
      KyrDispatchClock::time_point next = deadline + interval;
      KyrDispatchClock::time_point now = KyrDispatchClock::now();
      if (next <= now) {
        // With an interval of 10, a deadline of 100 and now at 135, next starts at 110, missed is
        // 25 / 10 + 1 = 3, next becomes 140 and 3 more firings are added. The + 1 counts next
        // itself.
        auto missed = (now - next) / interval + 1;
        next += missed * interval;
        pendingFirings += missed;
      }
      KyrDispatchTimers::shared().arm(this, next, generation);
    }
    start = !delivering && needsDeliveryLocked();
    delivering = delivering || start;
  }
  if (start)
    scheduleDelivery();
}

bool dispatch_source_s::needsDeliveryLocked() const {
  if (suspendCount > 0)
    return false;
  // Once cancelled, pending firings no longer matter; only an undelivered cancellation does.
  return cancelled ? !cancelDelivered : pendingFirings > 0;
}

// The caller must have set delivering under the lock first, or two deliveries could be queued at
// once.
void dispatch_source_s::scheduleDelivery() {
  retain();  // released when the delivery ends
  target->async(KyrDispatchWork::ofFunction(this, &dispatch_source_s::deliver));
}

void dispatch_source_s::deliver(void *source) { static_cast<dispatch_source_s *>(source)->deliver(); }

void dispatch_source_s::deliver() {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!cancelled && suspendCount == 0 && pendingFirings > 0) {
      // Cleared before the handler runs, so firings that come during it ask for another run.
      // However many were pending, this is one call.
      pendingFirings = 0;
      handler = eventHandler;
    }
  }
  if (handler && *handler)
    (*handler)();
  handler.reset();

  Handler cancelling;
  bool again;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Checked after the event handler, so a cancel() made from inside it is answered in this same
    // delivery unless the source is suspended.
    if (cancelled && !cancelDelivered && suspendCount == 0) {
      cancelDelivered = true;
      cancelling = std::move(cancelHandler);
      handler = std::move(eventHandler);  // freed below, outside the lock
    }
    again = needsDeliveryLocked();
    // When more is due the flag stays set, so nobody else queues a delivery, and the reference
    // taken in scheduleDelivery() carries over to the next run.
    delivering = again;
  }
  handler.reset();
  if (cancelling && *cancelling)
    (*cancelling)();
  cancelling.reset();
  if (again)  // firings came meanwhile: one more run, after what the target queued since
    target->async(KyrDispatchWork::ofFunction(this, &dispatch_source_s::deliver));
  else
    release();
}

namespace {
dispatch_source_t sourceOrReport(dispatch_source_t source, const char *function) {
  if (!source)
    KyrDispatch_reportMisuse("%s with a null source", function);
  return source;
}
}  // namespace

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t, unsigned long,
                                         dispatch_queue_t queue) {
  if (type != DISPATCH_SOURCE_TYPE_TIMER) {
    KyrDispatch_reportMisuse("dispatch_source_create: only timer sources exist");
    return nullptr;
  }
  // Without a queue, the handlers run on a global one.
  return new dispatch_source_s(queue ? queue : dispatch_get_global_queue(0, 0));
}

void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start,
                               uint64_t intervalNanoseconds, uint64_t) {
  if (sourceOrReport(source, "dispatch_source_set_timer"))
    source->setTimer(start, intervalNanoseconds);
}

void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler) {
  if (sourceOrReport(source, "dispatch_source_set_event_handler"))
    source->setEventHandler(std::move(handler));
}

void dispatch_source_set_cancel_handler(dispatch_source_t source, dispatch_block_t handler) {
  if (sourceOrReport(source, "dispatch_source_set_cancel_handler"))
    source->setCancelHandler(std::move(handler));
}

void dispatch_source_cancel(dispatch_source_t source) {
  if (sourceOrReport(source, "dispatch_source_cancel"))
    source->cancel();
}

long dispatch_source_testcancel(dispatch_source_t source) {
  // A null source is reported and counts as not cancelled.
  return sourceOrReport(source, "dispatch_source_testcancel") && source->isCancelled();
}
