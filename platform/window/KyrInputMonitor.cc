// Local event monitors: one window-layer hook turns the X key and pointer events of the
// application's windows into input events and shows them to the monitors, on the main
// thread, before the window layer dispatches them.

#include "platform/window/KyrInputEvent.h"

#include "platform/dispatch/KyrDispatch.h"
#include "platform/window/KyrInputTouch.h"
#include "platform/window/KyrKeyboardCodes.h"
#include "platform/window/KyrWindowSystem.h"

#include <SDL2/SDL_hints.h>
#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Monitor {
  KyrInputMonitorToken token;
  uint64_t mask;
  std::function<void(const KyrInputEvent &)> handler;
  bool global = false;
  std::atomic<bool> active{true};
};

typedef std::vector<std::shared_ptr<Monitor>> MonitorList;

std::mutex monitorsLock;
// Replaced as a whole on every change, never changed in place: an event shares the list it
// found, however its handlers add or remove monitors meanwhile. NULL: none yet.
std::shared_ptr<const MonitorList> monitors;  // under monitorsLock
KyrInputMonitorToken lastToken = 0;           // under monitorsLock
bool hookRequested = false;                   // under monitorsLock

// What the hook remembers between events; main thread.
bool heldKeys[256];
uint64_t lastFlags = 0;
// SDL counts clicks with its double-click time when no hint sets it.
constexpr double defaultDoubleClickInterval = 0.5;

void dispatchToMonitors(const KyrInputEvent &event, bool global = false) {
  std::shared_ptr<const MonitorList> current;
  {
    std::lock_guard<std::mutex> guard(monitorsLock);
    current = monitors;
  }
  if (!current)
    return;
  for (const std::shared_ptr<Monitor> &monitor : *current)
    if (monitor->active && monitor->global == global && (monitor->mask >> event.type) & 1)
      monitor->handler(event);
}

/// The window-base location of a point of a window's content (X pixels from its top left).
void locate(KyrInputEvent *event, KyrPlatformWindow window, int x, int y, int rootX, int rootY) {
  event->window = window;
  KyrInputEvent_screenFromDesktop(rootX, rootY, &event->screenX, &event->screenY);
  if (window) {
    KyrPlatformRect frame = KyrPlatformWindow_getFrame(window);
    event->locationX = x;
    event->locationY = frame.height - y;
  } else {
    event->locationX = event->screenX;
    event->locationY = event->screenY;
  }
}

void handleKey(const XKeyEvent &key, bool down) {
  uint32_t evdev = KyrInputEvent_evdevOfXKeycode(key.display, key.keycode);
  KyrKeyTranslation translation = KyrInputEvent_translateKey(evdev, down, key.state, heldKeys);
  if (evdev < 256)
    heldKeys[evdev] = down;
  KyrInputEvent event{translation.type};
  locate(&event, KyrPlatformWindow_fromXWindow(key.window), key.x, key.y, key.x_root, key.y_root);
  event.modifierFlags = translation.modifierFlags;
  event.keyCode = translation.keyCode;
  event.isARepeat = translation.isARepeat;
  lastFlags = translation.modifierFlags;
  dispatchToMonitors(event);
}

/// A pointer event of a window, at a point of its content (X pixels from its top left).
KyrInputEvent pointerEvent(KyrInputEventType type, uint32_t windowId, int x, int y) {
  KyrInputEvent event{type};
  KyrPlatformWindow window = KyrPlatformWindow_fromSdlWindowId(windowId);
  KyrPlatformRect frame = window ? KyrPlatformWindow_getFrame(window) : KyrPlatformRect{};
  locate(&event, window, x, y, frame.x + x, frame.y + y);
  // The flags of the key events before it: events reach the hooks in the order X sent them,
  // after SDL has read them all, so its own keyboard state may already be ahead.
  event.modifierFlags = lastFlags;
  return event;
}

void handleButton(const SDL_MouseButtonEvent &button) {
  bool down = button.type == SDL_MOUSEBUTTONDOWN;
  KyrInputEventType type;
  if (button.button == SDL_BUTTON_LEFT)
    type = down ? KyrInputEvent_LeftMouseDown : KyrInputEvent_LeftMouseUp;
  else if (button.button == SDL_BUTTON_RIGHT)
    type = down ? KyrInputEvent_RightMouseDown : KyrInputEvent_RightMouseUp;
  else
    type = down ? KyrInputEvent_OtherMouseDown : KyrInputEvent_OtherMouseUp;
  KyrInputEvent event = pointerEvent(type, button.windowID, button.x, button.y);
  event.clickCount = button.clicks;
  dispatchToMonitors(event);
}

