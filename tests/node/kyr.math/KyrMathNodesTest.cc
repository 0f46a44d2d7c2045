// The math node classes, called through their entry points as the generated code calls
// them: the range-limited and plain counters, calculate, the rounding classes and ranges.

#include "node/kyr.math/kyr.math.calculate.h"
#include "node/kyr.math/kyr.math.count.KyrReal.h"
#include "node/kyr.math/kyr.math.countWithinRange.KyrInteger.h"
#include "node/kyr.math/kyr.math.countWithinRange.KyrReal.h"
#include "node/kyr.math/kyr.math.make.range.KyrReal.h"
#include "node/kyr.math/kyr.math.round.h"
#include "node/kyr.math/kyr.math.roundDown.h"

#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks number handling mostly by tables: a loop calls a node for each row and compares what it
// writes through its output pointer. The counters carry state. Their Init call returns the
// starting count, which the test keeps in a slot, and their Event call reads and rewrites that
// slot, so one event builds on the last. Calculate, the rounding nodes and the range node are
// given no slot. Calculate needs an expression list and a dictionary of variables, which a helper
// builds, passes in and releases.
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Which inputs of a counter received the event.
enum Events { Inc = 1, Dec = 2, Set = 4 };

// One event on a fresh counter. The amounts are passed whether or not their bit is set in events,
// so a row also shows that an amount without its event has no effect: "plain increment" passes a
// decrement of 1 and still expects 10 + 2.5 = 12.5.
struct RealStep {
  const char *what;
  double count;  // stored before the event
  int events;
  double increment, decrement, setCount, minimum, maximum;
  KyrWrapMode mode;
  double expected;  // NaN: expect NaN
};

double stepReal(const RealStep &s) {
  double slot = kyr_math_countWithinRange_KyrReal__nodeInstanceInit(s.count);
  double out = -12345;
  kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(
      &slot, s.increment, s.events & Inc, s.decrement, s.events & Dec, s.setCount,
      s.events & Set, s.minimum, s.maximum, s.mode, &out);
  // The stored count and the output must agree after the event. NaN never equals itself, so that
  // pair needs its own test.
  EXPECT_TRUE(slot == out || (std::isnan(slot) && std::isnan(out))) << s.what;
  return out;
}

TEST(KyrCountWithinRangeNode, RealSteps) {
  const KyrWrapMode W = KyrWrapMode_Wrap, S = KyrWrapMode_Saturate;
  // The stored count is clamped first, then stepped or replaced by setCount, and the result is
  // saturated or wrapped. Wrapping moves by the span, maximum - minimum: 100 is clamped to 60,
  // steps to 61, and 61 - 120 gives -59. The maximum itself wraps, so 59 + 1 gives -60. With the
  // bounds reversed, the minimum has the last word, hence 10. A stored NaN ends at -60 and not
  // -59, as the increment is not added in that event.
  const RealStep steps[] = {
      {"saturate at the top", 60, Inc, 1, 1, 0, -60, 60, S, 60},
      {"saturate at the bottom", -60, Dec, 1, 1, 0, -60, 60, S, -60},
      {"plain increment", 10, Inc, 2.5, 1, 0, -60, 60, S, 12.5},
      {"plain decrement", 10, Dec, 1, 0.5, 0, -60, 60, W, 9.5},
      {"wrap past the top", 60, Inc, 1, 1, 0, -60, 60, W, -59},
      {"wrap a fraction past the top", 59.5, Inc, 1, 1, 0, -60, 60, W, -59.5},
      {"wrap past the bottom", -60, Dec, 1, 1, 0, -60, 60, W, 59},
      {"wrap onto the maximum gives the minimum", 59, Inc, 1, 1, 0, -60, 60, W, -60},
      {"setCount wins over the steps", 5, Inc | Dec | Set, 1, 1, 42, -60, 60, W, 42},
      {"setCount is saturated", 5, Set, 1, 1, 99, -60, 60, S, 60},
      {"setCount is wrapped", 5, Set, 1, 1, 70, -60, 60, W, -50},
      {"stored count clamped before the step, even in wrap mode", 100, Inc, 1, 1, 0, -60, 60, W, -59},
      {"stored count clamped below", -100, Inc, 1, 1, 0, -60, 60, S, -59},
      {"no event: only the clamps", 100, 0, 1, 1, 0, -60, 60, S, 60},
      {"bounds the wrong way round leave the clamp at minimum", 0, 0, 1, 1, 0, 10, -10, S, 10},
      {"any other mode wraps", 60, Inc, 1, 1, 0, -60, 60, KyrWrapMode(7), -59},
      // Equal bounds: the span is 0 and the count is that bound, never NaN.
      {"wrap with equal bounds", 3, Inc, 1, 1, 0, 5, 5, W, 5},
      {"saturate with equal bounds", 3, Dec, 1, 1, 0, 5, 5, S, 5},
      // A step that would give NaN keeps the count it had (after the clamp).
      {"NaN increment", 10, Inc, nan, 1, 0, -60, 60, S, 10},
      {"NaN increment, wrap", 10, Inc, nan, 1, 0, -60, 60, W, 10},
      {"infinite increment, wrap", 10, Inc, inf, 1, 0, -60, 60, W, 10},
      {"infinite increment, saturate", 10, Inc, inf, 1, 0, -60, 60, S, 60},
      {"NaN stored count restarts at the minimum", nan, Inc, 1, 1, 0, -60, 60, S, -60},
      {"NaN bounds keep a number", 10, Inc, 1, 1, 0, nan, nan, W, 10},
  };
  for (const RealStep &s : steps) {
    double got = stepReal(s);
    EXPECT_DOUBLE_EQ(got, s.expected) << s.what;
  }
}

