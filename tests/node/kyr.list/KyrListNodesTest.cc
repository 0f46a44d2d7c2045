// The list node classes through their entry points: the generated list makers, append,
// count, get and get last.

#include "node/kyr.list/KyrListMakers.h"
#include "node/kyr.list/kyr.list.append.KyrText.h"
#include "node/kyr.list/kyr.list.count.KyrText.h"
#include "node/kyr.list/kyr.list.get.KyrText.h"
#include "node/kyr.list/kyr.list.get.last.KyrText.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrTextListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kyrtest::contents;
using kyrtest::texts;

// Calls the nodes as plain functions and checks what they write through their output pointers: a
// list, an item or a count. A list made by a node comes back with reference count zero, so the
// test retains it before reading and releases it when done, which also lets go of the items it
// holds. Places are numbered from 1, and a place holding null still counts. The reading test takes
// its lists from a helper instead and shares them between two tables, so it releases them only at
// the end.
TEST(KyrListMakerNodes, ListTheItemsInPortOrder) {
  KyrText a = KyrText_make("a"), b = KyrText_make("b"), c = KyrText_make("c");
  // The test's own hold on the texts keeps them alive after the list is gone, so their counts can
  // still be read: 1 here, 2 while the list holds a, and 1 again after the list's release.
  KyrText_retain(a);
  KyrText_retain(b);
  KyrText_retain(c);
  KyrList_KyrText list = nullptr;
  bool listEvent = false;
  // Only a carries an event, and listEvent starts false, so a maker that passed an item's event on
  // to the list would be caught below.
  kyr_list_make_3_KyrText__nodeEvent(a, true, b, false, c, false, &list, &listEvent);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(KyrHeap_getReferenceCount(list), 0);  // unowned: the caller retains it
  EXPECT_FALSE(listEvent);                        // the caller decides the list's event
  KyrList_KyrText_retain(list);
  EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(KyrHeap_getReferenceCount(a), 2);  // the list holds its items
  KyrList_KyrText_release(list);
  EXPECT_EQ(KyrHeap_getReferenceCount(a), 1);
  KyrText_release(a);
  KyrText_release(b);
  KyrText_release(c);
}

TEST(KyrListMakerNodes, ItemsWithoutValuesStillTakeTheirPlaces) {
  KyrList_KyrText list = nullptr;
  bool listEvent = false;
  // Twelve nulls come before the one text. If the maker skipped nulls, "last" would land in place
  // 1 and the count would be 1 instead of 13.
  kyr_list_make_13_KyrText__nodeEvent(nullptr, false, nullptr, false, nullptr, false, nullptr,
                                      false, nullptr, false, nullptr, false, nullptr, false,
                                      nullptr, false, nullptr, false, nullptr, false, nullptr,
                                      false, nullptr, false, KyrText_make("last"), true, &list,
                                      &listEvent);
  KyrList_KyrText_retain(list);
  ASSERT_EQ(KyrListGetCount_KyrText(list), 13u);
  EXPECT_EQ(KyrListGetValue_KyrText(list, 1), nullptr);
  EXPECT_STREQ(KyrListGetValue_KyrText(list, 13), "last");
  KyrList_KyrText_release(list);
}

TEST(KyrListMakerNodes, EveryElementType) {
  KyrList_KyrReal reals = nullptr;
  // One flag serves all four maker calls and is not checked; only the lists are.
  bool event = false;
  kyr_list_make_2_KyrReal__nodeEvent(2.5, false, -1, false, &reals, &event);
  KyrList_KyrReal_retain(reals);
  ASSERT_EQ(KyrListGetCount_KyrReal(reals), 2u);
  EXPECT_EQ(KyrListGetValue_KyrReal(reals, 1), 2.5);
  EXPECT_EQ(KyrListGetValue_KyrReal(reals, 2), -1);
  KyrList_KyrReal_release(reals);

  KyrList_KyrReal one = nullptr;
  kyr_list_make_1_KyrReal__nodeEvent(7, true, &one, &event);
  KyrList_KyrReal_retain(one);
  EXPECT_EQ(KyrListGetCount_KyrReal(one), 1u);
  KyrList_KyrReal_release(one);

  KyrList_KyrBoolean booleans = nullptr;
  kyr_list_make_2_KyrBoolean__nodeEvent(0, false, 1, false, &booleans, &event);
  KyrList_KyrBoolean_retain(booleans);
  ASSERT_EQ(KyrListGetCount_KyrBoolean(booleans), 2u);
  EXPECT_EQ(KyrListGetValue_KyrBoolean(booleans, 2), 1u);
  KyrList_KyrBoolean_release(booleans);

  // Layers without values: a list of two empty places.
  KyrList_KyrLayer layers = nullptr;
  kyr_list_make_2_KyrLayer__nodeEvent(nullptr, false, nullptr, false, &layers, &event);
  KyrList_KyrLayer_retain(layers);
  EXPECT_EQ(KyrListGetCount_KyrLayer(layers), 2u);
  KyrList_KyrLayer_release(layers);
}

