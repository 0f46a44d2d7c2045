// Local event monitors on the private two-monitor X server, with input injected by XTest:
// keys with their codes, flags and repeats; pointer moves, presses, clicks and scrolls in
// window-base and screen points on both screens; no handler after removal; and the XInput 2
// events the window layer's X connection selects on a shown window and on the root.

#include "platform/dispatch/KyrDispatch.h"
#include "platform/window/KyrInputEvent.h"
#include "tests/platform/window/input/KyrInputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <X11/extensions/XInput2.h>

namespace {

using kyrtest::injectButton;
using kyrtest::injectKey;
using kyrtest::injectMove;
using kyrtest::pumpUntil;

int ownerA, ownerB;

// The XInput 2 event types the window layer's X connection selects on a window for the
// master devices (a connection reads back its own selection only).
std::set<int> selectedTypes(unsigned long xWindow) {
  Display *display = KyrWindowSystem_getSdlXDisplay();
  std::set<int> types;
  int count = 0;
  XIEventMask *masks = display ? XIGetSelectedEvents(display, xWindow, &count) : nullptr;
  for (int i = 0; masks && i < count; ++i)
    if (masks[i].deviceid == XIAllMasterDevices)
      for (int type = 0; type < masks[i].mask_len * 8; ++type)
        if (XIMaskIsSet(masks[i].mask, type))
          types.insert(type);
  if (masks)
    XFree(masks);
  return types;
}

bool includes(const std::set<int> &all, const std::set<int> &some) {
  return std::includes(all.begin(), all.end(), some.begin(), some.end());
}

std::string listed(const std::set<int> &types) {
  std::string text;
  for (int type : types)
    text += std::to_string(type) + " ";
  return text;
}

const std::set<int> gestures{XI_GesturePinchBegin, XI_GesturePinchUpdate, XI_GesturePinchEnd,
                             XI_GestureSwipeBegin, XI_GestureSwipeUpdate, XI_GestureSwipeEnd};

bool serverHasGestures() {
  int major = 2, minor = 4;
  return XIQueryVersion(kyrtest::inputDisplay(), &major, &minor) == Success && (major > 2 || minor >= 4);
}

class KyrInputMonitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(KyrWindowSystem_init());
    // One window on the primary screen, one on the secondary.
    windowB = kyrtest::makeFocusedWindow({1280 + 100, 100, 400, 300}, &ownerB);
    windowA = kyrtest::makeFocusedWindow({100, 100, 400, 300}, &ownerA);
    // The process's first monitor, added while the windows are shown already: what it selects
    // on window B, which lost the focus to A before.
    KyrInputMonitorToken first = KyrInputMonitor_add(1ull << KyrInputEvent_KeyDown, [](const KyrInputEvent &) {});
    selectedOnBAtTheFirstMonitor = selectedTypes(KyrPlatformWindow_getXWindow(windowB));
    KyrInputMonitor_remove(first);
  }

  void SetUp() override {
    ASSERT_TRUE(windowA && windowB);
    events.clear();
  }

  void TearDown() override {
    if (token)
      KyrInputMonitor_remove(token);
    token = 0;
  }

  void listen(uint64_t mask) {
    token = KyrInputMonitor_add(mask, [this](const KyrInputEvent &event) { events.push_back(event); });
  }

  size_t countOf(KyrInputEventType type) const {
    size_t n = 0;
    for (const KyrInputEvent &e : events)
      n += e.type == type;
    return n;
  }

  static KyrPlatformWindow windowA, windowB;
  static std::set<int> selectedOnBAtTheFirstMonitor;
  KyrInputMonitorToken token = 0;
  std::vector<KyrInputEvent> events;
};

KyrPlatformWindow KyrInputMonitorTest::windowA, KyrInputMonitorTest::windowB;
std::set<int> KyrInputMonitorTest::selectedOnBAtTheFirstMonitor;

constexpr uint64_t keyMask = (1ull << KyrInputEvent_KeyDown) | (1ull << KyrInputEvent_KeyUp) |
                             (1ull << KyrInputEvent_FlagsChanged);

TEST_F(KyrInputMonitorTest, keysArriveWithTheirPositionAndFlags) {
  listen(keyMask);
  injectKey(KEY_LEFTSHIFT, true);
  injectKey(KEY_X, true);
  injectKey(KEY_X, false);
  injectKey(KEY_LEFTSHIFT, false);
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 4; }));
  ASSERT_EQ(events.size(), 4u);
  struct Expected {
    KyrInputEventType type;
    uint16_t code;
    uint64_t flags;
  } expected[] = {{KyrInputEvent_FlagsChanged, 56, KyrInputEvent_shiftFlag},
                  {KyrInputEvent_KeyDown, 7, KyrInputEvent_shiftFlag},
                  {KyrInputEvent_KeyUp, 7, KyrInputEvent_shiftFlag},
                  {KyrInputEvent_FlagsChanged, 56, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].type, expected[i].type) << i;
    EXPECT_EQ(events[i].keyCode, expected[i].code) << i;
    EXPECT_EQ(events[i].modifierFlags, expected[i].flags) << i;
    EXPECT_FALSE(events[i].isARepeat) << i;
    EXPECT_EQ(events[i].window, windowA) << i;
  }
}

