// Render Image to Window on the private two-monitor X server, bare and on a desktop with a
// window manager and panels: an image made by the GL core shows in the node's window, full
// screen on the secondary screen (every pixel of it, panels or not, through the screen's mode
// changes) or as a floating window placed like the control window and kept within its screen;
// Escape leaves full screen for the very rectangle the window had.

#include "node/kyr.image/kyr.image.render.window2.h"

#include "library/KyrGraphicsWindow.h"
#include "library/KyrWindow.h"
#include "platform/window/KyrPlatformScreen.h"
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
  // Full screen on the secondary screen, waited for; with the two-colour image or none.
  void goFullScreen(bool twoColours) {
    KyrImage image = nullptr;
    if (twoColours)
      runOffMainThread([&] { image = twoColourImage(320, 180); });
    event(image, description("[{\"fullScreen\":true,\"screen\":{\"type\":\"secondary\"}}]"));
    ASSERT_TRUE(pumpUntil([&] { return geometry() == secondary_; })) << ::testing::PrintToString(geometry());
  }
  // Whether the window covers every pixel of `bounds` with the two-colour image, left half red,
  // right half green (mixed where the scaling filter meets them); redraws are paced, so it
  // asks again each time.
  bool coversWithTwoColours(const Geometry &bounds, std::string *first) {
    KyrWindowOpenGl_redraw(window_);
    const Rgb red{255, 0, 0}, green{0, 255, 0};
    int middle = bounds.x + bounds.width / 2;
    return kyrtest::pixelsNotAsWanted(bounds.x, bounds.y, bounds.width, bounds.height,
                                      [&](int x, int, const Rgb &c) {
                                        if (std::abs(x - middle) <= 8)
                                          return c.b <= 8 && std::abs(c.r + c.g - 255) <= 16;
                                        return c.near(x < middle ? red : green);
                                      },
                                      first) == 0;
  }
  const Geometry secondary_{1280, 0, 1920, 1080};
};

TEST_F(KyrImageWindowNodeTest, ShowsTheImageFullScreenOnTheSecondaryScreen) {
  EXPECT_GE(updatedWindowCount, 1);  // fired once when the trigger was enabled
  KyrImage image = nullptr;
  runOffMainThread([&] { image = twoColourImage(320, 180); });
  event(image, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return geometry().width == 320 && geometry().height == 180; }))
      << ::testing::PrintToString(geometry());
  const Geometry windowed = geometry();
  goFullScreen(true);
  EXPECT_TRUE(window_->isFullScreen());
  // Every pixel of the screen is the picture's: no panel over it, no column or row left.
  std::string first;
  EXPECT_TRUE(pumpUntil([&] { return coversWithTwoColours(secondary_, &first); })) << first;

  // Escape leaves full screen: the window goes back to the very rectangle it had.
  ASSERT_EQ(system("xdotool key Escape"), 0);
  EXPECT_TRUE(pumpUntil([&] { return !window_->isFullScreen() && geometry() == windowed; }))
      << ::testing::PrintToString(geometry()) << " for " << ::testing::PrintToString(windowed);
}

// The screen's mode changes under the full-screen window: it covers the screen in each mode.
TEST_F(KyrImageWindowNodeTest, FullScreenFollowsItsScreensModeChanges) {
  goFullScreen(true);
  struct ModeBack {
    ~ModeBack() { EXPECT_EQ(system("xrandr --output DUMMY1 --mode 1920x1080 --pos 1280x0"), 0); }
  } modeBack;
  for (const auto &[mode, bounds] : {std::pair{"1280x720", Geometry{1280, 0, 1280, 720}},
                                     std::pair{"1920x1080", secondary_}}) {
    SCOPED_TRACE(mode);
    std::string command = std::string("xrandr --output DUMMY1 --mode ") + mode + " --pos 1280x0";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string first;
    EXPECT_TRUE(pumpUntil([&] { return geometry() == bounds && coversWithTwoColours(bounds, &first); }))
        << ::testing::PrintToString(geometry()) << "; " << first;
  }
}

// An image of the screen's own size goes to the window without being drawn again; it must
// show exactly as one of another size, drawn scaled, does: same way up, nothing shifted.
TEST_F(KyrImageWindowNodeTest, AnImageOfTheScreensSizeShowsAsAScaledOneDoes) {
  goFullScreen(false);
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

// The control window's settings ask for 800x860 at (200, 100) on a primary screen 800 high:
// the window is fitted to the screen's work area, decoration included, keeping its aspect,
// and stays as near its place as that allows.
TEST_F(KyrImageWindowNodeTest, PlacesAFloatingWindowLikeTheControlWindowWithinItsScreen) {
  event(nullptr, description("[{\"level\":2},{\"aspectRatio\":0.930232558},"
                             "{\"width\":800,\"height\":860,\"unit\":\"points\"},"
                             "{\"left\":200,\"top\":100,\"unit\":\"pixels\"}]"));
  // Bare, the work area is the whole 1280x800 screen; on the desktop its panel takes the
  // bottom rows, and the title bar takes room above the content.
  std::vector<KyrPlatformScreen> screens = KyrPlatformScreen_getList();
  ASSERT_FALSE(screens.empty());
  KyrPlatformRect work = KyrPlatformScreen_getWorkArea(screens.front());
  KyrPlatformFrameExtents extents;
  Geometry expected{200, 0, 744, 800};
  if (KyrPlatformWindow_hasWindowManager()) {
    EXPECT_LT(work.height, 800);
    ASSERT_TRUE(pumpUntil([&] {
      extents = KyrPlatformWindow_getFrameExtents(window_->platformWindow());
      return extents.top > 0;
    }));
    int height = work.height - extents.top - extents.bottom;
    expected = {200, work.y + extents.top, static_cast<int>(height * 800.0 / 860), height};
  } else {
    EXPECT_EQ(work, (KyrPlatformRect{0, 0, 1280, 800}));
  }
  // A window manager keeps the aspect its own way: the height may be one row less.
  auto placed = [&] {
    Geometry g = geometry();
    return g.x == expected.x && g.y == expected.y && g.width == expected.width &&
           std::abs(g.height - expected.height) <= 1;
  };
  EXPECT_TRUE(pumpUntil(placed)) << ::testing::PrintToString(geometry()) << " for "
                                 << ::testing::PrintToString(expected);
  expected = geometry();
  // An image no longer changes the window's aspect ratio once a description fixed it.
  KyrImage image = nullptr;
  runOffMainThread([&] { image = twoColourImage(320, 180); });
  event(image, nullptr);
  pumpUntil([] { return false; }, 0.3);
  EXPECT_EQ(geometry(), expected);

  // Another client resizes the window: the aspect lock keeps the width's height (a window
  // manager rounds it its own way).
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XResizeWindow(display, KyrPlatformWindow_getXWindow(window_->platformWindow()), 400, 300);
  XCloseDisplay(display);
  EXPECT_TRUE(pumpUntil([&] { return geometry().width == 400 && std::abs(geometry().height - 430) <= 1; }))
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
