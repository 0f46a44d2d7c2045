// The generic list: index rules as tables per operation, the reference rule on counted element
// types (heap balance after every operation), the comparison family, JSON and summaries.

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrAudioSamples.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"
#include "type/list/KyrList_KyrUrl.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Ints = std::vector<int64_t>;

// The new list carries no reference yet. Callers hand it to HeldInts, whose retain and release
// then free it.
KyrList_KyrInteger makeInts(const Ints &values) {
  KyrList_KyrInteger list = KyrListCreate_KyrInteger();
  for (int64_t v : values)
    KyrListAppendValue_KyrInteger(list, v);
  return list;
}

// Reads through the public functions, with indices from 1. A NULL list has the count 0 and gives
// an empty vector, so a test that must tell NULL from empty has to check the pointer as well.
Ints contents(KyrList_KyrInteger list) {
  Ints values;
  for (uint64_t i = 1; i <= KyrListGetCount_KyrInteger(list); ++i)
    values.push_back(KyrListGetValue_KyrInteger(list, i));
  return values;
}

// Holds a list for the length of a test and releases it at the end.
template <typename List, void (*retain)(List), void (*release)(List)>
class Held {
 public:
  // Lists come from their makers with no reference, so this retain is the first one and the
  // destructor's release frees the list, unless something else still holds it. Copying is deleted
  // because a second holder would release without having retained.
  explicit Held(List list) : list_(list) { retain(list_); }
  ~Held() { release(list_); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  // Lets a holder be passed straight to the list functions, which take the raw handle.
  operator List() const { return list_; }

 private:
  List list_;
};
using HeldInts = Held<KyrList_KyrInteger, KyrList_KyrInteger_retain, KyrList_KyrInteger_release>;
using HeldTexts = Held<KyrList_KyrText, KyrList_KyrText_retain, KyrList_KyrText_release>;

// Copies and frees a malloc'd string. The marker for NULL differs from "null", which is the real
// text of a NULL list.
std::string take(char *text) {
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

// Texts whose frees are counted, so a test can see how many are still alive.
std::atomic<int> liveTexts{0};
// The heap calls this when the last reference goes, so `liveTexts` falls exactly when a text is
// freed.
void freeCountedText(void *text) {
  --liveTexts;
  free(text);
}
// The text starts with a count of zero: the first list that stores it brings the count to 1, and
// the last one to let go frees it. strdup allocates with malloc, which fits the free in
// freeCountedText.
KyrText countedText(const char *content) {
  char *text = strdup(content);
  KyrRegister(text, freeCountedText);
  ++liveTexts;
  return text;
}

// ---- index rules ----

TEST(KyrListIndexTest, GetValueClampsAndReadsDefaultsWhenEmpty) {
  // Reading clamps to the nearest end: 0 gives the first element and 4 the last of three. A -1
  // turned into uint64_t is the largest index there is, so it gives the last element, not the
  // first.
  HeldInts list(makeInts({10, 20, 30}));
  struct Case {
    uint64_t index;
    int64_t expected;
  } cases[] = {{0, 10}, {1, 10}, {2, 20}, {3, 30}, {4, 30}, {uint64_t(int64_t(-1)), 30}};
  for (const Case &c : cases)
    EXPECT_EQ(KyrListGetValue_KyrInteger(list, c.index), c.expected) << "index " << c.index;

  // With no element to clamp to, the element type's default comes back: 0 for integers, NULL for
  // texts.
  HeldInts empty(KyrListCreate_KyrInteger());
  EXPECT_EQ(KyrListGetValue_KyrInteger(empty, 1), 0);
  EXPECT_EQ(KyrListGetValue_KyrInteger(nullptr, 1), 0);
  EXPECT_EQ(KyrListGetValue_KyrText(nullptr, 1), nullptr);
  // The URL's default is the empty text, and the same one each time (nothing leaks per call).
  KyrUrl url = KyrListGetValue_KyrUrl(nullptr, 0);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(url, "");
  EXPECT_EQ(KyrListGetValue_KyrUrl(nullptr, 5), url);
}

// Each case writes 9. Without `expand` the index clamps, so index 4 on {1} replaces the only
// element, and an empty list stays empty. With `expand` the list grows up to the index and fills
// the gap with the default: {1} becomes {1, 0, 0, 9}. Index 0 counts as 1 either way.
TEST(KyrListIndexTest, SetValue) {
  struct Case {
    Ints initial;
    uint64_t index;
    bool expand;
    Ints expected;
  } cases[] = {
      {{1, 2, 3}, 0, false, {9, 2, 3}},
      {{1, 2, 3}, 2, false, {1, 9, 3}},
      {{1, 2, 3}, 7, false, {1, 2, 9}},
      {{1, 2, 3}, 3, true, {1, 2, 9}},
      {{1}, 4, true, {1, 0, 0, 9}},
      {{1}, 4, false, {9}},
      {{}, 0, true, {9}},
      {{}, 3, true, {0, 0, 9}},
      {{}, 2, false, {}},
      {{1, 2}, 0, true, {9, 2}},
  };
  for (const Case &c : cases) {
    HeldInts list(makeInts(c.initial));
    KyrListSetValue_KyrInteger(list, 9, c.index, c.expand);
    EXPECT_EQ(contents(list), c.expected) << "index " << c.index << " expand " << c.expand;
  }
  KyrListSetValue_KyrInteger(nullptr, 9, 1, true);  // nothing, no crash
}

TEST(KyrListIndexTest, SetValueRefusesAbsurdGrowthAndLogsIt) {
  HeldInts list(makeInts({1, 2}));
  KyrTestLogCapture log;
  // The first index is a -1 turned unsigned, the second is one past the limit. Both must leave the
  // list as it was and log one message each.
  for (uint64_t index : {uint64_t(int64_t(-1)), KyrList_maximumGrowthCount + 1}) {
    KyrListSetValue_KyrInteger(list, 9, index, true);
    EXPECT_EQ(contents(list), (Ints{1, 2}));
  }
  EXPECT_EQ(log.size(), 2u);

  // A refused count still gives a list, an empty one rather than NULL.
  HeldInts huge(KyrListCreateWithCount_KyrInteger(uint64_t(int64_t(-1)), 5));
  EXPECT_EQ(KyrListGetCount_KyrInteger(huge), 0u);
  EXPECT_EQ(log.size(), 3u);

  // Exactly the limit is allowed; one more is not.
  HeldInts largest(KyrListCreateWithCount_KyrInteger(KyrList_maximumGrowthCount, 5));
  EXPECT_EQ(KyrListGetCount_KyrInteger(largest), KyrList_maximumGrowthCount);
  HeldInts tooLarge(KyrListCreateWithCount_KyrInteger(KyrList_maximumGrowthCount + 1, 5));
  EXPECT_EQ(KyrListGetCount_KyrInteger(tooLarge), 0u);
  // Growing up to the limit itself is allowed as well, here from a single element.
  HeldInts grown(makeInts({1}));
  KyrListSetValue_KyrInteger(grown, 7, KyrList_maximumGrowthCount, true);
  ASSERT_EQ(KyrListGetCount_KyrInteger(grown), KyrList_maximumGrowthCount);
  EXPECT_EQ(KyrListGetValue_KyrInteger(grown, KyrList_maximumGrowthCount), 7);
  // Only the count one above the limit has added a message since the last check; the two cases at
  // exactly the limit log nothing.
  EXPECT_EQ(log.size(), 4u);
}

// The index is the place the new element will have, so 2 puts 9 in front of the old second
// element. 0 counts as 1, and anything past the end appends, such as 4 on three elements.
TEST(KyrListIndexTest, InsertValue) {
  struct Case {
    Ints initial;
    uint64_t index;
    Ints expected;
  } cases[] = {
      {{1, 2, 3}, 0, {9, 1, 2, 3}},
      {{1, 2, 3}, 1, {9, 1, 2, 3}},
      {{1, 2, 3}, 2, {1, 9, 2, 3}},
      {{1, 2, 3}, 3, {1, 2, 9, 3}},
      {{1, 2, 3}, 4, {1, 2, 3, 9}},
      {{1, 2, 3}, uint64_t(int64_t(-1)), {1, 2, 3, 9}},
      {{}, 5, {9}},
  };
  for (const Case &c : cases) {
    HeldInts list(makeInts(c.initial));
    KyrListInsertValue_KyrInteger(list, 9, c.index);
    EXPECT_EQ(contents(list), c.expected) << "index " << c.index;
  }
  HeldInts list(makeInts({1}));
  KyrListPrependValue_KyrInteger(list, 0);
  KyrListAppendValue_KyrInteger(list, 2);
  EXPECT_EQ(contents(list), (Ints{0, 1, 2}));
}

// Both indices clamp separately: 0 and 9 on three elements swap the first and the last. Equal
// indices and an empty list change nothing.
TEST(KyrListIndexTest, ExchangeValues) {
  struct Case {
    Ints initial;
    uint64_t a, b;
    Ints expected;
  } cases[] = {
      {{1, 2, 3}, 1, 3, {3, 2, 1}},
      {{1, 2, 3}, 0, 9, {3, 2, 1}},
      {{1, 2, 3}, 2, 2, {1, 2, 3}},
      {{1, 2, 3}, 2, 0, {2, 1, 3}},
      {{}, 1, 2, {}},
  };
  for (const Case &c : cases) {
    HeldInts list(makeInts(c.initial));
    KyrListExchangeValues_KyrInteger(list, c.a, c.b);
    EXPECT_EQ(contents(list), c.expected) << c.a << " <-> " << c.b;
  }
}

// Unlike reading and setting, removal ignores an index outside 1 to count. Clamping here would
// delete an element the caller did not name.
TEST(KyrListIndexTest, RemoveValueDoesNotClamp) {
  struct Case {
    Ints initial;
    uint64_t index;
    Ints expected;
  } cases[] = {
      {{1, 2, 3}, 0, {1, 2, 3}}, {{1, 2, 3}, 4, {1, 2, 3}}, {{1, 2, 3}, 1, {2, 3}},
      {{1, 2, 3}, 2, {1, 3}},    {{1, 2, 3}, 3, {1, 2}},    {{}, 1, {}},
  };
  for (const Case &c : cases) {
    HeldInts list(makeInts(c.initial));
    KyrListRemoveValue_KyrInteger(list, c.index);
    EXPECT_EQ(contents(list), c.expected) << "index " << c.index;
  }
  HeldInts list(makeInts({1, 2, 3, 4}));
  KyrListRemoveFirstValue_KyrInteger(list);
  KyrListRemoveLastValue_KyrInteger(list);
  EXPECT_EQ(contents(list), (Ints{2, 3}));
  KyrListRemoveAll_KyrInteger(list);
  EXPECT_EQ(KyrListGetCount_KyrInteger(list), 0u);
  // The list is empty by now, and both calls must simply do nothing.
  KyrListRemoveFirstValue_KyrInteger(list);
  KyrListRemoveLastValue_KyrInteger(list);
  KyrListRemoveAll_KyrInteger(nullptr);
}

// The start is signed, and the range covers `count` places from it, cut to the places that exist.
// Start 0 with count 3 covers places 0, 1 and 2, which leaves {1, 2}; start -2 with count 5 covers
// -2 to 2 and gives the same. A range that meets no element gives NULL, not an empty list. The
// INT64 limits check that start plus count does not wrap round into a valid range.
TEST(KyrListIndexTest, Subset) {
  HeldInts list(makeInts({1, 2, 3, 4, 5}));
  struct Case {
    int64_t start;
    uint64_t count;
    bool isNull;
    Ints expected;
  } cases[] = {
      {0, 3, false, {1, 2}},
      {-5, 10, false, {1, 2, 3, 4}},
      {2, 2, false, {2, 3}},
      {4, 100, false, {4, 5}},
      {1, 0, true, {}},
      {6, 1, true, {}},
      {-3, 2, true, {}},
      {INT64_MAX, UINT64_MAX / 2, true, {}},
      {INT64_MIN, UINT64_MAX / 2, true, {}},
      {-2, 5, false, {1, 2}},
      {1, UINT64_MAX, true, {}},  // a count from a negative integer
  };
  for (const Case &c : cases) {
    KyrList_KyrInteger subset = KyrListSubset_KyrInteger(list, c.start, c.count);
    // contents() gives the same empty vector for NULL and for an empty list, so the pointer has
    // its own check.
    EXPECT_EQ(subset == nullptr, c.isNull) << c.start << ", " << c.count;
    EXPECT_EQ(contents(subset), c.expected) << c.start << ", " << c.count;
    // The subset comes with no reference, so this pair frees it. For the NULL results both calls
    // do nothing.
    KyrList_KyrInteger_retain(subset);
    KyrList_KyrInteger_release(subset);
  }
  EXPECT_EQ(KyrListSubset_KyrInteger(nullptr, 1, 2), nullptr);
}

// ---- making, reading, iteration ----

TEST(KyrListTest, MakingAndReading) {
  int64_t values[] = {4, 5, 6};
  HeldInts fromArray(KyrListCreateWithValueArray_KyrInteger(values, 3));
  EXPECT_EQ(contents(fromArray), (Ints{4, 5, 6}));
  HeldInts repeated(KyrListCreateWithCount_KyrInteger(3, 7));
  EXPECT_EQ(contents(repeated), (Ints{7, 7, 7}));
  HeldInts none(KyrListCreateWithCount_KyrInteger(0, 7));
  EXPECT_EQ(KyrListGetCount_KyrInteger(none), 0u);
  EXPECT_EQ(KyrListGetData_KyrInteger(none), nullptr);
  EXPECT_EQ(KyrListGetData_KyrInteger(nullptr), nullptr);
  // The data is a plain C array counted from 0, so [2] is the element that index 3 gives.
  EXPECT_EQ(KyrListGetData_KyrInteger(fromArray)[2], 6);
  EXPECT_EQ(KyrListCopy_KyrInteger(nullptr), nullptr);
  // The copy has its own storage: appending to it must not show in the source.
  HeldInts copy(KyrListCopy_KyrInteger(fromArray));
  KyrListAppendValue_KyrInteger(copy, 8);
  EXPECT_EQ(contents(fromArray), (Ints{4, 5, 6}));
  EXPECT_EQ(contents(copy), (Ints{4, 5, 6, 8}));
  KyrListReverse_KyrInteger(copy);
  EXPECT_EQ(contents(copy), (Ints{8, 6, 5, 4}));

  Ints seen;
  // The callback's result decides whether to go on. It returns false at 6, so 6 is still seen but
  // 5 and 4 are not.
  KyrListForeach_KyrInteger(copy, [&](int64_t v) {
    seen.push_back(v);
    return v != 6;
  });
  EXPECT_EQ(seen, (Ints{8, 6}));
  KyrListForeach_KyrInteger(nullptr, [&](int64_t) {
    ADD_FAILURE() << "called for a NULL list";
    return true;
  });

  // A NULL list is left alone by changes.
  KyrListAppendValue_KyrInteger(nullptr, 1);
  KyrListInsertValue_KyrInteger(nullptr, 1, 1);
  KyrListReverse_KyrInteger(nullptr);
  KyrListShuffle_KyrInteger(nullptr, 1);
  KyrListSort_KyrInteger(nullptr);
  EXPECT_EQ(KyrListGetCount_KyrInteger(nullptr), 0u);
}

TEST(KyrListTest, GrowsToManyElements) {
  HeldInts list(KyrListCreate_KyrInteger());
  for (int64_t i = 0; i < 100000; ++i)
    KyrListAppendValue_KyrInteger(list, i);
  EXPECT_EQ(KyrListGetCount_KyrInteger(list), 100000u);
  // Values start at 0 and indices at 1, so the element at index n is n - 1. Checking the middle as
  // well as the end shows that growth kept the earlier elements in place.
  EXPECT_EQ(KyrListGetValue_KyrInteger(list, 100000), 99999);
  EXPECT_EQ(KyrListGetValue_KyrInteger(list, 50001), 50000);
}

// ---- the comparison family ----

TEST(KyrListCompareTest, SortAndRemoveDuplicates) {
  HeldInts list(makeInts({3, 1, 2, 1, 5, 4}));
  KyrListSort_KyrInteger(list);
  EXPECT_EQ(contents(list), (Ints{1, 1, 2, 3, 4, 5}));

  // The result is a new list and the source keeps its duplicates. With nothing to keep, for an
  // empty or a NULL list, the result is NULL.
  HeldInts withDuplicates(makeInts({1, 2, 1, 3, 2}));
  HeldInts unique(KyrListRemoveDuplicates_KyrInteger(withDuplicates));
  EXPECT_EQ(contents(unique), (Ints{1, 2, 3}));
  EXPECT_EQ(contents(withDuplicates), (Ints{1, 2, 1, 3, 2}));
  HeldInts empty(KyrListCreate_KyrInteger());
  EXPECT_EQ(KyrListRemoveDuplicates_KyrInteger(empty), nullptr);
  EXPECT_EQ(KyrListRemoveDuplicates_KyrInteger(nullptr), nullptr);

  // Texts sort by the text order; NULL sorts last.
  HeldTexts texts(KyrListCreate_KyrText());
  for (const char *t : {"pear", "apple", "fig"})
    KyrListAppendValue_KyrText(texts, KyrText_make(t));
  KyrListAppendValue_KyrText(texts, nullptr);
  KyrListInsertValue_KyrText(texts, KyrText_make("banana"), 1);
  KyrListSort_KyrText(texts);
  std::vector<std::string> sorted;
  // Stops at 4 because the fifth element is the NULL text, from which no std::string may be built.
  for (uint64_t i = 1; i <= 4; ++i)
    sorted.push_back(KyrListGetValue_KyrText(texts, i));
  EXPECT_EQ(sorted, (std::vector<std::string>{"apple", "banana", "fig", "pear"}));
  EXPECT_EQ(KyrListGetValue_KyrText(texts, 5), nullptr);
}

TEST(KyrListCompareTest, SortSurvivesElementsWithoutAnOrder) {
  // NaN is neither less nor greater than anything: no strict weak order. The sort must stay
  // inside the list and keep every element.
  KyrList_KyrReal list = KyrListCreate_KyrReal();
  KyrList_KyrReal_retain(list);
  std::vector<double> values;
  // Every third value from 0 on is NaN, which makes 667 of the 2000. The others are whole numbers
  // from 0 to 999 in a scattered order, for example 919 for i = 1.
  for (int i = 0; i < 2000; ++i)
    values.push_back(i % 3 == 0 ? NAN : double((i * 7919) % 1000));
  for (double v : values)
    KyrListAppendValue_KyrReal(list, v);
  KyrListSort_KyrReal(list);
  ASSERT_EQ(KyrListGetCount_KyrReal(list), values.size());
  size_t nans = 0;
  double sum = 0, expectedSum = 0;
  for (uint64_t i = 1; i <= values.size(); ++i) {
    double v = KyrListGetValue_KyrReal(list, i);
    // Counts a NaN or adds a number. The comma and 0 give both branches an integer type, as the
    // conditional operator needs a common one.
    std::isnan(v) ? ++nans : (sum += v, 0);
  }
  for (double v : values)
    if (!std::isnan(v))
      expectedSum += v;
  EXPECT_EQ(nans, 667u);
  // Exact comparison works although the order of adding differs: the values are small whole
  // numbers, which a double adds without rounding.
  EXPECT_EQ(sum, expectedSum);
  KyrList_KyrReal_release(list);
}

// A shorter list comes before a longer one whatever it holds, so {5} is less than {1, 2}. Lists of
// equal length are decided by their elements, {1, 2} before {1, 3}. NULL comes before the empty
// list and is not equal to it. Equality goes by contents, which is why two separate lists of {1,
// 2} are equal.
TEST(KyrListCompareTest, EqualityAndOrder) {
  HeldInts empty(KyrListCreate_KyrInteger());
  HeldInts five(makeInts({5}));
  HeldInts oneTwo(makeInts({1, 2}));
  HeldInts oneThree(makeInts({1, 3}));
  HeldInts oneTwoAgain(makeInts({1, 2}));
  struct Case {
    KyrList_KyrInteger a, b;
    bool equal, less;
  } cases[] = {
      {nullptr, nullptr, true, false},  {nullptr, empty, false, true},
      {empty, nullptr, false, false},   {five, oneTwo, false, true},
      {oneTwo, five, false, false},     {oneTwo, oneThree, false, true},
      {oneThree, oneTwo, false, false}, {oneTwo, oneTwoAgain, true, false},
      {empty, empty, true, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KyrList_KyrInteger_areEqual(c.a, c.b), c.equal)
        << take(KyrList_KyrInteger_getString(c.a)) << " = "
        << take(KyrList_KyrInteger_getString(c.b));
    EXPECT_EQ(KyrList_KyrInteger_isLessThan(c.a, c.b), c.less)
        << take(KyrList_KyrInteger_getString(c.a)) << " < "
        << take(KyrList_KyrInteger_getString(c.b));
  }
}

TEST(KyrListCompareTest, ShuffleKeepsTheElementsAndChaosZeroKeepsTheOrder) {
  Ints ordered;
  for (int64_t i = 0; i < 50; ++i)
    ordered.push_back(i);
  // Zero, a negative amount and NaN all mean no shuffling. NAN is a float, and the braces need one
  // common type, hence the cast.
  for (double chaos : {0.0, -1.0, double(NAN)}) {
    HeldInts list(makeInts(ordered));
    KyrListShuffle_KyrInteger(list, chaos);
    EXPECT_EQ(contents(list), ordered) << "chaos " << chaos;
  }
  for (double chaos : {0.5, 1.0, 2.0}) {
    HeldInts list(makeInts(ordered));
    KyrListShuffle_KyrInteger(list, chaos);
    Ints shuffled = contents(list);
    EXPECT_NE(shuffled, ordered) << "chaos " << chaos << " (1 in 10^30 to fail by chance)";
    // Sorting the result and comparing it with the start shows that no element was lost or
    // doubled.
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, ordered);
  }
}

// ---- the reference rule ----

// Every operation on a text list, with the expected counts of the texts afterwards; and the
// number of live texts back to where it started once the lists are gone.
TEST(KyrListReferenceTest, HeapBalanceOfCountedElements) {
  // The counter is shared by the tests of this program, so the test compares with its value at the
  // start instead of with zero.
  int baseline = liveTexts;
  {
    KyrText a = countedText("a"), b = countedText("b"), c = countedText("c");
    KyrList_KyrText list = KyrListCreate_KyrText();
    KyrList_KyrText_retain(list);
    KyrListAppendValue_KyrText(list, a);
    KyrListAppendValue_KyrText(list, b);
    KyrListPrependValue_KyrText(list, c);
    // The list is now c, a, a, b. A text that occurs twice is counted twice.
    KyrListInsertValue_KyrText(list, a, 2);
    EXPECT_EQ(KyrHeap_getReferenceCount(a), 2);
    EXPECT_EQ(KyrHeap_getReferenceCount(b), 1);
    EXPECT_EQ(KyrHeap_getReferenceCount(c), 1);

    // Handing out values takes no reference; moving them about changes no count.
    KyrListGetValue_KyrText(list, 1);
    KyrListGetData_KyrText(list);
    KyrListForeach_KyrText(list, [](KyrText) { return true; });
    KyrListSort_KyrText(list);
    KyrListReverse_KyrText(list);
    KyrListShuffle_KyrText(list, 1);
    // With four elements this swaps the first and the last. The shuffle before it leaves the order
    // unknown, so from here on the test can't rely on which text is where.
    KyrListExchangeValues_KyrText(list, 1, 4);
    EXPECT_EQ(KyrHeap_getReferenceCount(a), 2);
    EXPECT_EQ(KyrHeap_getReferenceCount(b), 1);

    // Copies of the list share the elements and hold a reference each.
    KyrList_KyrText copy = KyrListCopy_KyrText(list);
    KyrList_KyrText subset = KyrListSubset_KyrText(list, 1, 2);
    KyrList_KyrText unique = KyrListRemoveDuplicates_KyrText(list);
    for (KyrList_KyrText l : {copy, subset, unique})
      KyrList_KyrText_retain(l);
    // One each of a, b and c, as the second a is dropped.
    EXPECT_EQ(KyrListGetCount_KyrText(unique), 3u);
    // The subset takes the first two places of a shuffled list, so it may hold a no times, once or
    // twice. The expected count needs the real number.
    int subsetHasA = 0;
    for (uint64_t i = 1; i <= 2; ++i)
      subsetHasA += KyrListGetValue_KyrText(subset, i) == a;
    // Two references from the list, two from its copy, those of the subset, and one from the list
    // without duplicates.
    EXPECT_EQ(KyrHeap_getReferenceCount(a), 2 + 2 + subsetHasA + 1);

    // Replacing releases the old value after retaining the new one, even the same value.
    KyrListSetValue_KyrText(copy, b, 1, false);
    KyrListSetValue_KyrText(copy, b, 1, false);
    // The copy has four elements: places 5 to 8 become NULL and c goes to place 9.
    KyrListSetValue_KyrText(copy, c, 9, true);  // grows with NULL places, not retained
    EXPECT_EQ(KyrListGetCount_KyrText(copy), 9u);
    EXPECT_EQ(KyrListGetValue_KyrText(copy, 7), nullptr);
    // The three removals and RemoveAll run over real texts and NULL places alike. Each text
    // removed must give back one reference, or the counts checked below would be too high.
    KyrListRemoveValue_KyrText(copy, 2);
    KyrListRemoveFirstValue_KyrText(copy);
    KyrListRemoveLastValue_KyrText(copy);
    KyrListRemoveAll_KyrText(copy);
    EXPECT_EQ(KyrListGetCount_KyrText(copy), 0u);

    for (KyrList_KyrText l : {copy, subset, unique})
      KyrList_KyrText_release(l);
    // With the three derived lists gone, only the references of the first list remain.
    EXPECT_EQ(KyrHeap_getReferenceCount(a), 2);
    EXPECT_EQ(KyrHeap_getReferenceCount(b), 1);
    EXPECT_EQ(KyrHeap_getReferenceCount(c), 1);
    // Drops the last references: the list goes and takes a, b and c with it.
    KyrList_KyrText_release(list);
  }
  EXPECT_EQ(liveTexts, baseline);
}

TEST(KyrListReferenceTest, ATextSharedByTwoListsLivesUntilBothAreGone) {
  int baseline = liveTexts;
  KyrText text = countedText("shared");
  KyrList_KyrText first = KyrListCreate_KyrText(), second = KyrListCreate_KyrText();
  KyrList_KyrText_retain(first);
  KyrList_KyrText_retain(second);
  KyrListAppendValue_KyrText(first, text);
  KyrListAppendValue_KyrText(second, text);
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 2);
  // Releasing one list gives back only its own reference, so the text stays alive for the second
  // list.
  KyrList_KyrText_release(first);
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 1);
  EXPECT_EQ(liveTexts, baseline + 1);
  KyrList_KyrText_release(second);
  EXPECT_EQ(liveTexts, baseline);

  KyrText repeated = countedText("three");
  // Each of the three places takes its own reference. Building from an array does the same for its
  // two entries, giving 5; the C array itself holds none.
  KyrList_KyrText three = KyrListCreateWithCount_KyrText(3, repeated);
  EXPECT_EQ(KyrHeap_getReferenceCount(repeated), 3);
  KyrText array[] = {repeated, repeated};
  KyrList_KyrText two = KyrListCreateWithValueArray_KyrText(array, 2);
  EXPECT_EQ(KyrHeap_getReferenceCount(repeated), 5);
  // Neither list has been retained so far. Retaining and releasing each one frees it together with
  // its references, 3 and then 2, which frees the text.
  KyrList_KyrText_retain(three);
  KyrList_KyrText_release(three);
  KyrList_KyrText_retain(two);
  KyrList_KyrText_release(two);
  EXPECT_EQ(liveTexts, baseline);
}

