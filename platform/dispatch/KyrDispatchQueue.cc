// Serial and concurrent queues on the pool, the global queues, and the calls that take a queue.

#include "platform/dispatch/KyrDispatchQueue.h"

#include "platform/dispatch/KyrDispatchTimers.h"

#include <algorithm>
#include <deque>

// Turns the C queue calls into units of work and decides when and on which thread they run. A
// serial queue has one owner at a time, a pool thread or a sync caller, and ownership is passed on
// together with one reference. A concurrent queue sends async blocks straight to the pool and
// holds them back only while suspended. Both mark the running thread with KyrDispatchCurrentQueue,
// which the specifics, the default label and the serial queue's deadlock check read.
const struct dispatch_queue_attr_s kyr_dispatch_queue_attr_concurrent = {
    true, KyrDispatchBand::Default};

dispatch_queue_s::dispatch_queue_s(const char *label, KyrDispatchBand band, bool immortal)
    : dispatch_object_s(immortal), label(label ? label : ""), band(band) {}

// Runs on whichever thread drops the last reference, so these destructors may be called off the
// queue.
dispatch_queue_s::~dispatch_queue_s() {
  for (const Specific &specific : specifics)
    if (specific.destructor)
      specific.destructor(specific.context);
}

void dispatch_queue_s::setSpecific(const void *key, void *context,
                                   dispatch_function_t destructor) {
  // The old entry is copied out so that its destructor runs after the lock is let go; one that
  // called getSpecific or setSpecific on this queue would otherwise deadlock.
  Specific replaced{nullptr, nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(specificsMutex);
    auto it = std::find_if(specifics.begin(), specifics.end(),
                           [key](const Specific &s) { return s.key == key; });
    if (it != specifics.end()) {
      replaced = *it;
      specifics.erase(it);
    }
    if (context)
      specifics.push_back(Specific{key, context, destructor});
  }
  if (replaced.destructor)
    replaced.destructor(replaced.context);
}

void *dispatch_queue_s::getSpecific(const void *key) {
  std::lock_guard<std::mutex> lock(specificsMutex);
  for (const Specific &specific : specifics)
    if (specific.key == key)
      return specific.context;
  return nullptr;
}

namespace {

/// Runs one block at a time in submission order. Whoever runs the queue (a pool thread
/// draining it, or a dispatch_sync caller it was handed to) owns it and holds a reference;
/// so does each queued block.
class KyrSerialQueue final : public dispatch_queue_s {
 public:
  KyrSerialQueue(const char *label, KyrDispatchBand band) : dispatch_queue_s(label, band, false) {}

  void async(KyrDispatchWork &&work) override {
    bool start;
    // The block's reference, dropped in drain() once it has run; the owner's is a separate one,
    // taken in claimIdleLocked().
    retain();
    {
      std::lock_guard<std::mutex> lock(mutex);
      items.push_back(std::move(work));
      // Only a call that finds the queue idle claims it and submits a drain; an existing owner
      // picks the new block up in drain() or relinquish().
      start = claimLocked();
    }
    if (start)
      schedule();
  }

  // Runs the work on the calling thread, not in the pool. An idle, empty queue is claimed on the
  // spot; otherwise a marker takes a place in line and the caller sleeps until drain() signals it,
  // so blocks queued earlier still run first. The marker takes no reference, so the caller's must
  // last.
  void sync(KyrDispatchWork &&work) override {
    if (KyrDispatchCurrentQueue::isRunning(this)) {
      KyrDispatch_reportMisuse(
          "dispatch_sync onto queue \"%s\", which this thread is running, would deadlock; "
          "running the block at once",
          label.c_str());
      KyrDispatchCurrentQueue current(this);
      work.run();
      return;
    }
    KyrDispatchWaiter turn;
    bool owner;
    {
      std::lock_guard<std::mutex> lock(mutex);
      owner = items.empty() && claimIdleLocked();
      if (!owner) {
        KyrDispatchWork marker;
        marker.handOff = &turn;
        items.push_back(std::move(marker));
      }
    }
    if (!owner)
      turn.wait();  // the queue is ours once the drain reaches the marker
    {
      KyrDispatchCurrentQueue current(this);
      work.run();
    }
    relinquish();
  }

  // The submitted item is an empty token: the real blocks stay in items, where drain() takes them
  // in order.
  void perform(KyrDispatchWork &&) override { drain(); }

  // Takes effect between blocks: one already running finishes, and drain() checks the count before
  // it takes the next.
  void suspend() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++suspendCount;
  }

