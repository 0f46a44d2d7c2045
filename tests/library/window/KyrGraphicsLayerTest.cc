// The graphics window's layer on the private two-monitor X server: the owner's surface lands
// pixel for pixel in the window, whether it has the window's size (a framebuffer blit) or
// not yet (drawn from the lower left corner, its edges stretched), read back from the screen;
// a recording begins with the picture shown, and a window recorded while it draws as fast as
// it can plays as long as it drew.

#include "library/KyrGraphicsLayer.h"
#include "library/KyrWindow.h"
#include "library/KyrWindowRecorder.h"

#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrLog.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrWindowDescription.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <string>
#include <unistd.h>

#include "tests/KyrTestWatchdog.h"
#include "tests/library/window/KyrRecordedMovieSupport.h"
#include "tests/library/window/KyrStandInZenity.h"
#include "tests/platform/window/KyrWindowTestSupport.h"

namespace {

using kyrtest::pumpUntil;
using kyrtest::Rgb;
using kyrtest::runOffMainThread;
using kyrtest::screenPixel;

constexpr int left = 300, top = 200, width = 200, height = 100;
const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};

// The surface the owner renders: red on its left half, blue on its right, and a green band
// along its top quarter, or all green; this many pixels. The clock when it was last rendered.
std::atomic<int> surfaceWidth{width}, surfaceHeight{height};
std::atomic<bool> allGreen{false};
std::atomic<double> renderedAt{0};

KyrIoSurfaceRef drawHalves(void *) {
  KyrIoSurfaceRef surface = nullptr;
  int w = surfaceWidth, h = surfaceHeight;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint texture = 0, framebuffer = 0;
    surface = KyrIoSurfacePool_use(context, w, h, &texture);
    if (!surface)
      return;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w / 2, h);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(w / 2, 0, w - w / 2, h);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, h * 3 / 4, w, h - h * 3 / 4);  // GL rows count from the bottom
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (allGreen) {
      glClearColor(0, 1, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glFinish();
  });
  renderedAt = KyrLogGetElapsedTime();
  return surface;
}

class KyrGraphicsLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    KyrDispatch_setMainThread();
    KyrApp_windowFadeSeconds = 0.05;
    runOffMainThread([&] {
      window_ = KyrWindowOpenGl_make(nullptr, nullptr, nullptr, drawHalves, nullptr);
      KyrRetain(window_);
      json_object *js = json_tokener_parse(
          "[{\"width\":200,\"height\":100,\"unit\":\"points\"},"
          "{\"left\":300,\"top\":200,\"unit\":\"points\"}]");
      KyrWindowDescription description = KyrWindowDescription_makeFromJson(js);
      json_object_put(js);
      KyrRetain(description);
      KyrWindowOpenGl_setProperties(window_, KyrWindowDescription_getWindowProperties(description));
      KyrRelease(description);
    });
    unsigned long x = KyrPlatformWindow_getXWindow(static_cast<KyrGraphicsWindow *>(window_)->platformWindow());
    ASSERT_TRUE(pumpUntil([&] {
      return kyrtest::windowGeometry(x) == kyrtest::Geometry{left, top, width, height};
    })) << ::testing::PrintToString(kyrtest::windowGeometry(x));
  }
  void TearDown() override {
    runOffMainThread([&] { KyrWindowOpenGl_close(window_, nullptr); });
    KyrGraphicsWindow *w = static_cast<KyrGraphicsWindow *>(window_);
    KyrRelease(window_);
    EXPECT_TRUE(pumpUntil([&] { return !KyrGraphicsWindow::isLive(w); }));
  }
  // Redraws until three probes along the row `y` pixels below the window's top show the
  // expected colours.
  bool shows(int rowFromTop, Rgb leftEighth, Rgb threeEighths, Rgb threeQuarters) {
    const int y = top + rowFromTop;
    return pumpUntil([&] {
      KyrWindowOpenGl_redraw(window_);
      return screenPixel(left + width / 8, y).near(leftEighth) &&
             screenPixel(left + 3 * width / 8, y).near(threeEighths) &&
             screenPixel(left + 3 * width / 4, y).near(threeQuarters);
    });
  }
  KyrWindowOpenGl window_ = nullptr;
};

TEST_F(KyrGraphicsLayerTest, ShowsTheOwnersSurfacePixelForPixel) {
  KyrTestWatchdog watchdog("the graphics layer test", 60);
  surfaceWidth = width;
  surfaceHeight = height;
  EXPECT_TRUE(shows(height / 2, red, red, blue)) << "a surface of the window's size";
  EXPECT_TRUE(shows(height / 8, green, green, green)) << "its top band at the top";
  // Half the size: the surface covers the lower left quarter; beyond it its edges repeat.
  surfaceWidth = width / 2;
  surfaceHeight = height / 2;
  EXPECT_TRUE(shows(height * 7 / 8, red, blue, blue)) << "a surface of half the window's size";
  EXPECT_TRUE(shows(height / 4, green, green, green)) << "its top row repeated above it";
}

