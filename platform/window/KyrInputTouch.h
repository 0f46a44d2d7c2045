#pragma once
// Touches, pressure and gestures as input events: SDL's finger events (touch devices) and
// XInput 2.4's pinch and swipe gestures (touchpads); and the pointer's moves outside the
// application's windows, from XInput 2's raw motion. The local monitors' hook feeds it; the
// translations are pure but for the state they keep between events (the fingers on each
// device, the scale of a pinch, the distance of a swipe), so the tests feed them too.
//
// Gesture events come to SDL as X generic events whose data is there only while SDL hands
// them to its event watchers: a watcher translates them at once, and the translated events
// wait until the hook sees the same X event go by (KyrInputTouch_takePending), so that they
// reach the monitors in the order of the other events.

#include "platform/window/KyrInputEvent.h"

#include <SDL2/SDL_events.h>

#include <vector>

/// The touches event and the pressure event of one finger going down, moving or going up.
/// Main thread.
std::vector<KyrInputEvent> KyrInputTouch_translateFinger(const SDL_TouchFingerEvent &finger);

/// The events of an XInput 2 gesture event (`evtype` XI_GesturePinch... or
/// XI_GestureSwipe..., `data` its XIGesturePinchEvent or XIGestureSwipeEvent): a magnify event
/// for each change of a pinch's scale, a swipe event at the end of a mostly horizontal swipe.
/// Main thread.
std::vector<KyrInputEvent> KyrInputTouch_translateGesture(int evtype, const void *data);

/// Main thread: starts reading gesture events (the event watcher), once.
void KyrInputTouch_install(void);
/// Main thread: asks the X server for the gesture events of the window (XInput 2.4), beside
/// the events SDL selects there; nothing when the server has no gestures.
void KyrInputTouch_selectGestures(unsigned long xWindow);
/// Main thread: the events translated from the X events that have reached the hook.
std::vector<KyrInputEvent> KyrInputTouch_takePending(void);

/// Main thread: asks the X server for raw motion (XInput 2), so that moves of the pointer
/// outside the application's windows come as moves without a window, in screen points.
void KyrInputTouch_selectRawMotion(void);
/// Main thread: the moves outside the application's windows that have reached the hook.
std::vector<KyrInputEvent> KyrInputTouch_takePendingGlobal(void);
