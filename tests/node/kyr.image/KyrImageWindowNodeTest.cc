// Render Image to Window on the private two-monitor X server: an image made by the GL core
// shows in the node's window, full screen on the secondary screen or as a floating window
// placed like the control window; Escape leaves full screen.

#include "node/kyr.image/kyr.image.render.window2.h"

#include "library/KyrGraphicsWindow.h"
#include "library/KyrWindow.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrImage.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrWindowDescription.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "tests/platform/window/KyrWindowNodeTestSupport.h"

namespace {

using kyrtest::Geometry;
using kyrtest::pumpUntil;
using kyrtest::Rgb;
using kyrtest::runOffMainThread;
using kyrtest::screenPixel;

std::atomic<int> updatedWindowCount{0};
void updatedWindow(KyrRenderedLayers renderedLayers) {
  ++updatedWindowCount;
  KyrRetain(renderedLayers);
  KyrRelease(renderedLayers);
}

// A 16:9 image whose left half is red and right half green (BGRA rows).
KyrImage twoColourImage(int width, int height) {
  auto pixels = static_cast<uint8_t *>(malloc(size_t(width) * height * 4));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = pixels + (size_t(y) * width + x) * 4;
      bool left = x < width / 2;
      p[0] = 0;
      p[1] = left ? 0 : 255;
      p[2] = left ? 255 : 0;
      p[3] = 255;
    }
  return KyrImage_makeFromBuffer(pixels, GL_BGRA, width, height, KyrImageColorDepth_8,
                                 [](void *buffer) { free(buffer); });
}

// Four quadrants, red and green in the first rows of the buffer, blue and white in the
// last; with `markFirstColumn` the buffer's first column is yellow.
KyrImage quadrantImage(int width, int height, bool markFirstColumn) {
  auto pixels = static_cast<uint8_t *>(malloc(size_t(width) * height * 4));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = pixels + (size_t(y) * width + x) * 4;  // B G R A
      bool left = x < width / 2, first = y < height / 2;
      bool red = first ? left : !left, green = !left, blue = !first;
      if (markFirstColumn && x == 0)
        red = green = true, blue = false;
      p[0] = blue ? 255 : 0;
      p[1] = green ? 255 : 0;
      p[2] = red ? 255 : 0;
      p[3] = 255;
    }
  return KyrImage_makeFromBuffer(pixels, GL_BGRA, width, height, KyrImageColorDepth_8,
                                 [](void *buffer) { free(buffer); });
}

KyrWindowDescription description(const char *json) {
  json_object *js = json_tokener_parse(json);
  KyrWindowDescription d = KyrWindowDescription_makeFromJson(js);
  json_object_put(js);
  return d;
}

class KyrImageWindowNodeTest : public kyrtest::WindowNodeTest {
 protected:
  KyrImageWindowNodeTest()
      : WindowNodeTest({kyr_image_render_window2__nodeInstanceInit,
                        kyr_image_render_window2__nodeInstanceTriggerStart,
                        kyr_image_render_window2__nodeInstanceTriggerStop,
                        kyr_image_render_window2__nodeInstanceFini, updatedWindow}) {}
  void event(KyrImage image, KyrWindowDescription d) {
    KyrRetain(image);
    KyrRetain(d);
    runOffMainThread([&] { kyr_image_render_window2__nodeInstanceEvent(&instance_, image, d, d != nullptr); });
    KyrRelease(d);
    KyrRelease(image);
  }
  Geometry geometry() {
    return kyrtest::windowGeometry(KyrPlatformWindow_getXWindow(window_->platformWindow()));
  }
};

TEST_F(KyrImageWindowNodeTest, ShowsTheImageFullScreenOnTheSecondaryScreen) {
  EXPECT_GE(updatedWindowCount, 1);  // fired once when the trigger was enabled
  KyrImage image = nullptr;
  runOffMainThread([&] { image = twoColourImage(320, 180); });
  event(image, description("[{\"fullScreen\":true,\"screen\":{\"type\":\"secondary\"}}]"));
  const Geometry secondary{1280, 0, 1920, 1080};
  EXPECT_TRUE(pumpUntil([&] { return geometry() == secondary; }))
      << ::testing::PrintToString(geometry());
  EXPECT_TRUE(window_->isFullScreen());
  // Redraws are paced: ask again until the frame is on the screen.
  const Rgb red{255, 0, 0}, green{0, 255, 0};
  EXPECT_TRUE(pumpUntil([&] {
    KyrWindowOpenGl_redraw(window_);
    return screenPixel(1280 + 480, 540).near(red) && screenPixel(1280 + 1440, 540).near(green);
  })) << ::testing::PrintToString(screenPixel(1280 + 480, 540)) << " "
      << ::testing::PrintToString(screenPixel(1280 + 1440, 540));

  // Escape leaves full screen: the window goes back where it was, windowed.
  ASSERT_EQ(system("xdotool key Escape"), 0);
  EXPECT_TRUE(pumpUntil([&] { return !window_->isFullScreen(); }));
  EXPECT_NE(geometry(), secondary);
}

