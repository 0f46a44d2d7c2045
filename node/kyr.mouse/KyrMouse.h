#pragma once
// The mouse library: listeners of the pointer that node classes start and stop, the
// conversions of pointer positions into a graphics window's graph coordinates, and a
// process-wide mouse status (the last position and the held buttons).
//
// Each listening can be limited to a window, a button and a modifier key. Positions are in
// the window's graph coordinates (origin at the centre of its viewport, x from -1 to 1, y
// upwards), or, without a window, in desktop points from the top left of the primary screen,
// y downwards. A left-button event with Control held counts as a right-button event.
// Pressure comes from touch devices in two stages (touching, pressing hard; a force press is
// a change from the first to the second); touches, pinches and swipes are those of the
// window (KyrInputEvent.h tells where each comes from).
//
// Callbacks run on the main thread (click callbacks on the listener's click queue), before
// the window sees the event. A listener holds one listening at a time: make, start, stop,
// start, ..., stop, then the last release; after a stop returns no callback runs.

#include "type/KyrBoolean.h"
#include "type/KyrInteger.h"
#include "type/KyrModifierKey.h"
#include "type/KyrMouseButton.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrWindowReference.h"
#include "type/list/KyrList_KyrPoint2d.h"

#include <functional>

typedef struct KyrMouseRecord *KyrMouse;

extern "C" {
extern const char *KyrMouse__moduleDetails;
}

typedef std::function<void(KyrPoint2d)> KyrMousePositionCallback;

/// A new listener, registered with the heap (freed by its last release), idle.
KyrMouse KyrMouse_make(void);

/// Every move or drag position, also outside the window; then, with a window and the
/// modifier key none or any, the position where the pointer is now. `listenGlobally` also
/// reports the moves over other applications' windows and the desktop.
void KyrMouse_startListeningForMoves(KyrMouse mouse, void (*movedTo)(KyrPoint2d),
                                     KyrWindowReference window, KyrModifierKey modifierKey,
                                     bool listenGlobally);
void KyrMouse_startListeningForMovesWithCallback(KyrMouse mouse, KyrMousePositionCallback movedTo,
                                                 KyrWindowReference window,
                                                 KyrModifierKey modifierKey);
/// Movements: in graph units of the window (y upwards), or raw points (y downwards).
void KyrMouse_startListeningForDeltas(KyrMouse mouse, void (*movedBy)(KyrPoint2d),
                                      KyrWindowReference window, KyrModifierKey modifierKey);
void KyrMouse_startListeningForDrags(KyrMouse mouse, void (*dragMovedTo)(KyrPoint2d),
                                     KyrMouseButton button, KyrWindowReference window,
                                     KyrModifierKey modifierKey);
void KyrMouse_startListeningForDragsWithCallback(KyrMouse mouse, KyrMousePositionCallback dragMovedTo,
                                                 KyrMouseButton button, KyrWindowReference window,
                                                 KyrModifierKey modifierKey, bool fireAlsoOutside);
/// Presses inside the window (without one: over one of the application's graphics windows).
void KyrMouse_startListeningForPresses(KyrMouse mouse, void (*pressed)(KyrPoint2d),
                                       void (*forcePressed)(KyrPoint2d), KyrMouseButton button,
                                       KyrWindowReference window, KyrModifierKey modifierKey);
void KyrMouse_startListeningForPressesWithCallback(KyrMouse mouse, KyrMousePositionCallback pressed,
                                                   KyrMousePositionCallback forcePressed,
                                                   KyrMouseButton button, KyrWindowReference window,
                                                   KyrModifierKey modifierKey);
void KyrMouse_startListeningForPressureChanges(KyrMouse mouse, void (*pressureChanged)(KyrReal),
                                               KyrMouseButton button, KyrModifierKey modifierKey);
void KyrMouse_startListeningForReleases(KyrMouse mouse, void (*released)(KyrPoint2d),
                                        KyrMouseButton button, KyrWindowReference window,
                                        KyrModifierKey modifierKey, bool fireAlsoOutside);
void KyrMouse_startListeningForReleasesWithCallback(KyrMouse mouse, KyrMousePositionCallback released,
                                                    KyrMouseButton button, KyrWindowReference window,
                                                    KyrModifierKey modifierKey, bool fireAlsoOutside);
/// A completed click's position, one double-click interval after its last release; only the
/// callback of the final count runs (single, double, triple and more). Any may be NULL.
void KyrMouse_startListeningForClicks(KyrMouse mouse, void (*singleClicked)(KyrPoint2d),
                                      void (*doubleClicked)(KyrPoint2d),
                                      void (*tripleClicked)(KyrPoint2d), KyrMouseButton button,
                                      KyrWindowReference window, KyrModifierKey modifierKey);
/// Wheel steps: x positive to the left (reported negated), y away from the user.
void KyrMouse_startListeningForScrolls(KyrMouse mouse, void (*scrolled)(KyrPoint2d),
                                       KyrWindowReference window, KyrModifierKey modifierKey);
void KyrMouse_startListeningForScrollsWithCallback(KyrMouse mouse, KyrMousePositionCallback scrolled,
                                                   KyrWindowReference window,
                                                   KyrModifierKey modifierKey);
void KyrMouse_startListeningForTouches(KyrMouse mouse, void (*touchesMoved)(KyrList_KyrPoint2d),
                                       void (*zoomed)(KyrReal), void (*swipedLeft)(void),
                                       void (*swipedRight)(void), KyrWindowReference window);
/// Removes everything the listener installed and waits for pending click decisions. Any
/// thread but the main thread when clicks are listened to.
void KyrMouse_stopListening(KyrMouse mouse);

// Coordinates and status.

/// The graph coordinates of a window-base point (points from the bottom left of the
/// window's content, y upwards); `isInWindow` tells whether the point lies in the content.
KyrPoint2d KyrMouse_convertWindowToKyrCoordinates(KyrWindowReference window, double x, double y,
                                                  bool *isInWindow);
/// The primary screen's size in points. Not on the main thread.
void KyrMouse_GetScreenDimensions(KyrInteger *width, KyrInteger *height);
/// Whether the pointer shows a window-resize shape (the window manager's, while a window edge
/// is dragged). Any thread.
bool KyrMouse_isResizing(void);
/// The status is kept while it has users. Any thread.
void KyrMouseStatus_use(void);
void KyrMouseStatus_disuse(void);
/// Where the pointer is and whether the button (with the modifier key) is held, from the
/// status. `isPressed` holds the caller's previous answer on entry. False, outputs untouched,
/// when `onlyWhileActive` is set and the application is not active. Any thread.
bool KyrMouse_getStatus(KyrPoint2d *position, KyrBoolean *isPressed, KyrMouseButton button,
                        KyrWindowReference window, KyrModifierKey modifierKey, bool onlyWhileActive);
