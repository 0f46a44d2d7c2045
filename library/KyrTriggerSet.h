#pragma once
// KyrTriggerSet: the set of trigger functions with which a library offers one event to any
// number of listeners; firing calls every function with the same value.
//
// Every operation runs synchronously on the set's own serial queue, labelled "KyrTriggerSet":
// operations of one set run one at a time in the order they arrive, so a trigger added or
// removed while `fire` runs takes effect after that `fire`, and every `fire` sees one
// consistent set. `fire` calls the functions from the lowest address to the highest, one
// after the other, while its caller waits. A trigger function must not call an operation of
// its own set (it would wait for itself). Sets share nothing with one another.
//
// The set holds no reference to the values it passes on. Destroy it only after its users have
// removed their triggers; destroying calls no trigger.

#include "platform/dispatch/KyrDispatch.h"

#include <cstdint>
#include <set>
#include <vector>

template <typename T>
class KyrTriggerSet {
 public:
  typedef void (*Trigger)(T value);

  KyrTriggerSet() : queue(dispatch_queue_create("KyrTriggerSet", DISPATCH_QUEUE_SERIAL)) {}
  ~KyrTriggerSet() { dispatch_release(queue); }
  KyrTriggerSet(const KyrTriggerSet &) = delete;
  KyrTriggerSet &operator=(const KyrTriggerSet &) = delete;

  /// Adds the function; nothing when it is there already.
  void addTrigger(Trigger trigger) {
    dispatch_sync(queue, [&] { triggers.insert(trigger); });
  }

  /// Removes the function; nothing when it is absent.
  void removeTrigger(Trigger trigger) {
    dispatch_sync(queue, [&] { triggers.erase(trigger); });
  }

  /// The number of functions.
  int32_t size() {
    int32_t count = 0;
    dispatch_sync(queue, [&] { count = int32_t(triggers.size()); });
    return count;
  }

  /// Calls every function with the value, from the lowest address up.
  void fire(T value) {
    dispatch_sync(queue, [&] {
      // The functions as they are now: one that wrongly changes the set cannot upset the walk.
      std::vector<Trigger> called(triggers.begin(), triggers.end());
      for (Trigger trigger : called)
        trigger(value);
    });
  }

 private:
  /// Orders functions by their addresses.
  struct ByAddress {
    bool operator()(Trigger a, Trigger b) const {
      return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    }
  };

  dispatch_queue_t queue;
  std::set<Trigger, ByAddress> triggers;
};
