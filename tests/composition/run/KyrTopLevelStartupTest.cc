// What the player's start-up events draw, the graph run with its real classes on the private
// X server: the title and the credit line of the control window, the backdrop squares of the
// movie preview, the caption laid over the output picture at the output screen's size, and
// the nine on-screen controls with their labels, places and first values. Each is read where
// the graph leaves it (the layer in its slot of the control window's list, the overlay image)
// and, where it shows, on the screen.

#include "library/KyrGraphicsWindow.h"
#include "library/KyrLayer.h"
#include "library/KyrSceneText.h"
#include "platform/window/KyrPlatformWindow.h"
#include "type/KyrImage.h"
#include "type/KyrSceneObject.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names above.
#include "tests/composition/run/KyrTopLevelRun.h"

namespace {

using kyrtest::Rgb;

/// A heap value held by the test.
struct Held {
  void *value;
  explicit Held(void *v) : value(v) {}
  ~Held() { KyrRelease(value); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  KyrSceneObject object() const { return static_cast<KyrSceneObject>(value); }
};

/// The texts of the text objects of a layer tree, in tree order.
void collectTexts(KyrSceneObject object, std::vector<std::string> &texts) {
  if (!object)
    return;
  if (KyrSceneObject_getType(object) == KyrSceneObjectSubType_Text && KyrSceneObject_getText(object))
    texts.push_back(KyrSceneObject_getText(object));
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(object);
  for (unsigned long i = 1; children && i <= KyrListGetCount_KyrSceneObject(children); ++i)
    collectTexts(KyrListGetValue_KyrSceneObject(children, i), texts);
}

// The private display's second monitor, where the output window goes.
const int outputWidth = 1920, outputHeight = 1080;

class KyrTopLevelStartup : public ::testing::Test {
 protected:
  // One run for every case: the start-up events fire once a run.
  static void SetUpTestSuite() {
    watchdog_ = new KyrTestWatchdog("the player's start-up", 240);
    kyrtest::prepareRun();
    folder_ = new kyrtest::RunFolder();
    ASSERT_TRUE(folder_->ready()) << "the working folder with its movie";
    run_ = new kyrtest::TopLevelRun();
    run_->start();
    started_ = run_->waitForStartUp();
  }
  static void TearDownTestSuite() {
    if (run_)
      run_->stop();
    delete run_;
    delete folder_;
    delete watchdog_;
    run_ = nullptr;
    folder_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_); }

  /// The control window, as its node holds it. (Not what the controls were last handed: a
  /// pointer moving over the window, which other tests on the shared display do, hands them
  /// the interaction alone, without the window.)
  static KyrGraphicsWindow *controlWindow() {
    return static_cast<KyrGraphicsWindow *>(const_cast<void *>(run_->windows()[1]));
  }

  /// The control window's place on the screen; fails when it has none.
  static kyrtest::Geometry controlWindowGeometry() {
    KyrGraphicsWindow *window = controlWindow();
    EXPECT_NE(window, nullptr) << "the control window's node holds no window";
    return window ? kyrtest::windowGeometry(KyrPlatformWindow_getXWindow(window->platformWindow()))
                  : kyrtest::Geometry{};
  }

  /// The screen pixel at a point of the control window's layer space (x across its width from
  /// -1 to 1, y up, in the same unit).
  static std::pair<int, int> screenPoint(const kyrtest::Geometry &g, double x, double y) {
    return {int(std::lround(g.x + g.width / 2.0 + x * g.width / 2.0)),
            int(std::lround(g.y + g.height / 2.0 - y * g.width / 2.0))};
  }

  /// A box of the control window's layer space.
  struct Box {
    double left, bottom, right, top;
  };
  /// How many pixels of the box on the screen have colours that `is` accepts.
  static int pixelsIn(const kyrtest::Geometry &g, Box box, bool (*is)(const Rgb &)) {
    auto [x0, y0] = screenPoint(g, box.left, box.top);
    auto [x1, y1] = screenPoint(g, box.right, box.bottom);
    int all = (x1 - x0) * (y1 - y0);
    return all - kyrtest::pixelsNotAsWanted(x0, y0, x1 - x0, y1 - y0, [is](int, int, const Rgb &c) { return is(c); });
  }
  /// Waits until at least `count` pixels of the box are such as `is` accepts.
  static bool waitForPixels(const char *what, const kyrtest::Geometry &g, Box box, bool (*is)(const Rgb &), int count) {
    return kyrtest::waitFor(what, [&] { return pixelsIn(g, box, is) >= count; },
                            [&] { return std::to_string(pixelsIn(g, box, is)) + " of " + std::to_string(count); }, 20);
  }