TEST(KyrCountWithinRangeNode, RealWrapGivesPositiveZero) {
  RealStep s = {"to zero", 1, Dec, 1, 1, 0, -60, 60, KyrWrapMode_Wrap, 0};
  double got = stepReal(s);
  EXPECT_EQ(got, 0);
  // -0.0 compares equal to 0, so the check above cannot tell the two apart; the sign bit can.
  EXPECT_FALSE(std::signbit(got));
}

TEST(KyrCountWithinRangeNode, KeepsItsCountBetweenEvents) {
  // A key handler's counter: init from setCount, unclamped; steps accumulate; a setCount
  // without its event changes nothing.
  double slot = kyr_math_countWithinRange_KyrReal__nodeInstanceInit(100);
  EXPECT_EQ(slot, 100);
  double out = 0;
  std::vector<double> seen;
  // The first event clamps 100 to 1, and 1 + 0.5 saturates at 1 again, as in the two that follow.
  // Had the setCount of -7 been taken, the result would be -1.
  for (int i = 0; i < 3; ++i) {
    kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(&slot, 0.5, true, 1, false, -7, false,
                                                         -1, 1, KyrWrapMode_Saturate, &out);
    seen.push_back(out);
  }
  EXPECT_EQ(seen, (std::vector<double>{1, 1, 1}));
  // Only the decrement has its event now: 1 - 0.25 = 0.75, with the increment of 0.5 ignored.
  kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(&slot, 0.5, false, 0.25, true, -7, false,
                                                       -1, 1, KyrWrapMode_Saturate, &out);
  EXPECT_EQ(out, 0.75);
  EXPECT_EQ(slot, 0.75);
}

TEST(KyrCountWithinRangeNode, IntegerSteps) {
  struct Step {
    const char *what;
    KyrInteger count;
    int events;
    KyrInteger increment, decrement, setCount, minimum, maximum;
    KyrWrapMode mode;
    KyrInteger expected;
  };
  const KyrWrapMode W = KyrWrapMode_Wrap, S = KyrWrapMode_Saturate;
  const KyrInteger big = std::numeric_limits<KyrInteger>::max();
  const KyrInteger small = std::numeric_limits<KyrInteger>::min();
  // Both bounds are values the integer counter can hold, so its span is maximum - minimum + 1,
  // unlike the real one's. From 0 to 9 that is 10: 9 + 1 gives 0, and 0 - 1 gives 9. From -60 to
  // 60 it is 121, so 61 becomes -60 where the real counter gives -59. Equal bounds have a span of
  // 1 and lead back to the same number.
  const Step steps[] = {
      {"wrap past the top", 9, Inc, 1, 1, 0, 0, 9, W, 0},
      {"wrap past the bottom", 0, Dec, 1, 1, 0, 0, 9, W, 9},
      {"equal bounds, up", 5, Inc, 1, 1, 0, 5, 5, W, 5},
      {"equal bounds, down", 5, Dec, 1, 1, 0, 5, 5, W, 5},
      {"saturate", 60, Inc, 1, 1, 0, -60, 60, S, 60},
      {"setCount wins", 3, Inc | Set, 1, 1, 7, 0, 9, W, 7},
      {"clamped before the step: 60 + 1 wraps onto -60", 100, Inc, 1, 1, 0, -60, 60, W, -60},
      // Sums past the integer range saturate instead of overflowing.
      {"overflowing increment", big, Inc, 1, 1, 0, small, big, S, big},
      {"overflowing decrement", small, Dec, 1, 1, 0, small, big, S, small},
      {"negative decrement past the top", big, Dec, 1, -5, 0, small, big, S, big},
  };
  for (const Step &s : steps) {
    KyrInteger slot = kyr_math_countWithinRange_KyrInteger__nodeInstanceInit(s.count);
    KyrInteger out = -12345;
    kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent(
        &slot, s.increment, s.events & Inc, s.decrement, s.events & Dec, s.setCount,
        s.events & Set, s.minimum, s.maximum, s.mode, &out);
    EXPECT_EQ(out, s.expected) << s.what;
    EXPECT_EQ(slot, s.expected) << s.what;
  }
}

