// Range operations: order, clamp and scale, with inverted, open and one-point ranges.

#include "type/KyrRange.h"

#include "type/KyrAnchor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A range is inverted only when its minimum is strictly above its maximum, so the one-point range
// 2 to 2 is not. Ordering swaps the bounds of 5 to -3, and leaves a range with an infinite lower
// bound as it was.
TEST(KyrRangeOperationsTest, OrderAndInversion) {
  EXPECT_FALSE(KyrRange_isInverted(KyrRange_make(0, 1)));
  EXPECT_FALSE(KyrRange_isInverted(KyrRange_make(2, 2)));
  EXPECT_TRUE(KyrRange_isInverted(KyrRange_make(1, 0)));
  KyrRange ordered = KyrRange_getOrderedRange(KyrRange_make(5, -3));
  EXPECT_EQ(ordered.minimum, -3);
  EXPECT_EQ(ordered.maximum, 5);
  ordered = KyrRange_getOrderedRange(KyrRange_make(-INFINITY, 4));
  EXPECT_EQ(ordered.minimum, -INFINITY);
  EXPECT_EQ(ordered.maximum, 4);
}

// Clamping works on the ordered range, so 1 to 0 clamps 2 to 1 and -1 to 0. NaN gives the lower
// bound after ordering, which is -2 for the range 3 to -2. An infinite bound leaves its side
// unlimited.
TEST(KyrRangeOperationsTest, Clamp) {
  struct Case {
    KyrRange range;
    double value, expected;
  } cases[] = {
      {{0, 1}, 0.5, 0.5},         {{0, 1}, 2, 1},           {{0, 1}, -1, 0},
      {{1, 0}, 2, 1},             {{1, 0}, -1, 0},          {{0, INFINITY}, 1e300, 1e300},
      {{-INFINITY, 0}, -7, -7},   {{-INFINITY, 0}, 3, 0},   {{0, 1}, NAN, 0},
      {{3, -2}, NAN, -2},         {{2, 2}, 5, 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrRange_clamp(c.range, c.value), c.expected)
        << c.range.minimum << " to " << c.range.maximum << ", " << c.value;
}

// The value is clamped to the first range, then its share of that range is applied to the second:
// 0 in -1 to 1 is halfway, so it becomes 0.5 in 0 to 1. A one-point first range has no width to
// divide by, hence its own rule. With an open range the result isn't clamped either: 42 stays 42
// although the target ends at 1.
TEST(KyrRangeOperationsTest, Scale) {
  struct Case {
    KyrRange from, to;
    double value, expected;
  } cases[] = {
      {{0, 1}, {0, 10}, 0.25, 2.5},
      {{0, 1}, {10, 0}, 0.25, 2.5},       // both ranges are taken ordered
      {{1, 0}, {0, 10}, 0.25, 2.5},
      {{-1, 1}, {0, 1}, 0, 0.5},
      {{0, 1}, {0, 10}, 3, 10},           // clamped to the first range
      {{0, 1}, {0, 10}, -3, 0},
      {{0, INFINITY}, {0, 1}, 42, 42},    // open ranges leave the value unchanged
      {{0, 1}, {-INFINITY, 1}, 0.5, 0.5},
      {{2, 2}, {0, 1}, 2, 0},             // a one-point range gives the lower bound
      {{2, 2}, {5, 9}, 7, 5},
  };
  // Scaling divides and multiplies, so the comparison allows a few units of rounding, unlike the
  // exact one used for clamping.
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(KyrRange_scale(c.from, c.to, c.value), c.expected)
        << c.from.minimum << " to " << c.from.maximum << " onto " << c.to.minimum << " to "
        << c.to.maximum << ", " << c.value;
}

// Pins the raw number as well as the two alignments read from it, so a change in how they are
// packed shows even if the getters change along with it.
TEST(KyrRangeOperationsTest, TheCentredAnchor) {
  EXPECT_EQ(KyrAnchor_makeCentered(), 5);
  EXPECT_EQ(KyrAnchor_getHorizontal(KyrAnchor_makeCentered()), KyrHorizontalAlignment_Center);
  EXPECT_EQ(KyrAnchor_getVertical(KyrAnchor_makeCentered()), KyrVerticalAlignment_Center);
}

}  // namespace