void handleMotion(const SDL_MouseMotionEvent &motion) {
  KyrInputEventType type = KyrInputEvent_MouseMoved;
  if (motion.state & SDL_BUTTON_LMASK)
    type = KyrInputEvent_LeftMouseDragged;
  else if (motion.state & SDL_BUTTON_RMASK)
    type = KyrInputEvent_RightMouseDragged;
  else if (motion.state)
    type = KyrInputEvent_OtherMouseDragged;
  KyrInputEvent event = pointerEvent(type, motion.windowID, motion.x, motion.y);
  event.deltaX = motion.xrel;
  event.deltaY = motion.yrel;
  dispatchToMonitors(event);
}

void handleWheel(const SDL_MouseWheelEvent &wheel) {
  KyrInputEvent event = pointerEvent(KyrInputEvent_ScrollWheel, wheel.windowID, wheel.mouseX, wheel.mouseY);
  double sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  event.deltaX = -sign * wheel.preciseX;
  event.deltaY = sign * wheel.preciseY;
  dispatchToMonitors(event);
}

void dispatchAll(const std::vector<KyrInputEvent> &events) {
  for (const KyrInputEvent &event : events)
    dispatchToMonitors(event);
}

bool hook(const SDL_Event &sdlEvent) {
  if (sdlEvent.type == SDL_WINDOWEVENT && sdlEvent.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    // Keys let go while another window has the focus are never seen: start afresh.
    for (bool &held : heldKeys)
      held = false;
    return false;
  }
  if (sdlEvent.type == SDL_WINDOWEVENT &&
      (sdlEvent.window.event == SDL_WINDOWEVENT_SHOWN || sdlEvent.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)) {
    if (KyrPlatformWindow window = KyrPlatformWindow_fromSdlWindowId(sdlEvent.window.windowID))
      KyrInputTouch_selectGestures(KyrPlatformWindow_getXWindow(window));
    return false;
  }
  switch (sdlEvent.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      dispatchAll(KyrInputTouch_translateFinger(sdlEvent.tfinger));
      return false;
    case SDL_MOUSEMOTION:
      handleMotion(sdlEvent.motion);
      return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handleButton(sdlEvent.button);
      return false;
    case SDL_MOUSEWHEEL:
      handleWheel(sdlEvent.wheel);
      return false;
    default:
      break;
  }
  // Keys come from X's own events: their keycodes give the key positions.
  if (sdlEvent.type != SDL_SYSWMEVENT || !sdlEvent.syswm.msg ||
      sdlEvent.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent &x = sdlEvent.syswm.msg->msg.x11.event;
  if (x.type == KeyPress || x.type == KeyRelease)
    handleKey(x.xkey, x.type == KeyPress);
  else if (x.type == GenericEvent) {
    // What the gesture watcher made of it.
    dispatchAll(KyrInputTouch_takePending());
    for (const KyrInputEvent &event : KyrInputTouch_takePendingGlobal())
      dispatchToMonitors(event, true);
  }
  return false;
}

/// Main thread: the hook, and key repeats that X marks (no release between the presses).
void installHook() {
  if (Display *display = KyrWindowSystem_getSdlXDisplay()) {
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    // The modifier keys held already when the hook starts.
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask = 0;
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
      lastFlags = KyrInputEvent_flagsOfXState(mask);
  }
  KyrInputTouch_install();
  KyrWindowSystem_addEventHook(hook);
  // The hook selects gestures on windows as they are shown or focused; those shown already
  // get them now.
  for (KyrPlatformWindow window : KyrPlatformWindow_getVisible())
    KyrInputTouch_selectGestures(KyrPlatformWindow_getXWindow(window));
}

}  // namespace

namespace {

KyrInputMonitorToken addMonitor(uint64_t mask, std::function<void(const KyrInputEvent &)> handler, bool global) {
  auto monitor = std::make_shared<Monitor>();
  monitor->mask = mask;
  monitor->handler = std::move(handler);
  monitor->global = global;
  bool install = false;
  {
    std::lock_guard<std::mutex> guard(monitorsLock);
    monitor->token = ++lastToken;
    auto next = monitors ? std::make_shared<MonitorList>(*monitors) : std::make_shared<MonitorList>();
    next->push_back(monitor);
    monitors = std::move(next);
    install = !hookRequested;
    hookRequested = true;
  }
  auto setUp = [install, global] {
    if (install)
      installHook();
    if (global)
      KyrInputTouch_selectRawMotion();
  };
  if (KyrDispatch_isMainThread())
    setUp();
  else if (install || global)
    dispatch_async(dispatch_get_main_queue(), setUp);
  return monitor->token;
}

}  // namespace

