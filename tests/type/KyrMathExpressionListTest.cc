// The math-expression list: JSON in and out (the derived variable members and their order),
// summaries, calculations with and without a compiled parser, and its references.

#include "type/KyrMathExpressionList.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Values = std::vector<std::pair<std::string, double>>;

// A value made from JSON text, held (retained) until it goes.
struct Held {
  KyrMathExpressionList value;
  // Null text, and text that json-c cannot parse, both reach makeFromJson as a null object, and
  // json_object_put accepts null too. The JSON is let go before the value is used, so the value
  // must not rely on it.
  explicit Held(const char *jsonText) {
    json_object *js = jsonText ? json_tokener_parse(jsonText) : nullptr;
    value = KyrMathExpressionList_makeFromJson(js);
    json_object_put(js);
    KyrMathExpressionList_retain(value);
  }
  explicit Held(KyrMathExpressionList made) : value(made) { KyrMathExpressionList_retain(value); }
  // The destructor gives back the one reference the constructor took. A copy would give it back a
  // second time, so copying is deleted.
  Held(const Held &) = delete;
  ~Held() { KyrMathExpressionList_release(value); }

  // getString hands over heap text, so it is copied into a std::string before being freed;
  // summary() does the same with getSummary.
  std::string string() const {
    char *text = KyrMathExpressionList_getString(value);
    std::string result = text;
    free(text);
    return result;
  }
  std::string summary() const {
    char *text = KyrMathExpressionList_getSummary(value);
    std::string result = text;
    free(text);
    return result;
  }
  // Takes a dictionary that nobody holds yet, such as the one inputs() returns. The retain and
  // release here make this call its owner, so it must not be used again afterwards. The results
  // are copied into pairs before their release, in key order, so comparing two Values also checks
  // the order of the outputs.
  Values calculate(KyrDictionary_KyrText_KyrReal inputs) const {
    KyrDictionary_KyrText_KyrReal_retain(inputs);
    KyrDictionary_KyrText_KyrReal results = KyrMathExpressionList_calculate(value, inputs);
    KyrDictionary_KyrText_KyrReal_retain(results);
    Values pairs;
    // These lists count from 1, so the last index equals the count.
    for (uint64_t i = 1; i <= KyrListGetCount_KyrText(results.keys); ++i)
      pairs.emplace_back(KyrListGetValue_KyrText(results.keys, i),
                         KyrListGetValue_KyrReal(results.values, i));
    KyrDictionary_KyrText_KyrReal_release(results);
    KyrDictionary_KyrText_KyrReal_release(inputs);
    return pairs;
  }
};

// Returned without a reference; Held::calculate takes one and drops it.
KyrDictionary_KyrText_KyrReal inputs(const Values &values) {
  KyrDictionary_KyrText_KyrReal dictionary = KyrDictionaryCreate_KyrText_KyrReal();
  for (const auto &[name, value] : values)
    KyrDictionarySetKeyValue_KyrText_KyrReal(dictionary, KyrText_make(name.c_str()), value);
  return dictionary;
}

TEST(KyrMathExpressionList, ReadsAndWritesJson) {
  struct Case {
    const char *json;  // NULL: no JSON
    const char *written;
    const char *summaryStart;
    bool hasParser;
  };
  // The inputVariables in the JSON are not taken over but derived anew: "q" gives way to a and b.
  // Inputs come out as A, B even where the text names B first. An unnamed expression gives result1
  // in a list of two, but plain result when it is the only one.
  const Case cases[] = {
      {nullptr, "{\"expressions\":[]}", "Empty list", false},
      {"{}", "{\"expressions\":[]}", "Empty list", false},
      {"[\"a + 1\"]", "{\"expressions\":[]}", "Empty list", false},
      {"{\"expressions\":[]}", "{\"expressions\":[]}", "Empty list", false},
      {"{\"expressions\":\"a + 1\"}", "{\"expressions\":[]}", "Empty list", false},
      {"{\"expressions\":[\"x = a + 1\",\"a * b\"],\"inputVariables\":[\"q\"]}",
       "{\"expressions\":[\"x = a + 1\",\"a * b\"],\"inputVariables\":[\"a\",\"b\"],"
       "\"outputVariables\":[\"x\",\"result1\"]}",
       "List containing 2 items", true},
      {"{\"expressions\":[\"(B+100*A)%A+1\"]}",
       "{\"expressions\":[\"(B+100*A)%A+1\"],\"inputVariables\":[\"A\",\"B\"],"
       "\"outputVariables\":[\"result\"]}",
       "List containing 1 item", true},
      // Expressions that don't compile are kept, without variables.
      {"{\"expressions\":[\"1 +\"]}", "{\"expressions\":[\"1 +\"]}", "List containing 1 item",
       false},
      {"{\"expressions\":[\"a = 1\",\"a = 2\"]}", "{\"expressions\":[\"a = 1\",\"a = 2\"]}",
       "List containing 2 items", false},
  };
  for (const Case &c : cases) {
    const char *name = c.json ? c.json : "(no JSON)";
    Held held(c.json);
    // The list member exists even when there was nothing to read; only the parser may be null.
    ASSERT_NE(held.value.expressions, nullptr) << name;
    EXPECT_EQ(held.value.parser != nullptr, c.hasParser) << name;
    EXPECT_EQ(held.string(), c.written) << name;
    // A backward search from position 0 can match only at the very start, so this is a prefix test
    // that leaves the rest of the summary free.
    EXPECT_EQ(held.summary().rfind(c.summaryStart, 0), 0u) << name << ": " << held.summary();

    // What is written reads back to the same value.
    Held again(held.string().c_str());
    EXPECT_EQ(again.string(), c.written) << name;
  }
}

