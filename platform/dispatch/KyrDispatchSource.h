#pragma once
// Timer sources: event handlers delivered to a target queue, one at a time.

#include "platform/dispatch/KyrDispatchQueue.h"
#include "platform/dispatch/KyrDispatchTimers.h"

#include <memory>

struct dispatch_source_type_s {
  int kind;
};

struct dispatch_source_s : dispatch_object_s {
  explicit dispatch_source_s(dispatch_queue_t target);
  ~dispatch_source_s() override;

  void setTimer(dispatch_time_t start, uint64_t interval);
  void setEventHandler(dispatch_block_t handler);
  void setCancelHandler(dispatch_block_t handler);
  void cancel();
  bool isCancelled();
  void suspend() override;
  void resume() override;

  /// The timer thread's call when the firing armed as `generation` is due.
  void fire(uint64_t generation, KyrDispatchClock::time_point deadline);

  /// Guarded by the timer thread's lock (KyrDispatchTimers).
  std::optional<KyrDispatchTimerKey> timerKey;

 private:
  using Handler = std::shared_ptr<const dispatch_block_t>;

  bool needsDeliveryLocked() const;
  void scheduleDelivery();
  static void deliver(void *source);
  void deliver();

  dispatch_queue_t const target;
  std::mutex mutex;
  Handler eventHandler;
  Handler cancelHandler;
  std::chrono::nanoseconds interval{0};  // 0: one-shot
  uint64_t generation = 0;               // of the current timer setting
  unsigned long pendingFirings = 0;      // not yet delivered
  int suspendCount = 1;                  // sources start suspended
  bool cancelled = false;
  bool cancelDelivered = false;
  bool delivering = false;  // a delivery is queued on the target or running
};
