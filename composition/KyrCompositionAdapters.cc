/*
 * Maps entry-point names to atomic adapter slots. The first lookup fills the registry from the
 * build's groups. Later lookups find or create a slot under the mutex, and callers load or
 * exchange its adapter without that lock.
 */
#include "composition/KyrCompositionAdapters.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Registry {
  std::mutex mutex;
  // The unique_ptr keeps an atomic's address fixed when the map rehashes; adapterFor caches that
  // pointer.
  std::unordered_map<std::string, std::unique_ptr<std::atomic<KyrCompositionAdapter>>> slots;

  Registry() {
    size_t count = 0;
    const KyrCompositionAdapterGroup *const *groups = KyrCompositionAdapters_groups(&count);
    for (size_t g = 0; g < count; ++g)
      for (size_t e = 0; e < groups[g]->count; ++e)
        if (groups[g]->entries[e].entryPoint)
          slot(groups[g]->entries[e].entryPoint)->store(groups[g]->entries[e].adapter);
  }

  std::atomic<KyrCompositionAdapter> *slot(const char *entryPoint) {
    std::unique_ptr<std::atomic<KyrCompositionAdapter>> &slot = slots[entryPoint];
    if (!slot)
      slot = std::make_unique<std::atomic<KyrCompositionAdapter>>(nullptr);
    return slot.get();
  }
};

Registry &registry() {
  // Initialisation of a local static runs once even with concurrent callers, so the constructor
  // fills the slots without taking the mutex.
  static Registry registry;
  return registry;
}

}  // namespace

std::atomic<KyrCompositionAdapter> *KyrCompositionAdapters_slot(const char *entryPoint) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.slot(entryPoint ? entryPoint : "");
}

KyrCompositionAdapter KyrCompositionAdapters_replace(const char *entryPoint, KyrCompositionAdapter adapter) {
  return KyrCompositionAdapters_slot(entryPoint)->exchange(adapter);
}
