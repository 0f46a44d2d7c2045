#pragma once
// Input events as the listeners see them, and the local monitors that show them the events
// before the window layer dispatches them.
//
// Keys and pointer events of the application's X windows are turned into one record each:
// key codes are the virtual key codes of the key positions (KyrKeyboardCodes.h), modifier
// flags are the event flags of the listeners' types (shift 0x20000, control 0x40000, option
// (Alt) 0x80000, command (Super) 0x100000, caps lock 0x10000), and positions are in points
// with the origin at the bottom left and y upwards: window-base points (from the bottom left
// of the window's content) for an event of a window, screen points (from the bottom left of
// the primary screen) otherwise. A key that repeats while held comes as further key downs
// marked as repeats; pressing or letting go of a modifier key comes as a flags-changed event
// carrying the flags after the change.
//
// Touch devices report through SDL's finger events: each change of a finger gives a touches
// event with every finger on the device and a pressure event. Touchpad pinches and swipes
// come from XInput 2.4's gesture events: a magnify event per step of a pinch, a swipe event
// when a mostly horizontal swipe ends (KyrInputTouch.cc).

#include "platform/window/KyrPlatformWindow.h"

#include <cstdint>
#include <functional>
#include <vector>

/// Event types; a monitor's mask has bit n set for the type n.
enum KyrInputEventType : uint32_t {
  KyrInputEvent_LeftMouseDown = 1,
  KyrInputEvent_LeftMouseUp = 2,
  KyrInputEvent_RightMouseDown = 3,
  KyrInputEvent_RightMouseUp = 4,
  KyrInputEvent_MouseMoved = 5,
  KyrInputEvent_LeftMouseDragged = 6,
  KyrInputEvent_RightMouseDragged = 7,
  KyrInputEvent_KeyDown = 10,
  KyrInputEvent_KeyUp = 11,
  KyrInputEvent_FlagsChanged = 12,
  KyrInputEvent_ScrollWheel = 22,
  KyrInputEvent_OtherMouseDown = 25,
  KyrInputEvent_OtherMouseUp = 26,
  KyrInputEvent_OtherMouseDragged = 27,
  KyrInputEvent_Magnify = 30,
  KyrInputEvent_Swipe = 31,
  KyrInputEvent_Pressure = 34,
  KyrInputEvent_Touches = 37,
};

/// Modifier flags of events.
enum : uint64_t {
  KyrInputEvent_capsLockFlag = 0x10000,
  KyrInputEvent_shiftFlag = 0x20000,
  KyrInputEvent_controlFlag = 0x40000,
  KyrInputEvent_optionFlag = 0x80000,
  KyrInputEvent_commandFlag = 0x100000,
};

struct KyrInputEvent {
  KyrInputEventType type;
  /// The window the event belongs to, or NULL (a window not of this layer, or none).
  KyrPlatformWindow window = nullptr;
  /// Window-base points for an event of a window, else screen points.
  double locationX = 0, locationY = 0;
  /// The pointer in screen points when the event arrived.
  double screenX = 0, screenY = 0;
  uint64_t modifierFlags = 0;
  /// Key events: the virtual key code (0xFFFF for a key without one) and whether a held
  /// key repeats.
  uint16_t keyCode = 0xFFFF;
  bool isARepeat = false;
  /// Button events: 1 for a single click, 2 for the second of a double click, and so on.
  int64_t clickCount = 0;
  /// Moves and drags: the pointer's movement in points, y downwards. Scrolls: the wheel's
  /// steps, y positive away from the user, x positive to the left.
  double deltaX = 0, deltaY = 0;
  /// Touches: each finger on the device, x and y from 0 to 1 across it (y upwards), and the
  /// device's height over its width.
  struct Touch {
    double x, y;
  };
  std::vector<Touch> touches{};
  double touchAspect = 1;
  /// Magnify: how much larger the pinch has grown since the last step (0.1: a tenth).
  /// Swipes report their direction in deltaX: 1 to the left, -1 to the right.
  double magnification = 0;
  /// Pressure: stage 0 when nothing touches, 1 while touching, 2 while pressing hard; the
  /// pressure within the stage, 0 to 1.
  double pressure = 0;
  int stage = 0;
};

typedef uint64_t KyrInputMonitorToken;

/// Adds a monitor for the event types of the mask (bit n for type n); the handler is called
/// on the main thread, before the window layer dispatches the event, for every event of
/// those types, in the order monitors were added. Any thread; the window system must be set
/// up (KyrWindowSystem_init) for events to arrive. Never 0.
KyrInputMonitorToken KyrInputMonitor_add(uint64_t mask,
                                         std::function<void(const KyrInputEvent &event)> handler);
/// A global monitor: as above, for the events outside the application's windows; only moves
/// of the pointer come (without a window, in screen points).
KyrInputMonitorToken KyrInputMonitor_addGlobal(uint64_t mask,
                                               std::function<void(const KyrInputEvent &event)> handler);
/// Removes the monitor (local or global); once it returns the handler is not called again
/// (if the caller is not the main thread, it waits for the main thread). An unknown token is
/// ignored.
void KyrInputMonitor_remove(KyrInputMonitorToken token);

/// The modifier flags held now, as the last event showed them. Main thread.
uint64_t KyrInputEvent_getModifierFlags(void);
/// The pointer in screen points now (a round trip to X). Main thread.
void KyrInputEvent_getPointerLocation(double *x, double *y);
/// The primary screen's frame in X coordinates: screen points measure from its bottom left.
/// Main thread.
KyrPlatformRect KyrInputEvent_getPrimaryScreenFrame(void);
/// X coordinates of the desktop (pixels from the top left, y down) to screen points and back.
/// Main thread.
void KyrInputEvent_screenFromDesktop(double desktopX, double desktopY, double *x, double *y);
void KyrInputEvent_desktopFromScreen(double x, double y, double *desktopX, double *desktopY);
/// Whether the pointer shows a window-resize shape now (the window manager's, while a window
/// edge is dragged): the shown cursor's name is one of the resize cursors' names. Any thread.
bool KyrInputEvent_isResizeCursorShown(void);
/// Whether a cursor name is that of a resize cursor (the cursor themes' and X's core names).
bool KyrInputEvent_isResizeCursorName(const char *name);
/// Seconds within which a second press counts as a double click.
double KyrInputEvent_getDoubleClickInterval(void);

/// What a key press or release reports, from its evdev scan code, whether it went down, the
/// X modifier state before it (ShiftMask, LockMask, ControlMask, Mod1Mask for Alt, Mod4Mask
/// for Super) and the evdev codes of the keys held before it. Pure: the window layer and
/// the tests feed it.
struct KyrKeyTranslation {
  KyrInputEventType type;
  uint16_t keyCode;
  uint64_t modifierFlags;
  bool isARepeat;
};
KyrKeyTranslation KyrInputEvent_translateKey(uint32_t evdev, bool down, unsigned int xState,
                                             const bool heldBefore[256]);
/// The event flags of an X modifier state.
uint64_t KyrInputEvent_flagsOfXState(unsigned int xState);

/// The evdev scan code of a keycode of an X server's keyboard, found by the XKB name the
/// server gives the keycode (servers differ in their keycodes: evdev's, or the older XFree86
/// set); the keycode less 8 when the server names no keys. And back: the server's keycode of
/// an evdev scan code (0 for none). Any thread; one display is used by one thread at a time.
uint32_t KyrInputEvent_evdevOfXKeycode(struct _XDisplay *display, unsigned int keycode);
unsigned int KyrInputEvent_xKeycodeOfEvdev(struct _XDisplay *display, uint32_t evdev);
