// The mouse library: pointer listeners over the window layer's local event monitors, the
// conversions into a graphics window's graph coordinates, and the mouse status.

#include "node/kyr.mouse/KyrMouse.h"

#include "library/KyrGraphicsWindow.h"
#include "node/kyr.mouse/KyrMouseGeometry.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/window/KyrInputEvent.h"
#include "platform/window/KyrPlatformScreen.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

// Turns input events into callbacks carrying positions, movements, clicks, pressure and touches. A
// start function installs monitors in a KyrMouse record; each event then passes modifier and
// window checks before the callback runs, until KyrMouse_stopListening removes the monitors. With
// a window reference positions are graph coordinates, without one they are points measured down
// from the top of the primary screen. Clicks are decided later, on a serial queue, once the
// double-click interval has passed. Separately, a process-wide status shared by use count records
// the pointer and the buttons for KyrMouse_getStatus.
const char *KyrMouse__moduleDetails =
    "{\"title\":\"KyrMouse\",\"dependencies\":[\"KyrBoolean\",\"KyrGraphicsView\","
    "\"KyrGraphicsWindow\",\"KyrModifierKey\",\"KyrMouseButton\",\"KyrPoint2d\",\"KyrWindow\","
    "\"KyrWindowReference\",\"AppKit.framework\"]}";

// The state of one listening. KyrMouse_make zeroes it, and KyrMouse_stopListening takes a zero
// token or a null group to mean that the part is not in use. Start functions overwrite the tokens,
// so a record needs a stop before it is started again.
struct KyrMouseRecord {
  KyrInputMonitorToken monitor;
  // Set for right-button listenings only; it watches left-button events made with Control held.
  KyrInputMonitorToken controlClickMonitor;
  // Set only by KyrMouse_startListeningForMoves when it listens globally, in addition to the main
  // monitor.
  KyrInputMonitorToken globalMonitor;
  dispatch_queue_t clickQueue;
  // Counts the click decisions still waiting, so that stopping can wait until they are done with
  // the record.
  dispatch_group_t clickGroup;
  // The click count of the latest release that passed the modifier check, or 0 once a delayed
  // decision has claimed it.
  int32_t pendingClickCount;  ///< read and written atomically
  // The stage of the previous pressure event, kept so that the change from 1 to 2 can be noticed.
  int32_t lastPressureStage;
  // This field and the four triggers are set for touch listenings. The monitor works from its own
  // captured copies, so changing them here does not redirect a running listening.
  KyrWindowReference touchWindow;
  void (*touchesMovedTrigger)(KyrList_KyrPoint2d);
  void (*zoomedTrigger)(KyrReal);
  void (*swipedLeftTrigger)(void);
  void (*swipedRightTrigger)(void);
};