TEST_F(KyrInputMonitorTest, aHeldKeyRepeats) {
  listen(keyMask);
  injectKey(KEY_P, true);
  // The server repeats a held key after its repeat delay.
  bool repeated = pumpUntil([&] { return countOf(KyrInputEvent_KeyDown) >= 3; });
  injectKey(KEY_P, false);
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(pumpUntil([&] { return countOf(KyrInputEvent_KeyUp) == 1; }));
  EXPECT_FALSE(events.front().isARepeat);
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].type, KyrInputEvent_KeyDown);
    EXPECT_TRUE(events[i].isARepeat) << i;
  }
  EXPECT_EQ(events.back().type, KyrInputEvent_KeyUp);
}

TEST_F(KyrInputMonitorTest, pointerEventsCarryWindowAndScreenPoints) {
  listen((1ull << KyrInputEvent_MouseMoved) | (1ull << KyrInputEvent_LeftMouseDown) |
         (1ull << KyrInputEvent_LeftMouseUp) | (1ull << KyrInputEvent_LeftMouseDragged) |
         (1ull << KyrInputEvent_ScrollWheel));
  struct Case {
    KyrPlatformWindow *window;
    int desktopX, desktopY;
    double windowX, windowY, screenX, screenY;
  } cases[] = {
      // Window A at 100,100 (400x300) on the primary screen (1280x800 at 0,0).
      {&windowA, 150, 160, 50, 240, 150, 640},
      {&windowA, 100, 399, 0, 1, 100, 401},
      // Window B at 1380,100 on the secondary screen, right of the primary.
      {&windowB, 1580, 250, 200, 150, 1580, 550},
  };
  for (const Case &c : cases) {
    events.clear();
    injectMove(c.desktopX, c.desktopY);
    ASSERT_TRUE(pumpUntil([&] {
      return !events.empty() && events.back().screenX == c.screenX && events.back().screenY == c.screenY;
    })) << c.desktopX << "," << c.desktopY << ": " << events.size() << " events, the last "
         << (events.empty() ? std::string("none")
                            : std::to_string(events.back().type) + " at screen " +
                                  std::to_string(events.back().screenX) + "," +
                                  std::to_string(events.back().screenY));
    const KyrInputEvent &e = events.back();
    EXPECT_EQ(e.type, KyrInputEvent_MouseMoved);
    EXPECT_EQ(e.window, *c.window);
    EXPECT_EQ(e.locationX, c.windowX);
    EXPECT_EQ(e.locationY, c.windowY);
  }

  // Two quick presses: a double click.
  events.clear();
  injectMove(150, 160);
  for (int i = 0; i < 2; ++i) {
    injectButton(1, true);
    injectButton(1, false);
  }
  ASSERT_TRUE(pumpUntil([&] { return countOf(KyrInputEvent_LeftMouseUp) == 2; }));
  std::vector<int64_t> clicks;
  for (const KyrInputEvent &e : events)
    if (e.type == KyrInputEvent_LeftMouseDown || e.type == KyrInputEvent_LeftMouseUp)
      clicks.push_back(e.clickCount);
  EXPECT_EQ(clicks, (std::vector<int64_t>{1, 1, 2, 2}));

  // A drag; a wheel step up.
  events.clear();
  injectButton(1, true);
  injectMove(160, 170);
  injectButton(1, false);
  injectButton(4, true);
  injectButton(4, false);
  ASSERT_TRUE(pumpUntil([&] { return countOf(KyrInputEvent_ScrollWheel) == 1; }));
  ASSERT_EQ(countOf(KyrInputEvent_LeftMouseDragged), 1u);
  for (const KyrInputEvent &e : events) {
    if (e.type == KyrInputEvent_LeftMouseDragged) {
      EXPECT_EQ(e.deltaX, 10);
      EXPECT_EQ(e.deltaY, 10);
    }
    if (e.type == KyrInputEvent_ScrollWheel) {
      EXPECT_EQ(e.deltaY, 1);
    }
  }
}

