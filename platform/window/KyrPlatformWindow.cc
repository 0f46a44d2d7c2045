// Platform windows: SDL windows with their EGL surfaces, their X properties and cursors.

#include "platform/window/KyrPlatformWindow.h"

#include "common/KyrLog.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/window/KyrPlatformScreen.h"
#include "platform/window/KyrPlatformWindowInternal.h"
#include "platform/window/KyrSharedImage.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>

// Keeps one record for each window, tying an SDL window to its X window, EGL surface, optional
// shared image, cursor and delegate. KyrPlatformWindow_create enters it in windowsById; SDL events
// come in through KyrPlatformWindow_handleEvent, which finds the record by SDL id and calls the
// delegate. Changes go out through SDL or straight to X on SDL's connection. Full screen and
// maximizing are left to a window manager that supports them, and otherwise done here by frame,
// border and level. Events are compared with the stored frame, so that the echo of a change made
// here isn't reported again.
struct KyrPlatformWindowRecord {
  SDL_Window *sdlWindow = nullptr;
  uint32_t id = 0;
  Window xWindow = 0;
  EGLSurface surface = EGL_NO_SURFACE;
  bool swapIntervalSet = false;
  std::unique_ptr<KyrSharedImage> sharedImage;  ///< the drawing's, made at the window's size
  bool sharedImageRefused = false;              ///< the X server can't take one: swap instead
  KyrPlatformWindowDelegate *delegate = nullptr;
  void *owner = nullptr;
  KyrPlatformRect frame;  ///< as last learned
  bool bordered = true;
  bool closable = true;
  int level = 0;
  bool fullScreen = false;
  bool borderedBeforeFullScreen = true;
  int levelBeforeFullScreen = 0;
  bool maximizedWithoutManager = false;
  KyrPlatformRect frameBeforeMaximized;
  int cursor = KyrPlatformCursor_Arrow;
  Cursor xCursor = 0;
};

// Gives an empty vector alike for a missing property, another type than the one asked for, a
// format other than 32 and a failed request, so callers check the size. `count` is the most items
// to read; a longer property is cut. Xlib hands 32-bit items over as longs, 8 bytes each on 64-bit
// Linux, hence the cast.
std::vector<long> KyrPlatformWindow_readXProperty(Display *display, unsigned long window, const char *name,
                                                  unsigned long type, long count) {
  std::vector<long> values;
  Atom actualType;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False, type,
                         &actualType, &format, &n, &after, &data) == Success && data) {
    if (format == 32)
      values.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + n);
    XFree(data);
  }
  return values;
}

namespace {

std::map<uint32_t, KyrPlatformWindow> windowsById;  // main thread
// The window that last got the focus or was made key. Losing the focus doesn't clear it;
// destroying the window does.
KyrPlatformWindow mainWindow = nullptr;

// The connection that SDL made the windows on. Requests sent here stay in order with SDL's own,
// which a second connection couldn't promise.
Display *xDisplay() {
  return KyrWindowSystem_getSdlXDisplay();
}

Atom atom(const char *name) {
  return XInternAtom(xDisplay(), name, False);
}

// Motif hints: whether the window manager draws decoration, and whether it offers closing.
void writeMotifHints(KyrPlatformWindow window) {
  // Next to functionAll the other function bits would name exceptions, so a window that can't be
  // closed lists the four functions it allows instead: 2 | 4 | 8 | 16 = 30. A closable one sends
  // just 1.
  const unsigned long functionsFlag = 1, decorationsFlag = 2, functionAll = 1,
                      functionResize = 2, functionMove = 4, functionMinimize = 8,
                      functionMaximize = 16, decorationAll = 1;
  struct {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  } hints = {functionsFlag | decorationsFlag,
             window->closable ? functionAll
                              : functionResize | functionMove | functionMinimize | functionMaximize,
             window->bordered ? decorationAll : 0, 0, 0};
  Atom motif = atom("_MOTIF_WM_HINTS");
  // For format 32 Xlib reads an array of longs, whatever their size in memory: the struct is five
  // of them, and the count is in items, not bytes.
  XChangeProperty(xDisplay(), window->xWindow, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&hints), 5);
  XFlush(xDisplay());
}

