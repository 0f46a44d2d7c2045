// Pointer listeners on the private two-monitor X server, with input injected by XTest:
// moves in graph coordinates on the primary and the secondary screen, positions without a
// window, presses and releases inside and outside the window, Control+left as right, clicks
// decided after SDL's double-click time (also when clicked again while a click is reported),
// scrolls, the mouse status, and no callback after a stop. Touches, pressure, pinches and
// swipes are pushed into the window layer's event path as SDL finger events and XInput 2.4
// gesture events: no such device can be plugged here.

#include "tests/node/kyr.mouse/KyrMouseWindowsFixture.h"

#include <SDL2/SDL_hints.h>
#include <SDL2/SDL_syswm.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

namespace {

using kyrtest::injectButton;
using kyrtest::injectKey;
using kyrtest::injectMove;
using kyrtest::pumpUntil;

std::vector<KyrPoint2d> seen;
void record(KyrPoint2d p) { seen.push_back(p); }
std::vector<KyrPoint2d> seenB;
void recordB(KyrPoint2d p) { seenB.push_back(p); }
int singles, doubles;
void clickTwice() {
  for (int i = 0; i < 2; ++i) {
    injectButton(1, true);
    injectButton(1, false);
  }
}
// Set by the clicks test: the first single click's report clicks twice more and waits until
// the releases were read, as a user clicks again while a click is being handled.
bool clickAgainWhileReported;
void onSingle(KyrPoint2d) {
  if (++singles == 1 && clickAgainWhileReported) {
    clickTwice();
    EXPECT_TRUE(pumpUntil([] { return seenB.size() == 3; })) << "releases read: " << seenB.size();
  }
}
void onDouble(KyrPoint2d) { ++doubles; }

/// Sets SDL's double-click time for a scope: SDL counts clicks by it, and the listener waits
/// as long before it decides a click.
struct ScopedDoubleClickTime {
  explicit ScopedDoubleClickTime(const char *milliseconds) {
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, milliseconds);
  }
  ~ScopedDoubleClickTime() { SDL_ResetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME); }
};

class KyrMouseTest : public kyrtest::KyrMouseWindowsFixture {
 protected:
  void SetUp() override {
    KyrMouseWindowsFixture::SetUp();
    seen.clear();
    seenB.clear();
    singles = doubles = 0;
  }

  /// Moves the pointer and waits until the listener reported something there.
  void moveTo(int x, int y) {
    size_t before = seen.size();
    injectMove(x, y);
    EXPECT_TRUE(pumpUntil([&] { return seen.size() > before; })) << x << "," << y;
  }
};

void expectNear(KyrPoint2d p, float x, float y, const char *what) {
  EXPECT_NEAR(p.x, x, 0.01) << what;
  EXPECT_NEAR(p.y, y, 0.01) << what;
}

TEST_F(KyrMouseTest, movesInGraphCoordinatesOnBothScreens) {
  injectMove(10, 10);
  KyrMouse_startListeningForMoves(mouse, record, windowA, KyrModifierKey_Any, false);
  // The pointer's place is reported at once.
  ASSERT_EQ(seen.size(), 1u);
  moveTo(300, 250);  // the centre of A
  expectNear(seen.back(), 0, 0, "centre");
  moveTo(100, 399);  // A's bottom-left pixel
  expectNear(seen.back(), -1, -0.75f, "bottom left");
  moveTo(499, 100);  // A's top-right pixel
  expectNear(seen.back(), 1, 0.75f, "top right");
  // Dragged out of A (the window keeps the pointer while a button is held): beyond 1.
  injectButton(1, true);
  moveTo(700, 250);
  injectButton(1, false);
  EXPECT_GT(seen.back().x, 1);
  KyrMouse_stopListening(mouse);

  KyrMouse_startListeningForMovesWithCallback(mouse, recordB, windowB, KyrModifierKey_Any);
  seenB.clear();
  KyrPlatformWindow_makeKey(windowB->platformWindow());
  injectMove(1280 + 400, 250);  // the centre of B
  ASSERT_TRUE(pumpUntil([&] { return !seenB.empty(); }));
  expectNear(seenB.back(), 0, 0, "centre of B");
}

