// The windows' arithmetic, without a display: full-screen viewports and letterboxes, the
// content size of an aspect lock, frames kept within a work area and the work area that
// panels' struts leave, redraw pacing on an injected clock, image-resize sizes,
// display names from EDIDs, and the display refresh's ticks.

#include "library/KyrDisplayRefresh.h"
#include "library/KyrGraphicsLayer.h"
#include "library/KyrGraphicsWindow.h"
#include "library/KyrImageResize.h"
#include "library/KyrScreenCommon.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/window/KyrPlatformScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Found by the test framework next to the type.
void PrintTo(const KyrViewport &v, std::ostream *out) {
  *out << "(" << v.x << ", " << v.y << ", " << v.width << ", " << v.height << ")";
}

namespace {

TEST(KyrGraphicsLayerViewport, LetterboxesAndCentresOnlyInFullScreen) {
  const uint64_t resizable = KyrWindowStyle_Default, fixed = KyrWindowStyle_Default & ~uint64_t(8);
  struct Case {
    const char *what;
    double w, h, aw, ah;
    bool fullScreen;
    uint64_t windowedMask;
    double windowedW, windowedH;
    KyrViewport expected;
  } cases[] = {
      {"16:9 on 2880x1800: bars above and below", 2880, 1800, 16, 9, true, resizable, 0, 0, {0, 91, 2880, 1619}},
      {"4:3 on 2880x1800: bars left and right", 2880, 1800, 4, 3, true, resizable, 0, 0, {240, 0, 2400, 1800}},
      {"16:9 on the secondary screen: no bars", 1920, 1080, 1920, 1080, true, resizable, 0, 0, {0, 0, 1920, 1080}},
      {"not full screen: the whole layer", 2880, 1800, 16, 9, false, resizable, 0, 0, {0, 0, 2880, 1800}},
      {"full screen without a lock: the whole layer", 1920, 1080, 0, 0, true, resizable, 0, 0, {0, 0, 1920, 1080}},
      {"fixed windowed size wins over the lock", 1920, 1080, 16, 9, true, fixed, 800, 600, {560, 240, 800, 600}},
      {"fixed windowed size, odd", 1921, 1081, 0, 0, true, fixed, 801, 601, {560, 240, 801, 601}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrGraphicsLayer_computeViewport(c.w, c.h, c.aw, c.ah, c.fullScreen, c.windowedMask,
                                               c.windowedW, c.windowedH),
              c.expected)
        << c.what;
}

TEST(KyrGraphicsWindowAspect, FitsTheLockedSizeToTheScreen) {
  struct Case {
    const char *what;
    double live, w, h;
    bool userResized;
    double allowedW, allowedH;
    double expectedW, expectedH;
  } cases[] = {
      {"a never-resized window takes the ratio's own size", 1024, 1920, 1080, false, 3000, 2000, 1920, 1080},
      {"the user's width is kept", 800, 1920, 1080, true, 3000, 2000, 800, 450},
      {"too large, the area relatively wider: limited by the height", 1024, 1920, 1080, false, 1920, 800, 800 * 1920.0 / 1080, 800},
      {"too large, the area relatively taller: limited by the width", 1024, 4000, 1000, false, 1280, 800, 1280, 320},
      {"5 by 5 for the smallest lock", 1024, 5, 5, false, 1280, 800, 5, 5},
      {"no screen: nothing to fit into, and no 0x0 content", 1024, 1920, 1080, false, 0, 0, 1920, 1080},
  };
  for (const Case &c : cases) {
    double w = -1, h = -1;
    KyrGraphicsWindow_fitAspectSize(c.live, c.w, c.h, c.userResized, c.allowedW, c.allowedH, &w, &h);
    EXPECT_NEAR(w, c.expectedW, 1e-6) << c.what;
    EXPECT_NEAR(h, c.expectedH, 1e-6) << c.what;
  }
}

// The program's own frames are kept within the work area of their screen: moved the least
// that puts them inside, and shrunk first when larger, to the lock's ratio or their own.
TEST(KyrGraphicsWindowArea, FitsAFrameIntoTheWorkArea) {
  const KyrPlatformRect primary{0, 0, 1280, 770}, secondary{1280, 0, 1920, 1080};
  struct Case {
    const char *what;
    KyrPlatformRect frame, area;
    double ratio;
    KyrPlatformRect expected;
  } cases[] = {
      {"inside already: left as it is", {100, 100, 400, 300}, primary, 0, {100, 100, 400, 300}},
      {"over the right edge: moved left", {1000, 100, 400, 300}, primary, 0, {880, 100, 400, 300}},
      {"over the bottom (the panel): moved up", {100, 600, 400, 300}, primary, 0, {100, 470, 400, 300}},
      {"left of another screen's area: moved onto it", {1000, 100, 400, 300}, secondary, 0, {1280, 100, 400, 300}},
      {"too tall for the lock: as tall as the area, the lock's width", {200, 100, 800, 860}, {0, 0, 1280, 800},
       800.0 / 860, {200, 0, 744, 800}},
      {"too wide without a lock: its own proportions", {0, 0, 2560, 1280}, primary, 0, {0, 0, 1280, 640}},
      {"no area: left as it is", {-50, -50, 400, 300}, {0, 0, 0, 0}, 0, {-50, -50, 400, 300}},
  };
  for (const Case &c : cases) {
    KyrPlatformRect fitted = KyrGraphicsWindow_fitInArea(c.frame, c.area, c.ratio);
    EXPECT_EQ(fitted, c.expected) << c.what << ": " << fitted.x << "," << fitted.y << " " << fitted.width << "x"
                                  << fitted.height;
  }
}

// The work area of each display of the two-monitor desktop (1280x800 at 0,0 and 1920x1080 at
// 1280,0): only the struts whose span reaches into a display move its edges.
TEST(KyrPlatformScreenWorkArea, StrutsReachingIntoADisplayMoveItsEdges) {
  const KyrPlatformRect primary{0, 0, 1280, 800}, secondary{1280, 0, 1920, 1080};
  const int rootWidth = 3200, rootHeight = 1080;
  // _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then left_start_y, left_end_y,
  // right_start_y, right_end_y, top_start_x, top_end_x, bottom_start_x, bottom_end_x.
  const std::vector<long> primaryPanel{0, 0, 0, 310, 0, 0, 0, 0, 0, 0, 0, 1279};  // 30 rows above 800
  const std::vector<long> secondaryPanel{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 1280, 3199};
  const std::vector<long> leftDock{50, 0, 0, 0, 0, 799, 0, 0, 0, 0, 0, 0};
  const std::vector<long> wholeTopEdge{0, 0, 25, 0, 0, LONG_MAX, 0, LONG_MAX, 0, LONG_MAX, 0, LONG_MAX};
  const std::vector<long> allOfThePrimary{0, 0, 0, 1080, 0, 0, 0, 0, 0, 0, 0, 1279};
  struct Case {
    const char *what;
    std::vector<std::vector<long>> struts;
    KyrPlatformRect expectedPrimary, expectedSecondary;
  } cases[] = {
      {"no struts: the whole displays", {}, primary, secondary},
      {"a panel on each display: each loses its own bottom rows", {primaryPanel, secondaryPanel},
       {0, 0, 1280, 770}, {1280, 0, 1920, 1050}},
      {"a dock on the desktop's left edge: the primary's left", {leftDock}, {50, 0, 1230, 800}, secondary},
      {"a whole top edge (_NET_WM_STRUT): both displays' tops", {wholeTopEdge}, {0, 25, 1280, 775},
       {1280, 25, 1920, 1055}},
      {"a strut that would leave nothing: not honoured", {allOfThePrimary}, primary, secondary},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KyrPlatformRect p = KyrPlatformScreen_trimStruts(primary, rootWidth, rootHeight, c.struts);
    KyrPlatformRect s = KyrPlatformScreen_trimStruts(secondary, rootWidth, rootHeight, c.struts);
    EXPECT_EQ(p, c.expectedPrimary) << p.x << "," << p.y << " " << p.width << "x" << p.height;
    EXPECT_EQ(s, c.expectedSecondary) << s.x << "," << s.y << " " << s.width << "x" << s.height;
  }
}

TEST(KyrRedrawPacer, KeepsOneRedisplayPendingAndRearmsAfterAFrameOrFourTenths) {
  KyrRedrawPacer pacer(100.0);  // made at 100 s
  EXPECT_FALSE(pacer.request(100.1)) << "within 0.4 s of creation";
  EXPECT_TRUE(pacer.request(100.5));
  // Requests every millisecond while the frame is pending: none passes.
  int passed = 0;
  for (double t = 100.501; t < 100.9; t += 0.001)
    passed += pacer.request(t);
  EXPECT_EQ(passed, 0);
  EXPECT_TRUE(pacer.request(100.91)) << "0.4 s after the last accepted request";
  pacer.frameStarted();
  EXPECT_TRUE(pacer.request(100.92)) << "the first request after a frame passes at once";
  EXPECT_FALSE(pacer.request(100.93));
}

TEST(KyrImageResizeSizes, FollowTheSizingModes) {
  struct Case {
    const char *what;
    KyrSizingMode mode;
    float W, H, w, h;
    int64_t outW, outH;
    float scale[2], offset[2];
  } cases[] = {
      {"proportional down", KyrSizingMode_Proportional, 1920, 1080, 960, 960, 960, 540, {1, 1}, {0, 0}},
      {"proportional never larger", KyrSizingMode_Proportional, 1920, 1080, 4000, 4000, 1920, 1080, {1, 1}, {0, 0}},
      {"proportional by height", KyrSizingMode_Proportional, 1920, 1080, 1000, 100, 177, 100, {1, 1}, {0, 0}},
      {"fit: a centred band", KyrSizingMode_Fit, 1920, 1080, 1000, 1000, 1000, 1000, {1, 1000 / 562.5f}, {0, 437.5f * 0.5f / 1000}},
      {"fill: the centre", KyrSizingMode_Fill, 1920, 1080, 1000, 1000, 1000, 1000, {1000 / (1000 / 1080.f * 1920), 1}, {(1000 - 1000 / 1080.f * 1920) * 0.5f / 1000, 0}},
      {"fit: a centred column", KyrSizingMode_Fit, 1080, 1920, 1000, 1000, 1000, 1000, {1000 / 562.5f, 1}, {437.5f * 0.5f / 1000, 0}},
      {"fill: the middle rows", KyrSizingMode_Fill, 1080, 1920, 1000, 1000, 1000, 1000, {1, 1000 / (1000 / 1080.f * 1920)}, {0, (1000 - 1000 / 1080.f * 1920) * 0.5f / 1000}},
      {"stretch", KyrSizingMode_Stretch, 1920, 1080, 1000, 1000, 1000, 1000, {1, 1}, {0, 0}},
      {"an unknown mode stretches", KyrSizingMode(9), 1920, 1080, 1000, 1000, 1000, 1000, {1, 1}, {0, 0}},
  };
  for (const Case &c : cases) {
    int64_t w, h;
    float scale[2], offset[2];
    KyrImageResize_compute(c.mode, c.W, c.H, c.w, c.h, &w, &h, scale, offset);
    EXPECT_EQ(w, c.outW) << c.what;
    EXPECT_EQ(h, c.outH) << c.what;
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(scale[i], c.scale[i], 1e-4) << c.what;
      EXPECT_NEAR(offset[i], c.offset[i], 1e-4) << c.what;
    }
  }
}

std::string nameOf(const KyrScreenNameSources &sources) {
  char *name = KyrScreen_getName(sources);
  std::string text = name;
  free(name);
  return text;
}

std::vector<uint8_t> edid(uint32_t serial, uint8_t week, uint8_t yearByte) {
  std::vector<uint8_t> e(128, 0);
  e[8] = 0x10;  // "DEL"
  e[9] = 0xAC;
  e[12] = serial & 0xff;
  e[13] = (serial >> 8) & 0xff;
  e[14] = (serial >> 16) & 0xff;
  e[15] = serial >> 24;
  e[16] = week;
  e[17] = yearByte;
  return e;
}

TEST(KyrScreenNames, ComeFromTheEdidAndTheManufacturerTable) {
  KyrScreenNameSources sources;
  sources.edid = edid(12345, 7, 29);
  sources.product = "U2720Q";
  std::string name = nameOf(sources);
  // The manufacturer's name (before ": ") depends on the registry file being installed.
  const std::string end = "U2720Q (12345, 2019-W07)";
  ASSERT_GE(name.size(), end.size());
  EXPECT_EQ(name.substr(name.size() - end.size()), end) << name;

  sources.edid = edid(0, 0, 0);
  name = nameOf(sources);
  EXPECT_EQ(name.find('('), std::string::npos) << name;

  // The connector comes first among the details, and stands alone without the others.
  sources.transport = "HDMI";
  EXPECT_EQ(nameOf(sources), name + " (HDMI)");
  sources.edid = edid(12345, 7, 29);
  name = nameOf(sources);
  const std::string withTransport = "U2720Q (HDMI, 12345, 2019-W07)";
  ASSERT_GE(name.size(), withTransport.size());
  EXPECT_EQ(name.substr(name.size() - withTransport.size()), withTransport) << name;
  sources.transport.clear();

  // Short EDIDs are no EDID: no bytes past their end are read.
  sources.edid = std::vector<uint8_t>(10, 0xff);
  sources.product.clear();
  sources.vendor = 0x1234;
  sources.model = 0x0102;
  EXPECT_EQ(nameOf(sources), "Unknown display (vendor 0x1234, model 0x0102)");
  sources.product = "DUMMY1";
  EXPECT_EQ(nameOf(sources), "DUMMY1");
}

// A display with neither a manufacturer nor a product is named by its vendor and model
// numbers where they are known, else "Unknown display".
TEST(KyrScreenNames, OfNamelessDisplaysComeFromTheirVendorAndModel) {
  struct Case {
    uint32_t vendor, model;
    const char *name;
  } cases[] = {
      {0x0610, 0xA050, "Apple: Built-in Liquid Retina XDR Display"},
      {0x6161706C, 0xA050, "Apple: Built-in Liquid Retina XDR Display"},
      {0x0610, 0x61697270, "Apple: AirPlay"},
      {0x6161706C, 0x61697270, "Apple: AirPlay"},
      {0x0610, 0x1234, "Apple: Display"},
      {0x756E6B6E, 0x76697274, "Virtual Display"},
      {0x756E6B6E, 0x1234, "Unknown display (vendor 0x756e6b6e, model 0x1234)"},
      {0x046D, 0x0100, "Yam Display"},
      {0x046D, 0x0101, "Unknown display (vendor 0x046d, model 0x0101)"},
      {0xF0F0, 0x0102, "BetterDummy 2:3"},
      {0xF0F0, 0xFFFF, "BetterDummy 256:256"},
      {0, 0, "Unknown display (vendor 0x0000, model 0x0000)"},
  };
  for (const Case &c : cases) {
    KyrScreenNameSources sources;
    sources.vendor = c.vendor;
    sources.model = c.model;
    EXPECT_EQ(nameOf(sources), c.name) << std::hex << c.vendor << " " << c.model;
  }
  // A product of the display's own keeps its name; details follow a known one as any other.
  KyrScreenNameSources sources;
  sources.vendor = 0xF0F0;
  sources.model = 0x0102;
  sources.product = "DUMMY1";
  EXPECT_EQ(nameOf(sources), "DUMMY1");
  sources.product.clear();
  sources.serial = 42;
  sources.transport = "DisplayPort";
  EXPECT_EQ(nameOf(sources), "BetterDummy 2:3 (DisplayPort, 42)");
}

// The connector type that RandR gives names the transport, except where the driver doesn't
// know it.
TEST(KyrScreenNames, TakeTheTransportFromTheConnectorType) {
  struct Case {
    const char *connectorType, *transport;
  } cases[] = {
      {"HDMI", "HDMI"}, {"DisplayPort", "DisplayPort"}, {"VGA", "VGA"}, {"DVI-D", "DVI-D"},
      {"Panel", "Panel"}, {"TV-Composite", "TV-Composite"}, {"unknown", ""}, {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrScreen_getTransport(c.connectorType), c.transport) << c.connectorType;

  KyrPlatformScreen display;
  display.outputName = "HDMI-1";
  display.connectorType = "HDMI";
  EXPECT_EQ(nameOf(KyrScreen_getNameSources(display)), "HDMI-1 (HDMI)");
}

// A display descriptor of a base block: tag, then the text ended by a line feed.
void setDescriptor(std::vector<uint8_t> *e, int index, uint8_t tag, const std::string &text) {
  uint8_t *d = e->data() + 54 + 18 * index;
  d[3] = tag;
  std::string padded = (text + "\n" + std::string(13, ' ')).substr(0, 13);
  std::copy(padded.begin(), padded.end(), d + 5);
}

// The monitor's name names it, its serial text then standing for the serial number; a
// monitor without a name is named by its serial text; without either, by its maker.
TEST(KyrScreenNames, ComeFromTheMonitorNameElseTheSerialText) {
  struct Case {
    const char *name, *serial, *ending;
  } cases[] = {
      {"U2720Q", "CN0ABC123", ": U2720Q (CN0ABC123, 2019-W07)"},
      {nullptr, "CN0ABC123", ": CN0ABC123 (12345, 2019-W07)"},
      {"U2720Q", nullptr, ": U2720Q (12345, 2019-W07)"},
      {nullptr, nullptr, " (12345, 2019-W07)"},
  };
  for (const Case &c : cases) {
    KyrPlatformScreen display;
    display.outputName = "HDMI-1";
    display.edid = edid(12345, 7, 29);
    if (c.name)
      setDescriptor(&display.edid, 1, 0xFC, c.name);
    if (c.serial)
      setDescriptor(&display.edid, 2, 0xFF, c.serial);
    std::string name = nameOf(KyrScreen_getNameSources(display));
    const std::string end = c.ending;
    ASSERT_GT(name.size(), end.size()) << name;
    EXPECT_EQ(name.substr(name.size() - end.size()), end) << name;
    EXPECT_EQ(name.find("HDMI-1"), std::string::npos) << name;
  }
}

TEST(KyrScreenChanges, NameTheirFlagsInOrder) {
  struct Case {
    uint32_t flags;
    const char *text;
  } cases[] = {{0x2, "moved"},
               {0x10 | 0x8, "set mode, added"},
               {0x1000 | 0x20 | 0x4, "set main, removed, desktop shape changed"},
               {0x1, ""}};
  for (const Case &c : cases) {
    char *text = KyrScreen_getChangeText(c.flags);
    EXPECT_STREQ(text, c.text);
    free(text);
  }
}

}  // namespace

namespace {

std::atomic<int> refreshes{0};
std::atomic<double> lastRefreshTime{-1};
void countRefresh(double seconds) {
  ++refreshes;
  lastRefreshTime = seconds;
}

bool waitFor(const std::function<bool()> &done) {
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(KyrDisplayRefresh, FiresPerRefreshStopsForGoodAndGoesOnFromItsFirstOrigin) {
  KyrDisplayRefresh refresh = KyrDisplayRefresh_make(nullptr);
  KyrRetain(refresh);
  // Disabling what never ran returns at once, twice.
  KyrDisplayRefresh_disableTriggers(refresh);
  KyrDisplayRefresh_disableTriggers(refresh);
  KyrDisplayRefresh_enableTriggers(refresh, countRefresh, nullptr);
  EXPECT_TRUE(waitFor([] { return refreshes >= 3; }));
  EXPECT_GT(lastRefreshTime.load(), 0);
  KyrDisplayRefresh_disableTriggers(refresh);
  KyrDisplayRefresh_disableTriggers(refresh);  // a second disable does not wait
  EXPECT_FALSE(KyrDisplayRefresh_isRunning(refresh));
  int stoppedAt = refreshes;
  double lastTime = lastRefreshTime;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(refreshes, stoppedAt);
  // A new run counts on from the first run's origin.
  KyrDisplayRefresh_enableTriggers(refresh, countRefresh, nullptr);
  EXPECT_TRUE(waitFor([&] { return refreshes > stoppedAt; }));
  EXPECT_GT(lastRefreshTime.load(), lastTime);
  // The last release stops a refresh still running.
  KyrRelease(refresh);
}

}  // namespace
