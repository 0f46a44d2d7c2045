// The math expression parser: results of the standard library (degrees, "%" as fmod, noise,
// muparser's own functions), naming of input and output variables, the error table (syntax
// errors with muparser's message cut before its position, unknown functions, assignments to
// inputs, checks across expressions, the 64-variable limit), calculations with missing and
// surplus values, lists, and random texts that must not crash.

#include "library/KyrMathExpressionParser.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, double>>;

// NaN plays two parts in the tables below. As an expected result it marks cases that must come out
// as NaN, and as an input it probes how clamp, step and the noise functions treat it: clamp(NaN,
// 0, 1) has to give the lower bound 0, while perlin2d passes the NaN on.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The list comes back without a reference held by this function. A caller that needs it across
// several calls retains and releases it itself, as makeMultiple does.
KyrList_KyrText makeTexts(const Names &texts) {
  KyrList_KyrText list = KyrListCreate_KyrText();
  for (const std::string &text : texts) KyrListAppendValue_KyrText(list, KyrText_make(text.c_str()));
  return list;
}

Names namesOf(KyrList_KyrText list) {
  // The retain and release bracket lets this take a list straight from a getter. The names are
  // copied into std::string objects, so the result stays valid after the release.
  KyrList_KyrText_retain(list);
  Names names;
  // These lists count from 1, so the loop runs up to and including the count. An empty list skips
  // the loop and gives no names.
  for (uint64_t i = 1; i <= KyrListGetCount_KyrText(list); ++i)
    names.emplace_back(KyrListGetValue_KyrText(list, i));
  KyrList_KyrText_release(list);
  return names;
}

// The pairs are set one by one in the order given. That order matters to tests that pass the same
// name twice.
KyrDictionary_KyrText_KyrReal makeValues(const Values &values) {
  KyrDictionary_KyrText_KyrReal dictionary = KyrDictionaryCreate_KyrText_KyrReal();
  for (const auto &[name, value] : values)
    KyrDictionarySetKeyValue_KyrText_KyrReal(dictionary, KyrText_make(name.c_str()), value);
  return dictionary;
}

// A made parser, or the error that came instead; holds its references until it goes.
struct Made {
  KyrMathExpressionParser parser = nullptr;
  KyrMathExpressionError error = nullptr;

  // Either pointer may be null: a failed parse brings no parser, a successful one no error. Only
  // the parser is retained here. The error is taken over as it is, and the destructor frees it
  // outright instead of releasing a reference.
  Made(KyrMathExpressionParser p, KyrMathExpressionError e) : parser(p), error(e) {
    KyrRetain(parser);
  }
  // A copy would release the same parser and free the same error a second time. The makers below
  // can still return a Made by value, because C++17 builds the returned temporary directly in the
  // caller's variable.
  Made(const Made &) = delete;
  ~Made() {
    KyrRelease(parser);
    KyrMathExpressionError_free(error);
  }
  // Reads a null message as an empty string, since building a std::string from a null pointer is
  // undefined. The failure output of the tests can therefore stream it even when there is no
  // error.
  std::string message() const {
    KyrText text = KyrMathExpressionError_getMessage(error);
    return text ? text : "";
  }
  // Copies the positions of the expressions at fault. They count from 1, so {1, 3} means the first
  // and the third text of the list.
  std::vector<int64_t> indices() const {
    KyrList_KyrInteger list = KyrMathExpressionError_getExpressionIndices(error);
    KyrList_KyrInteger_retain(list);
    std::vector<int64_t> result;
    for (uint64_t i = 1; i <= KyrListGetCount_KyrInteger(list); ++i)
      result.push_back(KyrListGetValue_KyrInteger(list, i));
    KyrList_KyrInteger_release(list);
    return result;
  }
  Names inputs() const { return namesOf(KyrMathExpressionParser_getInputVariables(parser)); }
  Names outputs() const { return namesOf(KyrMathExpressionParser_getOutputVariables(parser)); }

  // The results in output order, as (name, value) pairs.
  Values calculate(KyrDictionary_KyrText_KyrReal values) const {
    // Callers hand over freshly made dictionaries, so the reference taken here and dropped at the
    // end covers the whole calculation. A caller that wants to use the dictionary afterwards has
    // to hold a reference of its own.
    KyrDictionary_KyrText_KyrReal_retain(values);
    KyrDictionary_KyrText_KyrReal results = KyrMathExpressionParser_calculate(parser, values);
    KyrDictionary_KyrText_KyrReal_retain(results);
    Values pairs;
    // A dictionary is two parallel lists, and entry i of the keys belongs to entry i of the
    // values. The check that they are equally long is an EXPECT because GoogleTest's ASSERT macros
    // return without a value, which a function with a result can't do.
    uint64_t count = KyrListGetCount_KyrText(results.keys);
    EXPECT_EQ(count, KyrListGetCount_KyrReal(results.values));
    for (uint64_t i = 1; i <= count; ++i)
      pairs.emplace_back(KyrListGetValue_KyrText(results.keys, i),
                         KyrListGetValue_KyrReal(results.values, i));
    KyrDictionary_KyrText_KyrReal_release(results);
    KyrDictionary_KyrText_KyrReal_release(values);
    return pairs;
  }
  // Without an argument the parser gets an empty dictionary, so each input variable reads 0.
  Values calculate(const Values &values = {}) const { return calculate(makeValues(values)); }
};