TEST(KyrMathExpressionList, SummaryShowsTheExpressions) {
  Held held("{\"expressions\":[\"1 +\"]}");
  EXPECT_NE(held.summary().find("1 +"), std::string::npos) << held.summary();
}

TEST(KyrMathExpressionList, Calculates) {
  // With a = 90 and b = 2, x is 91, y is 180 and sin(a) is exactly 1, so angles are in degrees.
  // The unnamed third expression is result1: the number counts unnamed expressions, not places in
  // the list. Variables without a value read 0, which makes x 0 + 1 = 1.
  Held held("{\"expressions\":[\"x = a + 1\",\"y = a * b\",\"sin(a)\"]}");
  EXPECT_EQ(held.calculate(inputs({{"a", 90}, {"b", 2}})),
            (Values{{"x", 91}, {"y", 180}, {"result1", 1}}));
  EXPECT_EQ(held.calculate(inputs({})), (Values{{"x", 1}, {"y", 0}, {"result1", 0}}));

  // Inputs read by position: keys beyond the values read 0, and no value list reads all 0.
  double one = 1;
  // The single value belongs to b, the first key, so a reads 0 and x is 1; had a taken it, x would
  // be 2.
  KyrList_KyrText keys = KyrListCreate_KyrText();
  for (const char *key : {"b", "a"}) KyrListAppendValue_KyrText(keys, KyrText_make(key));
  EXPECT_EQ(held.calculate(KyrDictionaryCreateWithLists_KyrText_KyrReal(
                keys, KyrListCreateWithValueArray_KyrReal(&one, 1))),
            (Values{{"x", 1}, {"y", 0}, {"result1", 0}}));
  EXPECT_EQ(held.calculate(KyrDictionaryCreateWithLists_KyrText_KyrReal(nullptr, nullptr)),
            (Values{{"x", 1}, {"y", 0}, {"result1", 0}}));

  // Without a parser: an empty dictionary, whatever the inputs.
  Held broken("{\"expressions\":[\"1 +\"]}");
  EXPECT_TRUE(broken.calculate(inputs({{"a", 1}})).empty());
  Held empty(nullptr);
  EXPECT_TRUE(empty.calculate(inputs({})).empty());
}

TEST(KyrMathExpressionList, HoldsAndReleasesItsMembers) {
  KyrList_KyrText expressions = KyrListCreate_KyrText();
  KyrListAppendValue_KyrText(expressions, KyrText_make("a + 1"));
  KyrMathExpressionList value = KyrMathExpressionList_make(expressions);
  EXPECT_EQ(value.expressions, expressions);  // taken, not copied
  ASSERT_NE(value.parser, nullptr);
  EXPECT_EQ(KyrHeap_getReferenceCount(value.expressions), 0);  // make retains neither
  EXPECT_EQ(KyrHeap_getReferenceCount(value.parser), 0);

  // One call on the value retains both members, so their counts move together.
  KyrMathExpressionList_retain(value);
  KyrMathExpressionList_retain(value);
  EXPECT_EQ(KyrHeap_getReferenceCount(value.expressions), 2);
  EXPECT_EQ(KyrHeap_getReferenceCount(value.parser), 2);
  KyrMathExpressionList_release(value);
  KyrMathExpressionList_release(value);
  // The value still holds the old addresses. After the last release they may be asked for their
  // count but no longer read.
  EXPECT_EQ(KyrHeap_getReferenceCount(value.expressions), -1);  // freed
  EXPECT_EQ(KyrHeap_getReferenceCount(value.parser), -1);

  // A NULL list gives a new empty one; an empty list stays the member, so nothing is lost.
  KyrMathExpressionList fromNull = KyrMathExpressionList_make(nullptr);
  EXPECT_NE(fromNull.expressions, nullptr);
  EXPECT_EQ(fromNull.parser, nullptr);
  // The list that make created starts at count 0 too, so it takes this retain and release to free
  // it.
  KyrMathExpressionList_retain(fromNull);
  KyrMathExpressionList_release(fromNull);
  KyrList_KyrText none = KyrListCreate_KyrText();
  KyrMathExpressionList fromEmpty = KyrMathExpressionList_make(none);
  EXPECT_EQ(fromEmpty.expressions, none);
  EXPECT_EQ(fromEmpty.parser, nullptr);
  KyrMathExpressionList_retain(fromEmpty);
  KyrMathExpressionList_release(fromEmpty);
  EXPECT_EQ(KyrHeap_getReferenceCount(none), -1);
}

}  // namespace