namespace {

// One bit for each event type lets a single monitor watch several types. The 64-bit 1 allows types
// up to 63; type 5, for example, gives 32.
constexpr uint64_t bit(KyrInputEventType type) { return 1ull << type; }

// While a button is held, pointer movement arrives as drag events, so following the pointer
// throughout takes all four types.
constexpr uint64_t movesMask = bit(KyrInputEvent_MouseMoved) | bit(KyrInputEvent_LeftMouseDragged) |
                               bit(KyrInputEvent_RightMouseDragged) | bit(KyrInputEvent_OtherMouseDragged);
constexpr uint64_t pressureMask = bit(KyrInputEvent_Pressure);

/// The masks of a listening by button: left, middle, right, any; other buttons match nothing.
uint64_t dragsMask(KyrMouseButton button) {
  switch (button) {
    case KyrMouseButton_Left: return bit(KyrInputEvent_LeftMouseDragged);
    case KyrMouseButton_Middle: return bit(KyrInputEvent_OtherMouseDragged);
    case KyrMouseButton_Right: return bit(KyrInputEvent_RightMouseDragged);
    case KyrMouseButton_Any:
      return bit(KyrInputEvent_LeftMouseDragged) | bit(KyrInputEvent_RightMouseDragged) |
             bit(KyrInputEvent_OtherMouseDragged);
  }
  return 0;
}

// Pressure is included for every button, as force presses are found from pressure events and not
// from button-down events. The handler tells the two apart by the event's type. An unknown button
// still gets the pressure bit.
uint64_t pressesMask(KyrMouseButton button) {
  switch (button) {
    case KyrMouseButton_Left: return bit(KyrInputEvent_LeftMouseDown) | pressureMask;
    case KyrMouseButton_Middle: return bit(KyrInputEvent_OtherMouseDown) | pressureMask;
    case KyrMouseButton_Right: return bit(KyrInputEvent_RightMouseDown) | pressureMask;
    case KyrMouseButton_Any:
      return bit(KyrInputEvent_LeftMouseDown) | bit(KyrInputEvent_RightMouseDown) |
             bit(KyrInputEvent_OtherMouseDown) | pressureMask;
  }
  return pressureMask;
}

// Serves click listenings as well as release listenings, since a click is decided when the button
// comes up.
uint64_t releasesMask(KyrMouseButton button) {
  switch (button) {
    case KyrMouseButton_Left: return bit(KyrInputEvent_LeftMouseUp);
    case KyrMouseButton_Middle: return bit(KyrInputEvent_OtherMouseUp);
    case KyrMouseButton_Right: return bit(KyrInputEvent_RightMouseUp);
    case KyrMouseButton_Any:
      return bit(KyrInputEvent_LeftMouseUp) | bit(KyrInputEvent_RightMouseUp) |
             bit(KyrInputEvent_OtherMouseUp);
  }
  return 0;
}

/// The graphics window a reference names while it lives, else NULL.
KyrGraphicsWindow *graphicsWindowOf(KyrWindowReference window) {
  // Monitors hold on to references for as long as they listen, so the window may be gone by the
  // time an event arrives. The live check has to come before the cast, and callers have to expect
  // null.
  return window && KyrGraphicsWindow::isLive(window) ? static_cast<KyrGraphicsWindow *>(window) : nullptr;
}

/// The viewport of the window's view in points, origin at the bottom left of its content.
KyrMouseRect viewportOf(KyrGraphicsWindow *window) {
  // The window gives its viewport in pixels, and dividing by the scale gives points: 1600 pixels
  // at scale 2 are 800 points.
  KyrPlatformRect viewport = window->viewport();
  float scale = window->backingScaleFactorCached();
  // Written as a negation so that NaN is replaced as well as zero and negative scales, which would
  // spoil the divisions below.
  if (!(scale > 0))
    scale = 1;
  return KyrMouseRect{viewport.x / scale, viewport.y / scale, viewport.width / scale,
                      viewport.height / scale};
}

/// A desktop rectangle (pixels, y down) in screen points (from the bottom left of the
/// primary screen, y up).
KyrMouseRect screenRectOf(KyrPlatformRect rect) {
  double x, y;
  // With y pointing up, the rectangle's origin is its bottom edge, which in desktop coordinates is
  // y + height: a top at 100 and a height of 600 convert the point at 700.
  KyrInputEvent_screenFromDesktop(rect.x, rect.y + rect.height, &x, &y);
  return KyrMouseRect{x, y, double(rect.width), double(rect.height)};
}

/// The window-base point of a screen point.
void windowBaseOfScreenPoint(KyrGraphicsWindow *window, double x, double y, double *baseX, double *baseY) {
  // The content rectangle is in desktop coordinates, so the point is taken there first and then
  // flipped to measure from the content's bottom. With content y 100 and height 600, desktop y 250
  // gives base y 600 - 150 = 450.
  KyrPlatformRect content = window->contentRectCached();
  double desktopX, desktopY;
  KyrInputEvent_desktopFromScreen(x, y, &desktopX, &desktopY);
  *baseX = desktopX - content.x;
  *baseY = content.height - (desktopY - content.y);
}

/// The graph coordinates of a point of the window's view (its content). Main thread.
KyrPoint2d KyrMouse_convertViewToKyrCoordinates(KyrGraphicsWindow *window, double x, double y) {
  return KyrMouseGeometry_viewToKyr(viewportOf(window), x, y);
}

/// The graph coordinates of a window-base point; `inside`: whether it lies in the content.
/// Main thread.
KyrPoint2d windowToKyr(KyrGraphicsWindow *window, double x, double y, bool *inside) {
  // The view point is held in whole numbers, and both the inside test and the conversion use it,
  // so they judge the same point. The position is returned for outside points too.
  int32_t viewX, viewY;
  KyrMouseGeometry_windowBaseToView(x, y, &viewX, &viewY);
  KyrPlatformRect content = window->contentRectCached();
  *inside = KyrMouseRect_contains({0, 0, double(content.width), double(content.height)}, viewX, viewY);
  return KyrMouse_convertViewToKyrCoordinates(window, viewX, viewY);
}

/// The graph coordinates of a screen point over a full-screen window; `inside`: whether it
/// lies on the window's screen.
KyrPoint2d KyrMouse_convertFullScreenToKyrCoordinates(KyrGraphicsWindow *window, double x, double y,
                                                      bool *inside) {
  // The screen's bounds come in desktop coordinates and have to become screen points, the units of
  // x and y, before the two can be compared.
  KyrPlatformScreen screen;
  KyrMouseRect frame;
  if (window->currentScreen(&screen))
    frame = screenRectOf(screen.bounds);
  double viewX, viewY;
  *inside = KyrMouseGeometry_fullScreenToView(frame, x, y, &viewX, &viewY);
  return KyrMouse_convertViewToKyrCoordinates(window, viewX, viewY);
}

/// A pointer movement in graph units of the window's content (y upwards).
KyrPoint2d KyrMouse_convertDeltaToKyrCoordinates(KyrGraphicsWindow *window, double dx, double dy) {
  // A movement has no origin, so only the content's width goes into the conversion, not the
  // viewport's place.
  return KyrMouseGeometry_deltaToKyr(window->contentRectCached().width, dx, dy);
}

// Being the main window is not enough: the window must also hold the keyboard focus, which it does
// not while another application is in use.
bool isKeyWindow(KyrGraphicsWindow *window) {
  return KyrWindowSystem_getMainWindow() == window->platformWindow() &&
         SDL_GetKeyboardFocus() == KyrPlatformWindow_getSdlWindow(window->platformWindow());
}

/// The height of the primary screen in points: screen points measure from its bottom,
/// positions without a window from its top.
double primaryScreenHeight() { return KyrInputEvent_getPrimaryScreenFrame().height; }

/// The position decision shared by moves, drags, presses, releases and clicks. Main thread.
void KyrMouse_fireMousePositionIfNeeded(const KyrInputEvent &event, KyrWindowReference reference,
                                        KyrModifierKey modifierKey, bool fireAlsoOutside, bool global,
                                        const KyrMousePositionCallback &callback, double screenX,
                                        double screenY) {
  if (!KyrModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey))
    return;
  bool inside = false;
  KyrPoint2d position{0, 0};
  // With a reference, the event is placed in that window's graph coordinates by one of three
  // routes: full screen, the window's own event, or an event from elsewhere.
  if (reference) {
    KyrGraphicsWindow *window = graphicsWindowOf(reference);
    if (!window)
      return;
    bool key = isKeyWindow(window);
    if (window->isFullScreen()) {
      // In full screen the event's own window does not matter; the pointer only has to lie on the
      // screen that shows this window.
      position = KyrMouse_convertFullScreenToKyrCoordinates(window, screenX, screenY, &inside);
    } else if (event.window && event.window == window->platformWindow()) {
      position = windowToKyr(window, event.locationX, event.locationY, &inside);
    } else {
      // An event without a window is accepted when this window is the key window or the listening
      // is global. An event of another window is accepted only by a global listening.
      if (!event.window ? !(key || global) : !global)
        return;
      // The event's location is not relative to this window here, so the position is worked out
      // from its screen point.
      double baseX, baseY;
      windowBaseOfScreenPoint(window, event.screenX, event.screenY, &baseX, &baseY);
      position = windowToKyr(window, baseX, baseY, &inside);
    }
    // While the pointer is resizing a window, events count as outside, so a press or release on
    // the window's edge is not reported as one in the content. Listeners that also want outside
    // positions are not affected.
    if (!fireAlsoOutside)
      inside = inside && !KyrMouse_isResizing();
  } else {
    // Over one of the application's graphics windows (its content grown by a point)?
    if (KyrGraphicsWindow *window = KyrGraphicsWindow::fromPlatformWindow(event.window)) {
      KyrPlatformRect content = window->contentRectCached();
      // The extra point applies to the far edges only: a content width of 800 accepts x from 0 to
      // 801.
      inside = event.locationX >= 0 && event.locationX <= content.width + 1 && event.locationY >= 0 &&
               event.locationY <= content.height + 1;
    }
    // Screen points grow upwards, the reported position downwards: on a primary screen 1080 points
    // high, y 1000 becomes 80.
    position = KyrPoint2d{float(event.screenX), float(primaryScreenHeight() - event.screenY)};
  }
  // Asking for outside positions overrides this test alone; events turned away by the modifier or
  // window checks have already returned.
  if (inside || fireAlsoOutside)
    callback(position);
}