  void resume() override {
    bool start;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (suspendCount == 0) {
        KyrDispatch_reportMisuse("dispatch_resume of queue \"%s\", which isn't suspended",
                                 label.c_str());
        return;
      }
      --suspendCount;
      // Claims nothing while other suspensions remain, or while the owner from before the
      // suspension is still at work; that owner then goes on by itself.
      start = claimLocked();
    }
    if (start)
      schedule();
  }

 private:
  // Blocks run before the queue goes back to the pool, so that one busy queue
  // doesn't hold a thread from the others for ever.
  static constexpr int batchLimit = 32;

  // Makes the caller the owner; needs the mutex held. The reference taken here travels with
  // ownership, through schedule() or a hand-off, until drain() or relinquish() gives both up.
  bool claimIdleLocked() {
    if (owned || suspendCount > 0)
      return false;
    owned = true;
    retain();
    return true;
  }

  bool claimLocked() { return !items.empty() && claimIdleLocked(); }

  void schedule() { KyrDispatchPool::shared().submit(this, KyrDispatchWork(), band); }

  /// The owner is done: the queue goes back to the pool when it has more to run.
  void relinquish() {
    bool more;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // With more to run, the queue stays owned and keeps the owner's reference; only the thread
      // changes. Clearing owned here would let an async submit a second drain beside this one.
      more = suspendCount == 0 && !items.empty();
      owned = more;
    }
    if (more)
      schedule();
    else
      release();
  }

  void drain() {
    for (int ran = 0;; ++ran) {
      KyrDispatchWork work;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Checking and clearing owned in one locked step leaves no gap: a block added afterwards
        // finds the queue unowned and claims it.
        if (suspendCount > 0 || items.empty()) {
          owned = false;
          break;
        }
        // With 40 blocks queued, ran goes from 0 to 31 taking one each; at 32 nothing is taken and
        // the queue is resubmitted with 8 left. With exactly 32, the check above ends the drain
        // instead.
        if (ran < batchLimit) {
          work = std::move(items.front());
          items.pop_front();
        }
      }
      if (ran == batchLimit)
        return schedule();
      if (work.handOff)
        return work.handOff->signal();  // ownership and reference pass to the waiter
      {
        KyrDispatchCurrentQueue current(this);
        work.run();
      }
      release();  // the block's reference; the owner's keeps the queue
    }
    release();
  }

  std::mutex mutex;
  std::deque<KyrDispatchWork> items;
  bool owned = false;
  int suspendCount = 0;
};

/// Runs blocks side by side in the pool, in submission order of their start. Each pending
/// block holds a reference to the queue. The global queues are concurrent queues that
/// can't be suspended or freed.
class KyrConcurrentQueue final : public dispatch_queue_s {
 public:
  KyrConcurrentQueue(const char *label, KyrDispatchBand band, bool global)
      : dispatch_queue_s(label, band, global), global(global) {}

  void async(KyrDispatchWork &&work) override {
    // Dropped by perform() once the block has run, also for a block held back first. On a global
    // queue both are no-ops, as it is immortal.
    retain();
    if (!global) {
      std::lock_guard<std::mutex> lock(mutex);
      if (suspendCount > 0) {
        held.push_back(std::move(work));
        return;
      }
    }
    KyrDispatchPool::shared().submit(this, std::move(work), band);
  }

  // Runs on the caller's thread without queuing, since blocks here may overlap; only a suspended
  // queue makes the caller wait, on a marker that resume() signals.
  void sync(KyrDispatchWork &&work) override {
    KyrDispatchWaiter turn;
    bool wait = false;
    if (!global) {
      std::lock_guard<std::mutex> lock(mutex);
      if (suspendCount > 0) {
        KyrDispatchWork marker;
        marker.handOff = &turn;
        held.push_back(std::move(marker));
        wait = true;
      }
    }
    if (wait)
      turn.wait();
    KyrDispatchCurrentQueue current(this);
    work.run();
  }

  void perform(KyrDispatchWork &&work) override {
    {
      KyrDispatchCurrentQueue current(this);
      work.run();
    }
    release();
  }

  void suspend() override {
    if (global)
      return;  // as in libdispatch, no effect on a global queue
    std::lock_guard<std::mutex> lock(mutex);
    ++suspendCount;
  }

  void resume() override {
    if (global)
      return;
    // Held work is swapped out and submitted after the lock is let go, so the pool's lock isn't
    // taken inside the queue's.
    std::deque<KyrDispatchWork> released;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (suspendCount == 0) {
        KyrDispatch_reportMisuse("dispatch_resume of queue \"%s\", which isn't suspended",
                                 label.c_str());
        return;
      }
      if (--suspendCount == 0)
        released.swap(held);
    }
    for (KyrDispatchWork &work : released) {
      if (work.handOff)
        work.handOff->signal();
      else
        KyrDispatchPool::shared().submit(this, std::move(work), band);
    }
  }

 private:
  const bool global;
  std::mutex mutex;
  std::deque<KyrDispatchWork> held;  // queued while suspended
  int suspendCount = 0;
};

// Accepts priority constants and QoS classes in one switch. An unlisted value gives Default with
// known set to false, and the caller decides whether to report it.
KyrDispatchBand bandOfPriority(long identifier, bool *known) {
  *known = true;
  switch (identifier) {
    case DISPATCH_QUEUE_PRIORITY_HIGH:
    case QOS_CLASS_USER_INTERACTIVE:
    case QOS_CLASS_USER_INITIATED:
      return KyrDispatchBand::High;
    case DISPATCH_QUEUE_PRIORITY_DEFAULT:
    case QOS_CLASS_DEFAULT:
      return KyrDispatchBand::Default;
    case DISPATCH_QUEUE_PRIORITY_LOW:
    case QOS_CLASS_UTILITY:
      return KyrDispatchBand::Low;
    case DISPATCH_QUEUE_PRIORITY_BACKGROUND:
    case QOS_CLASS_BACKGROUND:
      return KyrDispatchBand::Background;
    default:
      *known = false;
      return KyrDispatchBand::Default;
  }
}

