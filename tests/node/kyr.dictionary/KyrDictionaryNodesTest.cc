// Make Dictionary: the two lists held as given, paired by position; more keys than values
// is logged and never read past the values.

#include "node/kyr.dictionary/kyr.dictionary.make.KyrText.KyrReal.h"

#include "node/kyr.math/kyr.math.calculate.h"
#include "platform/runtime/KyrLog.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Lists {
  KyrList_KyrText keys = KyrListCreate_KyrText();
  KyrList_KyrReal values = KyrListCreate_KyrReal();
  Lists(std::vector<const char *> k, std::vector<double> v) {
    KyrList_KyrText_retain(keys);
    KyrList_KyrReal_retain(values);
    for (const char *key : k)
      KyrListAppendValue_KyrText(keys, KyrText_make(key));
    for (double value : v)
      KyrListAppendValue_KyrReal(values, value);
  }
  ~Lists() {
    KyrList_KyrText_release(keys);
    KyrList_KyrReal_release(values);
  }
};

TEST(KyrMakeDictionaryNode, HoldsTheGivenLists) {
  Lists lists({"A", "B"}, {2, 3});
  KyrDictionary_KyrText_KyrReal dictionary = {};
  testing::internal::CaptureStderr();
  kyr_dictionary_make_KyrText_KyrReal__nodeEvent(lists.keys, lists.values, &dictionary);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dictionary.keys, lists.keys);
  EXPECT_EQ(dictionary.values, lists.values);
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(dictionary, KyrText_make("B")), 3);
  EXPECT_EQ(log, "");
}

// A graph's set-up makes a dictionary from its keys before its values arrive: not logged.
TEST(KyrMakeDictionaryNode, KeysWithNoValuesYetAreNotLogged) {
  Lists lists({"A", "B"}, {});
  KyrDictionary_KyrText_KyrReal dictionary = {};
  testing::internal::CaptureStderr();
  kyr_dictionary_make_KyrText_KyrReal__nodeEvent(lists.keys, lists.values, &dictionary);
  kyr_dictionary_make_KyrText_KyrReal__nodeEvent(lists.keys, nullptr, &dictionary);  // a port never written
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  EXPECT_EQ(KyrListGetCount_KyrText(dictionary.keys), 2u);
}

TEST(KyrMakeDictionaryNode, MoreKeysThanValuesIsLogged) {
  Lists lists({"A", "B"}, {2});
  KyrDictionary_KyrText_KyrReal dictionary = {};
  testing::internal::CaptureStderr();
  kyr_dictionary_make_KyrText_KyrReal__nodeEvent(lists.keys, lists.values, &dictionary);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("2 keys but only 1 values; a calculation reads the keys without a value "
                     "of their own as 0 (a lookup gives them the last value)."),
            std::string::npos)
      << log;
  // Both lists kept as given; a lookup of the extra key gives the last value, never past the
  // list.
  EXPECT_EQ(KyrListGetCount_KyrText(dictionary.keys), 2u);
  EXPECT_EQ(KyrListGetCount_KyrReal(dictionary.values), 1u);
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(dictionary, KyrText_make("B")), 2);

  // What the key handlers do with it: calculate A * B, where B has no value of its own and
  // the calculation reads it as 0.
  KyrList_KyrText expressions = KyrListCreate_KyrText();
  KyrListAppendValue_KyrText(expressions, KyrText_make("A * B"));
  KyrMathExpressionList expression = KyrMathExpressionList_make(expressions);
  KyrMathExpressionList_retain(expression);
  double result = 0;
  kyr_math_calculate__nodeEvent(expression, dictionary, &result);
  EXPECT_EQ(result, 0);
  KyrMathExpressionList_release(expression);
}

TEST(KyrMakeDictionaryNode, MoreValuesThanKeysIsQuiet) {
  Lists lists({"A"}, {2, 3});
  KyrDictionary_KyrText_KyrReal dictionary = {};
  testing::internal::CaptureStderr();
  kyr_dictionary_make_KyrText_KyrReal__nodeEvent(lists.keys, lists.values, &dictionary);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