KyrInputMonitorToken KyrInputMonitor_add(uint64_t mask, std::function<void(const KyrInputEvent &)> handler) {
  return addMonitor(mask, std::move(handler), false);
}

KyrInputMonitorToken KyrInputMonitor_addGlobal(uint64_t mask, std::function<void(const KyrInputEvent &)> handler) {
  return addMonitor(mask, std::move(handler), true);
}

void KyrInputMonitor_remove(KyrInputMonitorToken token) {
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(monitorsLock);
    auto next = std::make_shared<MonitorList>();
    if (monitors) {
      for (const std::shared_ptr<Monitor> &monitor : *monitors) {
        if (monitor->token != token) {
          next->push_back(monitor);
        } else {
          monitor->active = false;
          found = true;
        }
      }
    }
    if (found)
      monitors = std::move(next);
  }
  // A handler may be running on the main thread right now: wait until it is done.
  if (found && !KyrDispatch_isMainThread())
    dispatch_sync(dispatch_get_main_queue(), [] {});
}

uint64_t KyrInputEvent_getModifierFlags(void) {
  Display *display = KyrWindowSystem_getSdlXDisplay();
  if (!display)
    return lastFlags;
  Window root, child;
  int rootX, rootY, x, y;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
    return lastFlags;
  return KyrInputEvent_flagsOfXState(mask);
}

void KyrInputEvent_getPointerLocation(double *x, double *y) {
  Display *display = KyrWindowSystem_getSdlXDisplay();
  Window root, child;
  int rootX = 0, rootY = 0, winX, winY;
  unsigned int mask;
  if (display)
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  KyrInputEvent_screenFromDesktop(rootX, rootY, x, y);
}

KyrPlatformRect KyrInputEvent_getPrimaryScreenFrame(void) {
  SDL_Rect bounds{0, 0, 0, 0};
  // SDL lists the primary output first.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayBounds(0, &bounds) == 0)
    return KyrPlatformRect{bounds.x, bounds.y, bounds.w, bounds.h};
  return KyrPlatformRect{};
}

void KyrInputEvent_screenFromDesktop(double desktopX, double desktopY, double *x, double *y) {
  KyrPlatformRect primary = KyrInputEvent_getPrimaryScreenFrame();
  *x = desktopX - primary.x;
  *y = primary.y + primary.height - desktopY;
}

void KyrInputEvent_desktopFromScreen(double x, double y, double *desktopX, double *desktopY) {
  KyrPlatformRect primary = KyrInputEvent_getPrimaryScreenFrame();
  *desktopX = x + primary.x;
  *desktopY = primary.y + primary.height - y;
}

bool KyrInputEvent_isResizeCursorName(const char *name) {
  if (!name)
    return false;
  static const char *const names[] = {
      // X's core cursors and the older theme names
      "bottom_left_corner", "bottom_right_corner", "top_left_corner", "top_right_corner", "bottom_side", "top_side",
      "left_side", "right_side", "sb_h_double_arrow", "sb_v_double_arrow", "size_hor", "size_ver", "size_bdiag",
      "size_fdiag", "size_all",
      // the CSS names of the freedesktop cursor themes
      "n-resize", "s-resize", "e-resize", "w-resize", "ne-resize", "nw-resize", "se-resize", "sw-resize", "ew-resize",
      "ns-resize", "nesw-resize", "nwse-resize", "col-resize", "row-resize"};
  for (const char *resize : names)
    if (strcmp(name, resize) == 0)
      return true;
  return false;
}

bool KyrInputEvent_isResizeCursorShown(void) {
  bool resizing = false;
  KyrWindowSystem_withXDisplay([&](Display *display) {
    int eventBase, errorBase;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
      return;
    if (XFixesCursorImage *cursor = XFixesGetCursorImage(display)) {
      resizing = KyrInputEvent_isResizeCursorName(cursor->name);
      XFree(cursor);
    }
  });
  return resizing;
}

double KyrInputEvent_getDoubleClickInterval(void) {
  // The time SDL counts clicks with (SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, milliseconds, set by
  // the program or the environment), so that a click is decided over when SDL no longer
  // continues its series. Read the way SDL reads it; a negative time leaves the default.
  const char *hint = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME);
  if (!hint || !*hint)
    return defaultDoubleClickInterval;
  long milliseconds = std::strtol(hint, nullptr, 10);
  if (milliseconds < 0)
    return defaultDoubleClickInterval;
  return double(std::min<long>(milliseconds, INT_MAX)) / 1000;
}