TEST_F(KyrGraphicsLayerTest, ARecordingBeginsWithThePictureShown) {
  KyrTestWatchdog watchdog("the graphics layer recording test", 60);
  surfaceWidth = width;
  surfaceHeight = height;
  ASSERT_TRUE(shows(height / 2, red, red, blue));
  std::string path = ::testing::TempDir() + "shown-" + std::to_string(getpid()) + ".mov";
  std::shared_ptr<KyrWindowRecorder> recorder = KyrWindowRecorder::createWithSize(width, height, path);
  ASSERT_NE(recorder, nullptr);
  static_cast<KyrGraphicsWindow *>(window_)->layer()->recordShownFrame(*recorder);
  recorder->finish();
  EXPECT_EQ(recorder->frameCount(), 1);
  std::string frame = kyrtest::decodedRgbFrames(path, 1);
  unlink(path.c_str());
  ASSERT_EQ(frame.size(), size_t(width * height * 3));
  auto pixel = [&](int x, int y) {
    size_t at = (size_t(y) * width + x) * 3;
    return Rgb{(unsigned char)frame[at], (unsigned char)frame[at + 1], (unsigned char)frame[at + 2]};
  };
  EXPECT_TRUE(pixel(width / 8, height / 2).near(red, 16));
  EXPECT_TRUE(pixel(3 * width / 4, height / 2).near(blue, 16));
  EXPECT_TRUE(pixel(width / 2, height / 8).near(green, 16)) << "the top band at the top";
}

// The window's recording command while the window draws as fast as it can for 3 s (many more
// than 60 frames a second): the movie plays as long as the window drew, its first frame the
// picture shown when recording began, the next one the first drawn after.
TEST_F(KyrGraphicsLayerTest, ARecordingPlaysAsLongAsTheWindowDrewFromThePictureShown) {
  KyrTestWatchdog watchdog("the graphics window recording test", 90);
  surfaceWidth = width;
  surfaceHeight = height;
  ASSERT_TRUE(shows(height / 2, red, red, blue));
  std::string path = ::testing::TempDir() + "drawn-" + std::to_string(getpid()) + ".mov";
  kyrtest::StandInZenity saveDialog(path);
  auto *window = static_cast<KyrGraphicsWindow *>(window_);
  // Nothing is drawn between here and the start: this thread draws.
  allGreen = true;
  double began = KyrLogGetElapsedTime();
  window->toggleRecording();
  // The movie's clock starts when the picture shown is taken, within the toggle (which also
  // opens the encoder: tens of milliseconds on a loaded machine).
  double started = KyrLogGetElapsedTime();
  ASSERT_NE(window->recorder(), nullptr);
  uint64_t framesBefore = window->layer()->framesDrawn();
  renderedAt = began;
  ASSERT_TRUE(kyrtest::serveUntil([&] { return renderedAt - began >= 3; },
                                  [&] {
                                    window->layer()->display();
                                    KyrWindowSystem_pump(0);
                                    KyrDispatch_drainMainQueue(0);
                                  },
                                  30));
  double drew = renderedAt - began;
  uint64_t frames = window->layer()->framesDrawn() - framesBefore;
  window->toggleRecording();  // stops and saves where the dialog says
  allGreen = false;
  ASSERT_EQ(window->recorder(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return access(path.c_str(), F_OK) == 0; })) << "the movie was not saved";

  // The last picture drawn, skipped at the last 60th drawn, follows a 60th later.
  double duration = atof(kyrtest::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                                path + "'").c_str());
  EXPECT_GE(duration, renderedAt - started + 1.0 / 60 - 1.0 / 30) << frames << " frames drawn in " << drew << " s";
  EXPECT_LE(duration, drew + 1.0 / 60 + 1.0 / 30) << frames << " frames drawn in " << drew << " s";
  std::string pixels = kyrtest::decodedRgbFrames(path, 2);
  unlink(path.c_str());
  ASSERT_EQ(pixels.size(), size_t(2 * width * height * 3));
  auto pixel = [&](int frame, int x, int y) {
    size_t at = size_t(frame) * width * height * 3 + (size_t(y) * width + x) * 3;
    return Rgb{(unsigned char)pixels[at], (unsigned char)pixels[at + 1], (unsigned char)pixels[at + 2]};
  };
  EXPECT_TRUE(pixel(0, width / 8, height / 2).near(red, 16)) << "the first frame is the picture shown";
  EXPECT_TRUE(pixel(0, 3 * width / 4, height / 2).near(blue, 16)) << "the first frame is the picture shown";
  EXPECT_TRUE(pixel(1, width / 8, height / 2).near(green, 16)) << "then the frames drawn";
}

}  // namespace
