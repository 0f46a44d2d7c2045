// Are Any True: a plain OR over a list of booleans.

#include "node/kyr.logic/kyr.logic.areAnyTrue.h"

#include "type/list/KyrList_KyrBoolean.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the node over a null list, an empty list and lists of zero and non-zero words, and expects
// exactly 0 or 1 back, so an item of 5 must come out as 1.
TEST(KyrAreAnyTrueNode, OrOfTheItems) {
  struct Case {
    std::vector<KyrBoolean> values;
    bool null;
    KyrBoolean expected;
  };
  const Case cases[] = {
      {{}, true, 0},  {{}, false, 0},     {{0, 0}, false, 0},
      {{0, 1}, false, 1}, {{1, 0}, false, 1}, {{0, 0, 5}, false, 1},  // any non-zero word is true
  };
  for (const Case &c : cases) {
    KyrList_KyrBoolean list = nullptr;
    if (!c.null) {
      list = KyrListCreate_KyrBoolean();
      KyrList_KyrBoolean_retain(list);
      for (KyrBoolean v : c.values)
        KyrListAppendValue_KyrBoolean(list, v);
    }
    // Starts at 7, which no case expects, so an output left unwritten fails.
    KyrBoolean anyTrue = 7;
    kyr_logic_areAnyTrue__nodeEvent(list, &anyTrue);
    EXPECT_EQ(anyTrue, c.expected) << c.values.size();
    KyrList_KyrBoolean_release(list);
  }
}

}  // namespace
