// Booleans, integers and reals: JSON in and out (with the odd forms: "nan"/"inf" texts,
// numbers inside strings, the integer limits as infinities), summaries, comparisons, list
// statistics, wrapping (bounds in either order, spans near 2^64) and random numbers.

#include "type/KyrBoolean.h"
#include "type/KyrInteger.h"
#include "type/KyrReal.h"
#include "type/list/KyrList_KyrBoolean.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrReal.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The ends of the 64-bit range, where a careless sum, difference or negation overflows.
constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;

/// A parsed JSON value for the length of a statement's scope; "NULL" gives no value.
struct Json {
  // Owns one reference to the parsed value and puts it on destruction. Tests hand js to the
  // functions under test and keep the holder in place until they're done. Text that doesn't parse
  // also leaves js null.
  explicit Json(const char *text) : js(strcmp(text, "NULL") ? json_tokener_parse(text) : nullptr) {}
  // Takes over a value that was already made, such as the result of a getJson call.
  explicit Json(json_object *value) : js(value) {}
  // Putting a null value does nothing, so the "NULL" case needs no check.
  ~Json() { json_object_put(js); }
  json_object *js;
};

// Copies and frees a string the caller owns, so an expectation can compare it without leaking.
// Null shows up as "(NULL)" in a failure message.
std::string take(char *text) {
  std::string s = text ? text : "(NULL)";
  free(text);
  return s;
}

// Returns a list already retained once; the test must release it exactly once when finished.
KyrList_KyrInteger integers(const std::vector<int64_t> &values) {
  KyrList_KyrInteger list = KyrListCreate_KyrInteger();
  for (int64_t v : values)
    KyrListAppendValue_KyrInteger(list, v);
  KyrList_KyrInteger_retain(list);
  return list;
}

// The same ownership as integers(): the caller releases the list. NaN is a legal element, and the
// statistics tests rely on that.
KyrList_KyrReal reals(const std::vector<double> &values) {
  KyrList_KyrReal list = KyrListCreate_KyrReal();
  for (double v : values)
    KyrListAppendValue_KyrReal(list, v);
  KyrList_KyrReal_retain(list);
  return list;
}

// ---- Boolean ----

TEST(KyrBoolean, ReadsJson) {
  // Numbers are true unless zero, but texts follow other rules: "0" is true although the number 0
  // is false, while "No", "nope", "F" and the empty text are false. Arrays, objects and null read
  // as false.
  struct Case {
    const char *json;
    KyrBoolean expected;
  } cases[] = {
      {"NULL", 0},      {"true", 1},      {"false", 0},     {"0", 0},        {"2", 1},
      {"0.0", 0},       {"-0.5", 1},      {"\"No\"", 0},    {"\"false\"", 0}, {"\"F\"", 0},
      {"\"nope\"", 0},  {"\"yes\"", 1},   {"\"0\"", 1},     {"\"\"", 0},     {"\"True\"", 1},
      {"[]", 0},        {"{}", 0},        {"null", 0},
  };
  for (const Case &c : cases) {
    Json js(c.json);
    EXPECT_EQ(KyrBoolean_makeFromJson(js.js), c.expected) << c.json;
  }
}

TEST(KyrBoolean, WritesJsonAndSummaries) {
  EXPECT_EQ(take(KyrBoolean_getString(1)), "true");
  EXPECT_EQ(take(KyrBoolean_getString(0)), "false");
  // A value other than 0 or 1 is written as true, never as a number.
  EXPECT_EQ(take(KyrBoolean_getString(7)), "true");
  EXPECT_EQ(take(KyrBoolean_getSummary(7)), "True");
  EXPECT_EQ(take(KyrBoolean_getSummary(0)), "False");
  for (KyrBoolean b : {0, 1}) {
    Json js(KyrBoolean_getJson(b));
    EXPECT_EQ(KyrBoolean_makeFromJson(js.js), b);
  }
}