// The two classes share their details but for the count's type: each names its own type in
// every port of the count and keeps the wrap mode's type and default.
TEST(KyrCountWithinRangeNode, DetailsNameTheClassesOwnType) {
  const struct {
    const char *details, *type;
  } cases[] = {{kyr_math_countWithinRange_KyrReal__moduleDetails, "KyrReal"},
               {kyr_math_countWithinRange_KyrInteger__moduleDetails, "KyrInteger"}};
  for (const auto &c : cases) {
    // The parsed tree belongs to the test until json_object_put frees it. The ports and lists
    // fetched from it are borrowed, so their names and types are copied into strings first.
    json_object *details = json_tokener_parse(c.details);
    ASSERT_NE(details, nullptr) << c.type;
    json_object *ports = json_object_object_get(details, "ports");
    std::vector<std::string> types;
    // Inputs are read before outputs, which puts "count" last in the expected list. The comparison
    // also fixes the order and number of the ports.
    for (const char *direction : {"inputs", "outputs"}) {
      json_object *list = json_object_object_get(ports, direction);
      for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object *port = json_object_array_get_idx(list, i);
        types.push_back(std::string(json_object_get_string(json_object_object_get(port, "name"))) + " " +
                        json_object_get_string(json_object_object_get(port, "type")));
      }
    }
    std::string t = c.type;
    EXPECT_EQ(types, (std::vector<std::string>{"increment " + t, "decrement " + t, "setCount " + t, "minimum " + t,
                                               "maximum " + t, "wrapMode KyrWrapMode", "count " + t}));
    json_object_put(details);
  }
}

TEST(KyrCountNode, StepsWithoutLimits) {
  double slot = kyr_math_count_KyrReal__nodeInstanceInit(1000);
  double out = 0;
  // Both steps apply in one event: 1000 + 5 - 2 = 1003.
  kyr_math_count_KyrReal__nodeInstanceEvent(&slot, 5, true, 2, true, 0, false, &out);
  EXPECT_EQ(out, 1003);
  kyr_math_count_KyrReal__nodeInstanceEvent(&slot, 5, false, 2, false, 0, false, &out);
  EXPECT_EQ(out, 1003);
  // setCount wins over the increment that arrives with it, so the result is -1 and neither 1008
  // nor 4.
  kyr_math_count_KyrReal__nodeInstanceEvent(&slot, 5, true, 2, false, -1, true, &out);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(slot, -1);
}

// The result of the calculate node for expressions and variables, or "none" when no
// expression list could be made.
double calculate(std::vector<const char *> expressions,
                 std::vector<std::pair<const char *, double>> variables) {
  KyrList_KyrText texts = KyrListCreate_KyrText();
  for (const char *e : expressions)
    KyrListAppendValue_KyrText(texts, KyrText_make(e));
  KyrMathExpressionList expression = KyrMathExpressionList_make(texts);
  KyrMathExpressionList_retain(expression);
  KyrList_KyrText keys = KyrListCreate_KyrText();
  KyrList_KyrReal values = KyrListCreate_KyrReal();
  // Names and values are appended in step, since the dictionary is made from the two lists and
  // pairs them by position.
  for (auto &[name, value] : variables) {
    KyrListAppendValue_KyrText(keys, KyrText_make(name));
    KyrListAppendValue_KyrReal(values, value);
  }
  KyrDictionary_KyrText_KyrReal dictionary = KyrDictionaryCreateWithLists_KyrText_KyrReal(keys, values);
  KyrDictionary_KyrText_KyrReal_retain(dictionary);
  // Several cases expect 0, including those without a parser. Starting from another number shows
  // that the node wrote that 0.
  double result = -12345;
  kyr_math_calculate__nodeEvent(expression, dictionary, &result);
  KyrDictionary_KyrText_KyrReal_release(dictionary);
  KyrMathExpressionList_release(expression);
  return result;
}

