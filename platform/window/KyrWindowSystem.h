#pragma once
// The window layer: SDL2 on X11, with Xlib where SDL2 lacks a feature.
//
// SDL's windows are plain X windows here: SDL's own GL is never used. Each window gets an
// EGL window surface of the process's one GL context (platform/gl/KyrGlEgl.h), which the GL
// layer makes on its own X connection; the window layer installs that display when the
// process starts with $DISPLAY set, before any GL work.
//
// Everything that touches SDL or a window runs on the main thread. The layer's event pump
// runs inside the main thread's event loop (KyrEventLoop_setEventPump): it waits for an SDL
// event or a block on the main queue, passes every event first to the hooks that input
// listeners register (they see raw XEvents too, as SDL_SYSWMEVENT), then to the window it is
// for. Queries that other threads make (screens) go through a second X connection of the
// layer's own, under a lock (KyrWindowSystem_withXDisplay).

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>

struct _XDisplay;

/// Main thread. Sets SDL's video up on X11 once, installs the event pump in the main
/// thread's event loop and the main queue's wakeup. False (logged once) when there is no X
/// display; later calls give the first call's answer.
bool KyrWindowSystem_init(void);
/// Any thread: whether KyrWindowSystem_init succeeded.
bool KyrWindowSystem_isAvailable(void);
/// Any thread: whether the process has an X display to open ($DISPLAY is set).
bool KyrWindowSystem_hasDisplay(void);

typedef uint64_t KyrWindowEventHookToken;
/// A hook sees every SDL event on the main thread before the window layer handles it
/// (SDL_SYSWMEVENT carries the raw XEvent). Returning true consumes the event. Hooks run in
/// the order they were added. Main thread, also from inside a hook.
KyrWindowEventHookToken KyrWindowSystem_addEventHook(std::function<bool(const SDL_Event &event)> hook);
/// Main thread; an unknown token is ignored. A hook removed while events are dispatched is
/// not called again.
void KyrWindowSystem_removeEventHook(KyrWindowEventHookToken token);

/// Any thread: an X connection of the process, shut at its exit however it ends, so that its
/// windows leave the screen (KyrEventLoop_addExitAction). The layer's own are known already.
void KyrWindowSystem_rememberConnection(struct _XDisplay *display);

/// Main thread: the Xlib connection behind SDL's windows (for window properties, XDND). NULL
/// before a successful KyrWindowSystem_init.
struct _XDisplay *KyrWindowSystem_getSdlXDisplay(void);
/// Any thread: runs `block` with the layer's own X connection, locked for the block. Not
/// run (false) when no X display can be opened.
bool KyrWindowSystem_withXDisplay(const std::function<void(struct _XDisplay *display)> &block);

/// Runs one pump step as the event loop does: waits up to `maxWaitSeconds` for an event or a
/// main-queue wakeup and handles what has arrived. Main thread (tests call it directly).
void KyrWindowSystem_pump(double maxWaitSeconds);

/// The window that last took the keyboard focus through the layer (the application's main
/// window), or NULL. Main thread.
typedef struct KyrPlatformWindowRecord *KyrPlatformWindow;
KyrPlatformWindow KyrWindowSystem_getMainWindow(void);
