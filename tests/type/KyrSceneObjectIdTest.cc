// Scene-object identifiers: one process-wide counter, first identifier 1, never the same twice
// even when threads draw at once. Its own program, so that the counter starts fresh.

#include "type/KyrSceneObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

TEST(KyrSceneObjectId, StartsAtOne) {
  EXPECT_EQ(KyrSceneObject_getNextId(), 1u);
  EXPECT_EQ(KyrSceneObject_getNextId(), 2u);
}

TEST(KyrSceneObjectId, UniqueAcrossThreads) {
  constexpr int threadCount = 8, perThread = 20000;
  const uint64_t before = KyrSceneObject_getNextId();
  std::vector<std::vector<uint64_t>> drawn(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&drawn, t] {
      drawn[t].reserve(perThread);
      for (int i = 0; i < perThread; ++i)
        drawn[t].push_back(KyrSceneObject_getNextId());
    });
  for (std::thread &thread : threads)
    thread.join();

  std::set<uint64_t> all;
  for (const std::vector<uint64_t> &ids : drawn) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // each thread sees them rise
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), size_t(threadCount) * perThread);
  // No gaps either: exactly the identifiers that follow the one drawn before.
  EXPECT_EQ(*all.begin(), before + 1);
  EXPECT_EQ(*all.rbegin(), before + threadCount * perThread);
}