dispatch_queue_t queueOrReport(dispatch_queue_t queue, const char *function) {
  if (!queue)
    KyrDispatch_reportMisuse("%s with a null queue; nothing is run", function);
  return queue;
}

}  // namespace

dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr,
                                                              int qosClass, int) {
  // A static table, so the returned pointers need no freeing. Columns follow the order of
  // KyrDispatchBand: a concurrent attribute with QOS_CLASS_UTILITY picks row 1, column 2, which is
  // {true, Low}. An unknown class quietly becomes Default.
  static const dispatch_queue_attr_s attributes[2][KyrDispatchBandCount] = {
      {{false, KyrDispatchBand::High},
       {false, KyrDispatchBand::Default},
       {false, KyrDispatchBand::Low},
       {false, KyrDispatchBand::Background}},
      {{true, KyrDispatchBand::High},
       {true, KyrDispatchBand::Default},
       {true, KyrDispatchBand::Low},
       {true, KyrDispatchBand::Background}}};
  bool known;
  KyrDispatchBand band = bandOfPriority(qosClass, &known);
  return &attributes[attr && attr->concurrent][int(band)];
}

dispatch_queue_t dispatch_queue_create(const char *label, dispatch_queue_attr_t attr) {
  KyrDispatchBand band = attr ? attr->band : KyrDispatchBand::Default;
  if (attr && attr->concurrent)
    return new KyrConcurrentQueue(label, band, false);
  return new KyrSerialQueue(label, band);
}

dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long) {
  // Created once, on first use, and not freed. The array order must match KyrDispatchBand, whose
  // value is the index.
  static KyrConcurrentQueue *const queues[KyrDispatchBandCount] = {
      new KyrConcurrentQueue("kyr.dispatch.global.high", KyrDispatchBand::High, true),
      new KyrConcurrentQueue("kyr.dispatch.global.default", KyrDispatchBand::Default, true),
      new KyrConcurrentQueue("kyr.dispatch.global.low", KyrDispatchBand::Low, true),
      new KyrConcurrentQueue("kyr.dispatch.global.background", KyrDispatchBand::Background,
                             true)};
  bool known;
  KyrDispatchBand band = bandOfPriority(identifier, &known);
  if (!known)
    KyrDispatch_reportMisuse("dispatch_get_global_queue(%ld): no such priority; using the "
                             "default one",
                             identifier);
  return queues[int(band)];
}

dispatch_queue_t dispatch_get_main_queue(void) { return KyrDispatch_mainQueue(); }

const char *dispatch_queue_get_label(dispatch_queue_t queue) {
  // Null asks for the queue this thread is running; outside one the label is empty. The returned
  // pointer belongs to the queue and goes with it.
  if (!queue)
    queue = KyrDispatchCurrentQueue::innermost();
  return queue ? queue->label.c_str() : "";
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
  if (queueOrReport(queue, "dispatch_async"))
    queue->async(KyrDispatchWork::ofBlock(std::move(block)));
}

void dispatch_async_f(dispatch_queue_t queue, void *context, dispatch_function_t work) {
  if (queueOrReport(queue, "dispatch_async_f"))
    queue->async(KyrDispatchWork::ofFunction(context, work));
}

void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block) {
  if (queueOrReport(queue, "dispatch_sync"))
    queue->sync(KyrDispatchWork::ofBlock(std::move(block)));
}

void dispatch_sync_f(dispatch_queue_t queue, void *context, dispatch_function_t work) {
  if (queueOrReport(queue, "dispatch_sync_f"))
    queue->sync(KyrDispatchWork::ofFunction(context, work));
}

void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block) {
  if (queueOrReport(queue, "dispatch_after"))
    KyrDispatchTimers::shared().after(when, queue, KyrDispatchWork::ofBlock(std::move(block)));
}

void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void *context,
                      dispatch_function_t work) {
  if (queueOrReport(queue, "dispatch_after_f"))
    KyrDispatchTimers::shared().after(when, queue, KyrDispatchWork::ofFunction(context, work));
}

void dispatch_queue_set_specific(dispatch_queue_t queue, const void *key, void *context,
                                 dispatch_function_t destructor) {
  if (queueOrReport(queue, "dispatch_queue_set_specific") && key)
    queue->setSpecific(key, context, destructor);
}

void *dispatch_get_specific(const void *key) {
  // Only the innermost queue is searched; a key set on an outer queue of a nested dispatch_sync
  // isn't found.
  dispatch_queue_t queue = KyrDispatchCurrentQueue::innermost();
  return queue && key ? queue->getSpecific(key) : nullptr;
}