Made makeSingle(const std::string &expression) {
  // The slot has to start as null: a successful parse leaves it untouched, and Made's destructor
  // would otherwise free whatever happened to be there.
  KyrMathExpressionError error = nullptr;
  KyrMathExpressionParser parser =
      KyrMathExpressionParser_makeFromSingleExpression(expression.c_str(), &error);
  return Made(parser, error);
}

Made makeMultiple(const Names &expressions) {
  KyrList_KyrText list = makeTexts(expressions);
  // The list is held only while the parser is made. It is released before the tests calculate
  // anything or read the variable names.
  KyrList_KyrText_retain(list);
  KyrMathExpressionError error = nullptr;
  KyrMathExpressionParser parser = KyrMathExpressionParser_makeFromMultipleExpressions(list, &error);
  KyrList_KyrText_release(list);
  return Made(parser, error);
}

// ---- Results ------------------------------------------------------------------------------

TEST(KyrMathExpressionParser, EvaluatesTheStandardLibrary) {
  struct Case {
    const char *expression;
    Values inputs;
    double expected;
    // Zero asks for exact equality, not for a very small difference. It is used where the result
    // is exact or where the expected value is computed by the same steps, as with std::cos(90 *
    // 0.0174532925). The field plays no part when NaN is expected.
    double tolerance;
  };
  // The operands are picked so that a wrong grouping shows. 10 - 7 % 4 * 2 is 10 - (3 * 2) = 4,
  // but would be 10 - 7 % 8 = 3 if the multiplication went first. 100 % 7 % 3 is 2 % 3 = 2, but
  // would be 100 % 1 = 0 from the right. Likewise round(-2.5) is -2 because halves go up, where
  // std::round would give -3, and fract(-1.25) is measured from the floor: -1.25 - (-2) = 0.75.
  const Case cases[] = {
      // Arithmetic and variables.
      {"A * B", {{"A", 3}, {"B", 4}}, 12, 0},
      {"(B+100*A)%A+1", {{"A", 7}, {"B", 3}}, 4, 0},
      {"2 + 3 * 4 ^ 2", {}, 50, 0},
      // "%" is fmod, with the precedence of multiplication, left-associative.
      {"7 % 3", {}, 1, 0},
      {"-7 % 3", {}, -1, 0},
      {"7.5 % 2", {}, 1.5, 0},
      {"2 ^ 3 % 5", {}, 3, 0},
      {"1 + 7 % 4", {}, 4, 0},
      {"10 - 7 % 4 * 2", {}, 4, 0},
      {"100 % 7 % 3", {}, 2, 0},
      {"5 % 0", {}, nan, 0},
      // Angles in degrees.
      {"sin(90)", {}, 1, 0},
      {"sin(30)", {}, 0.5, 1e-9},
      {"cos(90)", {}, std::cos(90 * 0.0174532925), 0},
      {"tan(45)", {}, 1, 1e-8},
      {"asin(1)", {}, 90, 1e-6},
      {"acos(0)", {}, 90, 1e-6},
      {"atan(1)", {}, 45, 1e-6},
      {"atan2(1, -1)", {}, 135, 1e-6},
      {"deg2rad(180)", {}, 180 * 0.0174532925, 0},
      {"rad2deg(1)", {}, 57.2957795, 0},
      // The hyperbolic functions take and give degrees as well (to the last bits of the
      // platform's library functions).
      {"sinh(90)", {}, std::sinh(90 * 0.0174532925), 1e-12},
      {"cosh(45)", {}, std::cosh(45 * 0.0174532925), 1e-12},
      {"tanh(30)", {}, std::tanh(30 * 0.0174532925), 1e-12},
      {"asinh(1)", {}, std::asinh(1) * 57.2957795, 1e-12},
      {"acosh(2)", {}, std::acosh(2) * 57.2957795, 1e-12},
      {"atanh(0.5)", {}, std::atanh(0.5) * 57.2957795, 1e-12},
      // Constants: "pi" is this value exactly; muparser's own stay available.
      {"pi", {}, 3.14159265359, 0},
      {"PI", {}, 3.14159265359, 0},
      {"_e", {}, M_E, 1e-12},
      {"_pi", {}, M_PI, 1e-11},
      // Rounding and shaping.
      {"round(2.5)", {}, 3, 0},
      {"round(-2.5)", {}, -2, 0},
      {"floor(-1.5)", {}, -2, 0},
      {"ceil(-1.5)", {}, -1, 0},
      {"trunc(-1.5)", {}, -1, 0},
      {"fract(-1.25)", {}, 0.75, 0},
      {"clamp(x, 0, 1)", {{"x", 1.5}}, 1, 0},
      {"clamp(x, 0, 1)", {{"x", nan}}, 0, 0},
      {"step(0, x)", {{"x", nan}}, 1, 0},
      {"step(2, 1)", {}, 0, 0},
      {"smoothstep(1, 1, 1)", {}, 0, 0},
      {"smoothstep(0, 2, 1)", {}, 0.5, 0},
      {"smoothstep(0, 1, 7)", {}, 1, 0},
      {"mix(2, 4, 0.25)", {}, 2.5, 0},
      // Noise.
      {"perlin1d(3)", {}, 0, 0},
      {"perlin3d(1, 2, 3)", {}, 0, 0},
      {"perlin1d(0.5)", {}, -0.375, 0},
      {"perlin4d(0.5, 0.5, 0.5, 0.5)", {}, -0.125, 0},
      {"simplex1d(0.5)", {}, 0.437431640625, 1e-6},
      {"simplex2d(0.3, 0.7)", {}, -0.16271149643198082, 1e-5},
      {"perlin2d(x, 0)", {{"x", nan}}, nan, 0},
      // muparser's own functions and operators.
      {"sqrt(16) + abs(-2)", {}, 6, 0},
      {"max(1, 5, 3) + min(4, 2)", {}, 7, 0},
      {"sum(1, 2, 3) / avg(2, 4)", {}, 2, 0},
      {"log10(1000) + ln(_e)", {}, 4, 1e-12},
      {"a > b ? a : b", {{"a", 2}, {"b", 9}}, 9, 0},
      {"a == b", {{"a", 2}, {"b", 2}}, 1, 0},
      {"a != b", {{"a", 2}, {"b", 2}}, 0, 0},
      {"a <= b && b >= a", {{"a", 1}, {"b", 2}}, 1, 0},
      // Logical operators of constants: doubles, as with variables, never cast to int (which
      // for 1e10 would be undefined, and makes 0.5 false).
      {"0.5 && 1", {}, 1, 0},
      {"x && 1", {{"x", 0.5}}, 1, 0},
      {"1e10 || 0", {}, 1, 0},
      {"-1e300 && 0", {}, 0, 0},
      {"0 || 0", {}, 0, 0},
      // Arithmetic faults are values, not errors.
      {"1 / 0", {}, inf, 0},
      {"sqrt(-1)", {}, nan, 0},
      {"random(2, 2)", {}, 2, 0},
  };
  for (const Case &c : cases) {
    Made made = makeSingle(c.expression);
    // A null parser ends the whole test here, so the cases after it don't run. The streamed text
    // names the expression and the parser's own message.
    ASSERT_NE(made.parser, nullptr) << c.expression << ": " << made.message();
    Values results = made.calculate(c.inputs);
    // This has to be fatal, because the next lines read results[0].
    ASSERT_EQ(results.size(), 1u) << c.expression;
    EXPECT_EQ(results[0].first, "result") << c.expression;
    double value = results[0].second;
    // NaN compares unequal to everything, itself included, so EXPECT_EQ would fail even on the
    // right answer. This branch must come before the tolerance is looked at.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(value)) << c.expression << " gave " << value;
    else if (c.tolerance == 0)
      EXPECT_EQ(value, c.expected) << c.expression;
    else
      EXPECT_NEAR(value, c.expected, c.tolerance) << c.expression;
  }
  // cos(90) is not 0: the degree factor is 0.0174532925.
  EXPECT_NEAR(makeSingle("cos(90)").calculate()[0].second, 1.8e-9, 1e-10);
}