/// The initial position of a moves listening: with a window and the modifier key none or
/// any, where the pointer is now.
void KyrMouse_fireInitialEvent(KyrWindowReference window, KyrModifierKey modifierKey,
                               const KyrMousePositionCallback &callback) {
  if (!window || (modifierKey != KyrModifierKey_None && modifierKey != KyrModifierKey_Any))
    return;
  // The query below reads the shared status, and the first use fills in the pointer's present
  // location. The use is given back after the callback, so a single initial position does not keep
  // the status monitor installed.
  KyrMouseStatus_use();
  KyrPoint2d position{0, 0};
  KyrBoolean pressed = false;
  // The position is filled in for a pointer outside the window as well, so the callback hears of
  // it wherever the pointer is.
  KyrMouse_getStatus(&position, &pressed, KyrMouseButton_Any, window, KyrModifierKey_Any, false);
  callback(position);
  KyrMouseStatus_disuse();
}

/// A scroll-wheel event's delta, in raw wheel units (x negated), when it passes the modifier
/// filter, moves at all and, with a window, belongs to it. Main thread.
void KyrMouse_fireScrollDeltaIfNeeded(const KyrInputEvent &event, KyrWindowReference reference,
                                      KyrModifierKey modifierKey, const KyrMousePositionCallback &scrolled) {
  if (!KyrModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey))
    return;
  KyrPoint2d delta{float(-event.deltaX), float(event.deltaY)};
  // Both parts must be tiny for the event to be dropped, so a purely vertical scroll still passes.
  if (std::fabs(delta.x) < 0.00001 && std::fabs(delta.y) < 0.00001)
    return;
  if (reference) {
    KyrGraphicsWindow *window = graphicsWindowOf(reference);
    // Stricter than the position decision: an event without a window is refused even when this
    // window is the key window.
    if (!window || event.window != window->platformWindow())
      return;
  }
  scrolled(delta);
}