// A property of a window on the windows' own connection (SDL's).
std::vector<long> readProperty(Window window, const char *name, Atom type, long count = 64) {
  return KyrPlatformWindow_readXProperty(xDisplay(), window, name, type, count);
}

bool hasAtom(const std::vector<long> &atoms, const char *name) {
  return std::find(atoms.begin(), atoms.end(), static_cast<long>(atom(name))) != atoms.end();
}

// A client message about a window to the window manager, through the root window.
void sendToWindowManager(Window window, const char *type, std::initializer_list<long> data) {
  Display *display = xDisplay();
  XEvent event;
  // Slots that the caller doesn't fill stay 0. A client message carries five longs, so `data` may
  // hold at most five.
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(type);
  event.xclient.format = 32;
  int i = 0;
  for (long value : data)
    event.xclient.data.l[i++] = value;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// _NET_WM_STATE: the property (read by a window manager when the window is mapped) and a
// request to a running window manager; one or two states at once.
void setNetWmState(KyrPlatformWindow window, bool set, const char *stateName,
                   const char *secondName = nullptr) {
  Display *display = xDisplay();
  std::vector<Atom> names = {atom(stateName)};
  if (secondName)
    names.push_back(atom(secondName));
  std::vector<Atom> states;
  // Drops the named states and keeps all others; setting then adds the names at the end. A state
  // set twice so appears once, and clearing is the same path without the addition.
  for (long value : readProperty(window->xWindow, "_NET_WM_STATE", XA_ATOM))
    if (std::find(names.begin(), names.end(), static_cast<Atom>(value)) == names.end())
      states.push_back(static_cast<Atom>(value));
  if (set)
    states.insert(states.end(), names.begin(), names.end());
  XChangeProperty(display, window->xWindow, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(states.data()), static_cast<int>(states.size()));
  // 1 at the end: a normal application.
  sendToWindowManager(window->xWindow, "_NET_WM_STATE",
                      {set ? 1 : 0, static_cast<long>(names[0]),
                       names.size() > 1 ? static_cast<long>(names[1]) : 0, 1});
}

// Whether the window manager reports the state on the window.
bool hasNetWmState(KyrPlatformWindow window, const char *stateName) {
  return hasAtom(readProperty(window->xWindow, "_NET_WM_STATE", XA_ATOM), stateName);
}

// The Xinerama index of the monitor with exactly these bounds (what
// _NET_WM_FULLSCREEN_MONITORS names); -1 when none has them.
long monitorIndex(KyrPlatformRect bounds) {
  int count = 0;
  XineramaScreenInfo *screens = XineramaIsActive(xDisplay()) ? XineramaQueryScreens(xDisplay(), &count)
                                                             : nullptr;
  long index = -1;
  for (int i = 0; i < count && index < 0; ++i)
    if (screens[i].x_org == bounds.x && screens[i].y_org == bounds.y &&
        screens[i].width == bounds.width && screens[i].height == bounds.height)
      index = screens[i].screen_number;
  if (screens)
    XFree(screens);
  return index;
}

// Asks X (or the window manager) for the content rectangle. The window has static gravity,
// so a window manager puts the content, not its decoration, at the place asked for.
void requestFrame(KyrPlatformWindow window, KyrPlatformRect frame) {
  // X refuses a width or height of 0 with an error, so both are at least 1. The stored frame isn't
  // touched here; that is left to the caller.
  XMoveResizeWindow(xDisplay(), window->xWindow, frame.x, frame.y,
                    static_cast<unsigned>(std::max(frame.width, 1)),
                    static_cast<unsigned>(std::max(frame.height, 1)));
  XFlush(xDisplay());
}

// Reads the hints before changing them, because writing replaces the whole property, with whatever
// SDL has put there.
void setStaticGravity(KyrPlatformWindow window) {
  XSizeHints *hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(xDisplay(), window->xWindow, hints, &supplied);
  hints->flags |= PWinGravity;
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(xDisplay(), window->xWindow, hints);
  XFree(hints);
}

// The circle cursor: a white disc of three quarters opacity with a faint black rim, 48 by
// 48 with its hot spot at the centre.
Cursor makeCircleCursor(Display *display) {
  const int size = 48;
  XcursorImage *image = XcursorImageCreate(size, size);
  if (!image)
    return 0;
  image->xhot = size / 2;
  image->yhot = size / 2;
  // Distances are taken at pixel centres around (24, 24) with radius 23, which leaves a pixel for
  // the soft edge. Near the centre fill is 1 and rim 0: alpha 0.75 becomes 191, the pixel
  // 0xBFBFBFBF. At distance 23 rim is 1: alpha 0.15 becomes 38 and white 0, the pixel 0x26000000.
  // From 24 on both are 0, which is transparent.
  const double centre = size / 2.0, radius = size / 2.0 - 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
      double fill = std::clamp(radius - distance + 0.5, 0.0, 1.0);
      double rim = std::clamp(1 - std::fabs(distance - radius), 0.0, 1.0);
      // Premultiplied ARGB: white at 0.75 inside, black at 0.15 on the rim.
      double alpha = fill * 0.75 * (1 - rim) + rim * 0.15;
      double white = fill * 0.75 * (1 - rim);
      auto channel = [](double v) { return static_cast<XcursorPixel>(std::lround(v * 255)); };
      image->pixels[y * size + x] = channel(alpha) << 24 | channel(white) << 16 |
                                    channel(white) << 8 | channel(white);
    }
  Cursor cursor = XcursorImageLoadCursor(display, image);
  XcursorImageDestroy(image);
  return cursor;
}

