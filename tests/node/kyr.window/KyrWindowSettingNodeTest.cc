// The window-setting node classes: each outputs a copy of its description with one property
// appended, and never changes the description it was given.

#include "node/kyr.window/kyr.window.nodes.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Calls the node event functions directly and reads back the property that each one puts at the
// end of its output list. A null input description counts as an empty one, so the result then has
// exactly one property. Results come through an out parameter that later calls overwrite, so each
// is wrapped in this holder at once: it retains on construction and releases at the end of the
// scope, which keeps earlier links of a chain readable after later calls.
struct Held {
  KyrWindowDescription value;
  explicit Held(KyrWindowDescription v) : value(v) { KyrRetain(value); }
  ~Held() { KyrRelease(value); }
};

// List positions start at 1, so the count is itself the position of the last property. The
// description must have at least one.
KyrWindowProperty last(KyrWindowDescription d) {
  return KyrListGetValue_KyrWindowProperty(d, KyrListGetCount_KyrWindowProperty(d));
}

TEST(KyrWindowSettingNodes, AppendTheirPropertyToACopy) {
  KyrWindowDescription out = nullptr;
  kyr_window_aspectRatio2__nodeEvent(nullptr, 800, 860, &out);
  Held first(out);
  ASSERT_EQ(KyrListGetCount_KyrWindowProperty(first.value), 1u);
  EXPECT_EQ(last(first.value).type, KyrWindowProperty_AspectRatio);
  EXPECT_DOUBLE_EQ(last(first.value).aspectRatio, 800.0 / 860.0);

  kyr_window_size2__nodeEvent(first.value, 640, 480, KyrCoordinateUnit_Pixels, &out);
  Held second(out);
  kyr_window_size2__nodeEvent(second.value, 320, 240, KyrCoordinateUnit_Points, &out);
  Held third(out);
  // The input stays as it was; chained sizes both stay, the later one last.
  EXPECT_EQ(KyrListGetCount_KyrWindowProperty(first.value), 1u);
  EXPECT_EQ(KyrListGetCount_KyrWindowProperty(second.value), 2u);
  ASSERT_EQ(KyrListGetCount_KyrWindowProperty(third.value), 3u);
  // Position 2 of 3 is the 640 by 480 size from the middle step: a second size is added behind the
  // first with its own unit, not merged into it.
  EXPECT_EQ(KyrListGetValue_KyrWindowProperty(third.value, 2).width, 640);
  EXPECT_EQ(KyrListGetValue_KyrWindowProperty(third.value, 2).unit, KyrCoordinateUnit_Pixels);
  EXPECT_EQ(last(third.value).width, 320);
  EXPECT_EQ(last(third.value).height, 240);
}

// The ratio has to be a floating-point division: 800 / 0 gives infinity and 0 / 0 gives NaN, where
// an integer division by zero would be undefined. Neither value is replaced by a default.
TEST(KyrWindowSettingNodes, AspectRatioOfAZeroHeightIsPassedOnAsItIs) {
  KyrWindowDescription out = nullptr;
  kyr_window_aspectRatio2__nodeEvent(nullptr, 800, 0, &out);
  Held infinite(out);
  EXPECT_TRUE(std::isinf(last(infinite.value).aspectRatio));
  kyr_window_aspectRatio2__nodeEvent(nullptr, 0, 0, &out);
  Held nan(out);
  EXPECT_TRUE(std::isnan(last(nan.value).aspectRatio));
}

// Truncation differs from rounding down for negatives: -0.5 becomes 0, not -1, and -3.7 becomes
// -3, not -4. NaN must give 0 and 1e30 the largest int64_t; a plain cast of either is undefined in
// C++, so the node has to treat them separately.
TEST(KyrWindowSettingNodes, PositionsTruncateTowardZero) {
  struct Case {
    float x, y;
    int64_t left, top;
  } cases[] = {{200.9f, -0.5f, 200, 0},
               {-3.7f, 99.99f, -3, 99},
               {std::numeric_limits<float>::quiet_NaN(), 1e30f, 0, INT64_MAX}};
  for (const Case &c : cases) {
    KyrWindowDescription out = nullptr;
    kyr_window_position2__nodeEvent(nullptr, KyrPoint2d{c.x, c.y}, KyrCoordinateUnit_Points, &out);
    Held held(out);
    EXPECT_EQ(last(held.value).type, KyrWindowProperty_Position);
    EXPECT_EQ(last(held.value).left, c.left) << c.x;
    EXPECT_EQ(last(held.value).top, c.top) << c.y;
  }
}

// Only the exact values 0 and 10 are special. 5 lies between them and -1 below both, yet both
// float, so the level can't be chosen by comparing ranges.
TEST(KyrWindowSettingNodes, LevelsMapZeroTenAndTheRest) {
  struct Case {
    int64_t level;
    KyrWindowLevel expected;
  } cases[] = {{0, KyrWindowLevel_Background}, {10, KyrWindowLevel_Normal},
               {5, KyrWindowLevel_Floating}, {-1, KyrWindowLevel_Floating}};
  for (const Case &c : cases) {
    KyrWindowDescription out = nullptr;
    kyr_window_level__nodeEvent(nullptr, c.level, &out);
    Held held(out);
    EXPECT_EQ(last(held.value).level, c.expected) << c.level;
  }
}

TEST(KyrWindowSettingNodes, FullScreenCarriesTheWholeScreenAndHoldsItsName) {
  KyrScreen screen{};
  screen.type = KyrScreenType_MatchName;
  screen.id = -1;
  screen.displayMask = -1;
  screen.name = KyrText_make("Projector");
  KyrText_retain(screen.name);
  KyrWindowDescription out = nullptr;
  kyr_window_fullscreen2__nodeEvent(nullptr, true, screen, &out);
  Held held(out);
  // Gives up the test's own reference before the name is read, so the checks below depend on the
  // reference the description took.
  KyrText_release(screen.name);
  // The description keeps the name alive.
  KyrWindowProperty property = last(held.value);
  EXPECT_EQ(property.type, KyrWindowProperty_FullScreen);
  EXPECT_TRUE(property.fullScreen);
  EXPECT_EQ(property.screen.type, KyrScreenType_MatchName);
  EXPECT_STREQ(property.screen.name, "Projector");
  // Exactly one reference is left, the description's: reading the property out of the list adds
  // none, and a higher count would mean a leak.
  EXPECT_EQ(KyrHeap_getReferenceCount(property.screen.name), 1);
}

}  // namespace