/// A button release of a clicks listening: notes its click count and, when a callback takes
/// that count, decides one double-click interval later, on the click queue, whether it was
/// the last release of the click and reports its position then. Main thread.
void KyrMouse_fireMouseClickIfNeeded(KyrMouse mouse, const KyrInputEvent &event, KyrWindowReference window,
                                     KyrModifierKey modifierKey, void (*singleClicked)(KyrPoint2d),
                                     void (*doubleClicked)(KyrPoint2d), void (*tripleClicked)(KyrPoint2d)) {
  if (!KyrModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey))
    return;
  int32_t count = int32_t(event.clickCount);
  double screenX = event.screenX, screenY = event.screenY;
  // Seconds become the nanoseconds that dispatch_time takes: 0.5 gives 500000000.
  int64_t interval = int64_t(KyrInputEvent_getDoubleClickInterval() * 1e9);
  std::atomic_ref<int32_t> pending(mouse->pendingClickCount);
  // Stored even when no callback takes this count, because it must cancel an earlier decision. If
  // a release with count 2 follows one with count 1 within the interval, the first decision
  // expects 1, finds 2 and does nothing.
  pending.store(count);
  // Counts above 3 go to the triple-click callback too. Counts below 1 also end up there, and the
  // check that follows drops them.
  void (*callback)(KyrPoint2d) = count == 1 ? singleClicked : count == 2 ? doubleClicked : tripleClicked;
  if (count <= 0 || !callback)
    return;
  // Entered before the block is scheduled, so that a stop during the interval waits for it. The
  // block has to leave the group whether or not it fires.
  dispatch_group_enter(mouse->clickGroup);
  dispatch_group_t group = mouse->clickGroup;
  // The block copies the event, which it needs long after the monitor's call has returned. The
  // record is captured as a bare pointer and has to outlive the block; the wait in
  // KyrMouse_stopListening ensures that.
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, interval), mouse->clickQueue, [=] {
    // Still the latest release: taken (cleared) before the callback, as the main thread
    // goes on reading releases meanwhile, and a clear after it would drop theirs.
    std::atomic_ref<int32_t> pendingNow(mouse->pendingClickCount);
    // A separate variable is needed because a failed exchange writes the value it found into it.
    // When two releases with the same count are waiting, the first decision claims the count and
    // the second finds 0, so the callback runs once.
    int32_t expected = count;
    if (pendingNow.compare_exchange_strong(expected, 0)) {
      // The position decision reads window state on the main thread.
      KyrApp_executeOnMainThread([&] {
        KyrMouse_fireMousePositionIfNeeded(event, window, modifierKey, false, false, callback, screenX, screenY);
      });
    }
    dispatch_group_leave(group);
  });
}

/// Installs the main monitor, and for the right button the monitor that takes a left-button
/// event with Control held.
void installWithControlClick(KyrMouse mouse, uint64_t mask, uint64_t leftMask, KyrMouseButton button,
                             std::function<void(const KyrInputEvent &, KyrModifierKey)> step,
                             KyrModifierKey modifierKey) {
  mouse->monitor = KyrInputMonitor_add(mask, [step, modifierKey](const KyrInputEvent &event) {
    step(event, modifierKey);
  });
  if (button == KyrMouseButton_Right)
    mouse->controlClickMonitor = KyrInputMonitor_add(leftMask, [step](const KyrInputEvent &event) {
      // Control replaces the modifier the caller asked for, so a left-button event with Control
      // stands in for the right button whatever that modifier was.
      step(event, KyrModifierKey_Control);
    });
}

double screenPointerX(const KyrInputEvent &event) { return event.screenX; }
double screenPointerY(const KyrInputEvent &event) { return event.screenY; }

/// Whether the button is held now (Any always; other values never). Main thread.
bool isButtonHeld(KyrMouseButton button) {
  // Until SDL's video part is running there is no button state to ask for, and no button counts as
  // held.
  uint32_t held = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetMouseState(nullptr, nullptr) : 0;
  switch (button) {
    case KyrMouseButton_Left: return held & SDL_BUTTON_LMASK;
    case KyrMouseButton_Middle: return held & SDL_BUTTON_MMASK;
    case KyrMouseButton_Right: return held & SDL_BUTTON_RMASK;
    case KyrMouseButton_Any: return true;
  }
  return false;
}

/// The touch positions of an event, left to right: x from -1 to 1 across the device, y in the
/// same units from its centre, upwards.
KyrList_KyrPoint2d touchPositions(const KyrInputEvent &event) {
  // Sorted in a copy, as the event is read-only here. The stable sort keeps touches with equal x
  // in the order of the event.
  std::vector<KyrInputEvent::Touch> touches = event.touches;
  std::stable_sort(touches.begin(), touches.end(),
                   [](const KyrInputEvent::Touch &a, const KyrInputEvent::Touch &b) { return float(a.x) < float(b.x); });
  KyrList_KyrPoint2d list = KyrListCreateWithCount_KyrPoint2d(touches.size(), KyrPoint2d{0, 0});
  KyrPoint2d *points = KyrListGetData_KyrPoint2d(list);
  // Maps 0 to 1 onto -1 to 1 and then scales y by the aspect: x 0.75 gives 0.5, and y 1 with an
  // aspect of 0.5 gives 0.5.
  for (size_t i = 0; i < touches.size(); ++i)
    points[i] = KyrPoint2d{float(touches[i].x * 2 - 1), float((touches[i].y * 2 - 1) * event.touchAspect)};
  return list;
}

