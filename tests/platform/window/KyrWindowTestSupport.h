#pragma once
// Helpers of the display tests: the test thread plays the main thread and pumps the window
// layer's events until what the test waits for has happened (or a watchdog runs out), and
// the screen is read back through an X connection of the test's own.

#include "platform/dispatch/KyrDispatch.h"
#include "platform/window/KyrWindowSystem.h"
#include "tests/KyrTestWait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kyrtest {

/// Pumps events on the calling (main) thread until `done` is true or `seconds` have passed;
/// gives whether `done` came true.
inline bool pumpUntil(const std::function<bool()> &done, double seconds = 20) {
  return serveUntil(done, [] {
    KyrWindowSystem_pump(0.02);
    KyrDispatch_drainMainQueue(0);
  }, seconds);
}

/// Runs `work` on a thread of its own (as a node's event runs) while this thread pumps the
/// main thread's events; fails the test when it takes longer than `seconds`.
inline void runOffMainThread(const std::function<void()> &work, double seconds = 25) {
  std::atomic<bool> finished{false};
  std::thread thread([&] {
    work();
    finished = true;
  });
  bool done = pumpUntil([&] { return finished.load(); }, seconds);
  if (!done) {
    ADD_FAILURE() << "the work off the main thread didn't finish within " << seconds << " s";
    // The thread may be stuck for good; the test process ends with it.
    thread.detach();
    std::_Exit(1);
  }
  thread.join();
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb &) const = default;
  bool near(const Rgb &o, int tolerance = 8) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
  }
};

inline void PrintTo(const Rgb &c, std::ostream *out) {
  *out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

/// The colour of the root window's pixel (x, y), read through the test's own connection.
inline Rgb screenPixel(int x, int y) {
  static Display *display = XOpenDisplay(nullptr);
  Rgb colour;
  if (!display)
    return colour;
  XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return colour;
  unsigned long pixel = XGetPixel(image, 0, 0);
  colour = {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
  XDestroyImage(image);
  return colour;
}

/// How many pixels of a part of the root window are not what `wanted` says for them (given
/// their place on the root window); `first` tells the first of them.
inline int pixelsNotAsWanted(int x, int y, int width, int height,
                             const std::function<bool(int px, int py, const Rgb &colour)> &wanted,
                             std::string *first = nullptr) {
  static Display *display = XOpenDisplay(nullptr);
  XImage *image = display ? XGetImage(display, DefaultRootWindow(display), x, y, width, height,
                                      AllPlanes, ZPixmap)
                          : nullptr;
  if (!image)
    return width * height;
  int count = 0;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      unsigned long pixel = XGetPixel(image, px, py);
      Rgb colour{int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
      if (wanted(x + px, y + py, colour))
        continue;
      if (!count++ && first)
        *first = ::testing::PrintToString(colour) + " at " + std::to_string(x + px) + "," +
                 std::to_string(y + py);
    }
  XDestroyImage(image);
  return count;
}

/// The geometry of an X window in root coordinates, as the X server has it.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry &) const = default;
};

inline void PrintTo(const Geometry &g, std::ostream *out) {
  *out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

inline Geometry windowGeometry(unsigned long window) {
  static Display *display = XOpenDisplay(nullptr);
  Geometry geometry;
  XWindowAttributes attributes;
  Window child;
  if (!display || !XGetWindowAttributes(display, window, &attributes))
    return geometry;
  XTranslateCoordinates(display, window, attributes.root, 0, 0, &geometry.x, &geometry.y, &child);
  geometry.width = attributes.width;
  geometry.height = attributes.height;
  return geometry;
}

inline bool isMapped(unsigned long window) {
  static Display *display = XOpenDisplay(nullptr);
  XWindowAttributes attributes;
  return display && XGetWindowAttributes(display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

}  // namespace kyrtest
