// The window layer's set-up, event pump and hooks, and its two X connections.

#include "platform/window/KyrWindowSystem.h"

#include "common/KyrLog.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/window/KyrPlatformWindowInternal.h"
#include "platform/window/KyrXError.h"

#include <SDL2/SDL_syswm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

std::atomic<bool> available{false};
std::atomic<bool> wakeupPending{false};
uint32_t wakeupEventType = 0;
Display *sdlDisplay = nullptr;

struct Hook {
  KyrWindowEventHookToken token;
  std::function<bool(const SDL_Event &)> function;
  bool removed = false;
};
typedef std::vector<std::shared_ptr<Hook>> HookList;
// Main thread. Replaced as a whole when a hook is added or removed, never changed in place:
// an event walks the list it found while its hooks add or remove hooks. NULL: none yet.
std::shared_ptr<const HookList> hooks;
KyrWindowEventHookToken nextHookToken = 1;

// The layer's own X connection for queries from any thread, and the GL layer's connection.
std::mutex queryMutex;
Display *queryDisplay = nullptr;
bool queryDisplayTried = false;

// Every X connection of the process, for the exit: never freed.
std::mutex connectionsMutex;
std::vector<Display *> *connections = nullptr;
std::atomic<bool> connectionsClosed{false};

// At exit, however the process ends: the connections are shut, so that the X server takes the
// windows off the screen now, even while a thread stuck on a file system that does not answer
// keeps the dying process (and so its sockets) alive. Their memory is left to the process.
void closeConnections() {
  std::lock_guard<std::mutex> lock(connectionsMutex);
  connectionsClosed = true;
  if (connections)
    for (Display *display : *connections)
      shutdown(ConnectionNumber(display), SHUT_RDWR);
}

// A thread that still speaks X once the connections are shut ends the process there, quietly
// and with the status it was ending with (a failure stays a failure): it is ending already.
// Before that, Xlib's own handler.
int (*untrappedIoHandler)(Display *) = nullptr;
int onIoError(Display *display) {
  if (connectionsClosed)
    _exit(KyrEventLoop_endingStatus());
  return untrappedIoHandler ? untrappedIoHandler(display) : 0;
}

bool displayIsSet() {
  const char *name = getenv("DISPLAY");
  return name && *name;
}

// The GL context's display: the X11 platform on a connection of the GL layer's own, never
// SDL's.
EGLDisplay openGlDisplay() {
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    KYR_LOG("Error: Couldn't open the X display for OpenGL; windows will stay empty.");
    return EGL_NO_DISPLAY;
  }
  KyrWindowSystem_rememberConnection(display);
  EGLDisplay eglDisplay = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, display, nullptr);
  if (eglDisplay == EGL_NO_DISPLAY) {
    KYR_LOG("Error: EGL has no X11 platform display (%s).", KyrGlEgl_errorText(eglGetError()));
    XCloseDisplay(display);
  }
  return eglDisplay;
}

// Before main: with a display, X is made thread-safe and the GL context goes on X11.
struct StartUp {
  StartUp() {
    if (!displayIsSet())
      return;
    XInitThreads();
    untrappedIoHandler = XSetIOErrorHandler(onIoError);
    KyrEventLoop_addExitAction(closeConnections);
    KyrGlEgl_setDisplayFactory(openGlDisplay);
  }
} startUp;

void wakeUp() {
  if (wakeupPending.exchange(true))
    return;
  SDL_Event event;
  SDL_zero(event);
  event.type = wakeupEventType;
  SDL_PushEvent(&event);
}

bool runHooks(const SDL_Event &event) {
  // A hook may add or remove hooks: those removed meanwhile are skipped.
  std::shared_ptr<const HookList> current = hooks;
  if (current)
    for (const std::shared_ptr<Hook> &hook : *current)
      if (!hook->removed && hook->function(event))
        return true;
  return false;
}

// The modifiers of the last key pressed, as its X event has them (main thread).
bool keyPressSeen = false;
unsigned int keyPressModifiers = 0;
// Whether AltGr (right Alt on layouts that make it the level-three shift, not Alt) was held.
bool keyPressAltGr = false;

// A key with the modifiers it was pressed with. SDL gives a key the modifiers it holds when it
// reads the key, and it matches what it holds to the keyboard as it is now whenever the pointer
// enters a window or the focus comes: a Ctrl+F read after that, once Ctrl is up, would come
// as a bare F. The key's X event, which SDL hands over just before it, has them as they were.
SDL_Event withModifiersPressed(const SDL_Event &event) {
  if (event.type == SDL_SYSWMEVENT) {
    if (event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
        event.syswm.msg->msg.x11.event.type == KeyPress) {
      const XKeyEvent &key = event.syswm.msg->msg.x11.event.xkey;
      keyPressSeen = true;
      keyPressModifiers = key.state;
      unsigned int altGr = XkbKeysymToModifiers(key.display, XK_ISO_Level3_Shift) |
                           XkbKeysymToModifiers(key.display, XK_Mode_switch);
      keyPressAltGr = (key.state & altGr & ~Mod1Mask) != 0;
    }
    return event;
  }
  if (event.type != SDL_KEYDOWN || !keyPressSeen)
    return event;
  keyPressSeen = false;
  SDL_Event pressed = event;
  uint16_t &mod = pressed.key.keysym.mod;
  auto held = [&mod](bool down, uint16_t both, uint16_t left) {
    if (!down)
      mod &= ~both;
    else if (!(mod & both))
      mod |= left;
  };
  held(keyPressModifiers & ShiftMask, KMOD_SHIFT, KMOD_LSHIFT);
  held(keyPressModifiers & ControlMask, KMOD_CTRL, KMOD_LCTRL);
  // Alt, as the input monitor takes it (Mod1). AltGr is no Mod1: SDL gives it as right Alt,
  // which is kept as SDL gave it (Ctrl+AltGr+E records as Ctrl+Alt+E does).
  if (keyPressModifiers & Mod1Mask)
    held(true, KMOD_ALT, KMOD_LALT);
  else
    mod &= keyPressAltGr ? ~KMOD_LALT : ~KMOD_ALT;
  return pressed;
}