TEST_F(KyrMouseTest, withoutAWindowPositionsAreDesktopPoints) {
  KyrMouse_startListeningForMoves(mouse, record, nullptr, KyrModifierKey_Any, false);
  moveTo(150, 160);
  EXPECT_EQ(seen.back().x, 150);
  EXPECT_EQ(seen.back().y, 160);
  moveTo(1280 + 250, 200);
  EXPECT_EQ(seen.back().x, 1530);
  EXPECT_EQ(seen.back().y, 200);

  // The status measures the same way, from the top of the primary screen.
  KyrMouseStatus_use();
  injectMove(140, 170);
  moveTo(141, 170);
  KyrPoint2d position{0, 0};
  KyrBoolean pressed = false;
  EXPECT_TRUE(KyrMouse_getStatus(&position, &pressed, KyrMouseButton_Left, nullptr,
                                 KyrModifierKey_Any, false));
  EXPECT_EQ(position.x, 141);
  EXPECT_EQ(position.y, 170);
  EXPECT_FALSE(pressed);
  KyrMouseStatus_disuse();
}

TEST_F(KyrMouseTest, pressesInsideReleasesAlsoOutside) {
  KyrMouse_startListeningForPresses(mouse, record, nullptr, KyrMouseButton_Left, windowA,
                                    KyrModifierKey_Any);
  KyrMouse releases = KyrMouse_make();
  KyrRetain(releases);
  KyrMouse_startListeningForReleases(releases, recordB, KyrMouseButton_Left, windowA,
                                     KyrModifierKey_Any, true);
  injectMove(300, 250);
  injectButton(1, true);
  ASSERT_TRUE(pumpUntil([] { return seen.size() == 1; }));
  expectNear(seen.back(), 0, 0, "press");
  // Released outside (the window keeps the pointer while the button is held).
  injectMove(700, 250);
  injectButton(1, false);
  ASSERT_TRUE(pumpUntil([] { return seenB.size() == 1; }));
  EXPECT_GT(seenB.back().x, 1);
  // A press and release on another window are not A's: neither is reported.
  KyrMouse marker = KyrMouse_make();
  KyrRetain(marker);
  static int markers;
  markers = 0;
  KyrMouse_startListeningForReleases(marker, [](KyrPoint2d) { ++markers; }, KyrMouseButton_Any,
                                     nullptr, KyrModifierKey_Any, true);
  injectMove(1280 + 400, 250);
  injectButton(1, true);
  injectButton(1, false);
  ASSERT_TRUE(pumpUntil([] { return markers == 1; }));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seenB.size(), 1u);
  kyrtest::runOffMainThread([&] {
    KyrMouse_stopListening(releases);
    KyrMouse_stopListening(marker);
  });
  KyrRelease(releases);
  KyrRelease(marker);
}

TEST_F(KyrMouseTest, controlLeftClickReadsAsRight) {
  KyrMouse_startListeningForPresses(mouse, record, nullptr, KyrMouseButton_Right, windowA,
                                    KyrModifierKey_Shift);
  KyrMouse marker = KyrMouse_make();
  KyrRetain(marker);
  KyrMouse_startListeningForReleases(marker, recordB, KyrMouseButton_Any, nullptr,
                                     KyrModifierKey_Any, true);
  injectMove(300, 250);
  struct Case {
    unsigned int button;
    std::initializer_list<unsigned int> keys;
    size_t reported;
  } cases[] = {
      {1, {}, 0},                        // left alone: no
      {1, {KEY_LEFTCTRL}, 1},            // Control+left: right, whatever the modifier key
      {3, {}, 1},                        // right without Shift: no
      {3, {KEY_LEFTSHIFT}, 2},           // right with Shift: yes
      {1, {KEY_LEFTCTRL, KEY_LEFTSHIFT}, 3},
  };
  size_t releases = 0;
  for (const Case &c : cases) {
    for (unsigned int key : c.keys)
      injectKey(key, true);
    injectButton(c.button, true);
    injectButton(c.button, false);
    for (unsigned int key : c.keys)
      injectKey(key, false);
    ++releases;
    ASSERT_TRUE(pumpUntil([&] { return seenB.size() == releases; })) << "case " << releases;
    EXPECT_EQ(seen.size(), c.reported) << "case " << releases;
  }
  kyrtest::runOffMainThread([&] { KyrMouse_stopListening(marker); });
  KyrRelease(marker);
}