// Hides the pointer with a cursor whose 1 by 1 mask has its only bit clear, so that no pixel is
// drawn. The pixmap can be freed at once, as the server keeps what the cursor needs.
Cursor makeBlankCursor(Display *display, Window window) {
  char nothing = 0;
  Pixmap pixmap = XCreateBitmapFromData(display, window, &nothing, 1, 1);
  XColor black;
  memset(&black, 0, sizeof black);
  Cursor cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
  XFreePixmap(display, pixmap);
  return cursor;
}

// Makes a new cursor at each call, which the caller has to free. An unknown kind or a name that
// can't be loaded gives 0, and KyrPlatformWindow_setCursor then leaves the window to its parent's
// cursor.
Cursor makeCursor(Display *display, Window window, int kind) {
  const char *name = nullptr;
  switch (kind) {
    case KyrPlatformCursor_None: return makeBlankCursor(display, window);
    case KyrPlatformCursor_Arrow: name = "left_ptr"; break;
    case KyrPlatformCursor_Crosshair: name = "crosshair"; break;
    case KyrPlatformCursor_HandOpen: name = "openhand"; break;
    case KyrPlatformCursor_HandClosed: name = "closedhand"; break;
    case KyrPlatformCursor_IBeam: name = "xterm"; break;
    case KyrPlatformCursor_Circle: return makeCircleCursor(display);
    default: return 0;
  }
  Cursor cursor = XcursorLibraryLoadCursor(display, name);
  // A cursor theme may lack the two hand names; the fallbacks "hand2" and "fleur" are names from
  // X's standard cursor font.
  if (!cursor && kind == KyrPlatformCursor_HandOpen)
    cursor = XcursorLibraryLoadCursor(display, "hand2");
  if (!cursor && kind == KyrPlatformCursor_HandClosed)
    cursor = XcursorLibraryLoadCursor(display, "fleur");
  return cursor;
}

// On failure the surface stays EGL_NO_SURFACE: the window still exists, and
// KyrPlatformWindow_swapBuffers answers false for it.
void createSurface(KyrPlatformWindow window) {
  EGLDisplay display = KyrGlEgl_getDisplay();
  EGLConfig config = KyrGlEgl_getWindowConfig();
  if (display == EGL_NO_DISPLAY || !config) {
    KYR_LOG("Error: No EGL config for windows; the window stays empty.");
    return;
  }
  Window xWindow = window->xWindow;
  // The platform form of this call takes a pointer to the X window's id, not the id itself.
  window->surface = eglCreatePlatformWindowSurfaceEXT(display, config, &xWindow, nullptr);
  if (window->surface == EGL_NO_SURFACE)
    KYR_LOG("Error: Couldn't make the window's EGL surface (%s).", KyrGlEgl_errorText(eglGetError()));
}

