// The deltas and drags listeners on the private two-monitor X server, with input injected by
// XTest: movements in graph units of their window (y upwards) or raw points without one, none
// from another window of the program; drags only while their button is held, in graph
// coordinates, and nothing after a stop.

#include "tests/node/kyr.mouse/KyrMouseWindowsFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kyrtest::injectButton;
using kyrtest::injectMove;
using kyrtest::pumpUntil;

std::vector<KyrPoint2d> seen;
void record(KyrPoint2d p) { seen.push_back(p); }

KyrPoint2d sum() {
  KyrPoint2d total{0, 0};
  for (KyrPoint2d p : seen) {
    total.x += p.x;
    total.y += p.y;
  }
  return total;
}

// Pumps a little while: for what must not come.
void settle() {
  pumpUntil([] { return false; }, 0.3);
}

class KyrMouseDeltasDragsTest : public kyrtest::KyrMouseWindowsFixture {
 protected:
  void SetUp() override {
    KyrMouseWindowsFixture::SetUp();
    seen.clear();
    injectMove(300, 250);  // the centre of A
    settle();
  }
};

TEST_F(KyrMouseDeltasDragsTest, deltasAreGraphUnitsOfTheirWindowOrRawPoints) {
  KyrMouse_startListeningForDeltas(mouse, record, windowA, KyrModifierKey_Any);
  // 40 right and 30 down over A, 400 wide: 0.2 across, 0.15 down (y goes up).
  injectMove(340, 280);
  ASSERT_TRUE(pumpUntil([] { return sum().x >= 0.199f; })) << sum().x;
  EXPECT_NEAR(sum().x, 0.2, 0.001);
  EXPECT_NEAR(sum().y, -0.15, 0.001);
  // Moves over another window of the program are not A's.
  KyrPlatformWindow_makeKey(windowB->platformWindow());
  injectMove(1280 + 400, 250);
  settle();
  seen.clear();
  injectMove(1280 + 440, 250);
  settle();
  EXPECT_TRUE(seen.empty()) << seen.size();
  KyrMouse_stopListening(mouse);

  // Without a window: points, y downwards.
  KyrMouse_startListeningForDeltas(mouse, record, nullptr, KyrModifierKey_Any);
  seen.clear();
  injectMove(1280 + 465, 240);
  ASSERT_TRUE(pumpUntil([] { return sum().x >= 25; })) << sum().x;
  EXPECT_EQ(sum().x, 25);
  EXPECT_EQ(sum().y, -10);
  KyrMouse_stopListening(mouse);
  seen.clear();
  injectMove(1280 + 400, 250);
  settle();
  EXPECT_TRUE(seen.empty());
}

TEST_F(KyrMouseDeltasDragsTest, dragsReportPositionsOnlyWhileTheirButtonIsHeld) {
  KyrMouse_startListeningForDrags(mouse, record, KyrMouseButton_Left, windowA, KyrModifierKey_Any);
  // Moves without a button are no drags.
  injectMove(320, 250);
  settle();
  EXPECT_TRUE(seen.empty()) << seen.size();
  // Nor are those with another button held.
  injectButton(3, true);
  injectMove(330, 250);
  settle();
  injectButton(3, false);
  EXPECT_TRUE(seen.empty()) << seen.size();

  injectButton(1, true);
  injectMove(340, 175);  // 0.2 right of the centre, a quarter of the height up
  ASSERT_TRUE(pumpUntil([] { return !seen.empty() && seen.back().x > 0.19f; }));
  EXPECT_NEAR(seen.back().x, 0.2, 0.01);
  EXPECT_NEAR(seen.back().y, 0.375, 0.01);
  // Dragged out of the window: still reported, beyond its edge.
  injectMove(600, 250);
  ASSERT_TRUE(pumpUntil([] { return seen.back().x > 1; }));
  injectButton(1, false);
  settle();
  seen.clear();
  injectMove(300, 250);
  settle();
  EXPECT_TRUE(seen.empty()) << seen.size();

  KyrMouse_stopListening(mouse);
  injectButton(1, true);
  injectMove(320, 260);
  settle();
  injectButton(1, false);
  EXPECT_TRUE(seen.empty()) << seen.size();
}

}  // namespace
