// Composition states: one free-able block, the per-thread stack of current states, copies,
// and unique identifiers.

#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrLog.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns a small number into a pointer with no object behind it: 1 gives address 64, 2 gives 128.
// The tests may only compare such a pointer, never read through it.
KyrRuntimeState *fakeRuntimeState(uintptr_t n) {
  return reinterpret_cast<KyrRuntimeState *>(n * 64);
}

TEST(CompositionStateTest, IsOneBlockHoldingItsOwnIdentifier) {
  std::string identifier = "Top/Keyhamdler2";
  KyrCompositionState *state = kyrCreateCompositionState(fakeRuntimeState(1), identifier.c_str());
  // Changing the source string after creation shows that the state keeps characters of its own;
  // one that borrowed the caller's pointer would not read back the old name below.
  identifier.assign("changed afterwards");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(kyrGetCompositionStateRuntimeState(state), fakeRuntimeState(1));
  EXPECT_STREQ(kyrGetCompositionStateCompositionIdentifier(state), "Top/Keyhamdler2");
  EXPECT_EQ(state->runtimeState, fakeRuntimeState(1));
  free(state);  // one block: free alone releases it all

  // A null identifier reads back as an empty string, while a null state gives a null identifier,
  // so a caller can tell an unnamed state from none.
  KyrCompositionState *unnamed = kyrCreateCompositionState(nullptr, nullptr);
  EXPECT_STREQ(kyrGetCompositionStateCompositionIdentifier(unnamed), "");
  kyrFreeCompositionState(unnamed);
  kyrFreeCompositionState(nullptr);
  EXPECT_EQ(kyrGetCompositionStateRuntimeState(nullptr), nullptr);
  EXPECT_EQ(kyrGetCompositionStateCompositionIdentifier(nullptr), nullptr);
}

TEST(CompositionStateTest, ThreadLocalStatesNestAsAStack) {
  KyrCompositionState *top = kyrCreateCompositionState(fakeRuntimeState(1), "Top");
  KyrCompositionState *inner = kyrCreateCompositionState(fakeRuntimeState(1), "Top/KeyShiftNoshift");
  // Holds only if every earlier test on this thread removed what it added.
  EXPECT_EQ(kyrCopyCompositionStateFromThreadLocalStorage(), nullptr);

  kyrAddCompositionStateToThreadLocalStorage(top);
  kyrAddCompositionStateToThreadLocalStorage(inner);
  KyrCompositionState *copy = kyrCopyCompositionStateFromThreadLocalStorage();
  ASSERT_NE(copy, nullptr);
  // The copy is a block of its own, so freeing it leaves inner, which is still current, intact.
  EXPECT_NE(copy, inner);
  EXPECT_STREQ(copy->compositionIdentifier, "Top/KeyShiftNoshift");
  free(copy);

  // Removal takes no argument and drops the state added last, so adds and removes must pair up in
  // reverse order: inner goes first and top is current again.
  kyrRemoveCompositionStateFromThreadLocalStorage();
  copy = kyrCopyCompositionStateFromThreadLocalStorage();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->compositionIdentifier, "Top");
  EXPECT_EQ(copy->runtimeState, fakeRuntimeState(1));

  kyrRemoveCompositionStateFromThreadLocalStorage();
  EXPECT_EQ(kyrCopyCompositionStateFromThreadLocalStorage(), nullptr);

  // The copy outlives the state it was taken from.
  free(top);
  free(inner);
  EXPECT_STREQ(copy->compositionIdentifier, "Top");
  free(copy);
}

TEST(CompositionStateTest, RemovingFromAnEmptyStackIsReportedAndHarmless) {
  KyrTestLogCapture log;
  kyrRemoveCompositionStateFromThreadLocalStorage();
  log.stop();
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("No composition state is current"), std::string::npos);

  // The stack must still work after the failed removal: a depth that had dropped below empty would
  // show here as a missing or wrong copy.
  KyrCompositionState *state = kyrCreateCompositionState(nullptr, "Top");
  kyrAddCompositionStateToThreadLocalStorage(state);
  KyrCompositionState *copy = kyrCopyCompositionStateFromThreadLocalStorage();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->compositionIdentifier, "Top");
  free(copy);
  kyrRemoveCompositionStateFromThreadLocalStorage();
  free(state);
}