void handleWindowEvent(KyrPlatformWindow window, const SDL_WindowEvent &event) {
  KyrPlatformWindowDelegate *delegate = window->delegate;
  switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
      if (event.data1 != window->frame.x || event.data2 != window->frame.y) {
        window->frame.x = event.data1;
        window->frame.y = event.data2;
        if (delegate)
          delegate->platformWindowDidMove(window);
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (event.data1 != window->frame.width || event.data2 != window->frame.height) {
        // The delegate may change both values. If the user drags to 800 by 500 and it answers 800
        // by 450, that size is requested, stored and told by platformWindowDidResize at once; the
        // event for 800 by 450 then equals the stored frame and ends at the test above.
        int width = event.data1, height = event.data2;
        if (delegate)
          delegate->platformWindowWillResize(window, &width, &height);
        if (width != event.data1 || height != event.data2) {
          // The owner wants another size: ask for it; its change comes back as an event.
          requestFrame(window, {window->frame.x, window->frame.y, width, height});
        }
        window->frame.width = width;
        window->frame.height = height;
        if (delegate)
          delegate->platformWindowDidResize(window);
      }
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      if (delegate)
        delegate->platformWindowNeedsDisplay(window);
      break;
    case SDL_WINDOWEVENT_ENTER:
      // SDL puts its own cursor on the window the pointer enters: the window's comes back.
      if (window->xCursor)
        XDefineCursor(xDisplay(), window->xWindow, window->xCursor);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      mainWindow = window;
      if (delegate)
        delegate->platformWindowDidBecomeKey(window);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (delegate)
        delegate->platformWindowDidResignKey(window);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      if (delegate)
        delegate->platformWindowCloseRequested(window);
      break;
    default:
      break;
  }
}

}  // namespace

// Events whose window isn't in the map, such as those still queued for a window just destroyed,
// are dropped by the lookup.
void KyrPlatformWindow_handleEvent(const SDL_Event &event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if (KyrPlatformWindow window = KyrPlatformWindow_fromSdlWindowId(event.window.windowID))
        handleWindowEvent(window, event.window);
      break;
    case SDL_KEYDOWN:
      if (KyrPlatformWindow window = KyrPlatformWindow_fromSdlWindowId(event.key.windowID))
        if (window->delegate)
          window->delegate->platformWindowKeyDown(window, event.key);
      break;
    case SDL_TEXTINPUT:
      if (KyrPlatformWindow window = KyrPlatformWindow_fromSdlWindowId(event.text.windowID))
        if (window->delegate)
          window->delegate->platformWindowTextInput(window, event.text.text);
      break;
    case SDL_MOUSEWHEEL:
      // SDL gives a flipped wheel the opposite sign, as with natural scrolling. Negating it gives
      // the delegate the same sign for the same turn of the wheel in either setting.
      if (KyrPlatformWindow window = KyrPlatformWindow_fromSdlWindowId(event.wheel.windowID))
        if (window->delegate)
          window->delegate->platformWindowScrollWheel(
              window, event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.preciseY
                                                                       : event.wheel.preciseY);
      break;
    default:
      break;
  }
}

KyrPlatformWindow KyrWindowSystem_getMainWindow(void) {
  return mainWindow;
}

// The window starts hidden, until KyrPlatformWindow_show. Gives null when the window system, SDL
// or the check for an X window fails, but not when only the EGL surface does. The caller ends the
// window with KyrPlatformWindow_destroy. The delegate is kept as a plain pointer, so it has to
// outlive the window.
KyrPlatformWindow KyrPlatformWindow_create(KyrPlatformRect content, const char *title,
                                           KyrPlatformWindowDelegate *delegate, void *owner) {
  if (!KyrWindowSystem_init())
    return nullptr;
  SDL_Window *sdlWindow =
      SDL_CreateWindow(title ? title : "", content.x, content.y, std::max(content.width, 1),
                       std::max(content.height, 1), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!sdlWindow) {
    KYR_LOG("Error: Couldn't create a window: %s", SDL_GetError());
    return nullptr;
  }
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo checks the version in the struct and fails without it, so it is filled in
  // first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) {
    KYR_LOG("Error: The window isn't an X window: %s", SDL_GetError());
    SDL_DestroyWindow(sdlWindow);
    return nullptr;
  }
  auto window = new KyrPlatformWindowRecord;
  window->sdlWindow = sdlWindow;
  window->id = SDL_GetWindowID(sdlWindow);
  window->xWindow = info.info.x11.window;
  window->delegate = delegate;
  window->owner = owner;
  // This is the frame asked for. A window manager that places the window elsewhere corrects it
  // through the moved and size events.
  window->frame = {content.x, content.y, std::max(content.width, 1), std::max(content.height, 1)};
  windowsById[window->id] = window;
  setStaticGravity(window);
  createSurface(window);
  return window;
}