TEST(KyrCalculateNode, FirstExpressionsResult) {
  struct Case {
    std::vector<const char *> expressions;
    std::vector<std::pair<const char *, double>> variables;
    double expected;
  };
  // The remainder keeps the sign of the left operand, so -7.5 % 2 is -1.5 and not 0.5. In the last
  // row the second expression would give 200, but the result is the first one's 2 + 1 = 3.
  const Case cases[] = {
      {{"A * B"}, {{"A", 2}, {"B", 3}}, 6},
      {{"A * B"}, {}, 0},                            // unset variables are 0
      {{}, {{"A", 2}}, 0},                           // no expressions: no parser
      {{"A * * B"}, {{"A", 2}, {"B", 3}}, 0},        // fails to compile: no parser
      {{"sin(90)"}, {}, 1},                          // degrees
      {{"cos(A)"}, {{"A", 180}}, -1},
      {{"7 % 3"}, {}, 1},                            // fmod
      {{"-7.5 % 2"}, {}, -1.5},
      {{"x = A + 1", "y = A * 100"}, {{"A", 2}}, 3},  // only the first result
  };
  for (const Case &c : cases) {
    // The row without expressions has no element 0 to name it by.
    std::string what = c.expressions.empty() ? "(none)" : c.expressions[0];
    // The trigonometric rows go through floating-point arithmetic and need not land exactly on 1
    // or -1, hence the small tolerance.
    EXPECT_NEAR(calculate(c.expressions, c.variables), c.expected, 1e-12) << what;
  }
}

TEST(KyrRoundNodes, RoundAndRoundDown) {
  const KyrInteger big = std::numeric_limits<KyrInteger>::max();
  const KyrInteger small = std::numeric_limits<KyrInteger>::min();
  struct Case {
    double real;
    KyrInteger rounded, roundedDown;
  };
  // Rounding takes halves away from zero (2.5 to 3, -2.5 to -3), while rounding down goes towards
  // minus infinity (-0.4 to -1). 9223372036854775808.0 is 2 to the power 63, one more than a
  // signed 64-bit integer can hold, so it must give the largest integer; its negative is exactly
  // the smallest.
  const Case cases[] = {
      {0.5, 1, 0},   {-0.5, -1, -1}, {2.5, 3, 2},   {-2.5, -3, -3}, {2.4999, 2, 2},
      {-0.4, 0, -1}, {7, 7, 7},      {-7, -7, -7}, {0, 0, 0},
      // Beyond the integer range: its ends; NaN: 0.
      {1e300, big, big}, {-1e300, small, small}, {inf, big, big}, {-inf, small, small},
      {9223372036854775808.0, big, big}, {-9223372036854775808.0, small, small},
      {nan, 0, 0},
  };
  for (const Case &c : cases) {
    KyrInteger rounded = -12345, roundedDown = -12345;
    kyr_math_round__nodeEvent(c.real, &rounded);
    kyr_math_roundDown__nodeEvent(c.real, &roundedDown);
    EXPECT_EQ(rounded, c.rounded) << c.real;
    EXPECT_EQ(roundedDown, c.roundedDown) << c.real;
  }
}

TEST(KyrMakeRangeNode, OpenBoundsAreInfinite) {
  struct Case {
    bool hasMinimum, hasMaximum;
    double minimum, maximum;
  };
  const Case cases[] = {
      {false, false, -inf, inf}, {true, false, 1, inf}, {false, true, -inf, 2}, {true, true, 1, 2}};
  for (const Case &c : cases) {
    KyrRange range = {0, 0};
    // The bounds 1 and 2 are passed in every case, so the flags alone decide whether they are
    // used. An open side must replace the 0 in range with an infinity.
    kyr_math_make_range_KyrReal__nodeEvent(c.hasMinimum, 1, c.hasMaximum, 2, &range);
    EXPECT_EQ(range.minimum, c.minimum);
    EXPECT_EQ(range.maximum, c.maximum);
  }
}

}  // namespace