  static inline KyrTestWatchdog *watchdog_ = nullptr;
  static inline kyrtest::RunFolder *folder_ = nullptr;
  static inline kyrtest::TopLevelRun *run_ = nullptr;
  static inline bool started_ = false;
};

bool isWhite(const Rgb &c) { return c.r > 200 && c.g > 200 && c.b > 200; }

// The title "Halcyra" hangs from the top centre of the control window at (0, 1), 36 points;
// the credit line stands on (0, -1.03) at the bottom centre, 18 points; both white
// Helvetica-Light, never wrapped. On the screen white ink lies just below the title's line and
// just above the credit's, and none beyond either.
TEST_F(KyrTopLevelStartup, TitleAndCreditHangFromTheTopAndStandAtTheBottom) {
  const struct {
    const char *slot, *maker;
    const char *text;  // NULL: the credit, the maker's own text
    double pointSize;
    KyrVerticalAlignment vertical;
    float y;
    double inkFrom, inkTo, clearFrom, clearTo;  // layer-space rows with ink, and without
  } rows[] = {
      {"MakeList9:10", "MakeTextLayer11:text", "Halcyra", 36, KyrVerticalAlignment_Top, 1, 0.93, 0.99, 1.005, 1.07},
      {"MakeList9:11", "MakeTextLayer12:text", nullptr, 18, KyrVerticalAlignment_Bottom, -1.03f, -1.02, -0.99, -1.07,
       -1.035},
  };
  const kyrtest::Geometry window = controlWindowGeometry();
  for (const auto &row : rows) {
    SCOPED_TRACE(row.slot);
    Held layer(run_->takeHeapValue(row.slot));
    ASSERT_NE(layer.value, nullptr);
    KyrSceneObject text = layer.object();
    ASSERT_EQ(KyrSceneObject_getType(text), KyrSceneObjectSubType_Text);
    const std::string expected = row.text ? std::string("\"") + row.text + "\"" : run_->json(row.maker);
    EXPECT_EQ("\"" + std::string(KyrSceneObject_getText(text)) + "\"", expected);
    EXPECT_GT(strlen(KyrSceneObject_getText(text)), 0u);
    KyrFont font = KyrSceneObject_getTextFont(text);
    EXPECT_STREQ(font.fontName, "Helvetica-Light");
    EXPECT_EQ(font.pointSize, row.pointSize);
    EXPECT_TRUE(font.color.r == 1 && font.color.g == 1 && font.color.b == 1 && font.color.a == 1);
    EXPECT_TRUE(std::isinf(KyrSceneObject_getTextWrapWidth(text))) << "never wrapped";
    KyrAnchor anchor = KyrAnchor_make(KyrHorizontalAlignment_Center, row.vertical);
    EXPECT_TRUE(KyrAnchor_areEqual(KyrSceneText_getAnchor(text), anchor));
    KyrPoint3d at = KyrSceneObject_getTranslation(text);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, row.y);

    ASSERT_GT(window.width, 0);
    ASSERT_TRUE(waitForPixels("white ink on the text's side of its line", window, {-0.3, row.inkFrom, 0.3, row.inkTo},
                              isWhite, 20));
    EXPECT_EQ(pixelsIn(window, {-0.6, row.clearFrom, 0.6, row.clearTo}, isWhite), 0) << "white ink beyond its line";
  }
}