// The structure is stored by value, and the count sits on its `samples` buffer. Two places in the
// list mean two references on the same buffer, and removing one place gives one back.
TEST(KyrListReferenceTest, StructuresWithCountedMembersAreRetainedPerCopy) {
  KyrAudioSamples samples = KyrAudioSamples_alloc(4);
  KyrList_KyrAudioSamples list = KyrListCreateWithCount_KyrAudioSamples(2, samples);
  KyrList_KyrAudioSamples_retain(list);
  EXPECT_EQ(KyrHeap_getReferenceCount(samples.samples), 2);
  KyrListRemoveLastValue_KyrAudioSamples(list);
  EXPECT_EQ(KyrHeap_getReferenceCount(samples.samples), 1);
  KyrList_KyrAudioSamples_release(list);
  EXPECT_EQ(KyrHeap_getReferenceCount(samples.samples), -1);  // freed
}

TEST(KyrListReferenceTest, ListsReadFromJsonHoldTheirTextsOnce) {
  // 3 is not a string, so it becomes a NULL text but keeps its place, and the list still has four
  // elements.
  json_object *js = json_tokener_parse(R"(["a", "b", 3, null])");
  KyrList_KyrText list = KyrList_KyrText_makeFromJson(js);
  // The JSON is gone before the texts are read, so the list must have texts of its own that don't
  // point into it.
  json_object_put(js);
  KyrList_KyrText_retain(list);
  ASSERT_EQ(KyrListGetCount_KyrText(list), 4u);
  EXPECT_STREQ(KyrListGetValue_KyrText(list, 2), "b");
  EXPECT_EQ(KyrListGetValue_KyrText(list, 3), nullptr);
  EXPECT_EQ(KyrHeap_getReferenceCount(KyrListGetValue_KyrText(list, 1)), 1);
  KyrList_KyrText_release(list);
  // The heap answers -1 for a block it no longer holds, which shows that one release was enough.
  EXPECT_EQ(KyrHeap_getReferenceCount(list), -1);
}

