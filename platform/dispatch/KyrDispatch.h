#pragma once
// Dispatch queues, groups, semaphores, timer sources and once, in the shape of libdispatch,
// which Linux does not have. Blocks are C++ callables.
//
// - Serial queues run their blocks one at a time, in submission order; the global
//   concurrent queues run blocks side by side. Both run on one process-wide thread pool
//   that grows when its threads block in dispatch_sync, dispatch_group_wait or
//   dispatch_semaphore_wait, so nested blocking waits never starve the pool. Other code that
//   blocks a pool thread for long says so with KyrDispatchBlockingWait.
// - The main queue is drained by the main thread's event loop (KyrDispatch_drainMainQueue).
// - Objects are reference counted: *_create gives a count of 1; dispatch_retain and
//   dispatch_release adjust it. Global and main queues are never freed.

#include <cstdint>
#include <functional>

typedef struct dispatch_object_s *dispatch_object_t;
typedef struct dispatch_queue_s *dispatch_queue_t;
typedef struct dispatch_group_s *dispatch_group_t;
typedef struct dispatch_semaphore_s *dispatch_semaphore_t;
typedef struct dispatch_source_s *dispatch_source_t;
typedef const struct dispatch_queue_attr_s *dispatch_queue_attr_t;
typedef const struct dispatch_source_type_s *dispatch_source_type_t;

typedef std::function<void()> dispatch_block_t;
typedef void (*dispatch_function_t)(void *context);
typedef uint64_t dispatch_time_t;
typedef long dispatch_once_t;

#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#ifndef NSEC_PER_SEC
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define USEC_PER_SEC 1000000ull
#define NSEC_PER_USEC 1000ull
#endif

#define DISPATCH_QUEUE_PRIORITY_HIGH 2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_QUEUE_PRIORITY_LOW (-2)
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND INT16_MIN

// Quality-of-service classes, accepted where the priorities are.
#define QOS_CLASS_USER_INTERACTIVE 0x21
#define QOS_CLASS_USER_INITIATED 0x19
#define QOS_CLASS_DEFAULT 0x15
#define QOS_CLASS_UTILITY 0x11
#define QOS_CLASS_BACKGROUND 0x09

#define DISPATCH_QUEUE_SERIAL ((dispatch_queue_attr_t) nullptr)
extern const struct dispatch_queue_attr_s kyr_dispatch_queue_attr_concurrent;
#define DISPATCH_QUEUE_CONCURRENT (&kyr_dispatch_queue_attr_concurrent)
/// A serial-queue attribute of the given quality of service (the priority is advisory).
dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr,
                                                              int qosClass, int relativePriority);

extern const struct dispatch_source_type_s kyr_dispatch_source_type_timer;
#define DISPATCH_SOURCE_TYPE_TIMER (&kyr_dispatch_source_type_timer)
/// Timer mask flag asking for no coalescing. Accepted; every timer here fires as soon as it
/// is due, the leeway only allowing it to be late.
#define DISPATCH_TIMER_STRICT 0x1ul

// Objects
void dispatch_retain(void *object);
void dispatch_release(void *object);
void dispatch_set_context(void *object, void *context);
void *dispatch_get_context(void *object);

// Queues
dispatch_queue_t dispatch_queue_create(const char *label, dispatch_queue_attr_t attr);
/// `identifier` is a DISPATCH_QUEUE_PRIORITY_* or QOS_CLASS_* value; an unknown one is
/// reported and gives the default-priority queue.
dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);
dispatch_queue_t dispatch_get_main_queue(void);
const char *dispatch_queue_get_label(dispatch_queue_t queue);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_async_f(dispatch_queue_t queue, void *context, dispatch_function_t work);
/// Runs the block on the queue and waits for it; after every block queued before it on a
/// serial queue, and then on the calling thread (the main queue: on the main thread).
/// Where waiting would deadlock (a queue the calling thread is itself running, the main queue
/// from the main thread), the block runs at once instead; the first case is a fault of the
/// caller and is reported on stderr.
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_sync_f(dispatch_queue_t queue, void *context, dispatch_function_t work);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void *context,
                      dispatch_function_t work);