TEST(KyrMathExpressionParser, RandomIsDrawnAnewOnEveryCalculation) {
  Made made = makeSingle("random(10, 20)");
  // The set folds equal draws into one, so a size above 1 proves that the value changes between
  // calculations of the same parser. Both arguments are constants, which would let muparser fold
  // the call into a fixed number while parsing; then the set would hold a single value.
  std::set<double> seen;
  for (int i = 0; i < 20; ++i) {
    double value = made.calculate()[0].second;
    EXPECT_GE(value, 10);
    EXPECT_LE(value, 20);
    seen.insert(value);
  }
  EXPECT_GT(seen.size(), 1u);
}

// ---- Variables ----------------------------------------------------------------------------

TEST(KyrMathExpressionParser, NamesInputAndOutputVariables) {
  struct Case {
    Names expressions;
    Names inputs;
    Names outputs;
  };
  // Inputs are sorted and named once, however often they occur; outputs keep the order of the
  // expressions. An expression without "=" gets "result" when it is alone. In a longer list it
  // gets "result" and the next free number: "b" after "result1 = a" becomes result2, and so does
  // "a" before "result1 = b", so names assigned later count as taken too. The number counts
  // unnamed expressions, not positions: the third text "z" is result1.
  const Case cases[] = {
      {{"A * B"}, {"A", "B"}, {"result"}},
      {{"x = y + 1"}, {"y"}, {"x"}},
      {{"a == b"}, {"a", "b"}, {"result"}},
      {{"a <= b"}, {"a", "b"}, {"result"}},
      {{"a >= b"}, {"a", "b"}, {"result"}},
      {{"a != b"}, {"a", "b"}, {"result"}},
      {{"x = a == b"}, {"a", "b"}, {"x"}},
      {{"42"}, {}, {"result"}},
      // Ascending by byte value: upper case, then "_", then lower case.
      {{"b + B + a + A + _x"}, {"A", "B", "_x", "a", "b"}, {"result"}},
      {{"a + 1", "b * 2"}, {"a", "b"}, {"result1", "result2"}},
      {{"result1 = a", "b"}, {"a", "b"}, {"result1", "result2"}},
      {{"a", "result1 = b"}, {"a", "b"}, {"result2", "result1"}},
      {{"b = z", "a = z * 2", "z"}, {"z"}, {"b", "a", "result1"}},
  };
  for (const Case &c : cases) {
    Made made = c.expressions.size() == 1 ? makeSingle(c.expressions[0]) : makeMultiple(c.expressions);
    ASSERT_NE(made.parser, nullptr) << c.expressions[0] << ": " << made.message();
    EXPECT_EQ(made.inputs(), c.inputs) << c.expressions[0];
    EXPECT_EQ(made.outputs(), c.outputs) << c.expressions[0];
    // A list of one expression has to behave like the single maker, in particular by naming its
    // output "result" and not "result1".
    if (c.expressions.size() == 1) {
      Made multiple = makeMultiple(c.expressions);
      EXPECT_EQ(multiple.inputs(), c.inputs);
      EXPECT_EQ(multiple.outputs(), c.outputs);
    }
  }
}

