// Points, range and rectangle: JSON forms in and out, summaries, comparisons, list operations
// and rectangle arithmetic.

#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrPoint4d.h"
#include "type/KyrRange.h"
#include "type/KyrRectangle.h"
#include "type/list/KyrList_KyrPoint2d.h"
#include "type/list/KyrList_KyrPoint3d.h"
#include "type/list/KyrList_KyrPoint4d.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Copies and frees a heap string, and turns null into a text that a comparison can report.
std::string take(char *text) {
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

// The caller owns the result and has to put it back.
json_object *parse(const char *text) { return json_tokener_parse(text); }

// The point is plain floats, so it outlives the JSON it was read from.
KyrPoint2d point2dFrom(const char *json) {
  json_object *js = parse(json);
  KyrPoint2d p = KyrPoint2d_makeFromJson(js);
  json_object_put(js);
  return p;
}

// Returns the list already retained, so each caller owes exactly one release.
KyrList_KyrPoint2d list2d(const std::vector<KyrPoint2d> &points) {
  KyrList_KyrPoint2d list = KyrListCreateWithValueArray_KyrPoint2d(points.data(), points.size());
  KyrList_KyrPoint2d_retain(list);
  return list;
}

// A point can come from a comma separated text, an array or an object. Missing components become 0
// and surplus ones are dropped, so [7] gives 7,0 and [1, 2, 3] gives 1,2. Upper case keys work
// too, but the lower case key wins when both are there. Numbers, booleans and null are no point
// form and give zeros.
TEST(KyrPointTest, ReadsEveryJsonForm) {
  struct Case {
    const char *json;
    float x, y;
  } cases[] = {
      {R"("1.5, -2")", 1.5f, -2},
      {R"("1.5")", 1.5f, 0},
      {R"("1.5,-2")", 1.5f, -2},
      {R"("")", 0, 0},
      {R"("x")", 0, 0},
      {"[7]", 7, 0},
      {"[1, 2, 3]", 1, 2},
      {"[]", 0, 0},
      {R"({"X": 3, "y": 4})", 3, 4},
      {R"({"x": 1, "X": 9})", 1, 0},
      {R"({"x": "2.5"})", 2.5f, 0},
      {"null", 0, 0},
      {"5", 0, 0},
      {"true", 0, 0},
  };
  for (const Case &c : cases) {
    KyrPoint2d p = point2dFrom(c.json);
    EXPECT_FLOAT_EQ(p.x, c.x) << c.json;
    EXPECT_FLOAT_EQ(p.y, c.y) << c.json;
  }
  KyrPoint2d p = KyrPoint2d_makeFromJson(nullptr);
  EXPECT_EQ(p.x, 0);

  // One object feeds both makers before it is released, so neither may consume it. The 3D point
  // simply ignores the fourth number.
  json_object *js = parse(R"("1, 2, 3, 4")");
  KyrPoint4d p4 = KyrPoint4d_makeFromJson(js);
  KyrPoint3d p3 = KyrPoint3d_makeFromJson(js);
  json_object_put(js);
  EXPECT_EQ(p4.w, 4);
  EXPECT_EQ(p3.z, 3);
  // Z is used because there is no z, while w beats W and gives 6.
  js = parse(R"({"Z": 5, "w": 6, "W": 7})");
  p4 = KyrPoint4d_makeFromJson(js);
  json_object_put(js);
  EXPECT_EQ(p4.z, 5);
  EXPECT_EQ(p4.w, 6);
}

TEST(KyrPointTest, WritesAndReadsBack) {
  EXPECT_EQ(take(KyrPoint2d_getString(KyrPoint2d{1.5f, -2})), R"({"x":1.5,"y":-2.0})");
  EXPECT_EQ(take(KyrPoint3d_getString(KyrPoint3d{1, 2, 3})), R"({"x":1.0,"y":2.0,"z":3.0})");
  EXPECT_EQ(take(KyrPoint4d_getString(KyrPoint4d{1, 2, 3, 4})),
            R"({"x":1.0,"y":2.0,"z":3.0,"w":4.0})");

  // Non-finite components of 2D and 4D points are written as texts and read back.
  KyrPoint2d infinite = {INFINITY, 0};
  json_object *js = KyrPoint2d_getJson(infinite);
  json_object *x;
  // The lookup lends x without adding a reference, so x may be read only until js is put back.
  ASSERT_TRUE(json_object_object_get_ex(js, "x", &x));
  EXPECT_EQ(json_object_get_type(x), json_type_string);
  EXPECT_STREQ(json_object_get_string(x), "inf");
  KyrPoint2d back = KyrPoint2d_makeFromJson(js);
  json_object_put(js);
  EXPECT_EQ(back.x, INFINITY);
  EXPECT_EQ(back.y, 0);
  KyrPoint4d nan4 = {NAN, 1, -INFINITY, 2};
  js = KyrPoint4d_getJson(nan4);
  KyrPoint4d back4 = KyrPoint4d_makeFromJson(js);
  json_object_put(js);
  // NaN differs from itself, so only isnan can confirm it.
  EXPECT_TRUE(std::isnan(back4.x));
  EXPECT_EQ(back4.z, -INFINITY);

  // The 3D point writes plain JSON numbers.
  js = KyrPoint3d_getJson(KyrPoint3d{INFINITY, 0, 0});
  ASSERT_TRUE(json_object_object_get_ex(js, "x", &x));
  EXPECT_EQ(json_object_get_type(x), json_type_double);
  json_object_put(js);

  // Round trips of ordinary values, through the text form too.
  for (KyrPoint2d p : {KyrPoint2d{0, 0}, KyrPoint2d{-3.25f, 1e10f}, KyrPoint2d{1e-7f, 7}}) {
    std::string text = take(KyrPoint2d_getString(p));
    KyrPoint2d q = point2dFrom(text.c_str());
    // Compared exactly, not within a tolerance: the text has to carry enough digits to restore the
    // same float, which matters for 1e-7f, a value that binary cannot hold exactly.
    EXPECT_EQ(q.x, p.x) << text;
    EXPECT_EQ(q.y, p.y) << text;
  }
}

TEST(KyrPointTest, VectorArithmetic) {
  // v is chosen for its whole length: 9 + 16 + 144 = 169, so its magnitude is 13 and its
  // normalized form is in thirteenths. Its dot product with 1,1,1 is 3 - 4 + 12 = 11.
  KyrPoint3d x{1, 0, 0}, y{0, 1, 0}, v{3, -4, 12};
  struct Case {
    KyrPoint3d got, expected;
  } cases[] = {
      {KyrPoint3d_crossProduct(x, y), {0, 0, 1}},
      {KyrPoint3d_crossProduct(y, x), {0, 0, -1}},
      {KyrPoint3d_crossProduct(v, v), {0, 0, 0}},
      {KyrPoint3d_subtract(v, x), {2, -4, 12}},
      {KyrPoint3d_multiply(v, -0.5f), {-1.5f, 2, -6}},
      {KyrPoint3d_normalize(v), {3 / 13.f, -4 / 13.f, 12 / 13.f}},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(KyrPoint3d_areEqual(c.got, c.expected))
        << c.got.x << "," << c.got.y << "," << c.got.z;
  EXPECT_FLOAT_EQ(KyrPoint3d_magnitude(v), 13);
  EXPECT_FLOAT_EQ(KyrPoint3d_dotProduct(v, KyrPoint3d{1, 1, 1}), 11);
  // The length of 0,3,0,4 is 5, which gives 0.6 and 0.8.
  EXPECT_TRUE(KyrPoint4d_areEqual(KyrPoint4d_normalize(KyrPoint4d{0, 3, 0, 4}), KyrPoint4d{0, .6f, 0, .8f}));
  EXPECT_TRUE(KyrPoint4d_areEqual(KyrPoint4d_multiply(KyrPoint4d{1, 2, 3, 4}, 2), KyrPoint4d{2, 4, 6, 8}));

  // The nines show stray writes. The 3D point fills elements 1 to 3 and the 2D point 4 and 5,
  // leaving 9, 3, -4, 12, 7, 8, so element 0 has to stay 9.
  float array[6] = {9, 9, 9, 9, 9, 9};
  KyrPoint3d_setArray(v, array + 1);
  KyrPoint2d_setArray(KyrPoint2d{7, 8}, array + 4);
  EXPECT_TRUE(KyrPoint3d_areEqual(KyrPoint3d_makeFromArray(array + 1), v));
  EXPECT_EQ(array[0], 9);
  EXPECT_EQ(array[5], 8);
}

// Summaries use the short number form: no trailing zeros, and an exponent for large values.
TEST(KyrPointTest, Summaries) {
  EXPECT_EQ(take(KyrPoint2d_getSummary(KyrPoint2d{1.5f, -2})), "1.5, -2");
  EXPECT_EQ(take(KyrPoint3d_getSummary(KyrPoint3d{0, 0.25f, 1e6f})), "0, 0.25, 1e+06");
  EXPECT_EQ(take(KyrPoint4d_getSummary(KyrPoint4d{1, 2, 3, INFINITY})), "1, 2, 3, inf");
}

// The tolerance ends at about 0.00001: a difference of 0.000009 is equal, 0.00001 is not. Infinity
// minus infinity is NaN, so a test by difference cannot accept equal infinities. The 2D point
// rejects them, but the 3D point takes them as equal. Code that compares infinite points has to
// know which type it holds.
TEST(KyrPointTest, EqualityAndOrder) {
  EXPECT_TRUE(KyrPoint2d_areEqual({1, 2}, {1.000009f, 2}));
  EXPECT_FALSE(KyrPoint2d_areEqual({1, 2}, {1.00001f, 2}));
  EXPECT_FALSE(KyrPoint2d_areEqual({INFINITY, 2}, {INFINITY, 2}));
  EXPECT_FALSE(KyrPoint2d_areEqual({NAN, 2}, {NAN, 2}));
  EXPECT_TRUE(KyrPoint3d_areEqual({INFINITY, 2, 0}, {INFINITY, 2, 0}));
  EXPECT_FALSE(KyrPoint3d_areEqual({1, 2, 0}, {1, 2, 0.001f}));
  EXPECT_TRUE(KyrPoint4d_areEqual({1, 2, 3, 4}, {1, 2, 3, 4.000001f}));
  EXPECT_FALSE(KyrPoint4d_areEqual({1, 2, 3, NAN}, {1, 2, 3, NAN}));

  // x decides and y only breaks ties. With NaN neither x is less than the other, so {NAN, 1}
  // against {0, 2} is settled by 1 < 2.
  struct Case {
    KyrPoint2d a, b;
    bool less;
  } cases[] = {
      {{0, 9}, {1, 0}, true},  {{1, 0}, {0, 9}, false},  {{1, 1}, {1, 2}, true},
      {{1, 2}, {1, 2}, false}, {{NAN, 1}, {0, 2}, true},  // an undecided NaN passes to y
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrPoint2d_isLessThan(c.a, c.b), c.less)
        << c.a.x << "," << c.a.y << " < " << c.b.x << "," << c.b.y;
  EXPECT_TRUE(KyrPoint4d_isLessThan({1, 1, 1, 1}, {1, 1, 1, 2}));
  EXPECT_FALSE(KyrPoint3d_isLessThan({1, 1, 2}, {1, 1, 1}));
}

// The least and greatest are whole elements in the order of isLessThan, not minima per component:
// of {1,5}, {1,2}, {0,9} the least is {0,9} at position 3, not {0,2}. Positions count from 1, ties
// name the first element, and an empty list gives a zero point at position 0.
TEST(KyrPointTest, MinimumAndMaximumOfLists) {
  struct Case {
    std::vector<KyrPoint2d> points;
    KyrPoint2d min;
    uint64_t minPosition;
    KyrPoint2d max;
    uint64_t maxPosition;
  } cases[] = {
      {{{1, 5}, {1, 2}, {0, 9}}, {0, 9}, 3, {1, 5}, 1},
      {{{2, 2}, {2, 2}}, {2, 2}, 1, {2, 2}, 1},
      {{}, {0, 0}, 0, {0, 0}, 0},
      // Elements beyond the largest finite value are still elements of the list.
      {{{INFINITY, INFINITY}}, {INFINITY, INFINITY}, 1, {INFINITY, INFINITY}, 1},
      {{{-INFINITY, 0}, {-INFINITY, -1}}, {-INFINITY, -1}, 2, {-INFINITY, 0}, 1},
      {{{FLT_MAX, FLT_MAX}, {FLT_MAX, FLT_MAX}}, {FLT_MAX, FLT_MAX}, 1, {FLT_MAX, FLT_MAX}, 1},
  };
  for (const Case &c : cases) {
    KyrList_KyrPoint2d list = list2d(c.points);
    // No case expects 77, so a call that leaves the position unwritten fails.
    uint64_t position = 77;
    KyrPoint2d min = KyrPoint2d_minList(list, &position);
    EXPECT_EQ(position, c.minPosition);
    // Components are compared directly because KyrPoint2d_areEqual rejects equal infinities, which
    // some cases expect.
    EXPECT_EQ(min.x, c.min.x);
    EXPECT_EQ(min.y, c.min.y);
    position = 77;
    KyrPoint2d max = KyrPoint2d_maxList(list, &position);
    EXPECT_EQ(position, c.maxPosition);
    EXPECT_EQ(max.x, c.max.x);
    EXPECT_EQ(max.y, c.max.y);
    KyrList_KyrPoint2d_release(list);
  }

  // A list of nothing but NaN still names an element and sets the position.
  KyrList_KyrPoint2d nans = list2d({{NAN, NAN}, {NAN, NAN}});
  uint64_t position = 77;
  KyrPoint2d min = KyrPoint2d_minList(nans, &position);
  // No NaN is less than another, so the first element stands.
  EXPECT_EQ(position, 1u);
  EXPECT_TRUE(std::isnan(min.x));
  KyrPoint2d max = KyrPoint2d_maxList(nans, nullptr);  // the position is optional
  EXPECT_TRUE(std::isnan(max.x) && std::isnan(max.y));
  KyrList_KyrPoint2d_release(nans);

  // x and y tie, so z decides and the second point is the least.
  KyrPoint3d points3[] = {{0, 0, 5}, {0, 0, -5}};
  KyrList_KyrPoint3d list3 = KyrListCreateWithValueArray_KyrPoint3d(points3, 2);
  KyrPoint3d min3 = KyrPoint3d_minList(list3, &position);
  EXPECT_EQ(min3.z, -5);
  EXPECT_EQ(position, 2u);
  // The list was created without a reference, so it takes this retain for the release to free it.
  KyrList_KyrPoint3d_retain(list3);
  KyrList_KyrPoint3d_release(list3);
}

TEST(KyrPointTest, ToleranceAverageRangeAndDistance) {
  KyrList_KyrPoint2d one = list2d({{5, 5}});
  EXPECT_TRUE(KyrPoint2d_areEqualListWithinTolerance(one, {0, 0}));
  EXPECT_TRUE(KyrPoint2d_areEqualListWithinTolerance(nullptr, {0, 0}));
  // The tolerance is held against the extent on each axis, and the limit itself passes. x runs
  // from 0 to 0.5 and y from -0.5 to 1, so 0.5,1.5 is just enough, while 0.4 fails on x alone. A
  // single point or a null list fits even a zero tolerance.
  KyrList_KyrPoint2d spread = list2d({{0, 0}, {0.5f, 1}, {0.25f, -0.5f}});
  EXPECT_TRUE(KyrPoint2d_areEqualListWithinTolerance(spread, {0.5f, 1.5f}));
  EXPECT_FALSE(KyrPoint2d_areEqualListWithinTolerance(spread, {0.4f, 1.5f}));
  // The sums are 0.75 and 0.5 over three points. A null list averages to zero instead of dividing
  // by its count.
  KyrPoint2d mean = KyrPoint2d_average(spread);
  EXPECT_FLOAT_EQ(mean.x, 0.25f);
  EXPECT_FLOAT_EQ(mean.y, 0.5f / 3);
  KyrPoint2d none = KyrPoint2d_average(nullptr);
  EXPECT_EQ(none.x, 0);
  KyrList_KyrPoint2d_release(one);
  KyrList_KyrPoint2d_release(spread);

  // Both bounds are inclusive: 1,1 lies on the lower x and the upper y bound. Every component has
  // to fit, and NaN is outside even an infinite range.
  EXPECT_TRUE(KyrPoint2d_isWithinRange({1, 1}, {1, 0}, {2, 1}));
  EXPECT_FALSE(KyrPoint2d_isWithinRange({1, 1.5f}, {1, 0}, {2, 1}));
  EXPECT_FALSE(KyrPoint2d_isWithinRange({NAN, 0}, {-INFINITY, -1}, {INFINITY, 1}));
  EXPECT_TRUE(KyrPoint4d_isWithinRange({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}));

  EXPECT_FLOAT_EQ(KyrPoint2d_distance({0, 0}, {3, 4}), 5);
  // For two points the minimum and maximum go by component, unlike the list versions, so high
  // becomes 1,3, which is neither argument. A NaN gives way to the number beside it.
  KyrPoint2d low = KyrPoint2d_min({NAN, 3}, {1, 2}), high = KyrPoint2d_max({0, 3}, {1, 2});
  EXPECT_EQ(low.x, 1);
  EXPECT_EQ(low.y, 2);
  EXPECT_EQ(high.x, 1);
  EXPECT_EQ(high.y, 3);
}

TEST(KyrPointTest, RandomPointsStayWithinTheirBoundsAndFollowTheState) {
  for (int i = 0; i < 200; ++i) {
    // z has equal bounds, so it has to come out as exactly 5.
    KyrPoint3d p = KyrPoint3d_random({0, -1, 5}, {1, 1, 5});
    EXPECT_TRUE(KyrPoint3d_isWithinRange(p, {0, -1, 5}, {1, 1, 5}));
  }
  // Two states that start alike and are used in step have to give the same point at each draw.
  unsigned short a[3] = {1, 2, 3}, b[3] = {1, 2, 3};
  for (int i = 0; i < 10; ++i) {
    KyrPoint4d p = KyrPoint4d_randomWithState(a, {0, 0, 0, 0}, {10, 10, 10, 10});
    KyrPoint4d q = KyrPoint4d_randomWithState(b, {0, 0, 0, 0}, {10, 10, 10, 10});
    EXPECT_TRUE(KyrPoint4d_areEqual(p, q));
    EXPECT_TRUE(KyrPoint4d_isWithinRange(p, {0, 0, 0, 0}, {10, 10, 10, 10}));
  }
}

// A missing bound means infinity on its side, and such a bound is left out when writing, so an
// unbounded range is written as {}. Other non-finite bounds are written as texts. Unlike a point,
// a range is not read from an array: [1, 2] gives an unbounded range.
TEST(KyrRangeTest, JsonAndSummary) {
  struct Case {
    const char *json;
    const char *summary;
    const char *written;
  } cases[] = {
      {"{}", "-\u221e to \u221e", "{}"},
      {"null", "-\u221e to \u221e", "{}"},
      {"[1, 2]", "-\u221e to \u221e", "{}"},
      {R"({"minimum": 0})", "0 to \u221e", R"({"minimum":0.0})"},
      {R"({"maximum": 2.5})", "-\u221e to 2.5", R"({"maximum":2.5})"},
      {R"({"minimum": -1, "maximum": 1})", "-1 to 1", R"({"minimum":-1.0,"maximum":1.0})"},
      {R"({"minimum": "nan"})", "nan to \u221e", R"({"minimum":"nan"})"},
      // A minimum of plus infinity is a bound that is present.
      {R"({"minimum": "inf"})", "inf to \u221e", R"({"minimum":"inf"})"},
  };
  for (const Case &c : cases) {
    json_object *js = parse(c.json);
    KyrRange range = KyrRange_makeFromJson(js);
    json_object_put(js);
    EXPECT_EQ(take(KyrRange_getSummary(range)), c.summary) << c.json;
    EXPECT_EQ(take(KyrRange_getString(range)), c.written) << c.json;
  }
  KyrRange unbounded = KyrRange_makeFromJson(nullptr);
  EXPECT_EQ(unbounded.minimum, -INFINITY);
  EXPECT_EQ(unbounded.maximum, INFINITY);
}

// Equality has a small tolerance and accepts matching infinities, which unbounded ranges need, but
// not NaN. The order goes by minimum first, so 0 to 5 comes before 1 to 2, and the maximum only
// breaks ties.
TEST(KyrRangeTest, Comparisons) {
  EXPECT_TRUE(KyrRange_areEqual({0, 1}, {0.000001, 1}));
  EXPECT_TRUE(KyrRange_areEqual({-INFINITY, INFINITY}, {-INFINITY, INFINITY}));
  EXPECT_FALSE(KyrRange_areEqual({NAN, 1}, {NAN, 1}));
  EXPECT_TRUE(KyrRange_isLessThan({0, 5}, {1, 2}));
  EXPECT_TRUE(KyrRange_isLessThan({0, 1}, {0, 2}));
  EXPECT_FALSE(KyrRange_isLessThan({0, 2}, {0, 2}));
}

TEST(KyrRectangleTest, JsonSummaryAndComparisons) {
  // Center and size each accept any of the point forms, mixed here as an array and a text.
  json_object *js = parse(R"({"center": [1, 2], "size": "3, 4"})");
  KyrRectangle r = KyrRectangle_makeFromJson(js);
  json_object_put(js);
  EXPECT_EQ(r.center.x, 1);
  EXPECT_EQ(r.size.y, 4);
  EXPECT_EQ(take(KyrRectangle_getString(r)),
            R"({"center":{"x":1.0,"y":2.0},"size":{"x":3.0,"y":4.0}})");
  EXPECT_EQ(take(KyrRectangle_getSummary(r)), "3\u00d74 @ 1,2");
  KyrRectangle empty = KyrRectangle_makeFromJson(nullptr);
  EXPECT_EQ(empty.size.x, 0);

  EXPECT_TRUE(KyrRectangle_areEqual(r, {{1, 2}, {3, 4.000001f}}));
  // The center decides before the size: x 0 is less than 1 although the size is larger. With equal
  // centers, 3,3 comes before 3,4.
  EXPECT_TRUE(KyrRectangle_isLessThan({{0, 9}, {9, 9}}, r));
  EXPECT_TRUE(KyrRectangle_isLessThan({{1, 2}, {3, 3}}, r));
  EXPECT_FALSE(KyrRectangle_isLessThan(r, r));
}

TEST(KyrRectangleTest, ContainmentIntersectionAndUnion) {
  // Rectangles are given by center and full size, so this one spans -1 to 1 on both axes. Points
  // on its edge count as inside.
  KyrRectangle square = {{0, 0}, {2, 2}};
  EXPECT_TRUE(KyrRectangle_isPointInside(square, {1, 1}));
  EXPECT_TRUE(KyrRectangle_isPointInside(square, {-1, 0}));
  EXPECT_FALSE(KyrRectangle_isPointInside(square, {1.0001f, 0}));

  // A rectangle at x 1.5 of width 2 spans 0.5 to 2.5. Cut with -1 to 1, this leaves 0.5 to 1,
  // hence center 0.75 and width 0.5. Rectangles that only touch or lie apart give the zero
  // rectangle, so callers cannot tell from the result where they met.
  struct Case {
    KyrRectangle other;
    KyrRectangle expected;
  } cases[] = {
      {{{2, 0}, {2, 2}}, {{0, 0}, {0, 0}}},          // touching at x = 1
      {{{2.000005f, 0}, {2, 2}}, {{0, 0}, {0, 0}}},  // overlap below the tolerance
      {{{1.5f, 0}, {2, 2}}, {{0.75f, 0}, {0.5f, 2}}},
      {{{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},  // inside
      {{{5, 5}, {1, 1}}, {{0, 0}, {0, 0}}},
  };
  for (const Case &c : cases) {
    KyrRectangle both = KyrRectangle_intersection(square, c.other);
    EXPECT_TRUE(KyrRectangle_areEqual(both, c.expected))
        << take(KyrRectangle_getSummary(both)) << " for " << take(KyrRectangle_getSummary(c.other));
  }

  // The spans -1 to 1 and 2 to 4 join to -1 to 4, so the center is 1.5 and the width 5. The gap
  // between them becomes part of the union.
  KyrRectangle joined = KyrRectangle_union(square, {{3, 0}, {2, 2}});
  EXPECT_TRUE(KyrRectangle_areEqual(joined, {{1.5f, 0}, {5, 2}}));
  // A zero rectangle takes part like any other: the union stretches to the origin.
  KyrRectangle stretched = KyrRectangle_union({{0, 0}, {0, 0}}, {{10, 10}, {2, 2}});
  // The spans 0 to 0 and 9 to 11 give 0 to 11 on both axes: center 5.5, size 11. Code that gathers
  // a union over many rectangles should therefore start from the first one, not from a zero
  // rectangle.
  EXPECT_TRUE(KyrRectangle_areEqual(stretched, {{5.5f, 5.5f}, {11, 11}}));
}

}  // namespace
