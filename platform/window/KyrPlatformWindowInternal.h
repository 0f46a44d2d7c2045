#pragma once
// What the event pump hands to the windows, and what the window layer's files share
// (platform/window only).

#include <SDL2/SDL.h>

#include <vector>

struct _XDisplay;

/// Passes an event that no hook consumed to the window it is for. Main thread.
void KyrPlatformWindow_handleEvent(const SDL_Event &event);

/// Up to `count` values of a 32-bit property of an X window (atoms, cardinals, windows) of the
/// type asked for, read on that connection; empty when the window has none (or is gone).
std::vector<long> KyrPlatformWindow_readXProperty(struct _XDisplay *display, unsigned long window,
                                                  const char *name, unsigned long type, long count);