TEST(KyrMathExpressionParser, CalculatesSeveralExpressionsInOnePass) {
  Made made = makeMultiple({"x = a + 1", "y = a * b", "a - 1"});
  ASSERT_NE(made.parser, nullptr) << made.message();
  // With a = 5 and b = 3 this is 5 + 1, 5 * 3 and 5 - 1. The next calls use the same parser
  // without a: if the 5 were kept from here, x would be 6 again instead of 1.
  EXPECT_EQ(made.calculate({{"a", 5}, {"b", 3}}),
            (Values{{"x", 6}, {"y", 15}, {"result1", 4}}));
  // Every calculation starts from zeros: variables without a key are 0, unknown keys change
  // nothing.
  EXPECT_EQ(made.calculate({{"b", 2}, {"unused", 100}}),
            (Values{{"x", 1}, {"y", 0}, {"result1", -1}}));
  EXPECT_EQ(made.calculate(), (Values{{"x", 1}, {"y", 0}, {"result1", -1}}));
  // A later equal key overwrites an earlier one; names are case-sensitive.
  EXPECT_EQ(made.calculate({{"a", 1}, {"a", 2}, {"A", 50}}),
            (Values{{"x", 3}, {"y", 0}, {"result1", 1}}));
}

TEST(KyrMathExpressionParser, ReadsOnlyTheValuesThatExist) {
  // The weights 1, 10 and 100 give each variable its own decimal digit, so the result tells which
  // value reached which name.
  Made made = makeSingle("a + 10 * b + 100 * c");
  ASSERT_NE(made.parser, nullptr);
  // Builds the dictionary from two separate lists, so that they can differ in length. Setting
  // pairs through makeValues can't produce that.
  auto with = [](Names keys, std::vector<double> values) {
    KyrList_KyrReal reals = KyrListCreateWithValueArray_KyrReal(values.data(), values.size());
    return KyrDictionaryCreateWithLists_KyrText_KyrReal(makeTexts(keys), reals);
  };
  // More keys than values: the keys past the values' end read 0.
  EXPECT_EQ(made.calculate(with({"a", "b", "c"}, {1})), (Values{{"result", 1}}));
  // Values go to keys by position: c = 1 gives 100, b = 2 gives 20, and a has no value and adds 0,
  // which makes 120.
  EXPECT_EQ(made.calculate(with({"c", "b", "a"}, {1, 2})), (Values{{"result", 120}}));
  // No value list, no key list.
  EXPECT_EQ(made.calculate(KyrDictionaryCreateWithLists_KyrText_KyrReal(makeTexts({"a"}), nullptr)),
            (Values{{"result", 0}}));
  EXPECT_EQ(made.calculate(KyrDictionaryCreateWithLists_KyrText_KyrReal(nullptr, nullptr)),
            (Values{{"result", 0}}));
  // More values than keys: the surplus is ignored.
  EXPECT_EQ(made.calculate(with({"b"}, {3, 4, 5})), (Values{{"result", 30}}));
}

