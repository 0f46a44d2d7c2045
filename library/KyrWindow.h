#pragma once
// The plain-function interface through which node classes create and drive graphics windows
// (KyrWindowOpenGl_*), without touching the window classes. Every operation that touches a
// window is carried to the main thread; each function says whether it waits.
//
// A KyrWindowOpenGl is the graphics window itself (the pointer that KyrWindowReference_make
// turns into a window reference). It is registered with the heap without a count; each
// holder retains and releases its own reference.

#include "library/KyrGraphicsWindow.h"
#include "library/KyrWindowTextInternal.h"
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
/// Lets the window take a frame as a finished image (KyrGraphicsWindowImageCallback). Any
/// thread.
void KyrWindowOpenGl_setImageCallback(KyrWindowOpenGl window,
                                      KyrGraphicsWindowImageCallback callback);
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
/// The same for any platform window: `target` gives the window at each step, or NULL once
/// it is gone (the fade then only waits out its time).
void KyrWindow_fadePlatformWindow(std::function<KyrPlatformWindow()> target, float to,
                                  double seconds, std::function<void()> completion);

// Console windows (library/KyrWindowTextInternal.h): a scrolling text to which lines are
// appended and in which the user types at the end. A KyrWindowText is registered with the heap
// without a count; each holder retains and releases its own reference.

typedef void *KyrWindowText;

/// Creates a console window (synchronously on the main queue, with the caller's composition
/// state current there) and returns once it is on screen, fading in; without a window system
/// a console without a window. Not on the main thread.
KyrWindowText KyrWindowText_make(void);
/// The heap's destroy function: gives back the window's platform reference on the main
/// thread and waits.
void KyrWindowText_destroy(void *window);
/// Stores the typing functions (each may be NULL), synchronously on the main queue. Not on
/// the main thread.
void KyrWindowText_enableTriggers(KyrWindowText window, KyrWindowTextTypedFunction typedLine,
                                  KyrWindowTextTypedFunction typedWord,
                                  KyrWindowTextTypedFunction typedCharacter);
void KyrWindowText_disableTriggers(KyrWindowText window);
/// Copies the UTF-8 text (NULL: the empty text) and appends it with a line break,
/// asynchronously on the main queue; lines appear in the order they were queued. Any thread.
void KyrWindowText_appendLine(KyrWindowText window, const char *text);
/// Deletes all text, on the main thread, waiting. Any thread.
void KyrWindowText_clear(KyrWindowText window);
/// Closes the window (fading out unless full screen), synchronously on the main queue; the
/// caller then releases its reference. Not on the main thread.
void KyrWindowText_close(KyrWindowText window);