// The surface, the shared image and the cursor go first, while the X window they were made for
// still exists. Erasing the map entry makes later events find nothing, and clearing mainWindow
// keeps it from pointing at freed memory. The delegate isn't told.
void KyrPlatformWindow_destroy(KyrPlatformWindow window) {
  if (!window)
    return;
  if (window->surface != EGL_NO_SURFACE) {
    // Not while a frame is drawn into it.
    KyrGlContext_perform([&](KyrGlContextObj) {
      eglDestroySurface(KyrGlEgl_getDisplay(), window->surface);
    });
    window->surface = EGL_NO_SURFACE;
  }
  window->sharedImage.reset();
  if (window->xCursor)
    XFreeCursor(xDisplay(), window->xCursor);
  windowsById.erase(window->id);
  if (mainWindow == window)
    mainWindow = nullptr;
  SDL_DestroyWindow(window->sdlWindow);
  delete window;
}

KyrPlatformWindow KyrPlatformWindow_fromSdlWindowId(uint32_t windowId) {
  auto found = windowsById.find(windowId);
  return found == windowsById.end() ? nullptr : found->second;
}

KyrPlatformWindow KyrPlatformWindow_fromXWindow(unsigned long xWindow) {
  for (const auto &entry : windowsById)
    if (entry.second->xWindow == xWindow)
      return entry.second;
  return nullptr;
}

uint32_t KyrPlatformWindow_getSdlWindowId(KyrPlatformWindow window) {
  return window ? window->id : 0;
}

unsigned long KyrPlatformWindow_getXWindow(KyrPlatformWindow window) {
  return window ? window->xWindow : 0;
}

SDL_Window *KyrPlatformWindow_getSdlWindow(KyrPlatformWindow window) {
  return window ? window->sdlWindow : nullptr;
}

void *KyrPlatformWindow_getOwner(KyrPlatformWindow window) {
  return window ? window->owner : nullptr;
}

EGLSurface KyrPlatformWindow_getEglSurface(KyrPlatformWindow window) {
  return window ? window->surface : EGL_NO_SURFACE;
}

// The calling thread needs a current context that draws to this surface: eglSwapBuffers requires
// it, and eglSwapInterval acts on whichever surface is current. That is why the interval is set
// here at the first swap and not in createSurface.
bool KyrPlatformWindow_swapBuffers(KyrPlatformWindow window) {
  if (!window || window->surface == EGL_NO_SURFACE)
    return false;
  EGLDisplay display = KyrGlEgl_getDisplay();
  if (!window->swapIntervalSet) {
    // No vsync: frames are paced by the player's clock.
    eglSwapInterval(display, 0);
    window->swapIntervalSet = true;
  }
  if (!eglSwapBuffers(display, window->surface)) {
    KYR_LOG("Error: eglSwapBuffers failed (%s).", KyrGlEgl_errorText(eglGetError()));
    return false;
  }
  return true;
}

// Keeps one image and replaces it when another size is asked for, so a pointer from an earlier
// call ends with the old size. Null tells the caller to use KyrPlatformWindow_swapBuffers instead:
// after one failed creation each later call gives null without trying again, whatever the size.
uint8_t *KyrPlatformWindow_getSharedPixels(KyrPlatformWindow window, int width, int height) {
  if (!window || window->sharedImageRefused)
    return nullptr;
  std::unique_ptr<KyrSharedImage> &image = window->sharedImage;
  if (!image || image->width() != width || image->height() != height) {
    image.reset();
    image = KyrSharedImage::create(window->xWindow, width, height);
    // Asked once: what refused it stays so.
    window->sharedImageRefused = !image;
  }
  return image ? image->pixels() : nullptr;
}