// The backdrop of the movie preview: a near-white square 0.76 wide and a black one 0.75 wide
// in the slot after it, both centred at (0, -0.55); on the screen the near-white one shows as
// a thin border on every side of the preview, and nothing white lies just outside it.
TEST_F(KyrTopLevelStartup, BackdropSquaresFrameThePreview) {
  const struct {
    const char *slot;
    float width;
  } squares[] = {{"MakeList9:13", 0.76f}, {"MakeList9:14", 0.75f}};
  for (const auto &square : squares) {
    SCOPED_TRACE(square.slot);
    Held layer(run_->takeHeapValue(square.slot));
    ASSERT_NE(layer.value, nullptr);
    KyrTransform transform = KyrSceneObject_getTransform(layer.object());
    EXPECT_NEAR(transform.scale.x, square.width, 1e-6) << "a plain square, its corners sharp";
    EXPECT_NEAR(transform.scale.y, square.width, 1e-6);
    EXPECT_EQ(transform.translation.x, 0);
    EXPECT_EQ(transform.translation.y, -0.55f);
  }

  const kyrtest::Geometry window = controlWindowGeometry();
  ASSERT_GT(window.width, 0);
  // Each side's border: the band between the two squares' edges, a pixel or two wide, taken
  // a pixel wider each way; it is white all along.
  const double inner = 0.375, outer = 0.38, centreY = -0.55, pixel = 2.0 / window.width;
  const struct {
    const char *side;
    Box band;
  } sides[] = {
      {"left", {-outer - pixel, centreY - 0.2, -inner + pixel, centreY + 0.2}},
      {"right", {inner - pixel, centreY - 0.2, outer + pixel, centreY + 0.2}},
      {"top", {-0.2, centreY + inner - pixel, 0.2, centreY + outer + pixel}},
      {"bottom", {-0.2, centreY - outer - pixel, 0.2, centreY - inner + pixel}},
  };
  const int along = int(0.4 / pixel);
  for (const auto &s : sides) {
    SCOPED_TRACE(s.side);
    ASSERT_TRUE(waitForPixels("the near-white border", window, s.band, isWhite, along));
  }
  // Just beyond the border, the window's own background.
  const double beyond = outer + 2 * pixel;
  EXPECT_EQ(pixelsIn(window, {-beyond - 0.02, centreY - 0.2, -beyond, centreY + 0.2}, isWhite), 0) << "left of it";
  EXPECT_EQ(pixelsIn(window, {beyond, centreY - 0.2, beyond + 0.02, centreY + 0.2}, isWhite), 0) << "right of it";
}

// The caption: one grey Avenir-Medium text of 36 points centred on (0, -0.4), never wrapped,
// rendered into an overlay of the output screen's size that lies over every warp image; the
// warp image is made at that size too.
TEST_F(KyrTopLevelStartup, CaptionLiesOverTheOutputAtTheScreensSize) {
  Held layer(run_->takeHeapValue("MakeList5:1"));
  ASSERT_NE(layer.value, nullptr);
  KyrSceneObject caption = layer.object();
  ASSERT_EQ(KyrSceneObject_getType(caption), KyrSceneObjectSubType_Text);
  EXPECT_EQ("\"" + std::string(KyrSceneObject_getText(caption)) + "\"", run_->json("MakeTextLayer7:text"));
  KyrFont font = KyrSceneObject_getTextFont(caption);
  EXPECT_STREQ(font.fontName, "Avenir-Medium");
  EXPECT_EQ(font.pointSize, 36);
  EXPECT_NEAR(font.color.r, 0.6642, 1e-4);
  EXPECT_NEAR(font.color.g, 0.6642, 1e-4);
  EXPECT_NEAR(font.color.b, 0.6642, 1e-4);
  EXPECT_EQ(font.color.a, 1);
  EXPECT_TRUE(std::isinf(KyrSceneObject_getTextWrapWidth(caption)));
  EXPECT_TRUE(KyrAnchor_areEqual(KyrSceneText_getAnchor(caption), KyrAnchor_makeCentered()));
  EXPECT_EQ(KyrSceneObject_getTranslation(caption).y, -0.4f);

  EXPECT_EQ(run_->plainValue<KyrInteger>("MakeImageWithShadertoy:width"), outputWidth);
  EXPECT_EQ(run_->plainValue<KyrInteger>("MakeImageWithShadertoy:height"), outputHeight);

  // The overlay, read back: grey ink around the caption's centre, (0, -0.4) of a layer space
  // 2 wide, and nothing elsewhere.
  Held overlay(run_->takeHeapValue("BlendImages3:foreground"));
  auto image = static_cast<KyrImage>(overlay.value);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelsWide, uint64_t(outputWidth));
  EXPECT_EQ(image->pixelsHigh, uint64_t(outputHeight));
  std::vector<unsigned char> rgba;
  kyrtest::runOffMainThread([&] {
    const unsigned char *pixels = KyrImage_getBuffer(image, GL_RGBA);
    if (pixels)
      rgba.assign(pixels, pixels + image->pixelsWide * image->pixelsHigh * 4);
  });
  ASSERT_EQ(rgba.size(), size_t(outputWidth * outputHeight * 4));
  int minX = outputWidth, maxX = -1, minY = outputHeight, maxY = -1, grey = 0;
  for (int y = 0; y < outputHeight; ++y)
    for (int x = 0; x < outputWidth; ++x) {
      const unsigned char *p = &rgba[(size_t(y) * outputWidth + x) * 4];
      if (p[3] < 250)
        continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      grey += std::abs(p[0] - 169) <= 3 && std::abs(p[1] - 169) <= 3 && std::abs(p[2] - 169) <= 3;
    }
  ASSERT_GE(maxX, 0) << "the overlay holds no ink";
  EXPECT_GT(grey, 100) << "the caption's grey";
  // Rows from the bottom: the centre lies 0.4 half-widths below the middle.
  const double expectedY = outputHeight / 2.0 - 0.4 * outputWidth / 2.0;
  EXPECT_NEAR((minX + maxX) / 2.0, outputWidth / 2.0, 4) << "ink from x " << minX << " to " << maxX;
  EXPECT_NEAR((minY + maxY) / 2.0, expectedY, 8) << "ink from row " << minY << " to " << maxY;
  EXPECT_LT(maxY - minY, 0.12 * outputWidth) << "one line: never wrapped";
}

