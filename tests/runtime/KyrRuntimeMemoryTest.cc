// Huge pages for malloc: the tunables asked for beside the user's own, and the kernel settings
// under which asking helps.

#include "runtime/KyrRuntimeMemory.h"

#include <gtest/gtest.h>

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

}  // namespace