// The order is strict, with false before true, so neither value is less than itself.
TEST(KyrBoolean, ComparesAndListsItsValues) {
  EXPECT_TRUE(KyrBoolean_isLessThan(0, 1));
  EXPECT_FALSE(KyrBoolean_isLessThan(1, 0));
  EXPECT_FALSE(KyrBoolean_isLessThan(1, 1));
  EXPECT_FALSE(KyrBoolean_isLessThan(0, 0));
  EXPECT_TRUE(KyrBoolean_areEqual(1, 1));
  EXPECT_FALSE(KyrBoolean_areEqual(0, 1));

  KyrList_KyrBoolean values = KyrBoolean_getAllowedValues();
  // The list arrives without a reference of its own, so the test retains it before use and
  // releases it at the end.
  KyrList_KyrBoolean_retain(values);
  ASSERT_EQ(KyrListGetCount_KyrBoolean(values), 2u);
  // List positions count from 1, so 1 and 2 cover both values.
  EXPECT_EQ(KyrListGetValue_KyrBoolean(values, 1), 0u);
  EXPECT_EQ(KyrListGetValue_KyrBoolean(values, 2), 1u);
  KyrList_KyrBoolean_release(values);
}

// ---- Integer ----

TEST(KyrInteger, ReadsJson) {
  // Fractions are cut towards zero, so -3.9 gives -3, and numbers beyond 64 bits stop at the
  // nearest limit. Texts are read up to the first character that doesn't fit, after leading
  // blanks: "  42abc" gives 42. "1e400" overflows a double to infinity and so gives kMax. The
  // boolean true gives 0, not 1.
  struct Case {
    const char *json;
    int64_t expected;
  } cases[] = {
      {"NULL", 0},
      {"null", 0},
      {"12", 12},
      {"-9223372036854775808", kMin},
      {"9223372036854775807", kMax},
      {"3.9", 3},
      {"-3.9", -3},
      {"1e30", kMax},
      {"-1e30", kMin},
      {"\"12.9\"", 12},
      {"\"-3.7\"", -3},
      {"\"  42abc\"", 42},
      {"\"abc\"", 0},
      {"\"\"", 0},
      {"\"1e400\"", kMax},
      {"\"-inf\"", kMin},
      {"\"nan\"", 0},
      {"true", 0},
      {"[1]", 0},
  };
  for (const Case &c : cases) {
    Json js(c.json);
    EXPECT_EQ(KyrInteger_makeFromJson(js.js), c.expected) << c.json;
  }
  // Made straight from doubles, so the reader meets real infinities and NaN rather than the texts
  // tried above.
  Json negativeInfinity(json_object_new_double(-INFINITY)), positiveInfinity(json_object_new_double(INFINITY)),
      nan(json_object_new_double(NAN));
  EXPECT_EQ(KyrInteger_makeFromJson(negativeInfinity.js), kMin);
  EXPECT_EQ(KyrInteger_makeFromJson(positiveInfinity.js), kMax);
  EXPECT_EQ(KyrInteger_makeFromJson(nan.js), 0);
}

TEST(KyrInteger, WritesTheLimitsAsInfinitiesAndReadsThemBack) {
  {
    Json js(KyrInteger_getJson(kMin));
    // The lower limit is written as a double, not as an integer.
    EXPECT_EQ(json_object_get_type(js.js), json_type_double);
    EXPECT_EQ(json_object_get_double(js.js), -INFINITY);
  }
  {
    Json js(KyrInteger_getJson(kMax));
    EXPECT_EQ(json_object_get_double(js.js), INFINITY);
  }
  // The neighbours of the limits matter most: as a double, kMax - 1 would round to 2^63 and
  // couldn't be told from kMax, so it has to come back through an exact form.
  for (int64_t v : {kMin, kMin + 1, int64_t(-1), int64_t(0), int64_t(5), kMax - 1, kMax}) {
    Json js(KyrInteger_getJson(v));
    EXPECT_EQ(KyrInteger_makeFromJson(js.js), v);
    // The text form reads back too.
    std::string text = take(KyrInteger_getString(v));
    // The limits must also be written as text the tokener accepts, otherwise parsed.js is null and
    // the test stops here.
    Json parsed(json_tokener_parse(text.c_str()));
    ASSERT_NE(parsed.js, nullptr) << text;
    EXPECT_EQ(KyrInteger_makeFromJson(parsed.js), v) << text;
  }
  EXPECT_EQ(take(KyrInteger_getString(-42)), "-42");
  EXPECT_EQ(take(KyrInteger_getSummary(1234567890123)), "1234567890123");
}

