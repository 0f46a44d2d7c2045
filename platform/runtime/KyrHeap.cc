// The reference-counting heap: a sharded table from pointer to its registration.

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrHeapLabel.h"

#include "common/KyrLog.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

// What the heap knows of one pointer. The count holds the retains not yet released; a singleton's
// stays 0, since neither call touches it. The labels are stored as bare pointers, not copies, so
// they must outlive the registration, as the literals and __func__ passed by the macros do.
struct Registration {
  int count = 0;
  KyrDeallocateType deallocate = nullptr;
  bool singleton = false;
  const char *file = nullptr;
  unsigned int line = 0;
  const char *func = nullptr;
  const char *name = nullptr;
};

struct Shard {
  std::mutex mutex;
  std::unordered_map<const void *, Registration> registrations;
};

constexpr size_t shardCount = 64;

// Never destroyed: values may be released from static destructors at exit.
std::array<Shard, shardCount> &shards() {
  static auto *table = new std::array<Shard, shardCount>();
  return *table;
}

// Picks the shard by mixed address bits. Aligned addresses share their low bits: multiples of 16
// taken modulo 64 directly would reach just 4 shards (0, 16, 32, 48). The multiplication spreads
// the differences upwards, and bits 32 to 37 of the product choose one of the 64.
Shard &shardFor(const void *pointer) {
  auto bits = reinterpret_cast<uintptr_t>(pointer);
  bits ^= bits >> 17;
  bits *= 0x9e3779b97f4a7c15ull;
  return shards()[(bits >> 32) % shardCount];
}

}  // namespace

int KyrRegisterF(const void *heapPointer, KyrDeallocateType deallocate, const char *file,
                 unsigned int linenumber, const char *func, const char *pointerName) {
  if (!heapPointer)
    return 0;
  Shard &shard = shardFor(heapPointer);
  bool replaced;
  {
    std::lock_guard<std::mutex> lock(shard.mutex);
    // An entry that exists already is overwritten below, so a second registration starts again at
    // count 0 with the new deallocator, and retains made under the old one no longer count.
    auto [it, inserted] = shard.registrations.try_emplace(heapPointer);
    replaced = !inserted;
    it->second = Registration{0, deallocate, false, file, linenumber, func, pointerName};
  }
  if (replaced)
    KYR_LOG("Registered %p (%s at %s:%u) again before it was freed", heapPointer,
            pointerName ? pointerName : "?", file ? file : "?", linenumber);
  return 1;
}

void KyrRegisterSingletonF(const void *heapPointer, const char *file, unsigned int linenumber,
                           const char *func, const char *pointerName) {
  if (!heapPointer)
    return;
  Shard &shard = shardFor(heapPointer);
  std::lock_guard<std::mutex> lock(shard.mutex);
  // Replaces an earlier counted registration too: its deallocator is dropped and its count no
  // longer matters.
  shard.registrations[heapPointer] =
      Registration{0, nullptr, true, file, linenumber, func, pointerName};
}

void KyrRetain(const void *heapPointer) {
  if (!heapPointer)
    return;
  Shard &shard = shardFor(heapPointer);
  {
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.registrations.find(heapPointer);
    if (it != shard.registrations.end()) {
      if (!it->second.singleton)
        ++it->second.count;
      return;
    }
  }
  KYR_LOG("Retained a pointer that isn't registered: %p", heapPointer);
}

void KyrRelease(const void *heapPointer) {
  if (!heapPointer)
    return;
  // The outcome is decided under the lock and acted on after it, once the entry may be gone.
  enum { Kept, Freed, Unregistered, NotRetained } outcome = Kept;
  KyrDeallocateType deallocate = nullptr;
  Shard &shard = shardFor(heapPointer);
  {
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.registrations.find(heapPointer);
    if (it == shard.registrations.end()) {
      outcome = Unregistered;
    } else if (it->second.singleton) {
      outcome = Kept;
    } else if (it->second.count <= 0) {
      // A fresh value has count 0, so a release without a retain ends here: the value isn't freed
      // and stays registered.
      outcome = NotRetained;
    } else if (--it->second.count == 0) {
      // The deallocator is copied out because erasing destroys the entry. Erasing comes before the
      // memory is freed, so a new value at the same address can't meet the old registration.
      deallocate = it->second.deallocate;
      shard.registrations.erase(it);
      outcome = Freed;
    }
  }
  // The deallocator and the log run outside the shard lock: a deallocator releases the
  // values it holds, which may live in the same shard.
  switch (outcome) {
    case Freed:
      if (deallocate)
        deallocate(const_cast<void *>(heapPointer));
      break;
    case Unregistered:
      KYR_LOG("Released a pointer that isn't registered (freed already?): %p", heapPointer);
      break;
    case NotRetained:
      KYR_LOG("Released a pointer that nobody retained: %p", heapPointer);
      break;
    case Kept:
      break;
  }
}

// Gives 0 both for a singleton and for a fresh value nobody has retained.
int KyrHeap_getReferenceCount(const void *heapPointer) {
  if (!heapPointer)
    return -1;
  Shard &shard = shardFor(heapPointer);
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto it = shard.registrations.find(heapPointer);
  return it == shard.registrations.end() ? -1 : it->second.count;
}

const char *KyrHeap_getFunctionLabel(const void *heapPointer) {
  if (!heapPointer)
    return nullptr;
  Shard &shard = shardFor(heapPointer);
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto it = shard.registrations.find(heapPointer);
  return it == shard.registrations.end() ? nullptr : it->second.func;
}

size_t KyrHeap_getLiveCount(void) {
  size_t count = 0;
  for (Shard &shard : shards()) {
    // One shard is locked at a time, so the sum is exact only while no other thread registers or
    // frees values.
    std::lock_guard<std::mutex> lock(shard.mutex);
    for (const auto &entry : shard.registrations)
      count += !entry.second.singleton;
  }
  return count;
}