TEST(KyrMathExpressionParser, CalculatesOverAList) {
  // Runs the parser once per item and copies the results out. The list, the dictionary and the
  // results are each retained for as long as they are read.
  auto calculateList = [](const Made &made, std::vector<double> items, const Values &values) {
    KyrList_KyrReal list = KyrListCreateWithValueArray_KyrReal(items.data(), items.size());
    KyrList_KyrReal_retain(list);
    KyrDictionary_KyrText_KyrReal dictionary = makeValues(values);
    KyrDictionary_KyrText_KyrReal_retain(dictionary);
    KyrList_KyrReal results = KyrMathExpressionParser_calculateList(made.parser, list, dictionary);
    KyrList_KyrReal_retain(results);
    std::vector<double> out;
    for (uint64_t i = 1; i <= KyrListGetCount_KyrReal(results); ++i)
      out.push_back(KyrListGetValue_KyrReal(results, i));
    KyrList_KyrReal_release(results);
    KyrDictionary_KyrText_KyrReal_release(dictionary);
    KyrList_KyrReal_release(list);
    return out;
  };
  // x is the item and i its position counted from 1: 1 * 2 + 1 = 3, 2 * 2 + 2 = 6, 3 * 2 + 3 = 9.
  Made lower = makeSingle("x * 2 + i");
  EXPECT_EQ(calculateList(lower, {1, 2, 3}, {}), (std::vector<double>{3, 6, 9}));
  // The upper-case names work the same way, and the item wins over a value passed under the same
  // name. The first result is 0.5 + 10 + 100 = 110.5; with the passed X = 7 it would be 117.
  Made upper = makeSingle("X + 10 * I + a");
  EXPECT_EQ(calculateList(upper, {0.5, 0.25}, {{"a", 100}, {"X", 7}}),
            (std::vector<double>{110.5, 120.25}));
  // Only the first result is kept; names other than x, X, i, I come from the values.
  Made several = makeMultiple({"x + k", "i"});
  EXPECT_EQ(calculateList(several, {1, 2}, {{"k", 10}}), (std::vector<double>{11, 12}));
  // An expression that uses neither the item nor its position still gives one result per item.
  Made constant = makeSingle("a");
  EXPECT_EQ(calculateList(constant, {9, 9, 9}, {{"a", 4}}), (std::vector<double>{4, 4, 4}));
  EXPECT_TRUE(calculateList(lower, {}, {}).empty());

  // A missing list or a missing parser gives null. That differs from the empty list above, which
  // gives an empty result.
  KyrList_KyrReal list = KyrListCreate_KyrReal();
  KyrList_KyrReal_retain(list);
  EXPECT_EQ(KyrMathExpressionParser_calculateList(lower.parser, nullptr, makeValues({})), nullptr);
  EXPECT_EQ(KyrMathExpressionParser_calculateList(nullptr, list, makeValues({})), nullptr);
  KyrList_KyrReal_release(list);
}

// A list longer than a list made with a count may be: every item still gets its result.
TEST(KyrMathExpressionParser, CalculatesOverAListLongerThanTheGrowthLimit) {
  // One more than the limit is the smallest count that goes past it.
  const uint64_t count = KyrList_maximumGrowthCount + 1;
  KyrList_KyrReal list = KyrListCreateWithValueArray_KyrReal(std::vector<double>(count, 1).data(), count);
  KyrList_KyrReal_retain(list);
  Made made = makeSingle("x + i");
  KyrList_KyrReal results = KyrMathExpressionParser_calculateList(made.parser, list, makeValues({}));
  KyrList_KyrReal_retain(results);
  ASSERT_EQ(KyrListGetCount_KyrReal(results), count);
  EXPECT_EQ(KyrListGetValue_KyrReal(results, 1), 2);
  // The last item is 1 and its position is count, so the sum is count + 1. A result list cut off
  // at the limit would already have failed the count check above.
  EXPECT_EQ(KyrListGetValue_KyrReal(results, count), double(count) + 1);
  KyrList_KyrReal_release(results);
  KyrList_KyrReal_release(list);
}