// An image of the screen's own size goes to the window without being drawn again; it must
// show exactly as one of another size, drawn scaled, does: same way up, nothing shifted.
TEST_F(KyrImageWindowNodeTest, AnImageOfTheScreensSizeShowsAsAScaledOneDoes) {
  event(nullptr, description("[{\"fullScreen\":true,\"screen\":{\"type\":\"secondary\"}}]"));
  const Geometry secondary{1280, 0, 1920, 1080};
  ASSERT_TRUE(pumpUntil([&] { return geometry() == secondary; }))
      << ::testing::PrintToString(geometry());
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255},
      yellow{255, 255, 0};
  // The buffer's rows go upwards, as GL's do: its first rows show at the bottom.
  struct Spot {
    int x, y;
    Rgb colour;
  };
  const std::vector<Spot> quadrants = {{1280 + 480, 810, red}, {1280 + 1440, 810, green},
                                       {1280 + 480, 270, blue}, {1280 + 1440, 270, white}};
  struct Case {
    int width, height;
    bool marked;
  };
  for (Case c : {Case{960, 540, false}, Case{1920, 1080, true}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    KyrImage image = nullptr;
    runOffMainThread([&] { image = quadrantImage(c.width, c.height, c.marked); });
    event(image, nullptr);
    auto shown = [&] {
      for (const Spot &s : quadrants)
        if (!screenPixel(s.x, s.y).near(s.colour))
          return false;
      return !c.marked || (screenPixel(1280, 270) == yellow && screenPixel(1281, 270) == blue &&
                           screenPixel(1280, 810) == yellow && screenPixel(1281, 810) == red);
    };
    EXPECT_TRUE(pumpUntil([&] {
      KyrWindowOpenGl_redraw(window_);
      return shown();
    }));
    for (const Spot &s : quadrants)
      EXPECT_TRUE(screenPixel(s.x, s.y).near(s.colour))
          << s.x << "," << s.y << ": " << ::testing::PrintToString(screenPixel(s.x, s.y));
    if (c.marked) {
      EXPECT_EQ(screenPixel(1280, 810), yellow) << ::testing::PrintToString(screenPixel(1280, 810));
      EXPECT_EQ(screenPixel(1281, 810), red) << ::testing::PrintToString(screenPixel(1281, 810));
    }
  }
}

TEST_F(KyrImageWindowNodeTest, PlacesAFloatingWindowLikeTheControlWindowAndKeepsItsAspect) {
  event(nullptr, description("[{\"level\":2},{\"aspectRatio\":0.930232558},"
                             "{\"width\":800,\"height\":860,\"unit\":\"points\"},"
                             "{\"left\":200,\"top\":100,\"unit\":\"pixels\"}]"));
  const Geometry expected{200, 100, 800, 860};
  EXPECT_TRUE(pumpUntil([&] { return geometry() == expected; }))
      << ::testing::PrintToString(geometry());
  // An image no longer changes the window's aspect ratio once a description fixed it.
  KyrImage image = nullptr;
  runOffMainThread([&] { image = twoColourImage(320, 180); });
  event(image, nullptr);
  pumpUntil([] { return false; }, 0.3);
  EXPECT_EQ(geometry(), expected);

  // Another client resizes the window: the aspect lock keeps the width's height.
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XResizeWindow(display, KyrPlatformWindow_getXWindow(window_->platformWindow()), 400, 300);
  XCloseDisplay(display);
  EXPECT_TRUE(pumpUntil([&] { return geometry().width == 400 && geometry().height == 430; }))
      << ::testing::PrintToString(geometry());
  EXPECT_TRUE(window_->userResizedWindow());
}

TEST_F(KyrImageWindowNodeTest, LocksTheWindowToTheImagesAspectRatio) {
  KyrImage image = nullptr;
  runOffMainThread([&] { image = twoColourImage(640, 360); });
  event(image, nullptr);
  // A window the user never resized takes the image's size in points.
  EXPECT_TRUE(pumpUntil([&] { return geometry().width == 640 && geometry().height == 360; }))
      << ::testing::PrintToString(geometry());
  uint32_t w = 0, h = 0;
  window_->contentAspectRatio(&w, &h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 360u);
}

TEST_F(KyrImageWindowNodeTest, FullScreenOnAMissingScreenKeepsTheWindowAWindow) {
  event(nullptr, description("[{\"fullScreen\":true,\"screen\":{\"type\":\"match-name\",\"name\":\"No such screen\"}}]"));
  pumpUntil([] { return false; }, 0.2);
  EXPECT_FALSE(window_->isFullScreen());
  EXPECT_FALSE(window_->programmaticallyResizingWindow());
}

}  // namespace
