// The private X server of the display tests: two monitors side by side, seen the same way
// through RandR monitors, through RandR outputs and CRTCs (what SDL enumerates) and
// through SDL itself.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// Placement of one monitor within the X screen. The defaulted operator compares all four numbers,
// so whole vectors of areas can be checked with one EXPECT_EQ.
struct Area {
  int x, y, width, height;
  bool operator==(const Area &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The second
// monitor prints as 1920x1080+1280+0.
void PrintTo(const Area &area, std::ostream *out) {
  *out << area.width << "x" << area.height << "+" << area.x << "+" << area.y;
}

// The layout that tests/services/display.sh sets up, the primary first.
const std::vector<Area> expectedMonitors = {
    {0, 0, 1280, 800},
    {1280, 0, 1920, 1080},
};

class DisplayServiceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves SetUp at once, and GoogleTest then skips the test body but still
  // runs TearDown.
  void SetUp() override {
    const char *name = getenv("DISPLAY");
    ASSERT_NE(name, nullptr) << "DISPLAY is not set: run this test through ctest, which "
                                "starts the private X server (fixture \"display\")";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "cannot open display " << name;
    root_ = DefaultRootWindow(display_);
  }
  void TearDown() override {
    // After a failed XOpenDisplay, or with no DISPLAY at all, the pointer is still null and there
    // is nothing to close.
    if (display_)
      XCloseDisplay(display_);
  }

  // Brings areas into the left-to-right order of expectedMonitors, so the RandR tests do not
  // depend on the order in which the server reports them.
  static void sortByX(std::vector<Area> &areas) {
    std::sort(areas.begin(), areas.end(),
              [](const Area &a, const Area &b) { return a.x < b.x; });
  }

  Display *display_ = nullptr;
  Window root_ = 0;
};

TEST_F(DisplayServiceTest, ScreenSpansBothMonitors) {
  EXPECT_EQ(ScreenCount(display_), 1);
  // The widths add up, 1280 + 1920 = 3200, while the height is that of the taller monitor, 1080.
  EXPECT_EQ(DisplayWidth(display_, DefaultScreen(display_)), 3200);
  EXPECT_EQ(DisplayHeight(display_, DefaultScreen(display_)), 1080);
}

TEST_F(DisplayServiceTest, RandrMonitorsAreSideBySideWithThePrimaryOnTheLeft) {
  int count = 0;
  // True asks for active monitors only.
  XRRMonitorInfo *monitors = XRRGetMonitors(display_, root_, True, &count);
  ASSERT_NE(monitors, nullptr);
  std::vector<Area> areas;
  std::vector<Area> primaries;
  for (int i = 0; i < count; ++i) {
    Area area{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
    areas.push_back(area);
    if (monitors[i].primary)
      primaries.push_back(area);
  }
  XRRFreeMonitors(monitors);

  sortByX(areas);
  EXPECT_EQ(areas, expectedMonitors);
  // Comparing a whole list also catches a layout with no primary or with two.
  EXPECT_EQ(primaries, std::vector<Area>{expectedMonitors[0]});
}

TEST_F(DisplayServiceTest, EachMonitorIsAConnectedOutputWithItsOwnCrtc) {
  XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display_, root_);
  ASSERT_NE(resources, nullptr);
  RROutput primary = XRRGetOutputPrimary(display_, root_);
  std::vector<Area> areas;
  std::vector<RRCrtc> crtcs;
  // Stays 0x0+0+0 if no listed output is the primary, which makes the last comparison fail.
  Area primaryArea{};
  for (int i = 0; i < resources->noutput; ++i) {
    XRROutputInfo *output = XRRGetOutputInfo(display_, resources, resources->outputs[i]);
    ASSERT_NE(output, nullptr);
    // A connected output without a CRTC shows no picture and has no area to record.
    if (output->connection == RR_Connected && output->crtc) {
      XRRCrtcInfo *crtc = XRRGetCrtcInfo(display_, resources, output->crtc);
      ASSERT_NE(crtc, nullptr);
      // The CRTC sizes are unsigned, and brace initialisation of int members would reject them
      // without the casts.
      Area area{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
      areas.push_back(area);
      crtcs.push_back(output->crtc);
      if (resources->outputs[i] == primary)
        primaryArea = area;
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);

  sortByX(areas);
  EXPECT_EQ(areas, expectedMonitors);
  // Fatal, because the next check indexes both elements.
  ASSERT_EQ(crtcs.size(), 2u);
  EXPECT_NE(crtcs[0], crtcs[1]);
  EXPECT_EQ(primaryArea, expectedMonitors[0]);
}

// SDL lists the primary display first.
TEST_F(DisplayServiceTest, SdlSeesTwoDisplaysWithTheirBounds) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  std::vector<Area> bounds;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect rect;
    ASSERT_EQ(SDL_GetDisplayBounds(i, &rect), 0) << SDL_GetError();
    bounds.push_back({rect.x, rect.y, rect.w, rect.h});
  }
  SDL_Quit();
  // Not sorted first, unlike the RandR tests: the order in which SDL numbers its displays is part
  // of what is checked.
  EXPECT_EQ(bounds, expectedMonitors);
}

}  // namespace