/// Fires the touch functions that an event of the window asks for, from the main queue.
void fireTouchTriggers(const KyrInputEvent &event, void (*touchesMoved)(KyrList_KyrPoint2d), void (*zoomed)(KyrReal),
                       void (*swipedLeft)(void), void (*swipedRight)(void)) {
  // An event selects at most one function. It is queued instead of called, so the monitor does not
  // wait for the receiver.
  std::function<void()> fire;
  if (event.type == KyrInputEvent_Touches && touchesMoved) {
    KyrList_KyrPoint2d list = touchPositions(event);
    // Keeps the list alive until the queued block has passed it on; the release inside the block
    // balances this.
    KyrRetain(list);
    fire = [touchesMoved, list] {
      touchesMoved(list);
      KyrRelease(list);
    };
  } else if (event.type == KyrInputEvent_Magnify && event.magnification != 0 && zoomed) {
    double magnification = event.magnification;
    fire = [zoomed, magnification] { zoomed(magnification); };
  } else if (event.type == KyrInputEvent_Swipe && event.deltaX > 0 && swipedLeft) {
    // The sign of deltaX tells the direction: above 0 is left, below 0 is right, and 0 fires
    // nothing.
    fire = swipedLeft;
  } else if (event.type == KyrInputEvent_Swipe && event.deltaX < 0 && swipedRight) {
    fire = swipedRight;
  }
  // Still empty when the event's type has no receiver or the event carries no change, and then
  // nothing is queued.
  if (fire)
    dispatch_async(dispatch_get_main_queue(), fire);
}

// The mouse status, process-wide: the pointer's last position in screen points and the
// held buttons, written by the status monitor on the main thread and read by the status
// query on any thread.
std::atomic<int32_t> KyrMouseStatus_useCount{0};
KyrInputMonitorToken KyrMouseStatus_monitor = 0;  // main thread
// Kept in screen points and converted only when queried, because each query may name a different
// window or none.
struct {
  std::atomic<double> x{0}, y{0};
} KyrMouseStatus_position;
std::atomic<bool> KyrMouseStatus_leftButton{false}, KyrMouseStatus_middleButton{false},
    KyrMouseStatus_rightButton{false};

}  // namespace

KyrMouse KyrMouse_make(void) {
  KyrApp_init(true);
  KyrMouse mouse = static_cast<KyrMouse>(calloc(1, sizeof(KyrMouseRecord)));
  // The record is handed over with plain free, which does not look inside it. Monitors and the
  // click queue therefore have to be ended with KyrMouse_stopListening before the record goes
  // away.
  KyrRegisterF(mouse, free, __FILE__, __LINE__, __func__, "context");
  return mouse;
}

void KyrMouse_startListeningForMovesWithCallback(KyrMouse mouse, KyrMousePositionCallback movedTo,
                                                 KyrWindowReference window,
                                                 KyrModifierKey modifierKey) {
  // Moves are reported outside the window as well, hence the true; the false keeps out events that
  // belong to other windows.
  mouse->monitor = KyrInputMonitor_add(movesMask, [=](const KyrInputEvent &event) {
    KyrMouse_fireMousePositionIfNeeded(event, window, modifierKey, true, false, movedTo,
                                       screenPointerX(event), screenPointerY(event));
  });
  // Runs the callback, where it applies, before this function returns, so the receiver must be
  // ready by then.
  KyrMouse_fireInitialEvent(window, modifierKey, movedTo);
}

void KyrMouse_startListeningForMoves(KyrMouse mouse, void (*movedTo)(KyrPoint2d),
                                     KyrWindowReference window, KyrModifierKey modifierKey,
                                     bool listenGlobally) {
  if (listenGlobally) {
    KyrMousePositionCallback callback = movedTo;
    // Passing true for global lets events of other windows, or of none, through the window check.
    // The ordinary monitor is installed as well, by the call below.
    mouse->globalMonitor = KyrInputMonitor_addGlobal(movesMask, [=](const KyrInputEvent &event) {
      KyrMouse_fireMousePositionIfNeeded(event, window, modifierKey, true, true, callback,
                                         screenPointerX(event), screenPointerY(event));
    });
  }
  KyrMouse_startListeningForMovesWithCallback(mouse, movedTo, window, modifierKey);
}

void KyrMouse_startListeningForDeltas(KyrMouse mouse, void (*movedBy)(KyrPoint2d),
                                      KyrWindowReference reference, KyrModifierKey modifierKey) {
  mouse->monitor = KyrInputMonitor_add(movesMask, [=](const KyrInputEvent &event) {
    if (!KyrModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey))
      return;
    double dx = event.deltaX, dy = event.deltaY;
    if (std::fabs(dx) < 0.0001 && std::fabs(dy) < 0.0001)
      return;
    if (!reference) {
      // Without a window the movement goes out as the event gave it, with no scaling to graph
      // units.
      movedBy(KyrPoint2d{float(dx), float(dy)});
      return;
    }
    KyrGraphicsWindow *window = graphicsWindowOf(reference);
    if (!window)
      return;
    if (window->isFullScreen()) {
      bool inside = false;
      // The converted position is not used; the call is made for the inside flag, so that movement
      // on another screen is ignored.
      KyrMouse_convertFullScreenToKyrCoordinates(window, event.screenX, event.screenY, &inside);
      if (inside)
        movedBy(KyrMouse_convertDeltaToKyrCoordinates(window, dx, dy));
    } else if (event.window == window->platformWindow() || (!event.window && isKeyWindow(window))) {
      // A movement of the window's own events counts wherever the pointer is, as no inside test is
      // made here.
      movedBy(KyrMouse_convertDeltaToKyrCoordinates(window, dx, dy));
    }
  });
}