/// Queue-specific values, looked up through the queue the calling thread is running.
void dispatch_queue_set_specific(dispatch_queue_t queue, const void *key, void *context,
                                 dispatch_function_t destructor);
void *dispatch_get_specific(const void *key);

// Time
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t deltaNanoseconds);
dispatch_time_t dispatch_walltime(const struct timespec *when, int64_t deltaNanoseconds);

// Groups
dispatch_group_t dispatch_group_create(void);
void dispatch_group_enter(dispatch_group_t group);
void dispatch_group_leave(dispatch_group_t group);
/// 0 when the group emptied, non-zero on time-out.
long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout);
void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);

// Semaphores
/// Null for a negative count.
dispatch_semaphore_t dispatch_semaphore_create(long value);
/// 0 when a permit was taken, non-zero on time-out.
long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout);
/// Non-zero when a waiter was woken.
long dispatch_semaphore_signal(dispatch_semaphore_t semaphore);

// Timer sources: created suspended; dispatch_resume starts them. Event handlers of one
// source never overlap. Cancelling stops the firings; the cancel handler then runs once on
// the target queue, after any event handler in progress (for a suspended source: once it
// is resumed).
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                         unsigned long mask, dispatch_queue_t queue);
/// start DISPATCH_TIME_FOREVER never fires. interval DISPATCH_TIME_FOREVER or 0 makes a
/// one-shot timer. A repeating timer whose handler is still queued or running when it fires
/// again runs the handler once more afterwards, not once per missed firing.
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start,
                               uint64_t intervalNanoseconds, uint64_t leewayNanoseconds);
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_set_cancel_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_cancel(dispatch_source_t source);
long dispatch_source_testcancel(dispatch_source_t source);
void dispatch_resume(void *object);
void dispatch_suspend(void *object);

// Once
void dispatch_once(dispatch_once_t *predicate, dispatch_block_t block);

// The main thread's side of the main queue.
/// Runs the blocks queued on the main queue by now (not those they queue in turn); waits up to
/// `maxWaitSeconds` for the first one when none is queued. Gives the number of blocks run.
/// Main thread only: elsewhere it runs nothing and gives 0.
int KyrDispatch_drainMainQueue(double maxWaitSeconds);
/// Called (on any thread) whenever a block is queued on the main queue, so that an event
/// loop sleeping elsewhere (in the window system) can wake up. Empty function: none.
void KyrDispatch_setMainQueueWakeup(std::function<void()> wakeup);
/// True on the thread that runs the main queue: the thread that loaded the program unless
/// KyrDispatch_setMainThread chose another.
bool KyrDispatch_isMainThread(void);
/// Makes the calling thread the one that runs the main queue (an event loop that wants to be
/// sure, or a test that plays the main thread).
void KyrDispatch_setMainThread(void);

// The thread pool.
/// Tell the pool that the calling thread is about to block (or no longer is), so that it can
/// start another thread meanwhile. Nestable; nothing happens off the pool's threads.
void KyrDispatch_beginBlockingWait(void);
void KyrDispatch_endBlockingWait(void);
/// The number of threads the pool has now (diagnostics and tests).
int KyrDispatch_getPoolThreadCount(void);

/// Marks a scope in which the calling thread blocks outside the dispatch calls.
class KyrDispatchBlockingWait {
 public:
  KyrDispatchBlockingWait() { KyrDispatch_beginBlockingWait(); }
  ~KyrDispatchBlockingWait() { KyrDispatch_endBlockingWait(); }
  KyrDispatchBlockingWait(const KyrDispatchBlockingWait &) = delete;
  KyrDispatchBlockingWait &operator=(const KyrDispatchBlockingWait &) = delete;
};
