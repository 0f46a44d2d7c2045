// Reference counting, contexts, suspension and the other pieces every dispatch object shares.

#include "platform/dispatch/KyrDispatchObject.h"

#include <cstdarg>
#include <cstdio>

// Gives dispatch objects their life cycle and the helpers the queue modules build on. The generic
// C calls turn a void pointer into an object through KyrDispatch_object and then call its own
// method, so a null argument ends in a report and no action. Suspension is refused here unless a
// subclass overrides it. The queues a thread is running form a linked list of scoped objects,
// headed by a thread-local pointer.
void dispatch_object_s::retain() {
  if (!immortal)
    referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void dispatch_object_s::release() {
  if (immortal)
    return;
  // Acquire-release order lets the thread that drops the last reference see what other threads
  // wrote before dropping theirs, ahead of the destructor.
  long before = referenceCount.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) {
    delete this;
  } else if (before <= 0) {
    referenceCount.fetch_add(1, std::memory_order_relaxed);
    KyrDispatch_reportMisuse("dispatch_release of an object nobody holds (%p)", (void *)this);
  }
}

void dispatch_object_s::suspend() {
  KyrDispatch_reportMisuse("dispatch_suspend of an object that can't be suspended (%p)",
                           (void *)this);
}

void dispatch_object_s::resume() {
  KyrDispatch_reportMisuse("dispatch_resume of an object that can't be suspended (%p)",
                           (void *)this);
}

void KyrDispatch_reportMisuse(const char *format, ...) {
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  fprintf(stderr, "KyrDispatch: %s\n", message);
}

dispatch_object_t KyrDispatch_object(void *object, const char *function) {
  if (!object)
    KyrDispatch_reportMisuse("%s with a null object", function);
  return static_cast<dispatch_object_t>(object);
}

// A function wins over a block, and with neither set nothing is called. The group is left only
// after the call returns, so the group can't count the work as finished too early.
void KyrDispatchWork::run() {
  if (function)
    function(context);
  else if (block)
    block();
  if (group)
    dispatch_group_leave(group);
}

void KyrDispatchWaiter::signal() {
  std::lock_guard<std::mutex> lock(mutex);
  signalled = true;
  // Notified under the lock: a dispatch_sync caller keeps the waiter on its stack and can't return
  // from wait() and destroy it until this mutex is let go.
  condition.notify_one();
}

void KyrDispatchWaiter::wait() {
  std::unique_lock<std::mutex> lock(mutex);
  // A signal that came first is remembered, so there is no sleep to tell the pool about.
  if (signalled)
    return;
  KyrDispatchBlockingWait blocking;
  condition.wait(lock, [this] { return signalled; });
}

namespace {
thread_local KyrDispatchCurrentQueue *innermostQueue = nullptr;
}

KyrDispatchCurrentQueue::KyrDispatchCurrentQueue(dispatch_queue_t queue)
    : queue(queue), outer(innermostQueue) {
  innermostQueue = this;
}

KyrDispatchCurrentQueue::~KyrDispatchCurrentQueue() { innermostQueue = outer; }

dispatch_queue_t KyrDispatchCurrentQueue::innermost() {
  return innermostQueue ? innermostQueue->queue : nullptr;
}

bool KyrDispatchCurrentQueue::isRunning(dispatch_queue_t queue) {
  for (KyrDispatchCurrentQueue *level = innermostQueue; level; level = level->outer)
    if (level->queue == queue)
      return true;
  return false;
}

void dispatch_retain(void *object) {
  if (dispatch_object_t o = KyrDispatch_object(object, "dispatch_retain"))
    o->retain();
}

void dispatch_release(void *object) {
  if (dispatch_object_t o = KyrDispatch_object(object, "dispatch_release"))
    o->release();
}

void dispatch_set_context(void *object, void *context) {
  if (dispatch_object_t o = KyrDispatch_object(object, "dispatch_set_context"))
    o->context.store(context, std::memory_order_release);
}

void *dispatch_get_context(void *object) {
  dispatch_object_t o = KyrDispatch_object(object, "dispatch_get_context");
  return o ? o->context.load(std::memory_order_acquire) : nullptr;
}

void dispatch_suspend(void *object) {
  if (dispatch_object_t o = KyrDispatch_object(object, "dispatch_suspend"))
    o->suspend();
}

void dispatch_resume(void *object) {
  if (dispatch_object_t o = KyrDispatch_object(object, "dispatch_resume"))
    o->resume();
}
