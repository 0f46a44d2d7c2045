#pragma once
// What the event pump hands to the windows (platform/window only).

#include <SDL2/SDL.h>

/// Passes an event that no hook consumed to the window it is for. Main thread.
void KyrPlatformWindow_handleEvent(const SDL_Event &event);