// The nine controls, each in its slot with its label and at its place; the sliders and the
// toggle start at their first values (the volume at 0.75, the scrub slider at 0 on a range of
// the movie's length, the loop off); on the screen each button shows the button theme's grey
// beside its label.
TEST_F(KyrTopLevelStartup, ControlsWithTheirLabelsPlacesAndFirstValues) {
  const struct {
    int slot;
    const char *label;
    float x, y;
    bool button;
  } controls[] = {
      {1, "Play (p)", -0.4f, 0.75f, true},          {2, "Pause (s)", 0.4f, 0.75f, true},
      {3, "Fast forward (=)", -0.4f, 0.55f, true},  {4, "Slow down (-)", 0.4f, 0.55f, true},
      {5, "Previous movie (<)", -0.4f, 0.05f, true}, {6, "Next movie (>)", 0.4f, 0.05f, true},
      {7, "Audio Volume", 0, 0.4f, false},          {8, "Scrub to Movie Location", 0, 0.25f, false},
      {9, "Loop", 0, 0.65f, false},
  };
  const kyrtest::Geometry window = controlWindowGeometry();
  ASSERT_GT(window.width, 0);
  for (const auto &control : controls) {
    std::string slot = "MakeList9:" + std::to_string(control.slot);
    SCOPED_TRACE(slot + " " + control.label);
    Held layer(run_->takeHeapValue(slot.c_str()));
    ASSERT_NE(layer.value, nullptr);
    std::vector<std::string> texts;
    collectTexts(layer.object(), texts);
    EXPECT_EQ(texts, std::vector<std::string>{control.label});
    KyrRectangle box = KyrLayer_getBoundingRectangle(layer.object(), window.width, window.height, 1);
    EXPECT_NEAR(box.center.x, control.x, 0.02);
    if (control.button) {
      EXPECT_NEAR(box.center.y, control.y, 0.02);
      // Left of the label, inside the button: the theme's background, 0.4 grey.
      auto [px, py] = screenPoint(window, control.x - 0.2, control.y);
      ASSERT_TRUE(kyrtest::waitFor(
          "the button's grey", [&] { return kyrtest::screenPixel(px, py).near(Rgb{102, 102, 102}, 6); },
          [&] { return ::testing::PrintToString(kyrtest::screenPixel(px, py)); }, 20));
    } else {
      EXPECT_NEAR(box.center.y, control.y, 0.1) << "its track or box, with its label beside";
    }
  }
  EXPECT_EQ(run_->plainValue<KyrReal>("AdjustLoudness:loudness"), 0.75) << "the volume slider's first value";
  EXPECT_EQ(run_->plainValue<KyrReal>("PlayMovie:setTime"), 0) << "the scrub slider's first value";
  KyrRange scrub = run_->plainValue<KyrRange>("MakeSlider2:range");
  EXPECT_EQ(scrub.minimum, 0);
  EXPECT_NEAR(scrub.maximum, 4, 0.1) << "the movie's length";
  KyrRange volume = run_->plainValue<KyrRange>("MakeSlider:range");
  EXPECT_EQ(volume.minimum, 0);
  EXPECT_EQ(volume.maximum, 1);
  EXPECT_EQ(run_->json("PlayMovie:loop"), "\"none\"") << "the loop toggle's first value: off";
}

}  // namespace