void handleEvent(const SDL_Event &received) {
  if (received.type == wakeupEventType) {
    wakeupPending = false;
    return;
  }
  const SDL_Event event = withModifiersPressed(received);
  if (runHooks(event))
    return;
  if (event.type == SDL_QUIT)
    return;  // the program decides when it ends (the last window closing is not it)
  KyrPlatformWindow_handleEvent(event);
}

}  // namespace

bool KyrWindowSystem_init(void) {
  static bool answer = [] {
    if (!displayIsSet()) {
      KYR_LOG("No X display ($DISPLAY is not set); windows can't be shown.");
      return false;
    }
    // Our own signal handlers stay; no compositor bypass for full-screen windows.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      KYR_LOG("Error: Couldn't set up SDL's video: %s", SDL_GetError());
      return false;
    }
    KyrXError_installHandler();  // after SDL's video, which puts its own in
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);  // file drags come through XDND hooks
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    wakeupEventType = SDL_RegisterEvents(1);
    // SDL's display: a hidden probe window tells it.
    SDL_Window *probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (probe) {
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (SDL_GetWindowWMInfo(probe, &info) && info.subsystem == SDL_SYSWM_X11)
        sdlDisplay = info.info.x11.display;
      KyrWindowSystem_rememberConnection(sdlDisplay);  // NULL: nothing
      SDL_DestroyWindow(probe);
    }
    KyrEventLoop_setEventPump(KyrWindowSystem_pump);
    KyrDispatch_setMainQueueWakeup(wakeUp);
    available = true;
    KYR_DEBUG("Window system: SDL %s on %s.", SDL_GetRevision(), SDL_GetCurrentVideoDriver());
    return true;
  }();
  return answer;
}

bool KyrWindowSystem_isAvailable(void) {
  return available;
}

bool KyrWindowSystem_hasDisplay(void) {
  return displayIsSet();
}

KyrWindowEventHookToken KyrWindowSystem_addEventHook(std::function<bool(const SDL_Event &)> hook) {
  KyrWindowEventHookToken token = nextHookToken++;
  auto next = hooks ? std::make_shared<HookList>(*hooks) : std::make_shared<HookList>();
  next->push_back(std::make_shared<Hook>(Hook{token, std::move(hook)}));
  hooks = std::move(next);
  return token;
}

void KyrWindowSystem_removeEventHook(KyrWindowEventHookToken token) {
  if (!hooks)
    return;
  auto next = std::make_shared<HookList>();
  for (const std::shared_ptr<Hook> &hook : *hooks) {
    if (hook->token == token)
      hook->removed = true;
    else
      next->push_back(hook);
  }
  hooks = std::move(next);
}

void KyrWindowSystem_rememberConnection(struct _XDisplay *display) {
  if (!display)
    return;
  std::lock_guard<std::mutex> lock(connectionsMutex);
  if (!connections)
    connections = new std::vector<Display *>;
  if (std::find(connections->begin(), connections->end(), display) == connections->end())
    connections->push_back(display);
}

struct _XDisplay *KyrWindowSystem_getSdlXDisplay(void) {
  return sdlDisplay;
}

bool KyrWindowSystem_withXDisplay(const std::function<void(struct _XDisplay *)> &block) {
  std::lock_guard<std::mutex> lock(queryMutex);
  if (!queryDisplayTried) {
    queryDisplayTried = true;
    if (displayIsSet())
      queryDisplay = XOpenDisplay(nullptr);
    KyrWindowSystem_rememberConnection(queryDisplay);
    if (!queryDisplay)
      KYR_LOG("Couldn't open the X display; no screens are known.");
  }
  if (!queryDisplay)
    return false;
  block(queryDisplay);
  return true;
}

void KyrWindowSystem_pump(double maxWaitSeconds) {
  if (!available) {
    KyrDispatch_drainMainQueue(maxWaitSeconds);
    return;
  }
  SDL_Event event;
  int timeout = maxWaitSeconds <= 0 ? 0 : static_cast<int>(std::ceil(maxWaitSeconds * 1000));
  // Blocks that came before the wakeup was installed would wait for an event otherwise.
  if (KyrDispatch_drainMainQueue(0) > 0)
    timeout = 0;
  if (!SDL_WaitEventTimeout(&event, timeout))
    return;
  handleEvent(event);
  // Whatever else has arrived, without waiting again.
  for (int i = 0; i < 256 && SDL_PollEvent(&event); ++i)
    handleEvent(event);
}