TEST(KyrInteger, Compares) {
  EXPECT_TRUE(KyrInteger_isLessThan(kMin, kMax));
  EXPECT_FALSE(KyrInteger_isLessThan(3, 3));
  EXPECT_TRUE(KyrInteger_areEqual(-3, -3));
  // Both ends belong to the range. Reversed bounds aren't swapped, unlike in wrap and random: 4 is
  // not within 5 to 3.
  EXPECT_TRUE(KyrInteger_isWithinRange(3, 3, 5));
  EXPECT_TRUE(KyrInteger_isWithinRange(5, 3, 5));
  EXPECT_FALSE(KyrInteger_isWithinRange(6, 3, 5));
  EXPECT_FALSE(KyrInteger_isWithinRange(4, 5, 3));
}

TEST(KyrInteger, WrapsIntoTheRangeWithoutOverflow) {
  // Both bounds belong to the range, so 0 to 9 spans ten values: 10 becomes 0, -1 becomes 9 and
  // -11 becomes 9 after adding 20. Equal bounds leave a single possible result. The full range
  // from kMin to kMax spans 2^64 values, one more than an unsigned 64-bit integer can hold, and
  // must return every value unchanged.
  struct Case {
    int64_t value, a, b, expected;
  } cases[] = {
      {10, 0, 9, 0},
      {11, 0, 9, 1},
      {-1, 9, 0, 9},
      {5, 0, 9, 5},
      {-11, 0, 9, 9},
      {-7, -3, 3, 0},
      {4, 4, 4, 4},
      {7, 4, 4, 4},
      // Spans near 2^64 and values at the ends of the 64-bit range.
      {kMax, 0, 9, 7},
      {kMin, -1, 1, 1},
      {kMin, kMin + 1, kMax, kMax},
      {0, kMax - 1, kMax, kMax - 1},
      {kMax, kMin, kMax, kMax},
      {kMin, kMin, kMax, kMin},
      {kMin, 0, kMax, 0},
      {kMax, kMin, -1, -1},
      // Far outside a narrow range: the distance to it exceeds 64 bits.
      {kMax, kMin, kMin + 9, kMin + 5},
      {kMin, kMax - 9, kMax, kMax - 5},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrInteger_wrap(c.value, c.a, c.b), c.expected) << c.value << " into " << c.a << ".." << c.b;
}

