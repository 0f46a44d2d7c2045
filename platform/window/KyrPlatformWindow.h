#pragma once
// A platform window: one SDL window (a plain X window) with its EGL window surface.
//
// Coordinates are X's: pixels, origin at the top left of the whole desktop (the primary
// screen's top left is not necessarily 0,0), y growing downwards. The window's frame is its
// content area (the layer draws no decoration; a window manager adds its own outside, and
// places the content where it is asked to: the windows have static gravity).
// The backing scale factor is 1.
//
// Main thread for everything, unless a function says otherwise. The window's owner (the
// object that made it, a graphics window) hears about it through its delegate.

#include "platform/window/KyrWindowSystem.h"

#include <epoxy/egl.h>

#include <cstdint>
#include <vector>

struct KyrPlatformRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const KyrPlatformRect &) const = default;
};

/// What a window tells its owner, on the main thread, from the event pump.
class KyrPlatformWindowDelegate {
 public:
  virtual ~KyrPlatformWindowDelegate() = default;
  /// The content size is about to change to `width` × `height` by someone other than the
  /// program (a window manager, another client); the delegate may change the size it wants
  /// (minimum size, aspect lock). The window then asks X for the size the delegate left.
  virtual void platformWindowWillResize(KyrPlatformWindow, int *width, int *height) {
    (void)width;
    (void)height;
  }
  virtual void platformWindowDidResize(KyrPlatformWindow) {}
  virtual void platformWindowDidMove(KyrPlatformWindow) {}
  /// Part of the window was uncovered: its contents must be drawn again.
  virtual void platformWindowNeedsDisplay(KyrPlatformWindow) {}
  virtual void platformWindowDidBecomeKey(KyrPlatformWindow) {}
  virtual void platformWindowDidResignKey(KyrPlatformWindow) {}
  /// A key went down while the window had the keyboard focus; true when handled.
  virtual bool platformWindowKeyDown(KyrPlatformWindow, const SDL_KeyboardEvent &) { return false; }
  /// The user asked to close the window (a window manager's close button).
  virtual void platformWindowCloseRequested(KyrPlatformWindow) {}
  /// Text typed while the window had the keyboard focus, as the keyboard layout and input
  /// method composed it (UTF-8; printable characters only: Return, Tab and Backspace come as
  /// key downs).
  virtual void platformWindowTextInput(KyrPlatformWindow, const char *utf8) { (void)utf8; }
  /// The wheel turned over the window: `deltaY` steps, positive away from the user.
  virtual void platformWindowScrollWheel(KyrPlatformWindow, double deltaY) { (void)deltaY; }
};

/// Creates a hidden window with that content rectangle, resizable, with a title bar when a
/// window manager gives one. NULL (logged) when the window system is not available or SDL
/// refuses. `owner` is handed back by KyrPlatformWindow_getOwner.
KyrPlatformWindow KyrPlatformWindow_create(KyrPlatformRect content, const char *title,
                                           KyrPlatformWindowDelegate *delegate, void *owner);
/// Destroys the EGL surface, then the window. NULL is ignored.
void KyrPlatformWindow_destroy(KyrPlatformWindow window);

// Lookups. Main thread.
KyrPlatformWindow KyrPlatformWindow_fromSdlWindowId(uint32_t windowId);
KyrPlatformWindow KyrPlatformWindow_fromXWindow(unsigned long xWindow);
uint32_t KyrPlatformWindow_getSdlWindowId(KyrPlatformWindow window);
unsigned long KyrPlatformWindow_getXWindow(KyrPlatformWindow window);
SDL_Window *KyrPlatformWindow_getSdlWindow(KyrPlatformWindow window);
/// Any thread (fixed at creation).
void *KyrPlatformWindow_getOwner(KyrPlatformWindow window);

/// Any thread (fixed at creation): the window's EGL surface, EGL_NO_SURFACE when none could
/// be made. Draw with KyrGlContext_performOnSurface, then KyrPlatformWindow_swapBuffers.
EGLSurface KyrPlatformWindow_getEglSurface(KyrPlatformWindow window);
/// Inside a perform-on-surface block of this window: shows what was drawn.
bool KyrPlatformWindow_swapBuffers(KyrPlatformWindow window);
/// The drawing's thread, outside the GL for the showing: a finished picture of `width` ×
/// `height` BGRA pixels is read (glReadPixels, GL_BGRA, pack alignment 4) into these bytes of
/// X shared memory and shown by KyrPlatformWindow_showSharedPixels, which waits for the X
/// server's copy with the GL lock free. NULL where the X server can't share our memory (then
/// and from then on: draw into the surface and swap). Made again for another size.
uint8_t *KyrPlatformWindow_getSharedPixels(KyrPlatformWindow window, int width, int height);
bool KyrPlatformWindow_showSharedPixels(KyrPlatformWindow window);