TEST(KyrMathExpressionParser, NullParserReadsAsNoExpressions) {
  // Calculating with a null parser gives an empty dictionary, whereas calculateList answers a null
  // parser with null.
  KyrDictionary_KyrText_KyrReal results = KyrMathExpressionParser_calculate(nullptr, makeValues({{"a", 1}}));
  EXPECT_EQ(KyrListGetCount_KyrText(results.keys), 0u);
  EXPECT_EQ(KyrListGetCount_KyrReal(results.values), 0u);
  EXPECT_TRUE(namesOf(KyrMathExpressionParser_getInputVariables(nullptr)).empty());
  EXPECT_TRUE(namesOf(KyrMathExpressionParser_getOutputVariables(nullptr)).empty());
  KyrMathExpressionParser_free(nullptr);
  EXPECT_EQ(KyrMathExpressionError_getMessage(nullptr), nullptr);
  EXPECT_EQ(KyrListGetCount_KyrInteger(KyrMathExpressionError_getExpressionIndices(nullptr)), 0u);
  KyrMathExpressionError_free(nullptr);
}

// ---- Errors -------------------------------------------------------------------------------

TEST(KyrMathExpressionParser, ReportsErrorsWithTheExpressionsAtFault) {
  struct Case {
    Names expressions;
    std::string message;
    std::vector<int64_t> indices;
  };
  // In {"x + 1", "1 +", "2 = x"} the third text is wrong too, but only index 2 is reported,
  // because checking stops at the first failure. The cross checks name each expression involved,
  // in ascending order: for "c = a", "b = 1", "a = 2", "d = a" these are the users 1 and 4 and the
  // assignment 3, while 2 has nothing to do with a.
  const Case cases[] = {
      // muparser's messages, cut just before " at position ".
      {{"1 +"}, "Unexpected end of expression", {1}},
      {{"a b"}, "Unexpected variable \"b\" found", {1}},
      {{"1 2"}, "Unexpected value \"2\" found", {1}},
      {{"1)"}, "Unexpected parenthesis \")\"", {1}},
      {{"x = y = 3"}, "Unexpected operator \"=\" found", {1}},
      {{"2 = x"}, "Unexpected operator \"=\" found", {1}},
      {{"x = 3; y"}, "Unexpected token \"; y \" found", {1}},
      // An unknown function is a variable followed by a parenthesis.
      {{"foo(1)"}, "Unexpected parenthesis \"(\"", {1}},
      // Messages whose position is worded otherwise keep it.
      {{"sin(1, 2)"}, "Too many parameters for function \"sin\" at expression position 8", {1}},
      {{"sum()"}, "Too few parameters for function \"sum\" at expression position 5", {1}},
      {{"(1, 2)"}, "Function arguments used without a function (position: 6)", {1}},
      // Messages without a position.
      {{"(1"}, "Missing parenthesis", {1}},
      {{"a ? b"}, "If-then-else operator is missing an else clause", {1}},
      {{""}, "Expression is empty.", {1}},
      {{"   "}, "Expression is empty.", {1}},
      // The checks of this library.
      {{"1, 2"}, "Unexpected \",\"", {1}},
      {{"a = 1, b = 2"}, "Unexpected \",\"", {1}},
      {{"a = (b = 2)"}, "Too many \"=\" operators", {1}},
      {{"a = a + 1"}, "Variable \"a\" can't be on both sides of the \"=\" operator", {1}},
      // Across expressions: the first failing one in list order, then the cross checks.
      {{"x + 1", "1 +", "2 = x"}, "Unexpected end of expression", {2}},
      {{"a = 1", "a = 2"},
       "Variable \"a\" can't be on the left side of the \"=\" operator in multiple expressions",
       {1, 2}},
      {{"a = 1", "b = 2", "a = 3"},
       "Variable \"a\" can't be on the left side of the \"=\" operator in multiple expressions",
       {1, 3}},
      {{"a = b", "b = 1"}, "Variable \"b\" can't be on both sides of the \"=\" operator", {1, 2}},
      {{"c = a", "b = 1", "a = 2", "d = a"},
       "Variable \"a\" can't be on both sides of the \"=\" operator",
       {1, 3, 4}},
      {{"y = b * 2", "x = a", "a = 1"},
       "Variable \"a\" can't be on both sides of the \"=\" operator",
       {2, 3}},
  };
  // Each case goes through the list maker, even a single text, because only that maker fills in
  // the indices.
  for (const Case &c : cases) {
    Made made = makeMultiple(c.expressions);
    EXPECT_EQ(made.parser, nullptr) << c.expressions[0];
    ASSERT_NE(made.error, nullptr) << c.expressions[0];
    EXPECT_EQ(made.message(), c.message) << c.expressions[0];
    EXPECT_EQ(made.indices(), c.indices) << c.expressions[0];
    if (c.expressions.size() == 1) {
      // The single-expression maker gives the same message, naming no expression.
      Made single = makeSingle(c.expressions[0]);
      EXPECT_EQ(single.parser, nullptr);
      EXPECT_EQ(single.message(), c.message) << c.expressions[0];
      EXPECT_TRUE(single.indices().empty());
    }
  }
}