TEST_F(KyrMouseTest, clicksAreDecidedAfterTheInterval) {
  // Longer than the default, so that a loaded machine can't pull two quick clicks apart.
  ScopedDoubleClickTime longInterval("2000");
  ASSERT_EQ(KyrInputEvent_getDoubleClickInterval(), 2);
  KyrMouse releases = KyrMouse_make();
  KyrRetain(releases);
  KyrMouse_startListeningForReleases(releases, recordB, KyrMouseButton_Left, nullptr,
                                     KyrModifierKey_Any, true);
  KyrMouse_startListeningForClicks(mouse, onSingle, onDouble, nullptr, KyrMouseButton_Left,
                                   windowA, KyrModifierKey_Any);
  // Away from the other tests' clicks, which would count as the first of a series.
  injectMove(180, 350);
  for (bool whileReported : {false, true}) {
    SCOPED_TRACE(whileReported ? "clicked again while the single click is reported"
                               : "clicked again after it");
    singles = doubles = 0;
    seenB.clear();
    clickAgainWhileReported = whileReported;
    // A single click, then two quick ones: one double click and no further single.
    injectButton(1, true);
    injectButton(1, false);
    ASSERT_TRUE(pumpUntil([] { return singles == 1; }));
    if (!whileReported)
      clickTwice();
    ASSERT_TRUE(pumpUntil([] { return doubles == 1; }));
    EXPECT_EQ(singles, 1);
  }
  clickAgainWhileReported = false;
  kyrtest::runOffMainThread([&] { KyrMouse_stopListening(releases); });
  KyrRelease(releases);
}

TEST_F(KyrMouseTest, scrollsAndNothingAfterStop) {
  KyrMouse_startListeningForScrolls(mouse, record, windowA, KyrModifierKey_Any);
  injectMove(300, 250);
  injectButton(4, true);
  injectButton(4, false);
  ASSERT_TRUE(pumpUntil([] { return seen.size() == 1; }));
  EXPECT_EQ(seen.back().x, 0);
  EXPECT_EQ(seen.back().y, 1);
  kyrtest::runOffMainThread([&] { KyrMouse_stopListening(mouse); });
  KyrMouse marker = KyrMouse_make();
  KyrRetain(marker);
  KyrMouse_startListeningForScrolls(marker, recordB, nullptr, KyrModifierKey_Any);
  injectButton(5, true);
  injectButton(5, false);
  ASSERT_TRUE(pumpUntil([] { return seenB.size() == 1; }));
  EXPECT_EQ(seenB.back().y, -1);
  EXPECT_EQ(seen.size(), 1u);
  kyrtest::runOffMainThread([&] { KyrMouse_stopListening(marker); });
  KyrRelease(marker);
}

// Touch and gesture events as the devices would give them, pushed into SDL's queue.
void pushFinger(KyrGraphicsWindow *window, uint32_t type, SDL_FingerID finger, float x, float y, float pressure) {
  SDL_Event event{};
  event.tfinger.type = type;
  event.tfinger.touchId = 7;
  event.tfinger.fingerId = finger;
  event.tfinger.x = x;
  event.tfinger.y = y;
  event.tfinger.pressure = pressure;
  event.tfinger.windowID = KyrPlatformWindow_getSdlWindowId(window->platformWindow());
  SDL_PushEvent(&event);
}

// The gesture events' data must live until they are read: kept in a list of the test's.
std::vector<std::unique_ptr<XIGesturePinchEvent>> pinches;
std::vector<std::unique_ptr<XIGestureSwipeEvent>> swipes;

// An XInput 2 event (its data as the library reads it) pushed as SDL hands X events on.
void pushXiEvent(int evtype, void *data) {
  Display *display = KyrWindowSystem_getSdlXDisplay();
  int opcode = 0, firstEvent, firstError;
  ASSERT_TRUE(XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError));
  SDL_SysWMmsg message{};
  SDL_VERSION(&message.version);
  message.subsystem = SDL_SYSWM_X11;
  XGenericEventCookie &cookie = message.msg.x11.event.xcookie;
  cookie.type = GenericEvent;
  cookie.display = display;
  cookie.extension = opcode;
  cookie.evtype = evtype;
  cookie.data = data;
  SDL_Event event{};
  event.syswm.type = SDL_SYSWMEVENT;
  event.syswm.msg = &message;
  SDL_PushEvent(&event);
}

template <typename Gesture>
void pushGesture(std::unique_ptr<Gesture> gesture, int evtype) {
  pushXiEvent(evtype, gesture.get());
  if constexpr (std::is_same_v<Gesture, XIGesturePinchEvent>)
    pinches.push_back(std::move(gesture));
  else
    swipes.push_back(std::move(gesture));
}

void pushPinch(KyrGraphicsWindow *window, int evtype, double scale) {
  auto pinch = std::make_unique<XIGesturePinchEvent>();
  pinch->evtype = evtype;
  pinch->deviceid = 2;
  pinch->event = KyrPlatformWindow_getXWindow(window->platformWindow());
  pinch->event_x = 200;
  pinch->event_y = 150;
  pinch->scale = scale;
  pushGesture(std::move(pinch), evtype);
}