TEST(KyrInteger, ListStatistics) {
  // Starts at 99, a position none of these lists has, so the checks show that each call really
  // writes it.
  uint64_t position = 99;
  KyrList_KyrInteger list = integers({3, 1, 1});
  // With equal smallest values the first one's position counts: 2 here, not 3.
  EXPECT_EQ(KyrInteger_minList(list, &position), 1);
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(KyrInteger_maxList(list, &position), 3);
  EXPECT_EQ(position, 1u);
  KyrList_KyrInteger_release(list);

  // A search that starts from kMax and accepts just smaller values would find nothing here, yet
  // the element's position has to be reported.
  list = integers({kMax});
  EXPECT_EQ(KyrInteger_minList(list, &position), kMax);
  EXPECT_EQ(position, 1u);
  KyrList_KyrInteger_release(list);

  // An empty list gives 0 as the value, and position 0 is what tells this from a real minimum of
  // 0.
  list = integers({});
  EXPECT_EQ(KyrInteger_minList(list, &position), 0);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(KyrInteger_average(list), 0);
  EXPECT_TRUE(KyrInteger_areEqualListWithinTolerance(list, 0));
  KyrList_KyrInteger_release(list);
  // A null list behaves like an empty one, and the position pointer may be null too.
  EXPECT_EQ(KyrInteger_maxList(nullptr, &position), 0);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(KyrInteger_minList(nullptr, nullptr), 0);

  // Averages are cut towards zero: 3 / 2 gives 1 and -3 / 2 gives -1. Two kMax values sum beyond
  // 64 bits and must still average to kMax. kMax and kMin sum to -1, which halves to 0.
  struct Average {
    std::vector<int64_t> values;
    int64_t expected;
  } averages[] = {{{1, 2}, 1}, {{-1, -2}, -1}, {{kMax, kMax}, kMax}, {{kMin, kMin, kMin}, kMin}, {{kMax, kMin}, 0}};
  for (const Average &a : averages) {
    list = integers(a.values);
    EXPECT_EQ(KyrInteger_average(list), a.expected);
    KyrList_KyrInteger_release(list);
  }

  // The tolerance bounds the gap between the smallest and largest element, inclusively: 4 - 1 = 3
  // passes at 3 and fails at 2.
  list = integers({1, 4});
  EXPECT_TRUE(KyrInteger_areEqualListWithinTolerance(list, 3));
  EXPECT_FALSE(KyrInteger_areEqualListWithinTolerance(list, 2));
  KyrList_KyrInteger_release(list);
  // The gap here is 2^64 - 1. Taken in signed 64-bit arithmetic it would wrap to -1 and seem to be
  // within the tolerance.
  list = integers({kMin, kMax});
  EXPECT_FALSE(KyrInteger_areEqualListWithinTolerance(list, kMax));
  KyrList_KyrInteger_release(list);
  list = integers({kMin});
  EXPECT_TRUE(KyrInteger_areEqualListWithinTolerance(list, 0));
  KyrList_KyrInteger_release(list);
}

TEST(KyrInteger, RandomDrawsStayWithinTheBounds) {
  EXPECT_EQ(KyrInteger_random(7, 7), 7);
  std::set<int64_t> seen;
  for (int i = 0; i < 400; ++i) {
    int64_t r = KyrInteger_random(5, 2);  // bounds in either order
    ASSERT_GE(r, 2);
    ASSERT_LE(r, 5);
    seen.insert(r);
  }
  // All of 2, 3, 4 and 5 must turn up, both bounds included. With fair draws the chance of missing
  // one in 400 is below 4 × 0.75^400, so the check won't fail by luck.
  EXPECT_EQ(seen.size(), 4u);
  for (int i = 0; i < 100; ++i) {
    // A narrow range of eleven values far outside 32 bits, where a result computed in 32 bits
    // would miss the bounds.
    int64_t r = KyrInteger_random(-1000000000000, -999999999990);
    ASSERT_GE(r, -1000000000000);
    ASSERT_LE(r, -999999999990);
  }
}

TEST(KyrInteger, RandomDrawsSpreadOverWideRanges) {
  // Ranges of 2^32 and more: every draw within the bounds, and both halves of the range
  // reached (the chance of missing one in 200 fair draws is 2^-199).
  struct Case {
    int64_t minimum, maximum;
  };
  const Case cases[] = {
      {0, (int64_t(1) << 32) - 1},
      {-(int64_t(1) << 32), 5},
      {1000, (int64_t(1) << 40) + 1000},
      {kMin, -1},
      {0, kMax},
      {kMin, kMax},
  };
  for (const Case &c : cases) {
    // The sum needs 128 bits: kMin + -1 already falls below the 64-bit range.
    int64_t middle = int64_t((__int128(c.minimum) + c.maximum) / 2);
    std::set<int64_t> seen;
    int below = 0;
    for (int i = 0; i < 200; ++i) {
      // Passes the larger bound first, so swapped bounds are covered for wide ranges too.
      int64_t r = KyrInteger_random(c.maximum, c.minimum);
      ASSERT_GE(r, c.minimum);
      ASSERT_LE(r, c.maximum);
      // Counts draws in the lower half. The checks after the loop want this count strictly between
      // 0 and 200, so each half was hit.
      below += r <= middle;
      seen.insert(r);
    }
    EXPECT_GT(below, 0) << c.minimum << " to " << c.maximum;
    EXPECT_LT(below, 200) << c.minimum << " to " << c.maximum;
    // Even in the narrowest range, 2^32 values, 200 fair draws hold about 0.000005 repeated pairs
    // on average, so ten or more repeats mean the draws don't really spread.
    EXPECT_GT(seen.size(), 190u) << c.minimum << " to " << c.maximum;
  }
}

