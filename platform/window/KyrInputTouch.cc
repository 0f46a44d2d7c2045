// Touches and pressure from SDL's finger events, pinches and swipes from XInput 2.4 gestures.

#include "platform/window/KyrInputTouch.h"

#include "common/KyrLog.h"
#include "platform/window/KyrWindowSystem.h"
#include "platform/window/KyrXError.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <utility>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {

// A finger pressing at least this hard (of SDL's 0 to 1) presses hard: the second stage.
constexpr double hardPressure = 0.75;
// A swipe shorter than this (pixels, summed over its steps) is no swipe.
constexpr double shortestSwipe = 40;

// Main thread: the fingers on each touch device, by finger id, as SDL last gave them.
std::map<SDL_TouchID, std::map<SDL_FingerID, KyrInputEvent::Touch>> fingersOnDevice;
// Main thread: the scale of each device's pinch so far, and the distance of its swipe.
std::map<int, double> pinchScale;
std::map<int, std::pair<double, double>> swipeDistance;
// Main thread: events translated by the watcher, waiting for the hook; the moves outside the
// application's windows apart (for the global monitors).
std::vector<KyrInputEvent> pending, pendingGlobal;
bool rawMotionSelected = false;
int xinputOpcode = -1;
bool gesturesAvailable = false;

/// An event at a point of a window's content (X pixels from its top left).
KyrInputEvent eventInWindow(KyrInputEventType type, KyrPlatformWindow window, double x, double y) {
  KyrInputEvent event{type};
  event.window = window;
  KyrPlatformRect frame = window ? KyrPlatformWindow_getFrame(window) : KyrPlatformRect{};
  KyrInputEvent_screenFromDesktop(frame.x + x, frame.y + y, &event.screenX, &event.screenY);
  event.locationX = window ? x : event.screenX;
  event.locationY = window ? frame.height - y : event.screenY;
  event.modifierFlags = KyrInputEvent_getModifierFlags();
  return event;
}

// Pressure over two stages: up to hardPressure the first, beyond it the second, each 0 to 1.
void setPressure(KyrInputEvent *event, double pressure, bool touching) {
  if (!touching) {
    event->stage = 0;
    event->pressure = 0;
  } else if (pressure < hardPressure) {
    event->stage = 1;
    event->pressure = pressure / hardPressure;
  } else {
    event->stage = 2;
    event->pressure = std::min(1.0, (pressure - hardPressure) / (1 - hardPressure));
  }
}

// Adds event types to what this connection selects on a window for the master devices. A
// selection replaces the connection's earlier one for the same device and window, and SDL
// selects its own events there through the same connection (touches and motion on its
// windows, raw events on the root): those are read back and kept.
void addToSelection(Display *display, Window window, std::initializer_list<int> types) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  int count = 0;
  if (XIEventMask *selected = XIGetSelectedEvents(display, window, &count)) {
    for (int i = 0; i < count; ++i)
      if (selected[i].deviceid == XIAllMasterDevices)
        for (int b = 0; b < selected[i].mask_len && b < int(sizeof bits); ++b)
          bits[b] |= selected[i].mask[b];
    XFree(selected);
  }
  for (int type : types)
    XISetMask(bits, type);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(display, window, &mask, 1);
}

// A move of the pointer outside the application's windows, where the pointer is now.
KyrInputEvent globalMove() {
  KyrInputEvent event{KyrInputEvent_MouseMoved};
  KyrInputEvent_getPointerLocation(&event.screenX, &event.screenY);
  event.locationX = event.screenX;
  event.locationY = event.screenY;
  event.modifierFlags = KyrInputEvent_getModifierFlags();
  return event;
}

// A watcher sees an X generic event while its data is there.
int watchGestures(void *, SDL_Event *sdlEvent) {
  if (sdlEvent->type != SDL_SYSWMEVENT || !sdlEvent->syswm.msg || sdlEvent->syswm.msg->subsystem != SDL_SYSWM_X11)
    return 0;
  const XGenericEventCookie &cookie = sdlEvent->syswm.msg->msg.x11.event.xcookie;
  if (cookie.type != GenericEvent || cookie.extension != xinputOpcode || !cookie.data)
    return 0;
  if (cookie.evtype == XI_RawMotion) {
    // Raw motion comes wherever the pointer is; over the application's own windows the
    // local events tell it already.
    if (rawMotionSelected && !SDL_GetMouseFocus())
      pendingGlobal.push_back(globalMove());
    return 0;
  }
  std::vector<KyrInputEvent> events = KyrInputTouch_translateGesture(cookie.evtype, cookie.data);
  pending.insert(pending.end(), events.begin(), events.end());
  return 0;
}

}  // namespace