void KyrMouse_startListeningForDragsWithCallback(KyrMouse mouse, KyrMousePositionCallback dragMovedTo,
                                                 KyrMouseButton button, KyrWindowReference window,
                                                 KyrModifierKey modifierKey, bool fireAlsoOutside) {
  installWithControlClick(
      mouse, dragsMask(button), bit(KyrInputEvent_LeftMouseDragged), button,
      [=](const KyrInputEvent &event, KyrModifierKey key) {
        // The modifier must be the one handed in by the monitor, not the captured modifierKey: the
        // Control monitor passes its own.
        KyrMouse_fireMousePositionIfNeeded(event, window, key, fireAlsoOutside, false, dragMovedTo,
                                           screenPointerX(event), screenPointerY(event));
      },
      modifierKey);
}

void KyrMouse_startListeningForDrags(KyrMouse mouse, void (*dragMovedTo)(KyrPoint2d),
                                     KyrMouseButton button, KyrWindowReference window,
                                     KyrModifierKey modifierKey) {
  // Outside positions are switched on, so a drag that leaves the window goes on being reported.
  KyrMouse_startListeningForDragsWithCallback(mouse, dragMovedTo, button, window, modifierKey, true);
}

void KyrMouse_startListeningForPressesWithCallback(KyrMouse mouse, KyrMousePositionCallback pressed,
                                                   KyrMousePositionCallback forcePressed,
                                                   KyrMouseButton button, KyrWindowReference window,
                                                   KyrModifierKey modifierKey) {
  // A force press needs a first stage seen by this listening, so a stage left from an earlier one
  // must not count.
  mouse->lastPressureStage = 0;
  installWithControlClick(
      mouse, pressesMask(button), bit(KyrInputEvent_LeftMouseDown), button,
      [=](const KyrInputEvent &event, KyrModifierKey key) {
        if (event.type == KyrInputEvent_Pressure) {
          // A force press: once per change from the first stage to the second.
          if (mouse->lastPressureStage == 1 && event.stage == 2 && forcePressed)
            KyrMouse_fireMousePositionIfNeeded(event, window, key, false, false, forcePressed,
                                               screenPointerX(event), screenPointerY(event));
          // Noted for every pressure event, whether or not it fired: the stages 1, 2, 2, 1, 2 ask
          // for two force presses.
          mouse->lastPressureStage = event.stage;
        } else if (pressed) {
          KyrMouse_fireMousePositionIfNeeded(event, window, key, false, false, pressed,
                                             screenPointerX(event), screenPointerY(event));
        }
      },
      modifierKey);
}

void KyrMouse_startListeningForPresses(KyrMouse mouse, void (*pressed)(KyrPoint2d),
                                       void (*forcePressed)(KyrPoint2d), KyrMouseButton button,
                                       KyrWindowReference window, KyrModifierKey modifierKey) {
  // Each callback stays empty unless its pointer is set, so the handler can test whether there is
  // a receiver.
  KyrMousePositionCallback force;
  if (forcePressed)
    force = forcePressed;
  KyrMousePositionCallback press;
  if (pressed)
    press = pressed;
  KyrMouse_startListeningForPressesWithCallback(mouse, press, force, button, window, modifierKey);
}

void KyrMouse_startListeningForPressureChanges(KyrMouse mouse, void (*pressureChanged)(KyrReal),
                                               KyrMouseButton button, KyrModifierKey modifierKey) {
  mouse->monitor = KyrInputMonitor_add(pressureMask, [=](const KyrInputEvent &event) {
    // The pressure mask cannot select a button, so the button is checked by asking whether it is
    // held now.
    if (!KyrModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey) || !isButtonHeld(button))
      return;
    // Joins stage and pressure into one rising value: pressure 0.4 gives 0.4 at stage 1 and 1.4 at
    // stage 2. The maximum keeps stage 0 from counting as -1.
    pressureChanged(KyrReal(float(std::max(event.stage - 1, 0) + event.pressure)));
  });
}

void KyrMouse_startListeningForReleasesWithCallback(KyrMouse mouse, KyrMousePositionCallback released,
                                                    KyrMouseButton button, KyrWindowReference window,
                                                    KyrModifierKey modifierKey, bool fireAlsoOutside) {
  installWithControlClick(
      mouse, releasesMask(button), bit(KyrInputEvent_LeftMouseUp), button,
      [=](const KyrInputEvent &event, KyrModifierKey key) {
        KyrMouse_fireMousePositionIfNeeded(event, window, key, fireAlsoOutside, false, released,
                                           screenPointerX(event), screenPointerY(event));
      },
      modifierKey);
}

void KyrMouse_startListeningForReleases(KyrMouse mouse, void (*released)(KyrPoint2d),
                                        KyrMouseButton button, KyrWindowReference window,
                                        KyrModifierKey modifierKey, bool fireAlsoOutside) {
  KyrMouse_startListeningForReleasesWithCallback(mouse, released, button, window, modifierKey,
                                                 fireAlsoOutside);
}

void KyrMouse_startListeningForClicks(KyrMouse mouse, void (*singleClicked)(KyrPoint2d),
                                      void (*doubleClicked)(KyrPoint2d),
                                      void (*tripleClicked)(KyrPoint2d), KyrMouseButton button,
                                      KyrWindowReference window, KyrModifierKey modifierKey) {
  // The queue and the group have to exist before the monitors are installed, because the first
  // release already uses both.
  mouse->clickQueue = dispatch_queue_create("kyr.mouse.click", DISPATCH_QUEUE_SERIAL);
  mouse->clickGroup = dispatch_group_create();
  // A count left by an earlier listening must not be taken for a release of this one.
  std::atomic_ref<int32_t>(mouse->pendingClickCount).store(0);
  installWithControlClick(
      mouse, releasesMask(button), bit(KyrInputEvent_LeftMouseUp), button,
      [=](const KyrInputEvent &event, KyrModifierKey key) {
        KyrMouse_fireMouseClickIfNeeded(mouse, event, window, key, singleClicked, doubleClicked, tripleClicked);
      },
      modifierKey);
}