TEST(KyrInteger, RandomWithStateRepeatsForTheSameSeed) {
  unsigned short a[3], b[3];
  KyrInteger_setRandomState(a, 0x123456789abcll);
  // The 48-bit seed is split into 16-bit parts with the lowest first.
  EXPECT_EQ(a[0], 0x9abc);
  EXPECT_EQ(a[1], 0x5678);
  EXPECT_EQ(a[2], 0x1234);
  KyrInteger_setRandomState(b, 0x123456789abcll);
  std::set<int64_t> seen;
  for (int i = 0; i < 200; ++i) {
    int64_t r = KyrInteger_randomWithState(a, -3, 3);
    // Both states started equal and advance by one draw per round, so they stay in step. Swapping
    // the bounds must not change the result.
    EXPECT_EQ(r, KyrInteger_randomWithState(b, 3, -3));
    ASSERT_GE(r, -3);
    ASSERT_LE(r, 3);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(KyrInteger_randomWithState(a, 9, 9), 9);
  // Out of the 32-bit range or too far apart: 0.
  EXPECT_EQ(KyrInteger_randomWithState(a, 0, 2147483648ll), 0);
  // Each bound fits in 32 bits, but the distance between them, 4294967295, doesn't fit in a signed
  // 32-bit integer.
  EXPECT_EQ(KyrInteger_randomWithState(a, -2147483648ll, 2147483647ll), 0);
  EXPECT_EQ(KyrInteger_randomWithState(a, kMin, 5), 0);
  // 0 lies outside 5 to kMax, so here it can't be mistaken for a draw.
  EXPECT_EQ(KyrInteger_randomWithState(a, kMax, 5), 0);
}

TEST(KyrInteger, ReadsHexDigits) {
  const char digits[] = "0123456789abcdefABCDEF";
  const int64_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  // Counts by values, because digits also holds a terminating NUL.
  for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
    EXPECT_EQ(KyrInteger_makeFromHexByte(digits[i]), values[i]) << digits[i];
  // The characters just outside the three digit ranges in ASCII, plus bytes that are negative
  // where char is signed. They give 0, the same as the digit '0', so the result alone doesn't
  // reveal a bad digit.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff', '\x80'})
    EXPECT_EQ(KyrInteger_makeFromHexByte(c), 0) << int(c);
}

// ---- Real ----

TEST(KyrReal, ReadsJson) {
  // As with integers, a text counts up to the first character that doesn't fit, so "2.5e3x" gives
  // 2500, and the boolean true gives 0.
  struct Case {
    const char *json;
    double expected;  // NaN: expect NaN
  } cases[] = {
      {"NULL", 0},       {"null", 0},        {"1.5", 1.5},          {"3", 3},
      {"-2", -2},        {"\"nan\"", NAN},   {"\"inf\"", INFINITY}, {"\"-inf\"", -INFINITY},
      {"\"2.5e3x\"", 2500}, {"\"abc\"", 0},  {"\"\"", 0},           {"true", 0},
      {"[2]", 0},
  };
  for (const Case &c : cases) {
    Json js(c.json);
    double value = KyrReal_makeFromJson(js.js);
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(value)) << c.json;
    else
      EXPECT_EQ(value, c.expected) << c.json;
  }
}