std::vector<KyrInputEvent> KyrInputTouch_translateFinger(const SDL_TouchFingerEvent &finger) {
  auto &fingers = fingersOnDevice[finger.touchId];
  bool touching = finger.type != SDL_FINGERUP;
  // A finger going up is among the touches of its event, then leaves the device.
  fingers[finger.fingerId] = KyrInputEvent::Touch{finger.x, 1 - double(finger.y)};
  KyrPlatformWindow window = KyrPlatformWindow_fromSdlWindowId(finger.windowID);
  KyrPlatformRect frame = window ? KyrPlatformWindow_getFrame(window) : KyrPlatformRect{};
  KyrInputEvent touches = eventInWindow(KyrInputEvent_Touches, window, finger.x * frame.width, finger.y * frame.height);
  for (const auto &entry : fingers)
    touches.touches.push_back(entry.second);
  // SDL gives a touch screen's fingers across the window they touch.
  touches.touchAspect = frame.width > 0 && frame.height > 0 ? double(frame.height) / frame.width : 1;
  KyrInputEvent pressure = touches;
  pressure.type = KyrInputEvent_Pressure;
  pressure.touches.clear();
  setPressure(&pressure, finger.pressure, touching);
  if (!touching) {
    fingers.erase(finger.fingerId);
    if (fingers.empty())
      fingersOnDevice.erase(finger.touchId);
  }
  return {touches, pressure};
}

std::vector<KyrInputEvent> KyrInputTouch_translateGesture(int evtype, const void *data) {
  std::vector<KyrInputEvent> events;
  switch (evtype) {
    case XI_GesturePinchBegin:
    case XI_GesturePinchUpdate:
    case XI_GesturePinchEnd: {
      auto pinch = static_cast<const XIGesturePinchEvent *>(data);
      double &previous = pinchScale[pinch->deviceid];
      if (evtype == XI_GesturePinchBegin || previous <= 0)
        previous = 1;
      if (pinch->scale > 0 && pinch->scale != previous) {
        KyrInputEvent event = eventInWindow(KyrInputEvent_Magnify, KyrPlatformWindow_fromXWindow(pinch->event),
                                            pinch->event_x, pinch->event_y);
        event.magnification = pinch->scale / previous - 1;
        previous = pinch->scale;
        events.push_back(event);
      }
      if (evtype == XI_GesturePinchEnd)
        pinchScale.erase(pinch->deviceid);
      break;
    }
    case XI_GestureSwipeBegin:
    case XI_GestureSwipeUpdate:
    case XI_GestureSwipeEnd: {
      auto swipe = static_cast<const XIGestureSwipeEvent *>(data);
      auto &distance = swipeDistance[swipe->deviceid];
      if (evtype == XI_GestureSwipeBegin)
        distance = {0, 0};
      distance.first += swipe->delta_x;
      distance.second += swipe->delta_y;
      if (evtype != XI_GestureSwipeEnd)
        break;
      bool cancelled = swipe->flags & XIGestureSwipeEventCancelled;
      if (!cancelled && std::fabs(distance.first) >= shortestSwipe &&
          std::fabs(distance.first) > std::fabs(distance.second)) {
        KyrInputEvent event = eventInWindow(KyrInputEvent_Swipe, KyrPlatformWindow_fromXWindow(swipe->event),
                                            swipe->event_x, swipe->event_y);
        event.deltaX = distance.first < 0 ? 1 : -1;  // fingers to the left: a swipe to the left
        events.push_back(event);
      }
      swipeDistance.erase(swipe->deviceid);
      break;
    }
    default:
      break;
  }
  return events;
}

void KyrInputTouch_install(void) {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  if (Display *display = KyrWindowSystem_getSdlXDisplay()) {
    int event, error;
    if (XQueryExtension(display, "XInputExtension", &xinputOpcode, &event, &error)) {
      int major = 2, minor = 4;
      gesturesAvailable = XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 4);
    }
    if (!gesturesAvailable)
      KYR_DEBUG("The X server has no XInput 2.4 gestures: no pinches or swipes.");
  }
  SDL_AddEventWatch(watchGestures, nullptr);
}

void KyrInputTouch_selectGestures(unsigned long xWindow) {
  Display *display = KyrWindowSystem_getSdlXDisplay();
  if (!gesturesAvailable || !display || !xWindow)
    return;
  // Another client may hold the window's gestures already: then they are its, and the error
  // is no reason to end the program.
  KyrXErrorTrap trap(display);
  addToSelection(display, xWindow,
                 {XI_GesturePinchBegin, XI_GesturePinchUpdate, XI_GesturePinchEnd, XI_GestureSwipeBegin,
                  XI_GestureSwipeUpdate, XI_GestureSwipeEnd});
}

std::vector<KyrInputEvent> KyrInputTouch_takePending(void) {
  return std::exchange(pending, {});
}

std::vector<KyrInputEvent> KyrInputTouch_takePendingGlobal(void) {
  return std::exchange(pendingGlobal, {});
}

void KyrInputTouch_selectRawMotion(void) {
  Display *display = KyrWindowSystem_getSdlXDisplay();
  if (rawMotionSelected || xinputOpcode < 0 || !display)
    return;
  rawMotionSelected = true;
  addToSelection(display, DefaultRootWindow(display), {XI_RawMotion});
  XFlush(display);
}