void KyrMouse_startListeningForScrollsWithCallback(KyrMouse mouse, KyrMousePositionCallback scrolled,
                                                   KyrWindowReference reference,
                                                   KyrModifierKey modifierKey) {
  mouse->monitor = KyrInputMonitor_add(bit(KyrInputEvent_ScrollWheel), [=](const KyrInputEvent &event) {
    KyrMouse_fireScrollDeltaIfNeeded(event, reference, modifierKey, scrolled);
  });
}

void KyrMouse_startListeningForScrolls(KyrMouse mouse, void (*scrolled)(KyrPoint2d),
                                       KyrWindowReference window, KyrModifierKey modifierKey) {
  KyrMouse_startListeningForScrollsWithCallback(mouse, scrolled, window, modifierKey);
}

void KyrMouse_startListeningForTouches(KyrMouse mouse, void (*touchesMoved)(KyrList_KyrPoint2d),
                                       void (*zoomed)(KyrReal), void (*swipedLeft)(void),
                                       void (*swipedRight)(void), KyrWindowReference window) {
  // Touches are reported for a window only. Without one nothing is installed, and a later stop
  // finds nothing to remove.
  if (!window)
    return;
  mouse->touchWindow = window;
  mouse->touchesMovedTrigger = touchesMoved;
  mouse->zoomedTrigger = zoomed;
  mouse->swipedLeftTrigger = swipedLeft;
  mouse->swipedRightTrigger = swipedRight;
  const uint64_t mask = bit(KyrInputEvent_Touches) | bit(KyrInputEvent_Magnify) | bit(KyrInputEvent_Swipe);
  mouse->monitor = KyrInputMonitor_add(mask, [=](const KyrInputEvent &event) {
    KyrGraphicsWindow *graphicsWindow = graphicsWindowOf(window);
    // The event must name a window of its own, so two null windows never match each other.
    if (graphicsWindow && event.window && event.window == graphicsWindow->platformWindow())
      fireTouchTriggers(event, touchesMoved, zoomed, swipedLeft, swipedRight);
  });
}

void KyrMouse_stopListening(KyrMouse mouse) {
  // The monitors go first, so that no further release can enter the click group while it is being
  // waited for. Zeroed tokens let a second stop pass over them.
  for (KyrInputMonitorToken *token : {&mouse->monitor, &mouse->controlClickMonitor, &mouse->globalMonitor}) {
    if (*token)
      KyrInputMonitor_remove(*token);
    *token = 0;
  }
  if (mouse->clickGroup) {
    // Pending click decisions still use the record, the queue and the group, so these are kept
    // until the last one has left. The wait can take up to a double-click interval, plus the time
    // a callback needs.
    dispatch_group_wait(mouse->clickGroup, DISPATCH_TIME_FOREVER);
    dispatch_release(mouse->clickQueue);
    dispatch_release(mouse->clickGroup);
    mouse->clickQueue = nullptr;
    mouse->clickGroup = nullptr;
  }
  if (mouse->touchesMovedTrigger) {
    mouse->touchWindow = nullptr;
    mouse->touchesMovedTrigger = nullptr;
    mouse->zoomedTrigger = nullptr;
    mouse->swipedLeftTrigger = nullptr;
    mouse->swipedRightTrigger = nullptr;
  }
}

KyrPoint2d KyrMouse_convertWindowToKyrCoordinates(KyrWindowReference reference, double x, double y,
                                                  bool *isInWindow) {
  KyrPoint2d position{0, 0};
  bool inside = false;
  // The lambda writes to local variables, which are read right after the call. A window that is no
  // longer live leaves the position at (0, 0) and the flag false.
  KyrApp_executeOnMainThread([&] {
    if (KyrGraphicsWindow *window = graphicsWindowOf(reference))
      position = windowToKyr(window, x, y, &inside);
  });
  if (isInWindow)
    *isInWindow = inside;
  return position;
}

void KyrMouse_GetScreenDimensions(KyrInteger *width, KyrInteger *height) {
  KyrPlatformRect primary;
  KyrApp_executeOnMainThread([&] { primary = KyrInputEvent_getPrimaryScreenFrame(); });
  *width = int32_t(primary.width);
  *height = int32_t(primary.height);
}

// The cursor's shape is the sign used; the status below and the position decision both rely on it
// to leave out presses made on a window's edge.
bool KyrMouse_isResizing(void) { return KyrInputEvent_isResizeCursorShown(); }