// ---- JSON, text and summaries ----

TEST(KyrListJsonTest, FormsAndRoundTrips) {
  // NULL stands for NULL in both directions, and its text is "null". Any other JSON that is not an
  // array gives an empty list instead, written as "[]".
  EXPECT_EQ(KyrList_KyrInteger_makeFromJson(nullptr), nullptr);
  EXPECT_EQ(KyrList_KyrInteger_getJson(nullptr), nullptr);
  EXPECT_EQ(take(KyrList_KyrInteger_getString(nullptr)), "null");
  for (const char *notAnArray : {"{}", "5", "\"text\"", "true"}) {
    json_object *js = json_tokener_parse(notAnArray);
    HeldInts list(KyrList_KyrInteger_makeFromJson(js));
    json_object_put(js);
    // The cast gives the assertion the raw pointer to compare, not the holder object.
    ASSERT_NE(static_cast<KyrList_KyrInteger>(list), nullptr) << notAnArray;
    EXPECT_EQ(KyrListGetCount_KyrInteger(list), 0u) << notAnArray;
    EXPECT_EQ(take(KyrList_KyrInteger_getString(list)), "[]");
  }

  // Elements are converted one by one, and none is dropped: 1.9 loses its fraction, the string "4"
  // is read as a number, and null becomes 0.
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"[1, 2, 3]", "[1,2,3]"},
      {"[1.9, \"4\", null]", "[1,4,0]"},
  };
  for (const Case &c : cases) {
    json_object *js = json_tokener_parse(c.in);
    HeldInts list(KyrList_KyrInteger_makeFromJson(js));
    json_object_put(js);
    EXPECT_EQ(take(KyrList_KyrInteger_getString(list)), c.out);
  }

  // Texts and colours come back as they went in.
  for (const char *text : {R"(["a\/b","é",""])", R"([{"r":1.0,"g":0.5,"b":0.0,"a":1.0}])"}) {
    // The result is compared byte for byte, so the samples are already in the form that is
    // written: no spaces, the slash escaped, and 1.0 rather than 1.
    json_object *js = json_tokener_parse(text);
    // Only the colour sample contains a brace, which is enough to choose the list type.
    bool isColour = strchr(text, '{');
    std::string round;
    if (isColour) {
      KyrList_KyrColor list = KyrList_KyrColor_makeFromJson(js);
      round = take(KyrList_KyrColor_getString(list));
      // This list is not in a holder, so the pair of calls frees it, after its text has been
      // taken.
      KyrList_KyrColor_retain(list);
      KyrList_KyrColor_release(list);
    } else {
      HeldTexts list(KyrList_KyrText_makeFromJson(js));
      round = take(KyrList_KyrText_getString(list));
    }
    json_object_put(js);
    EXPECT_EQ(round, text);
  }
}

