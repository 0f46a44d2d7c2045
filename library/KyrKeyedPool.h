#pragma once
// KyrKeyedPool: one shared instance per key for any number of users. The first request for a
// key makes the instance through the factory; later requests get the same instance; an
// instance takes itself out of the pool (removeSharedInstance) when it is destroyed, so the
// next request makes a new one.
//
// The pool counts nothing: holders count their instances (the heap). A factory that fails
// gives NULL, which the pool keeps and hands out like any instance, without asking the
// factory again.
//
// Lookups and removals run synchronously on the pool's serial queue, labelled with its name;
// the factory runs there too, inside the lookup, so two requests for a new key make one
// instance, and factories run one at a time. A factory must not call its own pool.
//
// A request that arrives while the last holder releases the instance (its count has reached
// zero, its destroy function has not yet taken it out) must not get the instance being
// destroyed. A pool made with an `acquire` function closes that window: on the queue, it
// takes the caller's reference on the instance it is about to hand out, and answers false for
// an instance already being destroyed, which the pool then replaces with a new one. Every
// instance such a pool hands out carries one reference for the caller, and a destroyed
// instance takes itself out with removeSharedInstance(key, instance), so that it never takes
// out its successor. KyrKeyedPool_retainHeapInstance is that function for heap values.

#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrHeap.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

/// Retains a heap-registered instance unless its last release has begun (it is no longer
/// registered); whether it was retained. For pools whose instances remove themselves from
/// their destroy function, which waits for the pool's queue while this runs.
inline bool KyrKeyedPool_retainHeapInstance(const void *instance) {
  if (KyrHeap_getReferenceCount(instance) < 0)
    return false;
  KyrRetain(instance);
  // A release that reached zero between the two calls leaves the instance unregistered, and
  // it cannot be freed (and its address reused) before its removal from the pool has run.
  return KyrHeap_getReferenceCount(instance) > 0;
}

template <typename K, typename I>
class KyrKeyedPool {
 public:
  typedef std::function<I(K key)> Factory;
  typedef std::function<bool(I instance)> Acquire;

  KyrKeyedPool(const std::string &name, Factory factory, Acquire acquire = nullptr)
      : name(name),
        factory(std::move(factory)),
        acquire(std::move(acquire)),
        queue(dispatch_queue_create(this->name.c_str(), DISPATCH_QUEUE_SERIAL)) {}
  ~KyrKeyedPool() { dispatch_release(queue); }
  KyrKeyedPool(const KyrKeyedPool &) = delete;
  KyrKeyedPool &operator=(const KyrKeyedPool &) = delete;

  /// The key's instance, made by the factory on the first request (or, with `acquire`, when
  /// the stored one is being destroyed). Without `acquire` the caller gets no reference.
  I getSharedInstance(K key) {
    I instance{};
    dispatch_sync(queue, [&] {
      auto found = instances.find(key);
      if (found != instances.end() && isUsable(found->second)) {
        instance = found->second;
        return;
      }
      instance = factory(key);
      instances[key] = instance;
      if (acquire && instance && !acquire(instance))
        instance = I{};
    });
    return instance;
  }

  /// Forgets the key's instance; nothing when the key is absent.
  void removeSharedInstance(K key) {
    dispatch_sync(queue, [&] { instances.erase(key); });
  }

  /// Forgets the key's instance only while it is still `instance`.
  void removeSharedInstance(K key, I instance) {
    dispatch_sync(queue, [&] {
      auto found = instances.find(key);
      if (found != instances.end() && found->second == instance)
        instances.erase(found);
    });
  }

 private:
  /// Whether a stored instance may be handed out (taking the caller's reference with `acquire`).
  bool isUsable(I instance) const { return !acquire || !instance || acquire(instance); }

  const std::string name;
  const Factory factory;
  const Acquire acquire;
  dispatch_queue_t queue;
  std::map<K, I> instances;  ///< may hold NULL for a key whose factory failed
};