TEST(CompositionStateTest, EachThreadHasItsOwnStack) {
  constexpr int threadCount = 8;
  // The workers only count failures, atomically as they run at once; the main thread checks the
  // total after joining them.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  KyrCompositionState *mainState = kyrCreateCompositionState(fakeRuntimeState(1), "Top");
  // Stays current while the workers run, so a stack shared between threads would show in their
  // first check or in the main thread's last one.
  kyrAddCompositionStateToThreadLocalStorage(mainState);
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, &mismatches] {
      if (kyrCopyCompositionStateFromThreadLocalStorage() != nullptr)
        ++mismatches;  // the main thread's state leaked into this one
      std::string name = "Top/Instance" + std::to_string(t);
      // t + 2 gives 2 to 9, never the main thread's 1, so another thread's state is told by its
      // pointer as well as by its name.
      KyrCompositionState *state = kyrCreateCompositionState(fakeRuntimeState(t + 2), name.c_str());
      for (int i = 0; i < 1000; ++i) {
        kyrAddCompositionStateToThreadLocalStorage(state);
        KyrCompositionState *copy = kyrCopyCompositionStateFromThreadLocalStorage();
        // The null check comes first because the other two read through the copy.
        if (!copy || copy->runtimeState != fakeRuntimeState(t + 2) || name != copy->compositionIdentifier)
          ++mismatches;
        free(copy);
        kyrRemoveCompositionStateFromThreadLocalStorage();
      }
      free(state);
    });
  }
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  KyrCompositionState *copy = kyrCopyCompositionStateFromThreadLocalStorage();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->compositionIdentifier, "Top");
  free(copy);
  kyrRemoveCompositionStateFromThreadLocalStorage();
  free(mainState);
}

TEST(CompositionStateTest, UniqueIdentifiersNameCompositions) {
  // The four states separate the two parts of an identity: topAgain is another block with the same
  // runtime state and name, instance differs in name only, and otherRuntime in runtime state only.
  KyrCompositionState *top = kyrCreateCompositionState(fakeRuntimeState(1), "Top");
  KyrCompositionState *topAgain = kyrCreateCompositionState(fakeRuntimeState(1), "Top");
  KyrCompositionState *instance = kyrCreateCompositionState(fakeRuntimeState(1), "Top/Keyhamdler2");
  KyrCompositionState *otherRuntime = kyrCreateCompositionState(fakeRuntimeState(2), "Top");

  uint64_t id = kyrGetCompositionUniqueIdentifier(top);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(kyrGetCompositionUniqueIdentifier(topAgain), id);
  EXPECT_NE(kyrGetCompositionUniqueIdentifier(instance), id);
  EXPECT_NE(kyrGetCompositionUniqueIdentifier(otherRuntime), id);
  EXPECT_NE(kyrGetCompositionUniqueIdentifier(otherRuntime), kyrGetCompositionUniqueIdentifier(instance));
  // Zero stands for no state, which is why a real composition's identifier must not be zero.
  EXPECT_EQ(kyrGetCompositionUniqueIdentifier(nullptr), 0u);

  // A copy names the same composition.
  kyrAddCompositionStateToThreadLocalStorage(instance);
  // Taken while instance is current, the copy belongs to the test and is freed with the four
  // created states below.
  KyrCompositionState *copy = kyrCopyCompositionStateFromThreadLocalStorage();
  kyrRemoveCompositionStateFromThreadLocalStorage();
  EXPECT_EQ(kyrGetCompositionUniqueIdentifier(copy), kyrGetCompositionUniqueIdentifier(instance));

  for (KyrCompositionState *state : {top, topAgain, instance, otherRuntime, copy})
    free(state);
}

TEST(CompositionStateTest, UniqueIdentifiersAgreeAcrossThreads) {
  constexpr int threadCount = 8;
  constexpr int compositionCount = 50;
  // Sized before the threads start, so each one writes only to its own row and needs no lock.
  std::vector<std::vector<uint64_t>> seen(threadCount, std::vector<uint64_t>(compositionCount));
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, &seen] {
      for (int c = 0; c < compositionCount; ++c) {
        // Thread 1 starts at 7 and wraps round to end at 6; thread 7 starts at 49. Each still
        // visits all 50 names once.
        int which = (c + t * 7) % compositionCount;  // each thread asks in another order
        std::string name = "Top/Concurrent" + std::to_string(which);
        KyrCompositionState *state = kyrCreateCompositionState(fakeRuntimeState(9), name.c_str());
        // Stored by name rather than by turn, so that rows filled in different orders can be
        // compared. The state is freed at once, so the threads agree only if the identifier
        // doesn't depend on one state's block.
        seen[t][which] = kyrGetCompositionUniqueIdentifier(state);
        free(state);
      }
    });
  }
  for (auto &thread : threads)
    thread.join();
  // Checking the first row for 50 different identifiers is enough, as the other rows must equal
  // it.
  std::set<uint64_t> distinct(seen[0].begin(), seen[0].end());
  EXPECT_EQ(distinct.size(), size_t(compositionCount));
  for (int t = 1; t < threadCount; ++t)
    EXPECT_EQ(seen[t], seen[0]);
}

}  // namespace