TEST(KyrListSummaryTest, ItemsAndTruncation) {
  EXPECT_EQ(take(KyrList_KyrInteger_getSummary(nullptr)), "Empty list");
  // A single element gives "1 item", without the plural s.
  HeldInts one(makeInts({7}));
  EXPECT_EQ(take(KyrList_KyrInteger_getSummary(one)),
            "List containing 1 item: <ul>\n<li>7</li></ul>");
  HeldInts three(makeInts({1, 2, 3}));
  EXPECT_EQ(take(KyrList_KyrInteger_getSummary(three)),
            "List containing 3 items: <ul>\n<li>1</li>\n<li>2</li>\n<li>3</li></ul>");

  // 25 short items: the first 20, then the ellipsis item.
  Ints many;
  for (int64_t i = 1; i <= 25; ++i)
    many.push_back(i);
  HeldInts twentyFive(makeInts(many));
  std::string expected = "List containing 25 items: <ul>";
  for (int i = 1; i <= 20; ++i)
    expected += "\n<li>" + std::to_string(i) + "</li>";
  // The ellipsis is an item of its own and the heading still says 25, so the reader sees that the
  // list goes on.
  expected += "\n<li>\u2026</li></ul>";
  EXPECT_EQ(take(KyrList_KyrInteger_getSummary(twentyFive)), expected);

  // Item summaries of 300 bytes: the second takes the total past 400 and is still shown whole;
  // the third is not.
  HeldTexts texts(KyrListCreate_KyrText());
  std::string long287(287, 'x');  // "<code>" + 287 + "</code>" = 300 bytes
  // The first item brings the total to 300, still under 400, so the second is shown and brings it
  // to 600; the third gives way to the ellipsis.
  for (int i = 0; i < 3; ++i)
    KyrListAppendValue_KyrText(texts, KyrText_make(long287.c_str()));
  std::string item = "\n<li><code>" + long287 + "</code></li>";
  EXPECT_EQ(take(KyrList_KyrText_getSummary(texts)),
            "List containing 3 items: <ul>" + item + item + "\n<li>\u2026</li></ul>");

  // A summary that is empty or only spaces shows as a non-breaking space.
  KyrList_KyrUrl urls = KyrListCreate_KyrUrl();
  KyrList_KyrUrl_retain(urls);
  KyrListAppendValue_KyrUrl(urls, KyrText_make("   "));
  KyrListAppendValue_KyrUrl(urls, KyrText_make(""));
  // Spaces around visible text stay as they are: only a summary with nothing visible in it is
  // replaced.
  KyrListAppendValue_KyrUrl(urls, KyrText_make(" a "));
  EXPECT_EQ(take(KyrList_KyrUrl_getSummary(urls)),
            "List containing 3 items: <ul>\n<li>&nbsp;</li>\n<li>&nbsp;</li>\n<li> a </li></ul>");
  KyrList_KyrUrl_release(urls);
}

TEST(KyrListTest, ModuleDetailsAreJson) {
  json_object *js = json_tokener_parse(KyrList_KyrColor__moduleDetails);
  ASSERT_NE(js, nullptr);
  json_object *title;
  // The title is borrowed from `js`, so it gets no put of its own and must not be used after the
  // one below.
  ASSERT_TRUE(json_object_object_get_ex(js, "title", &title));
  EXPECT_EQ(json_object_get_type(title), json_type_string);
  json_object_put(js);
}

}  // namespace
