#pragma once
// The plain-function interface through which node classes create and drive graphics windows
// (KyrWindowOpenGl_*), without touching the window classes. Every operation that touches a
// window is carried to the main thread; each function says whether it waits.
//
// A KyrWindowOpenGl is the graphics window itself (the pointer that KyrWindowReference_make
// turns into a window reference). It is registered with the heap without a count; each
// holder retains and releases its own reference.

#include "library/KyrGraphicsWindow.h"
#include "type/KyrList.h"

#include <functional>

typedef void *KyrWindowOpenGl;

/// Creates a window (synchronously on the main queue, with the caller's composition state
/// current there) and puts it on screen, fading in; the init callback has run when it
/// returns. NULL when the window system refuses. Not on the main thread.
KyrWindowOpenGl KyrWindowOpenGl_make(KyrGraphicsWindowInitCallback initCallback,
                                     KyrGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                     KyrGraphicsWindowResizeCallback resizeCallback,
                                     KyrGraphicsWindowDrawCallback drawCallback, void *userData);
/// The heap's destroy function: frees the window on the main thread and waits.
void KyrWindowOpenGl_destroy(void *window);
/// Stores the updated-window trigger, fires it once at once, and starts the display refresh.
void KyrWindowOpenGl_enableTriggers(KyrWindowOpenGl window,
                                    KyrGraphicsWindowUpdatedWindowTrigger updatedWindow);
void KyrWindowOpenGl_enableTriggers_deprecated(KyrWindowOpenGl window,
                                               KyrGraphicsWindowShowedWindowTrigger showedWindow,
                                               KyrGraphicsWindowRequestedFrameTrigger requestedFrame);
void KyrWindowOpenGl_disableTriggers(KyrWindowOpenGl window);
/// Asks for a new frame (paced). Any thread.
void KyrWindowOpenGl_redraw(KyrWindowOpenGl window);
/// Applies the properties in order, synchronously on the main queue. Not on the main thread.
void KyrWindowOpenGl_setProperties(KyrWindowOpenGl window, KyrList_KyrWindowProperty properties);
/// Locks the content to width:height, asynchronously on the main queue.
void KyrWindowOpenGl_setAspectRatio(KyrWindowOpenGl window, uint32_t width, uint32_t height);
void KyrWindowOpenGl_unlockAspectRatio(KyrWindowOpenGl window);
/// Closes the window (fading out unless full screen) and then runs `completion` on the main
/// thread. Not on the main thread.
void KyrWindowOpenGl_close(KyrWindowOpenGl window, std::function<void()> completion);

/// Main thread: fades the platform window's opacity to `to` over `seconds`, then runs
/// `completion` (on the main queue).
void KyrWindow_fade(KyrGraphicsWindow *window, float to, double seconds,
                    std::function<void()> completion);
