#pragma once
// Input for display tests: key presses, pointer moves and button presses injected with XTest
// on the private X server, through a connection of the test's own, and a window of the
// window layer made ready to receive them (shown, focused, under the pointer when asked).

#include "platform/window/KyrInputEvent.h"
#include "platform/window/KyrKeyboardCodes.h"
#include "platform/window/KyrPlatformWindow.h"
#include "tests/platform/window/KyrWindowTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kyrtest {

/// The test's own X connection for injecting input.
inline Display *inputDisplay() {
  static Display *display = XOpenDisplay(nullptr);
  return display;
}

/// Presses (or releases) the key at an evdev position.
inline void injectKey(unsigned int evdev, bool down) {
  Display *display = inputDisplay();
  XTestFakeKeyEvent(display, KyrInputEvent_xKeycodeOfEvdev(display, evdev), down, CurrentTime);
  XFlush(display);
}

/// Presses and releases the key, with the modifier keys held around it.
inline void tapKey(unsigned int evdev, std::initializer_list<unsigned int> modifiers = {}) {
  for (unsigned int modifier : modifiers)
    injectKey(modifier, true);
  injectKey(evdev, true);
  injectKey(evdev, false);
  for (unsigned int modifier : modifiers)
    injectKey(modifier, false);
}

/// Moves the pointer to a desktop position (X pixels from the top left of the desktop).
inline void injectMove(int x, int y) {
  Display *display = inputDisplay();
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
}

/// Presses (or releases) a pointer button: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
inline void injectButton(unsigned int button, bool down) {
  Display *display = inputDisplay();
  XTestFakeButtonEvent(display, button, down, CurrentTime);
  XFlush(display);
}

/// The X window that has the keyboard focus now.
inline unsigned long focusedWindow() {
  Display *display = inputDisplay();
  Window focus = None;
  int revert;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

/// A shown window of the layer at a desktop rectangle, with the keyboard focus; NULL (the
/// test failed) when it didn't come up in time.
inline KyrPlatformWindow makeFocusedWindow(KyrPlatformRect frame, void *owner) {
  KyrPlatformWindow window = KyrPlatformWindow_create(frame, "input test", nullptr, owner);
  if (!window) {
    ADD_FAILURE() << "no window";
    return nullptr;
  }
  KyrPlatformWindow_show(window);
  unsigned long xWindow = KyrPlatformWindow_getXWindow(window);
  if (!pumpUntil([&] { return isMapped(xWindow); })) {
    ADD_FAILURE() << "the window was not mapped";
    return window;
  }
  KyrPlatformWindow_makeKey(window);
  if (!pumpUntil([&] { return focusedWindow() == xWindow; }))
    ADD_FAILURE() << "the window did not get the keyboard focus";
  return window;
}

}  // namespace kyrtest
