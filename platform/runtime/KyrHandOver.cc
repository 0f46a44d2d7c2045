// One-time hand-overs: a count of outstanding hand-overs per value, in one locked table.
// Entries exist only while a count is above zero, so the table holds no more than the
// references that written forms still hold.

#include "platform/runtime/KyrHandOver.h"

#include <mutex>
#include <unordered_map>

namespace {

struct HandOvers {
  std::mutex mutex;
  std::unordered_map<const void *, int> outstanding;
};

HandOvers &handOvers() {
  static auto *table = new HandOvers;  // never destroyed: static destructors may still read
  return *table;
}

}  // namespace

void KyrHandOver_offer(const void *value) {
  if (!value)
    return;
  HandOvers &table = handOvers();
  std::lock_guard<std::mutex> lock(table.mutex);
  ++table.outstanding[value];
}

bool KyrHandOver_take(const void *value) {
  if (!value)
    return false;
  HandOvers &table = handOvers();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.outstanding.find(value);
  if (found == table.outstanding.end())
    return false;
  if (--found->second == 0)
    table.outstanding.erase(found);
  return true;
}

void KyrHandOver_forget(const void *value) {
  if (!value)
    return;
  HandOvers &table = handOvers();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.outstanding.erase(value);
}

int KyrHandOver_getOutstandingCount(const void *value) {
  HandOvers &table = handOvers();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.outstanding.find(value);
  return found == table.outstanding.end() ? 0 : found->second;
}