TEST(KyrReal, WritesNonNumbersAsTextsAndReadsThemBack) {
  // JSON has no numbers for NaN and the infinities, hence the quoted texts. A whole number keeps
  // its ".0", so it still reads as a real.
  struct Case {
    double value;
    const char *text;
  } cases[] = {{NAN, "\"nan\""}, {INFINITY, "\"inf\""}, {-INFINITY, "\"-inf\""}, {0.5, "0.5"}, {-2.0, "-2.0"}};
  for (const Case &c : cases) {
    EXPECT_EQ(take(KyrReal_getString(c.value)), c.text);
    Json js(KyrReal_getJson(c.value));
    double back = KyrReal_makeFromJson(js.js);
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(back));
    else
      EXPECT_EQ(back, c.value);
  }
  // The written text must carry enough digits to restore the exact double, so the comparison
  // allows no tolerance. The value -4.9e-324 is the negative double closest to zero.
  for (double v : {0.1, 1.0 / 3, 1e300, -4.9e-324, 123456.789}) {
    std::string text = take(KyrReal_getString(v));
    Json parsed(json_tokener_parse(text.c_str()));
    EXPECT_EQ(KyrReal_makeFromJson(parsed.js), v) << text;
  }
}

TEST(KyrReal, Summaries) {
  // Summaries drop digits that the JSON form keeps, so they aren't meant for reading back.
  EXPECT_EQ(take(KyrReal_getSummary(1.0 / 3)), "0.33333333333");
  EXPECT_EQ(take(KyrReal_getSummary(1e20)), "1e+20");
  EXPECT_EQ(take(KyrReal_getSummary(2)), "2");
  EXPECT_EQ(take(KyrReal_getSummary(NAN)), "nan");
  EXPECT_EQ(take(KyrReal_getSummary(-INFINITY)), "-inf");
}