// Geometry.
/// The content rectangle as the layer last learned it (creation, its own changes, X's
/// configure events).
KyrPlatformRect KyrPlatformWindow_getFrame(KyrPlatformWindow window);
/// The content rectangle as X has it now (a round trip); the cached frame on failure.
KyrPlatformRect KyrPlatformWindow_queryFrame(KyrPlatformWindow window);
/// Moves and resizes the content; the delegate hears of it as of any change. Under a window
/// manager the window lands there once the manager has handled the request.
void KyrPlatformWindow_setFrame(KyrPlatformWindow window, KyrPlatformRect frame);
/// The room a window manager's decoration takes around the content (_NET_FRAME_EXTENTS);
/// all 0 without decoration or window manager.
struct KyrPlatformFrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};
KyrPlatformFrameExtents KyrPlatformWindow_getFrameExtents(KyrPlatformWindow window);
void KyrPlatformWindow_setMinimumSize(KyrPlatformWindow window, int width, int height);
/// Asks the window manager to keep the content at width:height (0, 0: no lock).
void KyrPlatformWindow_setAspectHint(KyrPlatformWindow window, int width, int height);

// Appearance.
void KyrPlatformWindow_setTitle(KyrPlatformWindow window, const char *title);
/// Without decoration (full screen) or with.
void KyrPlatformWindow_setBordered(KyrPlatformWindow window, bool bordered);
void KyrPlatformWindow_setResizable(KyrPlatformWindow window, bool resizable);
/// Asks the window manager for a title bar without a close button (Motif hints).
void KyrPlatformWindow_setClosable(KyrPlatformWindow window, bool closable);
/// 0 normal; 1 above the others (_NET_WM_STATE_ABOVE); -1 below them (_NET_WM_STATE_BELOW).
void KyrPlatformWindow_setLevel(KyrPlatformWindow window, int level);
/// Full screen on the display whose bounds are given, or back. Under a window manager that
/// offers it, through EWMH (_NET_WM_STATE_FULLSCREEN, and _NET_WM_FULLSCREEN_MONITORS for that
/// display where offered): the manager covers the display with the window, above its
/// panels; the window must already stand on that display. Without one the window loses its
/// decoration, is kept above the others and covers the bounds. Asked again while full screen,
/// it covers the display's new bounds. Leaving gives the decoration and level back; the
/// caller puts the window where it wants it.
void KyrPlatformWindow_setFullScreen(KyrPlatformWindow window, bool fullScreen,
                                     KyrPlatformRect screenBounds);
/// Maximised (the window manager's _NET_WM_STATE_MAXIMIZED_VERT and _HORZ) or back. Without a
/// window manager the window covers its display's work area, and goes back to where it was.
void KyrPlatformWindow_setMaximized(KyrPlatformWindow window, bool maximized);
bool KyrPlatformWindow_isMaximized(KyrPlatformWindow window);
/// 0 to 1; works where a compositor shows window opacity.
void KyrPlatformWindow_setOpacity(KyrPlatformWindow window, float opacity);
float KyrPlatformWindow_getOpacity(KyrPlatformWindow window);

/// Mouse cursors shown over a window.
enum KyrPlatformCursor : int {
  KyrPlatformCursor_None = 0,
  KyrPlatformCursor_Arrow = 1,
  KyrPlatformCursor_Crosshair = 2,
  KyrPlatformCursor_HandOpen = 3,
  KyrPlatformCursor_HandClosed = 4,
  KyrPlatformCursor_IBeam = 5,
  KyrPlatformCursor_Circle = 6,
};
/// Shows the cursor over the window (an unknown value: the window system's default).
void KyrPlatformWindow_setCursor(KyrPlatformWindow window, int cursor);

// Order and focus.
void KyrPlatformWindow_show(KyrPlatformWindow window);
void KyrPlatformWindow_hide(KyrPlatformWindow window);
bool KyrPlatformWindow_isVisible(KyrPlatformWindow window);
/// Raises the window and gives it the keyboard focus; it becomes the main window.
void KyrPlatformWindow_makeKey(KyrPlatformWindow window);
void KyrPlatformWindow_minimize(KyrPlatformWindow window);
/// The program's next visible window after `window` in the order they were made, the first
/// after the last; NULL when it has no other.
KyrPlatformWindow KyrPlatformWindow_next(KyrPlatformWindow window);
/// The program's visible windows in the order they were made.
std::vector<KyrPlatformWindow> KyrPlatformWindow_getVisible(void);

/// Whether an EWMH window manager runs on the display (_NET_SUPPORTING_WM_CHECK names a live
/// window) and offers full screen. Any thread.
bool KyrPlatformWindow_hasWindowManager(void);