// False also while there is no image, so KyrPlatformWindow_getSharedPixels has to come first.
bool KyrPlatformWindow_showSharedPixels(KyrPlatformWindow window) {
  return window && window->sharedImage && window->sharedImage->show();
}

KyrPlatformRect KyrPlatformWindow_getFrame(KyrPlatformWindow window) {
  return window ? window->frame : KyrPlatformRect{};
}

// Asks the server, where KyrPlatformWindow_getFrame gives the frame last learned; the stored frame
// isn't updated. The attributes' x and y are relative to the parent, often the manager's
// decoration, so the window's origin is translated to the root instead. If X fails, the stored
// frame is the answer.
KyrPlatformRect KyrPlatformWindow_queryFrame(KyrPlatformWindow window) {
  if (!window)
    return {};
  Display *display = xDisplay();
  XWindowAttributes attributes;
  Window child;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display, window->xWindow, &attributes) ||
      !XTranslateCoordinates(display, window->xWindow, attributes.root, 0, 0, &x, &y, &child))
    return window->frame;
  return {x, y, attributes.width, attributes.height};
}

void KyrPlatformWindow_setFrame(KyrPlatformWindow window, KyrPlatformRect frame) {
  if (!window)
    return;
  frame.width = std::max(frame.width, 1);
  frame.height = std::max(frame.height, 1);
  // The old frame is kept for the comparison below, and the new one stored before the callbacks,
  // which may read it. A window manager may decide otherwise; the events then bring in the real
  // frame. platformWindowWillResize isn't asked about sizes set here.
  KyrPlatformRect old = window->frame;
  requestFrame(window, frame);
  window->frame = frame;
  // As a window system tells of its own changes: at once, inside the call.
  if (window->delegate) {
    if (frame.width != old.width || frame.height != old.height)
      window->delegate->platformWindowDidResize(window);
    if (frame.x != old.x || frame.y != old.y)
      window->delegate->platformWindowDidMove(window);
  }
}

KyrPlatformFrameExtents KyrPlatformWindow_getFrameExtents(KyrPlatformWindow window) {
  KyrPlatformFrameExtents extents;
  if (!window)
    return extents;
  // The values come in EWMH's order: left, right, top, bottom. When the property isn't set, as
  // without a window manager, the default extents are given.
  std::vector<long> values = readProperty(window->xWindow, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  if (values.size() == 4)
    extents = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
               static_cast<int>(values[3])};
  return extents;
}

void KyrPlatformWindow_setMinimumSize(KyrPlatformWindow window, int width, int height) {
  if (window)
    SDL_SetWindowMinimumSize(window->sdlWindow, std::max(width, 1), std::max(height, 1));
}

// Equal smallest and largest ratios hold the window to one shape: 16 and 9 allow 1280 by 720 but
// not 1280 by 800. A width or height of 0 or less lifts the limit. It is a hint that the window
// manager enforces, and the other hints are read first so that writing keeps them.
void KyrPlatformWindow_setAspectHint(KyrPlatformWindow window, int width, int height) {
  if (!window)
    return;
  Display *display = xDisplay();
  XSizeHints *hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(display, window->xWindow, hints, &supplied);
  if (width > 0 && height > 0) {
    hints->flags |= PAspect;
    hints->min_aspect.x = hints->max_aspect.x = width;
    hints->min_aspect.y = hints->max_aspect.y = height;
  } else {
    hints->flags &= ~PAspect;
  }
  XSetWMNormalHints(display, window->xWindow, hints);
  XFree(hints);
  XFlush(display);
}

void KyrPlatformWindow_setTitle(KyrPlatformWindow window, const char *title) {
  if (window)
    SDL_SetWindowTitle(window->sdlWindow, title ? title : "");
}

void KyrPlatformWindow_setBordered(KyrPlatformWindow window, bool bordered) {
  if (!window || window->bordered == bordered)
    return;
  // Stored first, because writeMotifHints writes border and closing together from the record.
  window->bordered = bordered;
  writeMotifHints(window);
}