TEST(KyrAppendListsNode, FirstListThenSecond) {
  struct Case {
    std::vector<const char *> list1, list2;
    // A set flag passes a null pointer in place of the list, so {} with false means an empty list
    // and {} with true means no list at all.
    bool null1, null2;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"a", "b"}, {"c"}, false, false, {"a", "b", "c"}},
      {{}, {"c"}, false, false, {"c"}},
      {{"a", nullptr}, {}, false, false, {"a", "(null)"}},
      {{}, {"x"}, true, false, {"x"}},
      {{}, {}, true, true, {}},
  };
  for (const Case &c : cases) {
    KyrList_KyrText list1 = c.null1 ? nullptr : texts(c.list1);
    KyrList_KyrText list2 = c.null2 ? nullptr : texts(c.list2);
    KyrList_KyrText combined = nullptr;
    kyr_list_append_KyrText__nodeEvent(list1, list2, &combined);
    // Even two null inputs must give a list. It must also be a new one, not list1 with items
    // added, because all three are released separately below.
    ASSERT_NE(combined, nullptr);
    EXPECT_NE(combined, list1);
    KyrList_KyrText_retain(combined);
    EXPECT_EQ(contents(combined), c.expected);
    KyrList_KyrText_release(combined);
    KyrList_KyrText_release(list1);
    KyrList_KyrText_release(list2);
  }
}

TEST(KyrListReadingNodes, CountGetAndGetLast) {
  KyrList_KyrText three = texts({"one", "two", "three"});
  KyrList_KyrText empty = texts({});
  struct Case {
    KyrList_KyrText list;
    KyrInteger which;
    const char *item;
  };
  // An index outside the list is pulled to the nearest end: 0, -5 and the smallest integer give
  // "one", while 99 and the largest give "three". With no items there is no end to pull to, and
  // the result is null.
  const Case cases[] = {
      {three, 1, "one"},   {three, 2, "two"}, {three, 3, "three"}, {three, 0, "one"},
      {three, -5, "one"},  {three, 99, "three"},
      {three, std::numeric_limits<KyrInteger>::min(), "one"},
      {three, std::numeric_limits<KyrInteger>::max(), "three"},
      {empty, 1, nullptr}, {nullptr, 1, nullptr},
  };
  for (const Case &c : cases) {
    // The output starts with a text, so the null expected for an empty or null list has to be
    // written by the node.
    KyrText item = KyrText_make("previous");
    kyr_list_get_KyrText__nodeEvent(c.list, c.which, &item);
    if (c.item)
      EXPECT_STREQ(item, c.item) << c.which;
    else
      EXPECT_EQ(item, nullptr) << c.which;
  }

  struct Last {
    KyrList_KyrText list;
    KyrInteger count;
    const char *last;
  };
  const Last lasts[] = {{three, 3, "three"}, {empty, 0, nullptr}, {nullptr, 0, nullptr}};
  for (const Last &c : lasts) {
    // No list has -1 items, so an expected 0 cannot come from an untouched output.
    KyrInteger count = -1;
    kyr_list_count_KyrText__nodeEvent(c.list, &count);
    EXPECT_EQ(count, c.count);
    KyrText last = KyrText_make("previous");
    kyr_list_get_last_KyrText__nodeEvent(c.list, &last);
    if (c.last)
      EXPECT_STREQ(last, c.last);
    else
      EXPECT_EQ(last, nullptr);
  }
  KyrList_KyrText_release(three);
  KyrList_KyrText_release(empty);
}

}  // namespace