void pushSwipe(KyrGraphicsWindow *window, int evtype, double dx, double dy, int flags = 0) {
  auto swipe = std::make_unique<XIGestureSwipeEvent>();
  swipe->evtype = evtype;
  swipe->deviceid = 2;
  swipe->event = KyrPlatformWindow_getXWindow(window->platformWindow());
  swipe->delta_x = dx;
  swipe->delta_y = dy;
  swipe->flags = flags;
  pushGesture(std::move(swipe), evtype);
}

std::vector<std::vector<KyrPoint2d>> touchLists;
void recordTouches(KyrList_KyrPoint2d list) {
  std::vector<KyrPoint2d> points;
  for (uint64_t i = 1; i <= KyrListGetCount_KyrPoint2d(list); ++i)
    points.push_back(KyrListGetValue_KyrPoint2d(list, i));
  touchLists.push_back(points);
}
std::vector<double> zooms;
void recordZoom(KyrReal magnification) { zooms.push_back(magnification); }
std::vector<std::string> swiped;
void swipedLeft() { swiped.push_back("left"); }
void swipedRight() { swiped.push_back("right"); }

TEST_F(KyrMouseTest, touchesPinchesAndSwipesOfTheWindowReachItsTouchFunctions) {
  touchLists.clear();
  zooms.clear();
  swiped.clear();
  KyrMouse_startListeningForTouches(mouse, recordTouches, recordZoom, swipedLeft, swipedRight, windowA);
  // Window A is 400 x 300: its touches keep its proportions. Fingers right, then left: the
  // list goes left to right; the finger going up is in its last list.
  pushFinger(windowA, SDL_FINGERDOWN, 1, 0.75f, 0.0f, 0.5f);
  pushFinger(windowA, SDL_FINGERDOWN, 2, 0.25f, 0.5f, 0.5f);
  pushFinger(windowA, SDL_FINGERUP, 1, 0.75f, 0.0f, 0);
  pushFinger(windowA, SDL_FINGERMOTION, 2, 0.5f, 0.5f, 0.5f);
  // Another window's touches are not this window's.
  pushFinger(windowB, SDL_FINGERDOWN, 3, 0.5f, 0.5f, 0.5f);
  ASSERT_TRUE(pumpUntil([] { return touchLists.size() >= 4; })) << touchLists.size();
  pumpUntil([] { return false; }, 0.2);
  ASSERT_EQ(touchLists.size(), 4u);
  ASSERT_EQ(touchLists[1].size(), 2u);
  expectNear(touchLists[1][0], -0.5f, 0, "the left finger");
  expectNear(touchLists[1][1], 0.5f, 0.75f, "the right finger, at the top");
  EXPECT_EQ(touchLists[2].size(), 2u) << "the finger going up is reported";
  ASSERT_EQ(touchLists[3].size(), 1u);
  expectNear(touchLists[3][0], 0, 0, "the finger left");

  // A pinch reports each step's growth; a step without change reports nothing.
  pushPinch(windowA, XI_GesturePinchBegin, 1.0);
  pushPinch(windowA, XI_GesturePinchUpdate, 1.1);
  pushPinch(windowA, XI_GesturePinchUpdate, 1.1);
  pushPinch(windowA, XI_GesturePinchEnd, 0.99);
  // Swipes: left, right, a short one, a vertical one and a cancelled one.
  const std::vector<std::pair<double, double>> strokes = {{-60, 2}, {-45, 0}, {60, 5}, {10, 0}, {5, 90}};
  for (auto [dx, dy] : strokes) {
    pushSwipe(windowA, XI_GestureSwipeBegin, 0, 0);
    pushSwipe(windowA, XI_GestureSwipeEnd, dx, dy);
  }
  pushSwipe(windowA, XI_GestureSwipeBegin, 0, 0);
  pushSwipe(windowA, XI_GestureSwipeEnd, -100, 0, XIGestureSwipeEventCancelled);
  ASSERT_TRUE(pumpUntil([] { return zooms.size() >= 2 && swiped.size() >= 3; }))
      << zooms.size() << " zooms, " << swiped.size() << " swipes";
  pumpUntil([] { return false; }, 0.2);
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_NEAR(zooms[0], 0.1, 1e-9);
  EXPECT_NEAR(zooms[1], 0.99 / 1.1 - 1, 1e-9);
  EXPECT_EQ(swiped, (std::vector<std::string>{"left", "left", "right"}));

  // Stopped: nothing more.
  kyrtest::runOffMainThread([&] { KyrMouse_stopListening(mouse); });
  pushFinger(windowA, SDL_FINGERDOWN, 4, 0.5f, 0.5f, 0.5f);
  pushFinger(windowA, SDL_FINGERUP, 4, 0.5f, 0.5f, 0);
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(touchLists.size(), 4u);
  pinches.clear();
  swipes.clear();
}