void KyrPlatformWindow_setResizable(KyrPlatformWindow window, bool resizable) {
  if (window)
    SDL_SetWindowResizable(window->sdlWindow, resizable ? SDL_TRUE : SDL_FALSE);
}

void KyrPlatformWindow_setClosable(KyrPlatformWindow window, bool closable) {
  if (!window)
    return;
  window->closable = closable;
  writeMotifHints(window);
}

void KyrPlatformWindow_setLevel(KyrPlatformWindow window, int level) {
  if (!window || window->level == level)
    return;
  window->level = level;
  // Both states are written at each change, so going from 1 to -1 takes ABOVE off as well as
  // putting BELOW on. Only the sign counts: 1 and 5 give the same state.
  setNetWmState(window, level > 0, "_NET_WM_STATE_ABOVE");
  setNetWmState(window, level < 0, "_NET_WM_STATE_BELOW");
  // Restacks directly as well, which has its effect even when no window manager reads the states.
  if (level > 0)
    XRaiseWindow(xDisplay(), window->xWindow);
  else if (level < 0)
    XLowerWindow(xDisplay(), window->xWindow);
  XFlush(xDisplay());
}

void KyrPlatformWindow_setFullScreen(KyrPlatformWindow window, bool fullScreen,
                                     KyrPlatformRect screenBounds) {
  // Leaving a full screen that isn't on does nothing, while entering one that is on goes through
  // as a refit, since the screen's bounds may have changed.
  if (!window || (!fullScreen && !window->fullScreen))
    return;
  bool refit = fullScreen && window->fullScreen;
  window->fullScreen = fullScreen;
  if (KyrPlatformWindow_hasWindowManager()) {
    // The window manager fits its full-screen windows to their screens' changes itself.
    if (refit)
      return;
    if (fullScreen) {
      // The message names the monitors that bound the window at the top, bottom, left and right,
      // here one monitor for all four. It goes before the state, so that the manager knows the
      // monitor when it enlarges the window. It is left out when no monitor has exactly these
      // bounds.
      long index = monitorIndex(screenBounds);
      if (index >= 0 && hasAtom(readProperty(DefaultRootWindow(xDisplay()), "_NET_SUPPORTED", XA_ATOM),
                                "_NET_WM_FULLSCREEN_MONITORS"))
        sendToWindowManager(window->xWindow, "_NET_WM_FULLSCREEN_MONITORS",
                            {index, index, index, index, 1});
    }
    setNetWmState(window, fullScreen, "_NET_WM_STATE_FULLSCREEN");
    return;
  }
  // No window manager: the program's own full screen.
  if (refit) {
    if (!(window->frame == screenBounds))
      KyrPlatformWindow_setFrame(window, screenBounds);
  } else if (fullScreen) {
    // Saved before the calls below overwrite both fields. Leaving full screen restores these two;
    // the frame stays at the screen's bounds until the caller sets another.
    window->borderedBeforeFullScreen = window->bordered;
    window->levelBeforeFullScreen = window->level;
    KyrPlatformWindow_setBordered(window, false);
    KyrPlatformWindow_setLevel(window, 1);
    KyrPlatformWindow_setFrame(window, screenBounds);
  } else {
    KyrPlatformWindow_setLevel(window, window->levelBeforeFullScreen);
    KyrPlatformWindow_setBordered(window, window->borderedBeforeFullScreen);
  }
}

