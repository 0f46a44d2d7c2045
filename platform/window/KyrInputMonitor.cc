// Local event monitors: one window-layer hook turns the X key and pointer events of the
// application's windows into input events and shows them to the monitors, on the main
// thread, before the window layer dispatches them.

#include "platform/window/KyrInputEvent.h"

#include "platform/dispatch/KyrDispatch.h"
#include "platform/window/KyrKeyboardCodes.h"

#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Monitor {
  KyrInputMonitorToken token;
  uint64_t mask;
  std::function<void(const KyrInputEvent &)> handler;
  std::atomic<bool> active{true};
};

std::mutex monitorsLock;
std::vector<std::shared_ptr<Monitor>> monitors;  // under monitorsLock
KyrInputMonitorToken lastToken = 0;              // under monitorsLock
bool hookRequested = false;                      // under monitorsLock

// What the hook remembers between events; main thread.
bool heldKeys[256];
uint64_t lastFlags = 0;
bool haveLastPointer = false;
double lastRootX = 0, lastRootY = 0;
// Click counting: the last press.
unsigned int lastPressButton = 0;
Time lastPressTime = 0;
int lastPressX = 0, lastPressY = 0;
int64_t lastClickCount = 0;
int64_t clickCountOfButton[16];

constexpr double doubleClickInterval = 0.5;
constexpr int doubleClickDistance = 4;

void dispatchToMonitors(const KyrInputEvent &event) {
  std::vector<std::shared_ptr<Monitor>> current;
  {
    std::lock_guard<std::mutex> guard(monitorsLock);
    current = monitors;
  }
  for (const std::shared_ptr<Monitor> &monitor : current)
    if (monitor->active && (monitor->mask >> event.type) & 1)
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
  uint32_t evdev = key.keycode >= KyrKeyboardCodes_xKeycodeOffset
                       ? key.keycode - KyrKeyboardCodes_xKeycodeOffset
                       : 0;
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

void handleButton(const XButtonEvent &button, bool down) {
  KyrInputEvent event{KyrInputEvent_LeftMouseDown};
  locate(&event, KyrPlatformWindow_fromXWindow(button.window), button.x, button.y,
         button.x_root, button.y_root);
  event.modifierFlags = KyrInputEvent_flagsOfXState(button.state);
  lastFlags = event.modifierFlags;
  if (button.button >= 4 && button.button <= 7) {
    // Wheel steps come as presses of buttons 4 to 7.
    if (!down)
      return;
    event.type = KyrInputEvent_ScrollWheel;
    event.deltaY = button.button == 4 ? 1 : button.button == 5 ? -1 : 0;
    event.deltaX = button.button == 6 ? 1 : button.button == 7 ? -1 : 0;
    dispatchToMonitors(event);
    return;
  }
  if (button.button == Button1)
    event.type = down ? KyrInputEvent_LeftMouseDown : KyrInputEvent_LeftMouseUp;
  else if (button.button == Button3)
    event.type = down ? KyrInputEvent_RightMouseDown : KyrInputEvent_RightMouseUp;
  else
    event.type = down ? KyrInputEvent_OtherMouseDown : KyrInputEvent_OtherMouseUp;
  unsigned int index = button.button < 16 ? button.button : 0;
  if (down) {
    bool again = button.button == lastPressButton &&
                 button.time - lastPressTime <= Time(doubleClickInterval * 1000) &&
                 std::abs(button.x_root - lastPressX) <= doubleClickDistance &&
                 std::abs(button.y_root - lastPressY) <= doubleClickDistance;
    lastClickCount = again ? lastClickCount + 1 : 1;
    lastPressButton = button.button;
    lastPressTime = button.time;
    lastPressX = button.x_root;
    lastPressY = button.y_root;
    clickCountOfButton[index] = lastClickCount;
  }
  event.clickCount = clickCountOfButton[index] ? clickCountOfButton[index] : 1;
  dispatchToMonitors(event);
}

void handleMotion(const XMotionEvent &motion) {
  KyrInputEvent event{KyrInputEvent_MouseMoved};
  if (motion.state & Button1Mask)
    event.type = KyrInputEvent_LeftMouseDragged;
  else if (motion.state & Button3Mask)
    event.type = KyrInputEvent_RightMouseDragged;
  else if (motion.state & (Button2Mask | Button4Mask | Button5Mask))
    event.type = KyrInputEvent_OtherMouseDragged;
  locate(&event, KyrPlatformWindow_fromXWindow(motion.window), motion.x, motion.y,
         motion.x_root, motion.y_root);
  event.modifierFlags = KyrInputEvent_flagsOfXState(motion.state);
  lastFlags = event.modifierFlags;
  if (haveLastPointer) {
    event.deltaX = motion.x_root - lastRootX;
    event.deltaY = motion.y_root - lastRootY;
  }
  haveLastPointer = true;
  lastRootX = motion.x_root;
  lastRootY = motion.y_root;
  dispatchToMonitors(event);
}

bool hook(const SDL_Event &sdlEvent) {
  if (sdlEvent.type == SDL_WINDOWEVENT && sdlEvent.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    // Keys let go while another window has the focus are never seen: start afresh.
    for (bool &held : heldKeys)
      held = false;
    return false;
  }
  if (sdlEvent.type != SDL_SYSWMEVENT || !sdlEvent.syswm.msg ||
      sdlEvent.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent &x = sdlEvent.syswm.msg->msg.x11.event;
  switch (x.type) {
    case KeyPress:
    case KeyRelease:
      handleKey(x.xkey, x.type == KeyPress);
      break;
    case ButtonPress:
    case ButtonRelease:
      handleButton(x.xbutton, x.type == ButtonPress);
      break;
    case MotionNotify:
      handleMotion(x.xmotion);
      break;
    default:
      break;
  }
  return false;
}

/// Main thread: the hook, and key repeats that X marks (no release between the presses).
void installHook() {
  if (Display *display = KyrWindowSystem_getSdlXDisplay())
    XkbSetDetectableAutoRepeat(display, True, nullptr);
  KyrWindowSystem_addEventHook(hook);
}

}  // namespace

KyrInputMonitorToken KyrInputMonitor_add(uint64_t mask,
                                         std::function<void(const KyrInputEvent &)> handler) {
  auto monitor = std::make_shared<Monitor>();
  monitor->mask = mask;
  monitor->handler = std::move(handler);
  bool install = false;
  {
    std::lock_guard<std::mutex> guard(monitorsLock);
    monitor->token = ++lastToken;
    monitors.push_back(monitor);
    install = !hookRequested;
    hookRequested = true;
  }
  if (install) {
    if (KyrDispatch_isMainThread())
      installHook();
    else
      dispatch_async(dispatch_get_main_queue(), [] { installHook(); });
  }
  return monitor->token;
}

void KyrInputMonitor_remove(KyrInputMonitorToken token) {
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(monitorsLock);
    for (auto i = monitors.begin(); i != monitors.end(); ++i)
      if ((*i)->token == token) {
        (*i)->active = false;
        monitors.erase(i);
        found = true;
        break;
      }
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

double KyrInputEvent_getDoubleClickInterval(void) { return doubleClickInterval; }