void KyrMouseStatus_use(void) {
  // Only the call that raises the count from 0 sets the status up; later ones share the monitor it
  // installed.
  if (KyrMouseStatus_useCount.fetch_add(1) != 0)
    return;
  KyrApp_init(true);
  KyrApp_executeOnMainThread([] {
    double x, y;
    // Gives queries a real position before the first event has arrived.
    KyrInputEvent_getPointerLocation(&x, &y);
    KyrMouseStatus_position.x = x;
    KyrMouseStatus_position.y = y;
    // Buttons are tracked from here on only: one already held is shown as pressed after its next
    // press.
    KyrMouseStatus_leftButton = KyrMouseStatus_middleButton = KyrMouseStatus_rightButton = false;
    // The drag types within movesMask keep the position current while a button is down.
    uint64_t mask = bit(KyrInputEvent_LeftMouseDown) | bit(KyrInputEvent_LeftMouseUp) |
                    bit(KyrInputEvent_RightMouseDown) | bit(KyrInputEvent_RightMouseUp) | movesMask |
                    bit(KyrInputEvent_OtherMouseDown) | bit(KyrInputEvent_OtherMouseUp);
    KyrMouseStatus_monitor = KyrInputMonitor_add(mask, [](const KyrInputEvent &event) {
      KyrMouseStatus_position.x = event.screenX;
      KyrMouseStatus_position.y = event.screenY;
      switch (event.type) {
        // A press that starts a resize is not recorded, while a release always clears its flag, so
        // no button stays marked as held after a resize.
        case KyrInputEvent_LeftMouseDown: KyrMouseStatus_leftButton = !KyrMouse_isResizing(); break;
        case KyrInputEvent_LeftMouseUp: KyrMouseStatus_leftButton = false; break;
        case KyrInputEvent_RightMouseDown: KyrMouseStatus_rightButton = !KyrMouse_isResizing(); break;
        case KyrInputEvent_RightMouseUp: KyrMouseStatus_rightButton = false; break;
        case KyrInputEvent_OtherMouseDown: KyrMouseStatus_middleButton = !KyrMouse_isResizing(); break;
        case KyrInputEvent_OtherMouseUp: KyrMouseStatus_middleButton = false; break;
        default: break;
      }
    });
  });
}

void KyrMouseStatus_disuse(void) {
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last user.
  // Each call has to match an earlier KyrMouseStatus_use.
  if (KyrMouseStatus_useCount.fetch_sub(1) != 1)
    return;
  KyrApp_executeOnMainThread([] {
    KyrInputMonitor_remove(KyrMouseStatus_monitor);
    KyrMouseStatus_monitor = 0;
  });
}

bool KyrMouse_getStatus(KyrPoint2d *position, KyrBoolean *isPressed, KyrMouseButton button,
                        KyrWindowReference reference, KyrModifierKey modifierKey, bool onlyWhileActive) {
  if (onlyWhileActive) {
    bool active = false;
    KyrApp_executeOnMainThread([&] { active = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus(); });
    // Returns false with both outputs untouched, so the caller keeps its earlier values.
    if (!active)
      return false;
  }
  double x = KyrMouseStatus_position.x, y = KyrMouseStatus_position.y;
  // The flag is an input as well as an output: the caller passes in the state it had, and that
  // decides what happens outside the window.
  bool pressedBefore = *isPressed;
  if (reference) {
    bool within = false;
    KyrApp_executeOnMainThread([&] {
      KyrGraphicsWindow *window = graphicsWindowOf(reference);
      if (!window)
        return;
      if (window->isFullScreen()) {
        *position = KyrMouse_convertFullScreenToKyrCoordinates(window, x, y, &within);
      } else {
        double baseX, baseY;
        windowBaseOfScreenPoint(window, x, y, &baseX, &baseY);
        *position = windowToKyr(window, baseX, baseY, &within);
        // In a window, unlike in full screen, the pointer counts as within only while that window
        // has the focus.
        within = within && isKeyWindow(window);
      }
    });
    // A press begun elsewhere is not taken up by this window. If the button was already pressed,
    // the code goes on to the real button state, so a drag out of the window stays pressed until
    // the release.
    if (!within && !pressedBefore) {
      *isPressed = false;
      return true;
    }
  } else {
    // From the top of the primary screen, in points, as the listeners measure without a
    // window.
    double height = 0;
    KyrApp_executeOnMainThread([&] { height = primaryScreenHeight(); });
    *position = KyrPoint2d{float(x), float(height - y)};
  }
  bool pressed = false;
  uint64_t flagsNow = 0;
  KyrApp_executeOnMainThread([&] { flagsNow = KyrInputEvent_getModifierFlags(); });
  switch (button) {
    case KyrMouseButton_Left: pressed = KyrMouseStatus_leftButton; break;
    case KyrMouseButton_Middle: pressed = KyrMouseStatus_middleButton; break;
    case KyrMouseButton_Right:
      // The left button with Control counts as the right one, as for the listeners, and returns
      // before modifierKey is looked at.
      if (KyrMouseStatus_leftButton && KyrModifierKey_doMacEventFlagsMatch(flagsNow, KyrModifierKey_Control)) {
        *isPressed = true;
        return true;
      }
      pressed = KyrMouseStatus_rightButton;
      break;
    case KyrMouseButton_Any:
      pressed = KyrMouseStatus_leftButton || KyrMouseStatus_middleButton || KyrMouseStatus_rightButton;
      break;
    // An unknown button is never pressed, yet the position is filled in and the query succeeds.
    default:
      *isPressed = false;
      return true;
  }
  // The modifier filters the pressed state alone: a held button without the right key reads as not
  // pressed, while the position stands.
  if (pressed)
    pressed = KyrModifierKey_doMacEventFlagsMatch(flagsNow, modifierKey);
  *isPressed = pressed;
  return true;
}
