#pragma once
// Graphics windows for input tests: made without drawing, placed on the desktop, shown with
// the keyboard focus, their viewport the whole content (as a frame drawn to fill it leaves
// it).

#include "library/KyrGraphicsWindow.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/platform/window/input/KyrInputTestSupport.h"

namespace kyrtest {

inline KyrGraphicsWindow *makeGraphicsWindow(KyrPlatformRect frame) {
  KyrGraphicsWindow *window = KyrGraphicsWindow::create(nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    ADD_FAILURE() << "no graphics window";
    return nullptr;
  }
  // Held by the test for its whole run, as rendered layers and references count it.
  KyrRegisterSingleton(window);
  KyrPlatformWindow platform = window->platformWindow();
  KyrPlatformWindow_setFrame(platform, frame);
  KyrPlatformWindow_show(platform);
  unsigned long xWindow = KyrPlatformWindow_getXWindow(platform);
  if (!pumpUntil([&] { return isMapped(xWindow) && windowGeometry(xWindow) == Geometry{frame.x, frame.y, frame.width, frame.height}; }))
    ADD_FAILURE() << "the graphics window did not come up at its place";
  if (!pumpUntil([&] { return window->contentRectCached() == frame; }))
    ADD_FAILURE() << "the graphics window did not learn its place";
  window->setViewport({0, 0, frame.width, frame.height});
  KyrPlatformWindow_makeKey(platform);
  if (!pumpUntil([&] { return focusedWindow() == xWindow; }))
    ADD_FAILURE() << "the graphics window did not get the keyboard focus";
  return window;
}

}  // namespace kyrtest