void KyrPlatformWindow_setMaximized(KyrPlatformWindow window, bool maximized) {
  // The test also keeps a second maximize from saving the maximized frame as the one to go back
  // to.
  if (!window || KyrPlatformWindow_isMaximized(window) == maximized)
    return;
  if (KyrPlatformWindow_hasWindowManager()) {
    // Both directions go in one message, so the manager can make a single change of them.
    setNetWmState(window, maximized, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    return;
  }
  KyrPlatformScreen screen;
  if (maximized && !KyrPlatformScreen_getScreenOfRect(window->frame, &screen))
    return;
  window->maximizedWithoutManager = maximized;
  if (maximized) {
    window->frameBeforeMaximized = window->frame;
    // Panels still count here when a manager runs that KyrPlatformWindow_hasWindowManager doesn't
    // accept for lack of full screen; with none at all the work area is the whole display.
    KyrPlatformWindow_setFrame(window, KyrPlatformScreen_getWorkArea(screen));
  } else {
    KyrPlatformWindow_setFrame(window, window->frameBeforeMaximized);
  }
}

// The user can maximize through the manager too, so its property is asked and not the record. Both
// directions have to be set: a window enlarged only in height doesn't count.
bool KyrPlatformWindow_isMaximized(KyrPlatformWindow window) {
  if (!window)
    return false;
  if (KyrPlatformWindow_hasWindowManager())
    return hasNetWmState(window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           hasNetWmState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
  return window->maximizedWithoutManager;
}

void KyrPlatformWindow_setOpacity(KyrPlatformWindow window, float opacity) {
  if (window)
    SDL_SetWindowOpacity(window->sdlWindow, std::clamp(opacity, 0.0f, 1.0f));
}

float KyrPlatformWindow_getOpacity(KyrPlatformWindow window) {
  float opacity = 1;
  if (window)
    SDL_GetWindowOpacity(window->sdlWindow, &opacity);
  return opacity;
}

void KyrPlatformWindow_setCursor(KyrPlatformWindow window, int cursor) {
  if (!window)
    return;
  Display *display = xDisplay();
  Cursor made = makeCursor(display, window->xWindow, cursor);
  // The new cursor is on the window before the old one is freed. It is then kept in the record,
  // because the enter event has to put it back after SDL's.
  if (made)
    XDefineCursor(display, window->xWindow, made);
  else
    XUndefineCursor(display, window->xWindow);
  if (window->xCursor)
    XFreeCursor(display, window->xCursor);
  window->xCursor = made;
  window->cursor = cursor;
  XFlush(display);
}

void KyrPlatformWindow_show(KyrPlatformWindow window) {
  if (window)
    SDL_ShowWindow(window->sdlWindow);
}

void KyrPlatformWindow_hide(KyrPlatformWindow window) {
  if (window)
    SDL_HideWindow(window->sdlWindow);
}

bool KyrPlatformWindow_isVisible(KyrPlatformWindow window) {
  return window && (SDL_GetWindowFlags(window->sdlWindow) & SDL_WINDOW_SHOWN);
}

// Doesn't wait for SDL's focus event: mainWindow changes at once, then the old window's delegate
// hears that it resigned and the new one's that it became key. Both callbacks already see the new
// main window.
void KyrPlatformWindow_makeKey(KyrPlatformWindow window) {
  if (!window)
    return;
  SDL_RaiseWindow(window->sdlWindow);
  SDL_SetWindowInputFocus(window->sdlWindow);
  if (mainWindow != window) {
    KyrPlatformWindow previous = mainWindow;
    mainWindow = window;
    if (previous && previous->delegate)
      previous->delegate->platformWindowDidResignKey(previous);
    if (window->delegate)
      window->delegate->platformWindowDidBecomeKey(window);
  }
}

void KyrPlatformWindow_minimize(KyrPlatformWindow window) {
  if (window)
    SDL_MinimizeWindow(window->sdlWindow);
}

KyrPlatformWindow KyrPlatformWindow_next(KyrPlatformWindow window) {
  if (!window)
    return nullptr;
  // Ids grow with every window made: the map's order is the order of making.
  auto after = windowsById.upper_bound(window->id);
  // Starts behind the window and wraps round, one step for each window, so the window itself comes
  // last: with ids 1, 2 and 3, from 3 the order is 1, 2, 3. Hidden windows are passed over, and
  // null means that no other one is visible.
  for (size_t i = 0; i < windowsById.size(); ++i, ++after) {
    if (after == windowsById.end())
      after = windowsById.begin();
    if (after->second != window && KyrPlatformWindow_isVisible(after->second))
      return after->second;
  }
  return nullptr;
}

// In the order of making, as the map is sorted by id. The pointers hold until their windows are
// destroyed.
std::vector<KyrPlatformWindow> KyrPlatformWindow_getVisible(void) {
  std::vector<KyrPlatformWindow> visible;
  for (const auto &entry : windowsById)
    if (KyrPlatformWindow_isVisible(entry.second))
      visible.push_back(entry.second);
  return visible;
}
