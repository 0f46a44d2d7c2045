// Huge pages for malloc: the tunables asked for beside the user's own, and the kernel settings
// under which asking helps. Trimming: the holes freed blocks leave go back to the system.

#include "runtime/KyrRuntimeMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(KyrRuntimeMemory, HugePagesAreAskedBesideTheTunablesAlreadySet) {
  struct Case {
    const char *current;
    const char *asked;
  } cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", ""},  // the user's choice stands
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", ""},  // already started with it
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrRuntimeMemory_tunablesWithHugePages(c.current), c.asked)
        << (c.current ? c.current : "(unset)");
}

TEST(KyrRuntimeMemory, OnlyHugePagesGivenOnRequestAreAskedFor) {
  struct Case {
    const char *setting;
    bool onRequest;
  } cases[] = {
      {"always [madvise] never\n", true},
      {"[always] madvise never\n", false},  // every process has them already
      {"always madvise [never]\n", false},  // no process gets them
      {"", false},                          // no such setting
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrRuntimeMemory_hugePagesOnRequest(c.setting), c.onRequest) << c.setting;
}

// A sanitizer's allocator stands in for malloc: the trim's test is left out of the sanitizer
// builds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The process's resident memory, in bytes.
size_t residentBytes() {
  size_t pages = 0, resident = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (statm) {
    if (fscanf(statm, "%zu %zu", &pages, &resident) != 2)
      resident = 0;
    fclose(statm);
  }
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(KyrRuntimeMemory, TrimmingHandsTheHolesOfFreedBlocksBack) {
  // 128 MB of small blocks, of which one in 64 stays: every hole between two kept blocks is
  // about 32 KB, too small for free() to hand back, and the last block keeps the heap's top.
  constexpr size_t blockSize = 496, blockCount = size_t(128) << 20 >> 9, kept = 64;
  std::vector<char *> blocks(blockCount);
  for (char *&block : blocks) {
    block = static_cast<char *>(malloc(blockSize));
    ASSERT_NE(block, nullptr);
    memset(block, 1, blockSize);
  }
  for (size_t i = 0; i + 1 < blockCount; ++i)
    if (i % kept != 0) {
      free(blocks[i]);
      blocks[i] = nullptr;
    }
  const size_t before = residentBytes();
  const size_t freed = (blockCount - blockCount / kept) * blockSize;

  KyrRuntimeMemory_startTrimming(20'000'000);

  // Most of what was freed leaves the process once a trim has run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t now = before;
  while ((now = residentBytes()) + freed / 2 > before &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(now + freed / 2, before) << "resident " << (before >> 20) << " MB before, "
                                     << (now >> 20) << " MB after, " << (freed >> 20)
                                     << " MB freed";
  for (char *block : blocks)
    free(block);
}
#endif

}  // namespace