TEST(KyrMathExpressionParser, EmptyListAndNullTextsFail) {
  // An empty list fails with the same message as an empty text, so a parser made successfully has
  // at least one output.
  Made empty = makeMultiple({});
  EXPECT_EQ(empty.parser, nullptr);
  EXPECT_EQ(empty.message(), "Expression is empty.");

  KyrMathExpressionError error = nullptr;
  EXPECT_EQ(KyrMathExpressionParser_makeFromSingleExpression(nullptr, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(KyrMathExpressionError_getMessage(error), "Expression is empty.");
  // This error isn't wrapped in a Made, so the test has to free it itself.
  KyrMathExpressionError_free(error);

  // Without an error slot a failure is only the NULL result.
  EXPECT_EQ(KyrMathExpressionParser_makeFromSingleExpression("1 +", nullptr), nullptr);
}

TEST(KyrMathExpressionParser, ErrorSlotIsUntouchedOnSuccess) {
  KyrMathExpressionError error = nullptr;
  // Calls the maker directly because Made would retain the parser at once and hide the count of 0
  // checked below.
  KyrMathExpressionParser parser = KyrMathExpressionParser_makeFromSingleExpression("a", &error);
  EXPECT_NE(parser, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(KyrHeap_getReferenceCount(parser), 0);  // fresh: registered, not retained
  KyrRetain(parser);
  KyrRelease(parser);
  // The retain took the count from 0 to 1 and the release brought it back, which ends the parser's
  // life. -1 is the heap's answer for something it no longer holds, as opposed to the 0 of a fresh
  // object.
  EXPECT_EQ(KyrHeap_getReferenceCount(parser), -1);
}

// "v7". Appended rather than prefixed: gcc 12 warns falsely (-Wrestrict) on "v" + std::string.
std::string variableName(int i) {
  std::string name = "v";
  name += std::to_string(i);
  return name;
}

// sumOfVariables(0, 3) is "v0 + v1 + v2". The start index lets two expressions use separate
// variables: (40, 40) covers v40 to v79. A count of 0 gives an empty text.
std::string sumOfVariables(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    if (!text.empty()) text += " + ";
    text += variableName(i);
  }
  return text;
}

TEST(KyrMathExpressionParser, AllowsAtMost64Variables) {
  // v0 to v62 and v63 make exactly 64 variables. With all of them at 1 the sum is 63 + 2 = 65; the
  // factor 2 makes the last variable stand out, as the result would be 63 if its value were lost.
  Made full = makeSingle(sumOfVariables(0, 63) + " + 2 * v63");
  ASSERT_NE(full.parser, nullptr) << full.message();
  Values all;
  for (int i = 0; i < 64; ++i) all.emplace_back(variableName(i), 1);
  EXPECT_EQ(full.calculate(all), (Values{{"result", 65}}));

  Made tooMany = makeSingle(sumOfVariables(0, 65));
  EXPECT_EQ(tooMany.parser, nullptr);
  EXPECT_EQ(tooMany.message(), "Too many variables");

  Made tooManyInOne = makeMultiple({"1", sumOfVariables(0, 65)});
  EXPECT_EQ(tooManyInOne.message(), "Too many variables");
  EXPECT_EQ(tooManyInOne.indices(), (std::vector<int64_t>{2}));

  // Each expression alone stays within the limit; joined they don't.
  Made joined = makeMultiple({"a = " + sumOfVariables(0, 40), "b = " + sumOfVariables(40, 40)});
  EXPECT_EQ(joined.parser, nullptr);
  EXPECT_EQ(joined.message(), "Too many variables");
  EXPECT_TRUE(joined.indices().empty());

  // Outputs take slots too: 62 inputs and two outputs fit.
  Made withOutputs = makeMultiple({"a = " + sumOfVariables(0, 31), "b = " + sumOfVariables(31, 31)});
  EXPECT_NE(withOutputs.parser, nullptr) << withOutputs.message();
}

// ---- Robustness ---------------------------------------------------------------------------

TEST(KyrMathExpressionParser, SurvivesRandomTexts) {
  // Valid names and operators are mixed with pieces that don't belong in an expression, such as
  // "1..2", a string literal, control characters and a letter outside ASCII. Joining them reaches
  // deeper into the parser than raw bytes, which mostly fail at the first token.
  const std::vector<std::string> tokens = {
      "a",    "b",     "x",    "i",  "pi", "_e",  "1",    "2.5",  "1e308", "0",   "+",
      "-",    "*",     "/",    "^",  "%",  "=",   "==",   "!=",   "<=",    ">=",  "<",
      ">",    "&&",    "||",   "?",  ":",  "(",   ")",    ",",    " ",     "sin", "atan2",
      "clamp", "smoothstep", "perlin4d", "simplex3d", "random", "sum", "min", "\"s\"", ";",
      "#",    "é",     "\t",   "$",  "'",  "{",   "[",    "\\",   "\x01", "1..2", "..."};
  // The fixed seed makes a failing round come up again on the next run with the same standard
  // library.
  std::mt19937 random(12345);
  std::uniform_int_distribution<size_t> pick(0, tokens.size() - 1), length(0, 14);
  // Byte 0 is left out because the texts are passed on as C strings and would end there.
  std::uniform_int_distribution<int> byte(1, 255), expressionCount(1, 4);
  int made = 0;
  for (int round = 0; round < 3000; ++round) {
    Names expressions;
    for (int e = expressionCount(random); e > 0; --e) {
      std::string text;
      // Every fifth round, 600 of the 3000, uses raw bytes; the others join tokens. A length of 0
      // occurs in both and gives an empty text.
      if (round % 5 == 0) {
        for (size_t n = length(random); n > 0; --n) text += static_cast<char>(byte(random));
      } else {
        for (size_t n = length(random); n > 0; --n) text += tokens[pick(random)];
      }
      expressions.push_back(text);
    }
    Made single = makeSingle(expressions[0]);
    // The two conditions must differ, so exactly one of parser and error is null: never both,
    // never neither.
    EXPECT_NE(single.parser == nullptr, single.error == nullptr) << expressions[0];
    // The result isn't checked, since the expression is random. The calculation only has to come
    // back, even with NaN among the inputs.
    if (single.parser) single.calculate({{"a", 2}, {"x", 0.5}, {"b", nan}});
    Made multiple = makeMultiple(expressions);
    EXPECT_NE(multiple.parser == nullptr, multiple.error == nullptr) << expressions[0];
    if (multiple.parser) {
      ++made;
      EXPECT_EQ(multiple.calculate({{"a", 1}}).size(), expressions.size());
    } else {
      EXPECT_FALSE(multiple.message().empty());
    }
  }
  // Guards the test itself: if hardly any random text parsed, the branch that calculates would go
  // untested without anyone noticing.
  EXPECT_GT(made, 10);
}

TEST(KyrMathExpressionParser, SurvivesDeepNestingAndLongTexts) {
  std::string nested(3000, '(');
  nested += 'a';
  nested.append(3000, ')');
  Made deep = makeSingle(nested);
  ASSERT_NE(deep.parser, nullptr) << deep.message();
  EXPECT_EQ(deep.calculate({{"a", 3}}), (Values{{"result", 3}}));
  // The same depth without the closing side: the parser has to reach the end of the text and
  // report the fault there.
  std::string unclosed(3000, '(');
  unclosed += '1';
  Made unbalanced = makeSingle(unclosed);
  EXPECT_EQ(unbalanced.message(), "Missing parenthesis");

  // The text has 1 + 2000 * 4 = 8001 characters, which is still accepted.
  std::string longSum = "0";
  for (int i = 0; i < 2000; ++i) longSum += " + 1";
  Made sum = makeSingle(longSum);
  ASSERT_NE(sum.parser, nullptr) << sum.message();
  EXPECT_EQ(sum.calculate(), (Values{{"result", 2000}}));

  // muparser refuses texts beyond its length limit; so does a join of texts each within it.
  Made tooLong = makeSingle(std::string(20000, '(') + "a" + std::string(20000, ')'));
  EXPECT_EQ(tooLong.message(), "Expression too long.");
  // Four copies come to at least 32004 characters, so the joined text is refused although each
  // part parsed on its own above.
  Made joined = makeMultiple(Names(4, longSum));
  EXPECT_EQ(joined.parser, nullptr);
  EXPECT_EQ(joined.message(), "Expression too long.");
}

TEST(KyrMathExpressionParser, ParsersAreMadeAndUsedOnSeveralThreads) {
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed. The counts are read only after
  // all threads have been joined.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. failures
    // is captured by reference and outlives them, as they are joined before the test ends.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 100; ++i) {
        // Each thread makes and uses its own parsers; none is shared. The factor t differs per
        // thread, so a value leaking from one thread's parser into another's would show in y.
        Made made = makeMultiple({"y = a * " + std::to_string(t), "sin(a) + perlin1d(a)"});
        if (!made.parser) {
          ++failures[t];
          continue;
        }
        Values results = made.calculate({{"a", static_cast<double>(i)}});
        // The comparison can be exact: the largest product is 99 * 3 = 297, a whole number that a
        // double holds without rounding. The second result only has to be present.
        if (results.size() != 2 || results[0].second != i * t) ++failures[t];
      }
    });
  }
  // Destroying a std::thread that hasn't been joined ends the program, so this has to come before
  // the vector goes out of scope.
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(failures, (std::vector<int>(4, 0)));
}

}  // namespace