TEST_F(KyrInputMonitorTest, noHandlerRunsAfterRemoval) {
  listen(keyMask);
  injectKey(KEY_S, true);
  injectKey(KEY_S, false);
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
  // Removed from another thread (as a node's trigger stop is): it waits for the main thread.
  kyrtest::runOffMainThread([&] { KyrInputMonitor_remove(token); });
  token = 0;
  // A second monitor sees the next key; the removed one does not.
  std::vector<KyrInputEvent> seen;
  KyrInputMonitorToken other =
      KyrInputMonitor_add(keyMask, [&](const KyrInputEvent &event) { seen.push_back(event); });
  injectKey(KEY_S, true);
  injectKey(KEY_S, false);
  EXPECT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(events.size(), 2u);
  KyrInputMonitor_remove(other);
}

TEST_F(KyrInputMonitorTest, handlersMayAddAndRemoveMonitorsWhileAnEventIsShown) {
  // The first monitor's handler, on the first key down, removes the second monitor and adds
  // a third: the event goes on to the monitors it found, minus the removed one.
  std::vector<int> seen;  // which monitor saw each key down, in order
  KyrInputMonitorToken second = 0, third = 0;
  const uint64_t downs = 1ull << KyrInputEvent_KeyDown;
  KyrInputMonitorToken first = KyrInputMonitor_add(downs, [&](const KyrInputEvent &) {
    seen.push_back(1);
    if (third)
      return;
    KyrInputMonitor_remove(second);
    third = KyrInputMonitor_add(downs, [&](const KyrInputEvent &) { seen.push_back(3); });
  });
  second = KyrInputMonitor_add(downs, [&](const KyrInputEvent &) { seen.push_back(2); });
  for (int i = 0; i < 2; ++i) {
    injectKey(KEY_S, true);
    injectKey(KEY_S, false);
  }
  ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 3}));
  KyrInputMonitor_remove(first);
  KyrInputMonitor_remove(third);
}

// The gestures are added to what SDL selects on its windows (touches, for the fingers and
// their pressure), not put in its place.
TEST_F(KyrInputMonitorTest, aShownWindowSelectsTouchesAndGestures) {
  if (!serverHasGestures())
    GTEST_SKIP() << "machine lacks: XInput 2.4 gestures in the X server";
  listen(keyMask);
  // A window shown and focused while the monitors' hook runs.
  int owner;
  KyrPlatformWindow window = kyrtest::makeFocusedWindow({600, 450, 200, 150}, &owner);
  ASSERT_TRUE(window);
  unsigned long xWindow = KyrPlatformWindow_getXWindow(window);
  const std::set<int> touches{XI_TouchBegin, XI_TouchUpdate, XI_TouchEnd};
  EXPECT_TRUE(pumpUntil([&] { return includes(selectedTypes(xWindow), gestures); }))
      << listed(selectedTypes(xWindow));
  EXPECT_TRUE(includes(selectedTypes(xWindow), touches)) << listed(selectedTypes(xWindow));
  KyrPlatformWindow_destroy(window);
  KyrPlatformWindow_makeKey(windowA);
  EXPECT_TRUE(pumpUntil([&] { return kyrtest::focusedWindow() == KyrPlatformWindow_getXWindow(windowA); }));
}

// A window shown before the first monitor and not focused since gets its gestures as the
// monitors' hook starts, not only once it gains the focus again.
TEST_F(KyrInputMonitorTest, aWindowShownBeforeTheFirstMonitorSelectsGestures) {
  if (!serverHasGestures())
    GTEST_SKIP() << "machine lacks: XInput 2.4 gestures in the X server";
  EXPECT_TRUE(includes(selectedOnBAtTheFirstMonitor, gestures)) << listed(selectedOnBAtTheFirstMonitor);
}

// Raw motion, for the moves outside the windows, is added to the raw events SDL selects on
// the root (buttons and touches among them), not put in their place.
TEST_F(KyrInputMonitorTest, aGlobalMonitorKeepsTheRootSelection) {
  Display *display = KyrWindowSystem_getSdlXDisplay();
  ASSERT_TRUE(display);
  unsigned long root = DefaultRootWindow(display);
  const std::set<int> before = selectedTypes(root);
  KyrInputMonitorToken global =
      KyrInputMonitor_addGlobal(1ull << KyrInputEvent_MouseMoved, [](const KyrInputEvent &) {});
  // The selection is made on the main thread's queue, before what is queued after it.
  bool queued = false;
  dispatch_async(dispatch_get_main_queue(), [&] { queued = true; });
  ASSERT_TRUE(pumpUntil([&] { return queued; }));
  std::set<int> wanted = before;
  wanted.insert(XI_RawMotion);
  EXPECT_TRUE(includes(selectedTypes(root), wanted)) << listed(wanted) << "wanted, " << listed(selectedTypes(root)) << "selected";
  KyrInputMonitor_remove(global);
}

}  // namespace
