// Mouse position arithmetic: viewport corners and centre, the rounding of window-base and
// full-screen points, deltas, and viewports too small to divide by.

#include "node/kyr.mouse/KyrMouseGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(KyrMouseGeometry, viewportMapsToGraphCoordinates) {
  struct Case {
    KyrMouseRect viewport;
    double x, y;
    float expectedX, expectedY;
  } cases[] = {
      {{0, 0, 800, 600}, 0, 0, -1, -0.75f},
      {{0, 0, 800, 600}, 799, 599, 1, 0.75f},
      {{0, 0, 800, 600}, 399.5, 299.5, 0, 0},
      {{100, 50, 800, 600}, 100, 50, -1, -0.75f},
      {{0, 0, 800, 600}, 1598, 299.5, 3, 0},  // outside: beyond the bounds
      {{0, 91, 2880, 1619}, 0, 91 + 1618, -1, 1619.0f / 2880},
  };
  for (const Case &c : cases) {
    KyrPoint2d p = KyrMouseGeometry_viewToKyr(c.viewport, c.x, c.y);
    EXPECT_NEAR(p.x, c.expectedX, 1e-5) << c.x << "," << c.y;
    EXPECT_NEAR(p.y, c.expectedY, 1e-5) << c.x << "," << c.y;
  }
}

TEST(KyrMouseGeometry, tinyViewportsDoNotDivideByZero) {
  struct Case {
    KyrMouseRect viewport;
    double x, y;
    float expectedX, expectedY;
  } cases[] = {
      {{10, 10, 1, 1}, 10, 10, 0, 0},
      {{10, 10, 1, 1}, 11, 10, 2, 0},
      {{0, 0, 800, 1}, 399.5, 0, 0, 0},
      {{0, 0, 1, 600}, 0, 299.5, 0, 0},
      {{0, 0, 0, 0}, 5, 5, 0, 0},
  };
  for (const Case &c : cases) {
    KyrPoint2d p = KyrMouseGeometry_viewToKyr(c.viewport, c.x, c.y);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_NEAR(p.x, c.expectedX, 1e-5);
    EXPECT_NEAR(p.y, c.expectedY, 1e-5);
  }
}

TEST(KyrMouseGeometry, windowBasePointsRoundToViewPoints) {
  struct Case {
    double x, y;
    int32_t viewX, viewY;
  } cases[] = {{0.4, 1.4, 0, 0}, {10.5, 20.5, 11, 20}, {-0.5, 0.5, -1, -1}, {799.6, 600, 800, 599}};
  for (const Case &c : cases) {
    int32_t x, y;
    KyrMouseGeometry_windowBaseToView(c.x, c.y, &x, &y);
    EXPECT_EQ(x, c.viewX) << c.x;
    EXPECT_EQ(y, c.viewY) << c.y;
  }
}

TEST(KyrMouseGeometry, fullScreenPointsScaleIntoTheScreen) {
  double x, y;
  EXPECT_TRUE(KyrMouseGeometry_fullScreenToView({0, 0, 1920, 1080}, 1920, 0, &x, &y));
  EXPECT_EQ(x, 1919);
  // A screen right of the primary: its left edge is its first column, its right edge its
  // last (the scale applies from the screen's own origin).
  EXPECT_TRUE(KyrMouseGeometry_fullScreenToView({1280, 0, 1920, 1080}, 1280, 540, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, std::lround(1080.0 * 540 / 1081));
  EXPECT_TRUE(KyrMouseGeometry_fullScreenToView({1280, 0, 1920, 1080}, 3200, 1080, &x, &y));
  EXPECT_EQ(x, 1919);
  EXPECT_EQ(y, 1079);
  EXPECT_FALSE(KyrMouseGeometry_fullScreenToView({1280, 0, 1920, 1080}, 100, 540, &x, &y));
}

TEST(KyrMouseGeometry, deltasScaleByTheViewWidth) {
  KyrPoint2d d = KyrMouseGeometry_deltaToKyr(600, 3, 4);
  EXPECT_NEAR(d.x, 0.01, 1e-6);
  EXPECT_NEAR(d.y, -0.013333, 1e-6);
  d = KyrMouseGeometry_deltaToKyr(0, 3, 4);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
}

}  // namespace