TEST(KyrReal, EqualWithin0_00001AndNeverWithNaN) {
  // Values 0.000005 apart are equal and values 0.00002 apart aren't. Two like infinities need
  // care, since their difference is NaN and would fail a plain tolerance test.
  struct Case {
    double a, b;
    bool equal;
  } cases[] = {
      {1, 1.000005, true},  {1, 1.00002, false},         {1, 1.00001, false},
      {NAN, NAN, false},    {NAN, 1, false},             {INFINITY, INFINITY, true},
      {INFINITY, -INFINITY, false}, {INFINITY, 1e308, false}, {0.0, -0.0, true},
      {-5, -5.000009, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KyrReal_areEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
    // The same pair swapped: equality has to be symmetric.
    EXPECT_EQ(KyrReal_areEqual(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
  // Ordering uses no tolerance, so 1 is less than 1.000001 although areEqual's tolerance covers
  // that gap.
  EXPECT_TRUE(KyrReal_isLessThan(1, 1.000001));
  EXPECT_FALSE(KyrReal_isLessThan(NAN, 1));
  EXPECT_FALSE(KyrReal_isLessThan(1, NAN));
  EXPECT_TRUE(KyrReal_isWithinRange(0.5, 0, 1));
  EXPECT_FALSE(KyrReal_isWithinRange(NAN, 0, 1));
}

TEST(KyrReal, WrapsWithBoundsInEitherOrder) {
  // Unlike the integer wrap, the upper bound is excluded: 1 into 0 to 1 gives 0. For 7.5 into -1
  // to 1 the span is 2, and 7.5 - 8 = -0.5. Adding 1 to -1e-17 rounds to exactly 1, the excluded
  // bound, so the result has to be 0.
  struct Case {
    double value, minimum, maximum, expected;
  } cases[] = {
      {-0.5, 0, 1, 0.5},  {1, 0, 1, 0},     {0.25, 0, 1, 0.25}, {7.5, -1, 1, -0.5},
      {0.25, 1, 0, 0.25}, {2.5, 1, 0, 0.5}, {-0.5, 1, 0, 0.5},  {370, 360, 0, 10},
      {3, 2, 2, 2},       {-1e-17, 0, 1, 0},
  };
  for (const Case &c : cases) {
    double r = KyrReal_wrap(c.value, c.minimum, c.maximum);
    EXPECT_DOUBLE_EQ(r, c.expected) << c.value << " into " << c.minimum << ", " << c.maximum;
    EXPECT_GE(r, std::min(c.minimum, c.maximum));
    // Negative zero equals zero under ==, so the sign bit is checked separately.
    EXPECT_FALSE(std::signbit(r) && r == 0) << "negative zero";
  }
  EXPECT_FALSE(std::signbit(KyrReal_wrap(-0.0, 0, 1)));
  EXPECT_TRUE(std::isnan(KyrReal_wrap(NAN, 0, 1)));
  // An infinite value has no place in the range, so the result is NaN rather than one of the
  // bounds.
  EXPECT_TRUE(std::isnan(KyrReal_wrap(INFINITY, 0, 1)));
}

// 1 − t is taken in single precision: 1 − 0.1f is 0.9f, not 0.9 less 0.1f's error.
TEST(KyrReal, LerpTakesOneLessTInSinglePrecision) {
  // The first two cases isolate the weights: with a = 1 and b = 0 the result is 1 - t itself, and
  // with the values swapped it is t. The last case subtracts in float before widening to double,
  // and the comparison is exact.
  struct {
    double a, b;
    float t;
    double expected;
  } const cases[] = {
      {1, 0, 0.1f, double(0.9f)},
      {0, 1, 0.1f, double(0.1f)},
      {2, 4, 0.5f, 3},
      {-1, 1, 0, -1},
      {0.5, 0.75, 0.7f, 0.5 * double(1.0f - 0.7f) + 0.75 * double(0.7f)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KyrReal_lerp(c.a, c.b, c.t), c.expected) << c.a << " to " << c.b << " at " << c.t;
}

TEST(KyrReal, ListStatisticsSkipNaN) {
  uint64_t position = 99;
  // NaN comes first on purpose: comparisons with it are false, so a search starting from it would
  // never move on. Skipped elements still count towards positions, which puts the first 1 at
  // position 3.
  KyrList_KyrReal list = reals({NAN, 3, 1, 1});
  EXPECT_EQ(KyrReal_minList(list, &position), 1);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(KyrReal_maxList(list, &position), 3);
  EXPECT_EQ(position, 2u);
  KyrList_KyrReal_release(list);

  list = reals({NAN, NAN});
  // With nothing but NaN the result is NaN, whereas a null list gives 0; both report position 0.
  EXPECT_TRUE(std::isnan(KyrReal_minList(list, &position)));
  EXPECT_EQ(position, 0u);
  KyrList_KyrReal_release(list);

  EXPECT_EQ(KyrReal_maxList(nullptr, &position), 0);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(KyrReal_average(nullptr), 0);

  list = reals({1, 2, 4});
  // Dividing by 3 rounds, so this allows a few units in the last place.
  EXPECT_DOUBLE_EQ(KyrReal_average(list), 7.0 / 3);
  EXPECT_TRUE(KyrReal_areEqualListWithinTolerance(list, 3));
  EXPECT_FALSE(KyrReal_areEqualListWithinTolerance(list, 2.5));
  KyrList_KyrReal_release(list);
}

TEST(KyrReal, RandomDrawsStayWithinTheBounds) {
  for (int i = 0; i < 200; ++i) {
    double r = KyrReal_random(2, -1);
    ASSERT_GE(r, -1);
    ASSERT_LE(r, 2);
  }
  unsigned short a[3], b[3];
  // Reals draw from the same three-part state as integers and are seeded by the integer function.
  KyrInteger_setRandomState(a, 42);
  KyrInteger_setRandomState(b, 42);
  for (int i = 0; i < 50; ++i) {
    double r = KyrReal_randomWithState(a, 10, 20);
    EXPECT_EQ(r, KyrReal_randomWithState(b, 10, 20));
    ASSERT_GE(r, 10);
    ASSERT_LE(r, 20);
  }
  // Reals carry no reference count, so retain and release hand the value back unchanged.
  EXPECT_EQ(KyrReal_retain(2.5), 2.5);
  EXPECT_EQ(KyrReal_release(-1), -1);
}

}  // namespace