std::vector<double> pressures;
void recordPressure(KyrReal pressure) { pressures.push_back(pressure); }

TEST_F(KyrMouseTest, pressureRisesThroughTwoStagesAndAHardPressIsAForcePress) {
  pressures.clear();
  KyrMouse pressureMouse = KyrMouse_make();
  KyrRetain(pressureMouse);
  KyrMouse_startListeningForPressureChanges(pressureMouse, recordPressure, KyrMouseButton_Any, KyrModifierKey_Any);
  KyrMouse_startListeningForPresses(mouse, nullptr, record, KyrMouseButton_Any, windowA, KyrModifierKey_Any);
  // Pressures of SDL's 0 to 1: light, hard, light, hard, up. Two force presses.
  const std::vector<float> fingerPressures = {0.375f, 0.875f, 0.375f, 1.0f};
  pushFinger(windowA, SDL_FINGERDOWN, 1, 0.5f, 0.5f, fingerPressures[0]);
  for (size_t i = 1; i < fingerPressures.size(); ++i)
    pushFinger(windowA, SDL_FINGERMOTION, 1, 0.5f, 0.5f, fingerPressures[i]);
  pushFinger(windowA, SDL_FINGERUP, 1, 0.5f, 0.5f, 0);
  ASSERT_TRUE(pumpUntil([] { return pressures.size() >= 5; })) << pressures.size();
  const std::vector<double> expected = {0.5, 1.5, 0.5, 2.0, 0};
  ASSERT_EQ(pressures.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(pressures[i], expected[i], 1e-6) << "pressure " << i;
  ASSERT_EQ(seen.size(), 2u) << "force presses";
  expectNear(seen[0], 0, 0, "the force press at the window's centre");
  kyrtest::runOffMainThread([&] { KyrMouse_stopListening(pressureMouse); });
  KyrRelease(pressureMouse);
}

// A raw motion event as the X server sends it wherever the pointer moves.
void pushRawMotion() {
  static XIRawEvent raw{};
  raw.evtype = XI_RawMotion;
  pushXiEvent(XI_RawMotion, &raw);
}

TEST_F(KyrMouseTest, globalMovesReportThePointerOutsideTheApplicationsWindows) {
  // The pointer over the desktop, right of and below window A.
  injectMove(900, 700);
  ASSERT_TRUE(pumpUntil([] { return SDL_GetMouseFocus() == nullptr; }));
  KyrMouse_startListeningForMoves(mouse, record, windowA, KyrModifierKey_Any, true);
  ASSERT_EQ(seen.size(), 1u) << "the position at the start";
  pushRawMotion();
  ASSERT_TRUE(pumpUntil([] { return seen.size() == 2; })) << "no global move";
  EXPECT_GT(seen.back().x, 1) << "right of the window";
  EXPECT_LT(seen.back().y, -0.75) << "below the window";

  // Over the window the local moves tell; a raw motion there adds nothing.
  moveTo(300, 250);
  size_t local = seen.size();
  pushRawMotion();
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(seen.size(), local);

  // Stopped, and listening without the global flag: nothing from raw motion.
  kyrtest::runOffMainThread([&] { KyrMouse_stopListening(mouse); });
  injectMove(900, 700);
  ASSERT_TRUE(pumpUntil([] { return SDL_GetMouseFocus() == nullptr; }));
  KyrMouse_startListeningForMoves(mouse, record, windowA, KyrModifierKey_Any, false);
  size_t atStart = seen.size();
  pushRawMotion();
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(seen.size(), atStart);
}

TEST_F(KyrMouseTest, theWindowManagersResizeCursorIsSeen) {
  // Over the desktop, whose cursor stands in for the window manager's while it resizes.
  injectMove(900, 700);
  Display *display = KyrWindowSystem_getSdlXDisplay();
  Window root = DefaultRootWindow(display);
  Cursor resize = XCreateFontCursor(display, XC_bottom_right_corner);
  XFixesSetCursorName(display, resize, "bottom_right_corner");
  XDefineCursor(display, root, resize);
  XFlush(display);
  EXPECT_TRUE(pumpUntil([] { return KyrMouse_isResizing(); }));
  XUndefineCursor(display, root);
  XFreeCursor(display, resize);
  XFlush(display);
  EXPECT_TRUE(pumpUntil([] { return !KyrMouse_isResizing(); }));
}

}  // namespace
